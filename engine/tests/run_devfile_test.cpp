// The device file: reading by record length, the default device file, the
// error messages file name.
#include <sys/stat.h>

#include "core/qdcenv.h"
#include "tests/run_fixture.h"

namespace {

constexpr std::size_t kRec = 1346 + 2;  // first field of the record

void put16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
unsigned get16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
unsigned get32(const std::string& b, std::size_t at) {
  return get16(b, at) | (get16(b, at + 2) << 16);
}

class DevfileTest : public RunFixture {
 protected:
  // The default device file, as the engine writes it, for editing.
  std::string default_file() {
    QdcDevice d;
    qdc_devdefaults(d);
    const auto bytes = qdc_devdefault_bytes(*s, d);
    return std::string(bytes.begin(), bytes.end());
  }
  // A device file whose record has `len` data bytes.
  std::string with_length(std::size_t len) {
    std::string f = default_file();
    put16(f, 1346, static_cast<unsigned>(len + 2));
    f.resize(kRec + len);
    return f;
  }
  std::uint16_t fill(const std::string& content, QdcDevice& dev) {
    writeBytes("dev", content);
    s->g_cmdpar.devf = "dev";
    return qdc_filldev(*s, dev);
  }
};

TEST_F(DevfileTest, DefaultFileIsWrittenOnlyWhenMissing) {
  s->g_cmdpar.devf = "dev";
  s->engine_version = qdc_engine_version(0x11223344);
  s->device_version = qdc_device_version();
  QdcDevice dev;
  EXPECT_EQ(qdc_filldev(*s, dev), QDC_E_DEVDEFAULT);
  const std::string f = readBytes("dev");
  ASSERT_EQ(f.size(), 1630u);
  EXPECT_EQ(get16(f, 0), 1346u);
  EXPECT_EQ(f.substr(2, 14), std::string("DEVICE\0\0\0\0\0\0\0\0", 14));
  EXPECT_EQ(get16(f, 144), 0xFFFFu);
  EXPECT_EQ(f.substr(146, 10), std::string(10, ' '));
  EXPECT_EQ(get16(f, 156), 9u);
  EXPECT_EQ(get16(f, 158), 16u);
  EXPECT_EQ(get32(f, 160), 0x11223344u);
  EXPECT_EQ(f.substr(164, 12), std::string("01234567890\0", 12));
  EXPECT_EQ(f.substr(176, 80), std::string(80, ' '));
  EXPECT_EQ(f.substr(258, 78), std::string(78, ' '));
  EXPECT_EQ(get16(f, 338), 430u);
  EXPECT_EQ(f.substr(340, 10), std::string("DDID\x02\0\x06\0\x01\0", 10));
  EXPECT_EQ(f.substr(340 + 3 * 10, 10), std::string("DEVI\x16\0\x02\0\x01\0", 10));
  EXPECT_EQ(f.substr(340 + 42 * 10, 6), std::string("FCHA\x04\0", 6));
  EXPECT_EQ(f.substr(340 + 43 * 10, 570), std::string(570, '\0'));
  EXPECT_EQ(get16(f, 1340), 282u);
  EXPECT_EQ(get32(f, 1342), 1u);
  EXPECT_EQ(get16(f, 1346), 284u);
  EXPECT_EQ(f.substr(kRec + 8, 5), std::string("COM1\0", 5));
  EXPECT_EQ(get32(f, kRec + 40), 19200u);
  EXPECT_EQ(get16(f, kRec + 60), 2u);
  EXPECT_EQ(f.substr(kRec + 152, 12), std::string("qdc_err.log\0", 12));

  // A second run reads it back.
  QdcDevice again;
  EXPECT_EQ(qdc_filldev(*s, again), 0);
  EXPECT_EQ(again.DEVI, "COM1");
  EXPECT_EQ(again.BAUD, 19200u);
  EXPECT_EQ(again.PROT, 2);
  EXPECT_EQ(again.LOZE, 24);
  EXPECT_EQ(again.IDNA, "UHR");
  EXPECT_EQ(again.MTMO, 5);
  EXPECT_EQ(again.FLOW, 2);
  EXPECT_EQ(again.AUSW, 100u);
}

TEST_F(DevfileTest, ExistingFileThatCannotBeReadIsNeverOverwritten) {
  writeBytes("plain", "x");
  fs::create_directory("folder");
  for (const char* name : {"folder", "plain/dev"}) {
    SCOPED_TRACE(name);
    s->g_cmdpar.devf = name;
    QdcDevice dev;
    EXPECT_EQ(qdc_filldev(*s, dev), QDC_E_DEVREAD);
  }
  EXPECT_EQ(readBytes("plain"), "x");
  EXPECT_TRUE(fs::is_directory("folder"));
  if (geteuid() != 0) {
    writeBytes("locked", default_file());
    chmod("locked", 0);
    s->g_cmdpar.devf = "locked";
    QdcDevice dev;
    EXPECT_EQ(qdc_filldev(*s, dev), QDC_E_DEVREAD);
    chmod("locked", 0644);
    EXPECT_EQ(readBytes("locked"), default_file());
  }
  s->g_cmdpar.devf = "nofolder/dev";
  QdcDevice dev;
  EXPECT_EQ(qdc_filldev(*s, dev), QDC_E_DEVCREATE);
}

struct LengthCase {
  const char* name;
  std::size_t len;
  std::uint16_t result;
};

TEST_F(DevfileTest, RecordLengths) {
  const std::vector<LengthCase> cases = {
      {"35 fields", 232, 0},
      {"36 fields", 234, 0},
      {"37 fields", 236, 0},
      {"41 fields", 244, 0},
      {"43 fields", 282, 0},
      {"240 bytes", 240, QDC_E_DEVINCOMPLETE},
      {"0 bytes", 0, QDC_E_DEVINCOMPLETE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f = with_length(c.len);
    if (c.len >= 232) put16(f, kRec + 232 - 2, 1234);  // TOUT, the last field of the shortest record
    if (c.len >= 234) put16(f, kRec + 232, 6);         // MTMO
    QdcDevice dev;
    dev.KENN = 7;
    dev.FUSR = "keep";
    dev.MTMO = 99;
    dev.FLOW = 99;
    EXPECT_EQ(fill(f, dev), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(dev.TOUT, 1234u);
    EXPECT_EQ(dev.MTMO, c.len == 232 ? 5 : 6);
    EXPECT_EQ(dev.FLOW, c.len <= 234 ? 1 : 2);
    EXPECT_EQ(dev.KENN, c.len >= 244 ? 0 : 7);
    EXPECT_EQ(dev.FUSR, c.len >= 282 ? "" : "keep");
  }
}

struct BadFileCase {
  const char* name;
  std::string content;
  std::uint16_t result;
};

TEST_F(DevfileTest, DamagedFiles) {
  const std::string good = default_file();
  std::string h1000 = good;
  put16(h1000, 0, 1000);
  std::string h2 = good;
  put16(h2, 0, 2);
  std::string word1 = good;
  put16(word1, 1346, 1);
  const std::vector<BadFileCase> cases = {
      {"one byte", "\x42", QDC_E_DEVREAD},
      {"header cut", good.substr(0, 1000), QDC_E_DEVREAD},
      {"header only", good.substr(0, 1346), QDC_E_DEVEMPTY},
      {"length word cut", good.substr(0, 1347), QDC_E_DEVINCOMPLETE},
      {"record cut", good.substr(0, 1600), QDC_E_DEVINCOMPLETE},
      {"unknown header size", h1000, QDC_E_DEVREAD},
      {"header size below 4", h2, QDC_E_DEVREAD},
      {"length word below 2", word1, QDC_E_DEVINCOMPLETE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QdcDevice dev;
    EXPECT_EQ(fill(c.content, dev), c.result);
    EXPECT_EQ(readBytes("dev"), c.content) << "a damaged file is left as it is";
  }
}

TEST_F(DevfileTest, LargerHeaderForm) {
  // The 2946-byte header form: count at 2942, record at 2946.
  std::string f = default_file();
  std::string big(2946, '\0');
  put16(big, 0, 2946);
  big.replace(2942, 4, f.substr(1342, 4));
  big += f.substr(1346);
  QdcDevice dev;
  EXPECT_EQ(fill(big, dev), 0);
  EXPECT_EQ(dev.DEVI, "COM1");
}

TEST_F(DevfileTest, TextsAtFullWidthAndHalfFilledNumbers) {
  std::string f = default_file();
  f.replace(kRec + 152, 66, std::string(66, 'E'));
  f.replace(kRec + 116, 32, std::string(32, '7'));
  f.replace(kRec + 8, 22, std::string(22, 'H'));
  f.replace(kRec + 36, 2, "EX");
  put16(f, kRec + 46, 5);  // PFTI: 2 file bytes in a 32-bit field
  QdcDevice dev;
  dev.PFTI = 0x10000;
  dev.DEVI = std::string(100, 'z');  // a longer earlier value leaves nothing behind
  EXPECT_EQ(fill(f, dev), 0);
  EXPECT_EQ(dev.ELOG, std::string(66, 'E'));
  EXPECT_EQ(dev.TELN, std::string(32, '7'));
  EXPECT_EQ(dev.DEVI, std::string(22, 'H'));
  EXPECT_EQ(dev.PARI, "EX");
  EXPECT_EQ(dev.PFTI, 0x10005u);
}

TEST_F(DevfileTest, HostAndEnvironmentReplaceFields) {
  const std::string f = default_file();
  s->g_cmdpar.host = "10.0.0.5";
  env["QDC_BAUD"] = "9600";
  QdcDevice dev;
  EXPECT_EQ(fill(f, dev), 0);
  EXPECT_EQ(dev.DEVI, "10.0.0.5");
  EXPECT_EQ(dev.BAUD, 9600u);
  env["QDC_PORT"] = "5";
  EXPECT_EQ(fill(f, dev), QDC_E_PARAM);
}

struct ErrNameCase {
  const char* name;
  std::string opt_err;
  std::string elog;
  std::map<std::string, std::string> env;
  std::string expected;
};

TEST_F(DevfileTest, ErrorFileNamePrecedence) {
  const std::vector<ErrNameCase> cases = {
      {"option first", "opt.log", "ELOG.LOG", {{"QDC_ERR", "env.log"}}, "opt.log"},
      {"QDC_ERR over ELOG after the read", "", "ERR_PLST.LOG", {{"QDC_ERR", "env.log"}}, "env.log"},
      {"ELOG", "", "ERR_PLST.LOG", {}, "ERR_PLST.LOG"},
      {"none: the reporting default", "", "", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    env = c.env;
    std::string f = default_file();
    f.replace(kRec + 152, 66, std::string(66, '\0'));
    f.replace(kRec + 152, c.elog.size(), c.elog);
    s->g_cmdpar.err = c.opt_err;
    QdcDevice dev;
    ASSERT_EQ(fill(f, dev), 0);
    qdc_ilog(*s, dev);
    EXPECT_EQ(s->qdc_conf._errlog, c.expected);
    s->hooks.log_close(*s);
  }
}

}  // namespace
