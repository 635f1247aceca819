// Golden telegrams of PCread and records of PCwrite, written from the layouts
// of the text and block forms, with corrupt and hostile input.
#include <gtest/gtest.h>

#include "conv/qdcpcread.h"
#include "conv/qdcpcwrite.h"
#include "tests/conv_standins.cpp"
#include "tests/conv_util.h"

using namespace convtest;

namespace {

const std::string ESC = "\x1b";

struct Status {
  uint8_t kind;
  uint32_t arec;
  std::string text;
};

void collect(void* ctx, const qdc_tel&, uint8_t kind, uint32_t arec, const char* text) {
  static_cast<std::vector<Status>*>(ctx)->push_back({kind, arec, text});
}

struct Conv : ::testing::Test {
  qdc_conv cv;
  qdc_fbl fbl{};
  uint8_t differs = 0;
  std::filesystem::path dir;
  uint8_t blk[QDC_BLKDATA]{};
  char sbuf[QDC_SBUF]{};
  uint16_t widx = 0;
  char sname[6]{};
  char sletter = 0;
  qdc_telout tel{blk, sbuf, &widx, sname, &sletter};
  std::vector<Status> statuses;
  FILE* data = nullptr;

  void SetUp() override {
    dir = scratch(std::string("golden_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    cv.dev.styp = 'S';
    cv.dev.version = 250;
    std::memcpy(cv.tel._D_Name, "ARTI  ", 6);  // a table without renamed symbols
    cv.tel._tid = 1;
    cv.tel._AktIdent = 'S';
    cv.status = collect;
    cv.status_ctx = &statuses;
  }
  void TearDown() override {
    if (data) std::fclose(data);
  }

  // A table of the given fields and records (each the data behind the length
  // word), opened at its first record; the descriptors are the table's own
  // unless `desc` names others.
  void open_table(const std::vector<Field>& fs, const std::vector<std::vector<uint8_t>>& recs,
                  const std::vector<Field>* desc = nullptr) {
    uint16_t blklen = 0;
    for (const Field& f : fs) blklen += qdc_istext(f.typ) ? f.len : qdc_numsize(f.typ, f.len);
    auto b = header(2946, fs, blklen, static_cast<uint32_t>(recs.size()));
    const auto head = b;
    for (const auto& r : recs) {
      const size_t at = b.size();
      b.resize(at + 2);
      put16(b, at, static_cast<uint16_t>(r.size() + 2));
      b.insert(b.end(), r.begin(), r.end());
    }
    write_file(dir / "T.QD", b);
    data = std::fopen((dir / "T.QD").c_str(), "rb");
    std::fseek(data, 2946, SEEK_SET);
    const auto dh = desc ? header(2946, *desc, 0, 0) : head;
    load_layout(cv, dh, fbl);
    qdc_desccopy copy;
    uint16_t rc = 0, lev = 0;
    PCfbl_hdr(cv, 250, differs, head.data(), head.size(), copy, rc, lev, fbl);
    if (!differs) load_layout(cv, head, fbl);
  }

  std::string text() const { return std::string(sbuf, widx); }
  std::string block() const { return std::string(reinterpret_cast<const char*>(blk), cv.tel._Blklen); }
};

std::vector<uint8_t> le(uint64_t v, int n) {
  std::vector<uint8_t> b(n);
  for (int i = 0; i < n; i++) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> r;
  for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}
std::vector<uint8_t> str(const std::string& s, size_t width) {
  std::vector<uint8_t> r(s.begin(), s.end());
  r.resize(width, 0);
  return r;
}

const std::vector<Field> kText = {
    {"ABNU", 6, QDT_INTEGER, 1}, {"TEXT", 13, QDT_STRING}, {"HXLO", 9, QDT_INTBFHX},
    {"NEGV", 6, QDT_INTEGER},    {"HX16", 4, QDT_INTBFHX}, {"VDAT", 10, QDT_VARDATA},
    {"VS01", 10, QDT_VARSTRUCT},
};

std::vector<uint8_t> text_record() {
  return cat({le(4711, 4), str("A@B\t", 13), le(0xFFFFFFFF, 4), le(0xFFFFFFFF, 4), le(0xFFFF, 2), str("", 10),
              cat({le(6, 2), le(1, 2), le(0x0102, 2), le(0x0304, 2), le(0, 2)})});
}

TEST_F(Conv, TextTelegramForBothByteOrders) {
  for (uint8_t inmo : {0, 1}) {
    cv.dev.inmo = inmo;
    auto desc = kText;
    desc.push_back({"LONU", 6, QDT_INTEGER, 1, 1, 1, 999});  // a key field the table lacks
    open_table(kText, {text_record()}, &desc);
    ASSERT_EQ(differs, 1);
    ASSERT_EQ(PCread(cv, data, 0, tel, fbl, differs, 250, QDC_FS_SEND, QDF_NONE), 0) << cv.tel._Q_Nummer;
    const std::string vs = inmo ? "@00@01@01@02@03@04" : "@01@00@02@01@04@03";
    EXPECT_EQ(text(), "ARTI  " + ESC + "S01" + ESC + "ABNU4711" + ESC + "TEXTA@40B@09" + ESC +
                          "HXLO4294967295" + ESC + "NEGV-1" + ESC + "HX1665535" + ESC + ESC + "VS01" + vs +
                          ESC + "LONU1" + ESC)
        << int(inmo);
    EXPECT_EQ(std::string(sname, 6), "ARTI  ");
    EXPECT_EQ(sletter, 'S');
    std::fclose(data);
    data = nullptr;
  }
}

// Every byte below 32 and "@" travels as "@" and two hex digits, wherever it
// stands in the text (the plain stretches between them go across in larger
// steps); bytes from 127 up and blanks travel as they are; a zero byte ends
// the text.
TEST_F(Conv, TextEscapesWhereverTheByteStands) {
  auto escaped = [](const std::string& t) {
    std::string r;
    for (unsigned char c : t) {
      if (c == 0) break;
      char hex[4];
      std::snprintf(hex, sizeof hex, "@%02X", c);
      r += c < 32 || c == '@' ? std::string(hex) : std::string(1, static_cast<char>(c));
    }
    return r;
  };
  const std::string plain = "Vare nr 17 \x7f\x80\xe6\xff med ingredienser: hvetemel";
  std::vector<std::string> texts = {plain, std::string(40, '\x9f'), std::string(40, '?')};
  for (char special : {'\x01', '\x1f', '@', '\x0a', '\0'})
    for (size_t at = 0; at < 24; at++) {
      std::string t = plain.substr(0, 40);
      t[at] = special;
      texts.push_back(t);
    }
  for (const std::string& t : texts) {
    open_table({{"TEXT", 40, QDT_STRING}}, {str(t, 40)});
    ASSERT_EQ(PCread(cv, data, 0, tel, fbl, differs, 250, QDC_FS_SEND, QDF_NONE), 0);
    EXPECT_EQ(text(), "ARTI  " + ESC + "S01" + ESC + "TEXT" + escaped(t.substr(0, 40)) + ESC) << t;
    std::fclose(data);
    data = nullptr;
  }
}

// The per-record status text of the display mode: counts and keys as signed
// 32-bit numbers; display 1 gives the record without a text, 0 nothing.
TEST_F(Conv, RecordStatusTextOfTheDisplayMode) {
  const long keys[3] = {-5, 2147483647L, 0};
  cv.dev.display = 2;
  qdc_record_status(cv, 4000000000u, 7, 8, keys);
  cv.dev.display = 1;
  qdc_record_status(cv, 1, 2, 3, keys);
  cv.dev.display = 0;
  qdc_record_status(cv, 1, 2, 3, keys);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].kind, 1);
  EXPECT_EQ(statuses[0].arec, 8u);
  EXPECT_EQ(statuses[0].text, "maxrec=-294967296 ablk=7 arec=8 key1=-5 key2=2147483647 key3=0");
  EXPECT_EQ(statuses[1].text, "");
}

TEST_F(Conv, TextTelegramThatDoesNotFitTheSendBuffer) {
  open_table({{"TEXT", 2200, QDT_STRING}}, {std::vector<uint8_t>(2200, '\t')});
  EXPECT_EQ(PCread(cv, data, 0, tel, fbl, differs, 250, QDC_FS_SEND, QDF_NONE), 4);
  EXPECT_EQ(cv.tel._Q_Nummer, QDC_E_SBUFF);
  EXPECT_LT(widx, QDC_SBUF);
}

TEST_F(Conv, TextValueOutsideItsBoundsSendsTheBound) {
  open_table({{"PREI", 6, QDT_GELD, 0, 1, 0, 999}, {"TEXT", 3, QDT_STRING}},
             {cat({le(1000, 4), str("ab", 3)})});
  EXPECT_EQ(PCread(cv, data, 0, tel, fbl, differs, 250, QDC_FS_SEND, QDF_TRUNC), 1);
  EXPECT_EQ(cv.tel._Q_Nummer, QDC_E_MAXVAL);
  EXPECT_EQ(text(), "ARTI  " + ESC + "S01" + ESC + "PREI999" + ESC + "TEXTab" + ESC);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].kind, 1);
  EXPECT_EQ(statuses[0].text, "Value overflow in field: PREI");
  EXPECT_EQ(cv.tel._statwritten, 0);
}

const std::vector<Field> kBlock = {
    {"NUMB", 6, QDT_INTEGER, 1}, {"TEXT", 13, QDT_STRING},  {"PREI", 4, QDT_GELD},
    {"DATE", 8, QDT_DATUM},      {"BIGN", 12, QDT_INTEGER},
};

std::vector<uint8_t> block_record() {
  return cat({le(1, 4), str("ABC", 13), le(0x0102, 2), le(0x01020304, 4), le(1, 4), le(2, 4)});
}

TEST_F(Conv, BlockTelegramForBothByteOrders) {
  cv.dev.form = QDC_FORM_BLOCK;
  // A send job's block ends at its last byte that is not zero.
  const std::string want[2] = {
      std::string("\1\0\0\0ABC\0\0\0\0\0\0\0\0\0\0\0\2\1\4\3\2\1\1\0\0\0\2", 29),
      std::string("\0\0\0\1ABC\0\0\0\0\0\0\0\0\0\0\0\1\2\1\2\3\4\0\0\0\1\0\0\0\2", 32),
  };
  for (uint8_t inmo : {0, 1}) {
    cv.dev.inmo = inmo;
    open_table(kBlock, {block_record()});
    uint16_t reclen = 0;
    PCgetlen(cv, reclen, 1);
    ASSERT_EQ(reclen, 32);
    ASSERT_EQ(PCread(cv, data, reclen, tel, fbl, differs, 250, QDC_FS_SEND, QDF_NONE), 0);
    EXPECT_EQ(cv.tel._blkrecs, 1);
    EXPECT_EQ(block(), want[inmo]) << int(inmo);
    std::fclose(data);
    data = nullptr;
  }
}

TEST_F(Conv, BlockLengthOfSendAndOtherJobs) {
  cv.dev.form = QDC_FORM_BLOCK;
  const std::vector<Field> fs = {{"NUMB", 6, QDT_INTEGER, 1}, {"TEXT", 20, QDT_STRING}};
  // A send job: the zero bytes at the end of the block are not sent.
  open_table(fs, {cat({le(7, 4), str("ABC", 4)})});
  ASSERT_EQ(PCread(cv, data, 24, tel, fbl, differs, 250, QDC_FS_SEND, QDF_NONE), 0);
  EXPECT_EQ(cv.tel._Blklen, 7);
  std::fclose(data);
  data = nullptr;
  // Another action sends the key fields only.
  cv.tel._AktIdent = 'K';
  open_table(fs, {cat({le(7, 4), str("ABC", 4)})});
  ASSERT_EQ(PCread(cv, data, 24, tel, fbl, differs, 250, QDC_FS_SEND, QDF_NONE), 0);
  EXPECT_EQ(cv.tel._Blklen, 4);
  std::fclose(data);
  data = nullptr;
  // An odd text takes 14 block bytes, and 13 in a parameter file's block.
  open_table({{"TEXT", 13, QDT_STRING}, {"NUMB", 6, QDT_INTEGER}}, {cat({str("X", 13), le(9, 4)})});
  ASSERT_EQ(PCread(cv, data, 18, tel, fbl, differs, 250, QDC_FS_CHECK, QDF_NONE), 0);
  EXPECT_EQ(cv.tel._Blklen, 18);
  EXPECT_EQ(blk[14], 9);
  std::fclose(data);
  data = nullptr;
  cv.dev.form = QDC_FORM_TEXT;
  open_table({{"TEXT", 13, QDT_STRING}, {"NUMB", 6, QDT_INTEGER}}, {cat({str("X", 13), le(9, 4)})});
  ASSERT_EQ(PCread(cv, data, 17, tel, fbl, differs, 250, QDC_FS_PARB, QDF_NONE), 0);
  EXPECT_EQ(cv.tel._Blklen, 17);
  EXPECT_EQ(blk[13], 9);
}

TEST_F(Conv, RecordsPerBlock) {
  cv.dev.form = QDC_FORM_BLOCK;
  cv.dev.blck = 2000;
  std::vector<std::vector<uint8_t>> recs;
  for (int i = 0; i < 20; i++) recs.push_back(str(std::string(1, char('a' + i)), 150));
  struct Case {
    size_t records;
    uint32_t maxrec;
    uint16_t blkrecs;
  };
  for (const Case& c : {Case{20, 100, 13}, Case{20, 5, 5}, Case{4, 100, 4}}) {
    open_table({{"TEXT", 150, QDT_STRING}},
               std::vector<std::vector<uint8_t>>(recs.begin(), recs.begin() + c.records));
    cv.tel.maxrec = c.maxrec;
    cv.tel.arec = 0;
    ASSERT_EQ(PCread(cv, data, 150, tel, fbl, differs, 250, QDC_FS_SEND, QDF_NONE), 0);
    EXPECT_EQ(cv.tel._blkrecs, c.blkrecs);
    EXPECT_EQ(cv.tel._Blklen, c.blkrecs * 150);
    EXPECT_EQ(cv.tel.arec, c.blkrecs);
    EXPECT_EQ(blk[150], 'b');
    std::fclose(data);
    data = nullptr;
  }
  // A block setting that would pass the block data area is cut to it.
  cv.dev.blck = 65535;
  open_table({{"TEXT", 150, QDT_STRING}}, recs);
  cv.tel.maxrec = 100;
  ASSERT_EQ(PCread(cv, data, 150, tel, fbl, differs, 250, QDC_FS_SEND, QDF_NONE), 0);
  EXPECT_EQ(cv.tel._blkrecs, QDC_BLKDATA / 150);
}

TEST_F(Conv, CorruptRecordLengths) {
  struct Case {
    uint16_t L;
    uint16_t level;
    uint16_t code;
  };
  for (const Case& c : {Case{2396, 0, 0}, Case{2397, 3, QDC_E_BLKLEN}, Case{2398, 3, QDC_E_BLKLEN},
                        Case{0, 3, QDC_E_BLKLEN}, Case{1, 3, QDC_E_BLKLEN}}) {
    auto b = header(2946, {{"TEXT", 2394, QDT_STRING}}, 2394, 1);
    b.resize(b.size() + 2400, 'x');
    put16(b, 2946, c.L);
    write_file(dir / "C.QD", b);
    data = std::fopen((dir / "C.QD").c_str(), "rb");
    std::fseek(data, 2946, SEEK_SET);
    load_layout(cv, header(2946, {{"TEXT", 2394, QDT_STRING}}, 2394, 1), fbl);
    EXPECT_EQ(PCread(cv, data, 0, tel, fbl, 0, 250, QDC_FS_SEND, QDF_NONE), c.level) << c.L;
    EXPECT_EQ(cv.tel._Q_Nummer, c.code) << c.L;
    EXPECT_EQ(data == nullptr, c.level == 3) << c.L;
    if (data) std::fclose(data);
    data = nullptr;
  }
  // The end of the data file.
  open_table({{"TEXT", 5, QDT_STRING}}, {});
  EXPECT_EQ(PCread(cv, data, 0, tel, fbl, 0, 250, QDC_FS_SEND, QDF_NONE), 3);
  EXPECT_EQ(cv.tel._Q_Nummer, QDC_E_EOF);
}

// ---- PCwrite ----------------------------------------------------------------

struct Write : Conv {
  FILE* out = nullptr;
  void SetUp() override {
    Conv::SetUp();
    cv.tel._AktIdent = 'h';
    out = std::fopen((dir / "OUT.QD").c_str(), "w+b");
  }
  void TearDown() override {
    if (out) std::fclose(out);
    Conv::TearDown();
  }
  void layout(const std::vector<Field>& fs) { load_layout(cv, header(2946, fs, 0, 0), fbl); }
  std::vector<uint8_t> written() {
    std::fflush(out);
    return read_file(dir / "OUT.QD");
  }
};

TEST_F(Write, BlockCountsAndRecordLengths) {
  layout({{"TEXT", 100, QDT_STRING}});
  cv.dev.tco = false;
  struct Case {
    uint16_t blklen, reclen, level, records;
  };
  for (const Case& c :
       {Case{300, 100, 0, 3}, Case{310, 100, 4, 0}, Case{80, 100, 0, 1}, Case{100, 0, 4, 0}}) {
    std::fclose(out);
    out = std::fopen((dir / "OUT.QD").c_str(), "w+b");
    cv.tel._Blklen = c.blklen;
    cv.tel._Reclen = c.reclen;
    cv.tel.arec = 0;
    std::memset(blk, 'x', sizeof blk);
    EXPECT_EQ(PCwrite(cv, out, 100, blk, fbl, 0, 250, QDF_NONE), c.level) << c.blklen << "/" << c.reclen;
    EXPECT_EQ(cv.tel.arec, c.records);
    EXPECT_EQ(cv.rx_blkrecs, c.records);
    EXPECT_EQ(written().size(), c.records * 102u);
    if (c.level == 4) {
      EXPECT_EQ(cv.tel._Q_Nummer, QDC_E_BLKLEN);
    }
  }
}

TEST_F(Write, VariableLengthRecordsEndTheirLastText) {
  layout({{"NUMB", 6, QDT_INTEGER}, {"TEXT", 20, QDT_STRING}});
  cv.tel._Blklen = 7;
  cv.tel._Reclen = 24;
  const uint8_t in[7] = {5, 0, 0, 0, 'A', 'B', 'C'};
  std::memcpy(blk, in, 7);
  ASSERT_EQ(PCwrite(cv, out, 24, blk, fbl, 0, 250, QDF_NONE), 0);
  EXPECT_EQ(written(), (std::vector<uint8_t>{10, 0, 5, 0, 0, 0, 'A', 'B', 'C', 0}));
  cv.dev.tco = false;
  ASSERT_EQ(PCwrite(cv, out, 24, blk, fbl, 0, 250, QDF_NONE), 0);
  const auto b = written();
  ASSERT_EQ(b.size(), 10u + 26u);
  EXPECT_EQ(b[10], 26);
}

TEST_F(Write, OddTextsAndDeviceOrderInTheBlock) {
  cv.dev.inmo = 1;
  cv.dev.tco = false;
  layout({{"TEXT", 13, QDT_STRING}, {"NUMB", 6, QDT_INTEGER}});
  const uint8_t in[18] = {'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEE, 0, 0, 1, 2};
  std::memcpy(blk, in, 18);
  cv.tel._Blklen = 36;
  cv.tel._Reclen = 18;
  std::memcpy(blk + 18, in, 18);
  ASSERT_EQ(PCwrite(cv, out, 17, blk, fbl, 0, 250, QDF_NONE), 0);
  const auto b = written();
  ASSERT_EQ(b.size(), 38u);
  EXPECT_EQ(b[2], 'X');
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 15, b.begin() + 19), (std::vector<uint8_t>{2, 1, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 34, b.begin() + 38), (std::vector<uint8_t>{2, 1, 0, 0}));
}

TEST_F(Write, ValueTestAtLevelOneKeepsTheRestOfTheBlock) {
  cv.tel._AktIdent = 'h';
  layout({{"PREI", 6, QDT_GELD, 0, 1, 0, 999}});
  cv.tel._Blklen = 12;
  cv.tel._Reclen = 4;
  const uint32_t vals[3] = {5, 5000, 7};
  std::memcpy(blk, vals, 12);
  EXPECT_EQ(PCwrite(cv, out, 4, blk, fbl, 0, 250, QDF_TRUNC), 1);
  EXPECT_EQ(cv.tel._Q_Nummer, QDC_E_MAXVAL);
  EXPECT_EQ(cv.tel.arec, 3u);
  const auto b = written();
  ASSERT_EQ(b.size(), 18u);
  EXPECT_EQ(b[8] | (b[9] << 8), 999);  // the bound stands in for 5000
  EXPECT_EQ(b[14], 7);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].text, "Value overflow in field: PREI");
}

TEST_F(Write, VardataLongerThanItsFieldEndsTheBlock) {
  cv.dev.inmo = 1;
  layout({{"NUMB", 6, QDT_INTEGER}, {"VDAT", 8, QDT_VARDATA}});
  cv.tel._Blklen = 12;
  cv.tel._Reclen = 12;
  const uint8_t in[12] = {0, 0, 0, 1, 0, 9, 1, 2, 3, 4, 5, 6};
  std::memcpy(blk, in, 12);
  EXPECT_EQ(PCwrite(cv, out, 12, blk, fbl, 0, 250, QDF_NONE), 3);
  EXPECT_EQ(cv.tel._Q_Nummer, QDC_E_VDLEN);
}

TEST_F(Write, TextFormValues) {
  cv.dev.inmo = 1;
  cv.dev.tco = false;
  const std::vector<Field> fs = {{"NUMB", 6, QDT_INTEGER}, {"HXLO", 9, QDT_INTBFHX},
                                 {"SHRT", 4, QDT_INTEGER}, {"BIGN", 12, QDT_INTEGER},
                                 {"VDAT", 8, QDT_VARDATA}, {"TEXT", 4, QDT_STRING}};
  layout(fs);
  uint16_t reclen = 0;
  PCgetlen(cv, reclen, 0);
  cv.tel._Blklen = reclen;
  static standin_telrec t;
  t.cv = &cv;
  standin_receive(t,
                  "ARTI  " + ESC + "h01" + ESC + "NUMB4294967296" + ESC + "HXLO4294967295" + ESC +
                      "SHRT65535" + ESC + "BIGN-9223372036854775808" + ESC + "VDAT@00@01AB" + ESC +
                      "TEXTtoolong" + ESC + "BLK 3" + ESC,
                  "ARTI  ", 'h');
  standin_ops ops{t};
  ASSERT_EQ(PCwrite_text(cv, out, reclen, t, fbl, 250, ops), 0);
  EXPECT_EQ(t.TCPMSG.r_bstat, PCW_BUF_EMPTY);
  const auto b = written();
  ASSERT_EQ(b.size(), 2u + reclen);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 2, b.begin() + 6), le(0x7FFFFFFF, 4));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 6, b.begin() + 10), le(0xFFFFFFFF, 4));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 10, b.begin() + 12), le(0xFFFF, 2));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 12, b.begin() + 20), cat({le(0x80000000, 4), le(0, 4)}));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 20, b.begin() + 26),
            (std::vector<uint8_t>{0, 4, 0, 1, 'A', 'B'}));
  EXPECT_EQ(std::string(b.begin() + 28, b.begin() + 32), "tool");
}

// Numbers of every length: a 2-byte field keeps the low 16 bits, a 4-byte
// field stops at its bounds, an 8-byte field takes the whole 64-bit range
// and nothing beyond it; blanks and a sign may lead, the first other
// character ends the number.
TEST_F(Write, TextFormNumbersOfEveryLength) {
  cv.dev.tco = false;
  layout({{"SHRT", 4, QDT_INTEGER}, {"LONG", 6, QDT_INTEGER}, {"BIGN", 12, QDT_INTEGER}});
  uint16_t reclen = 0;
  PCgetlen(cv, reclen, 0);
  cv.tel._Blklen = reclen;
  using wide = __int128;
  std::vector<std::string> values = {"0",
                                     "-1",
                                     "  +42",
                                     "\t-7x9",
                                     "12a",
                                     "-",
                                     "",
                                     "18446744073709551615",
                                     "18446744073709551616",
                                     "-9223372036854775808",
                                     "9223372036854775807",
                                     "9223372036854775808"};
  for (int digits = 1; digits <= 25; digits++) {
    std::string v;
    for (int i = 0; i < digits; i++) v += static_cast<char>('1' + (i * 7) % 9);
    values.push_back(v);
    values.push_back("-" + v);
  }
  static standin_telrec t;
  t.cv = &cv;
  for (const std::string& v : values) {
    // The value as a reader of decimal text sees it.
    size_t i = v.find_first_not_of(" \t");
    if (i == std::string::npos) i = v.size();
    bool neg = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
    const size_t first = i;
    wide mag = 0;
    uint64_t wrapped = 0;  // what is left of it in 64 bits
    bool huge = false;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; i++) {
      mag = mag * 10 + (v[i] - '0');
      wrapped = wrapped * 10 + static_cast<uint64_t>(v[i] - '0');
      if (mag > (wide(1) << 70)) huge = true, mag = wide(1) << 70;
    }
    const bool any = i > first;
    // Only the 64-bit reader refuses a text with more after the number.
    const bool whole = i == v.size() && any;
    const wide value = neg ? -mag : mag;
    std::vector<uint8_t> want;
    const uint64_t low = neg ? 0 - wrapped : wrapped;
    want = any ? le(low & 0xFFFF, 2) : le(0, 2);
    const int64_t clamped = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int64_t(value);
    const auto l = any ? le(static_cast<uint32_t>(clamped), 4) : le(0, 4);
    want.insert(want.end(), l.begin(), l.end());
    const bool fits64 = !huge && value >= INT64_MIN && value <= INT64_MAX && whole && v.size() <= 31;
    const uint64_t b = fits64 ? static_cast<uint64_t>(static_cast<int64_t>(value)) : 0;
    const auto big = cat({le(b >> 32, 4), le(b & 0xFFFFFFFF, 4)});
    want.insert(want.end(), big.begin(), big.end());

    std::fclose(out);
    out = std::fopen((dir / "OUT.QD").c_str(), "w+b");
    standin_receive(
        t,
        "ARTI  " + ESC + "h01" + ESC + "SHRT" + v + ESC + "LONG" + v + ESC + "BIGN" + v + ESC + "BLK 1" + ESC,
        "ARTI  ", 'h');
    standin_ops ops{t};
    ASSERT_EQ(PCwrite_text(cv, out, reclen, t, fbl, 250, ops), 0) << v;
    const auto got = written();
    ASSERT_EQ(got.size(), 2u + reclen) << v;
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 2, got.end()), want) << "\"" << v << "\"";
  }
}

TEST_F(Write, KeepAliveBlocksWriteNothing) {
  layout({{"TEXT", 4, QDT_STRING}});
  static standin_telrec t;
  t.cv = &cv;
  cv.tel._TCP_Blknr = 5;
  standin_receive(t, "ARTI  " + ESC + "h01" + ESC + "DUMMY" + ESC + "BLK 5" + ESC, "ARTI  ", 'h');
  standin_ops ops{t};
  EXPECT_EQ(PCwrite_text(cv, out, 4, t, fbl, 250, ops), 0);
  EXPECT_EQ(written().size(), 0u);
  EXPECT_EQ(cv.tel._dummies, 1);
  EXPECT_EQ(cv.tel._waits, 1);
  EXPECT_EQ(ops.acks, 1);
}

TEST_F(Write, SeveralBlocksInOneRing) {
  layout({{"NUMB", 6, QDT_INTEGER}, {"TEXT", 8, QDT_STRING}});
  cv.tel._Blklen = 12;
  static standin_telrec t;
  t.cv = &cv;
  std::string ring;
  for (int i = 1; i <= 3; i++)
    ring += "ARTI  " + ESC + "h01" + ESC + "NUMB" + std::to_string(i) + ESC + "TEXTt" + std::to_string(i) +
            ESC + "BLK " + std::to_string(i) + ESC;
  standin_receive(t, ring, "ARTI  ", 'h');
  standin_ops ops{t};
  int calls = 0;
  while (t.TCPMSG.r_bstat != PCW_BUF_EMPTY && t.TCPMSG.r_bstat != PCW_BUF_DATMI && calls < 10) {
    ASSERT_EQ(PCwrite_text(cv, out, 12, t, fbl, 250, ops), 0);
    calls++;
  }
  EXPECT_EQ(cv.tel.arec, 3u);
  const auto b = written();
  ASSERT_EQ(b.size(), 3u * 9u);  // length word, NUMB, "tN" and a zero byte
  EXPECT_EQ(b[9 + 2], 2);
  EXPECT_EQ(std::string(b.begin() + 18 + 6, b.begin() + 18 + 9), std::string("t3\0", 3));
}

}  // namespace

namespace {

// The device's fields differ from the table's: another order, a field the
// device does not know, an old symbol. Both directions go through the map.
TEST_F(Write, MappedLayoutBothWays) {
  std::memcpy(cv.tel._D_Name, "PLST  ", 6);  // LONU of the table is LOGN for the device
  cv.dev.form = QDC_FORM_BLOCK;
  cv.dev.tco = false;
  cv.dev.inmo = 1;
  cv.tel._AktIdent = 'S';
  const std::vector<Field> table_fields = {
      {"LONU", 6, QDT_INTEGER, 1}, {"XTRA", 5, QDT_STRING}, {"NAME", 7, QDT_STRING}, {"PREI", 4, QDT_GELD}};
  const std::vector<Field> device_fields = {
      {"PREI", 4, QDT_GELD}, {"LOGN", 6, QDT_INTEGER, 1}, {"NAME", 7, QDT_STRING}};
  const auto rec = cat({le(4711, 4), str("", 5), str("Ost", 7), le(0x0102, 2)});
  open_table(table_fields, {rec}, &device_fields);
  ASSERT_EQ(differs, 1);
  uint16_t reclen = 0;
  ASSERT_EQ(PCgetlen(cv, reclen, 1), 0);
  ASSERT_EQ(reclen, 14);
  ASSERT_EQ(PCread(cv, data, reclen, tel, fbl, differs, 250, QDC_FS_SEND, QDF_NONE), 0) << cv.tel._Q_Nummer;
  EXPECT_EQ(block(), std::string("\1\2\0\0\x12\x67Ost", 9));

  // The same block fetched back lands at the table's places.
  cv.tel._AktIdent = 'h';
  cv.tel._Reclen = reclen;
  cv.tel._Blklen = reclen;
  ASSERT_EQ(PCwrite(cv, out, 18, blk, fbl, differs, 250, QDF_NONE), 0) << cv.tel._Q_Nummer;
  const auto b = written();
  ASSERT_EQ(b.size(), 20u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 2, b.end()), rec);
}

}  // namespace
