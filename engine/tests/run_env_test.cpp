// Settings from the environment and the configuration file, the device
// record overrides, the debug trace and the file helpers.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "core/qdcenv.h"
#include "tests/run_fixture.h"

namespace {

class EnvTest : public RunFixture {};

struct ConfCase {
  const char* name;
  const char* content;
  const char* lookup;
  std::optional<std::string> expected;
};

TEST_F(EnvTest, ConfigurationFile) {
  std::string fifty;
  for (int i = 1; i <= 51; ++i) fifty += "N" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  const std::vector<ConfCase> cases = {
      {"first line empty", "\nQDC_INIT=/x\n", "QDC_INIT", std::nullopt},
      {"equals with blanks", "QDC_INIT = /x\n", "QDC_INIT", "/x"},
      {"blank separator", "QDC_INIT /x\n", "QDC_INIT", "/x"},
      {"leading blanks", "   QDC_INIT=/x\n", "QDC_INIT", "/x"},
      {"name ends at its first blank", "QDC_INIT x=y\n", "QDC_INIT", "y"},
      {"name-only line spoils the file", "QDC_LOG=/l\nQDC_INIT\n", "QDC_LOG", std::nullopt},
      {"duplicate: first wins", "A=1\nA=2\n", "A", "1"},
      {"trailing blanks stay", "A=v  \n", "A", "v  "},
      {"CR LF removed", "A=v\r\nB=w\r\n", "B", "w"},
      {"comment does not count", "# A=1\nA=2\n", "A", "2"},
      {"case matters", "a=1\n", "A", std::nullopt},
      {"tab at the start ends the file", "A=1\n\tB=2\n", "B", std::nullopt},
      {"byte above 0x7F ends the file", "A=1\n\xE6=2\nC=3\n", "C", std::nullopt},
      {"fiftieth entry kept", fifty.c_str(), "N50", "50"},
      {"fifty-first entry ignored", fifty.c_str(), "N51", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    writeBytes("qdc.conf", c.content);
    s->conffile = "qdc.conf";
    EXPECT_EQ(qdc_getconf(*s, c.lookup), c.expected);
  }
}

TEST_F(EnvTest, EnvironmentWinsAndMissingFileIsRetried) {
  s->conffile = "qdc.conf";
  EXPECT_EQ(qdc_getenv(*s, "QDC_LOG"), std::nullopt);  // no file yet
  writeBytes("qdc.conf", "QDC_LOG=/from/file\nQDC_INIT=/init\n");
  env["QDC_LOG"] = "/from/env";
  EXPECT_EQ(qdc_getenv(*s, "QDC_LOG"), "/from/env");
  EXPECT_EQ(qdc_getenv(*s, "QDC_INIT"), "/init");
  // Loaded once: later changes of the file are not seen.
  writeBytes("qdc.conf", "QDC_INIT=/other\n");
  EXPECT_EQ(qdc_getenv(*s, "QDC_INIT"), "/init");
}

struct SwitchCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::uint8_t tco, hdst, wrne, lock, brk;
  std::uint32_t logz;
};

TEST_F(EnvTest, IoDefaultsReadTheSwitches) {
  const std::vector<SwitchCase> cases = {
      {"defaults", {}, 1, 0, 0, 0, 1, 10000},
      {"in range",
       {{"QDC_TCO", "0"},
        {"QDC_HDST", "3"},
        {"QDC_WRNE", "1"},
        {"QDC_LOCK", "2"},
        {"QDC_BREAK", "0"},
        {"LOGZ", "999999"}},
       0,
       3,
       1,
       2,
       0,
       999999},
      {"out of range ignored",
       {{"QDC_HDST", "4"}, {"QDC_LOCK", "7"}, {"QDC_BREAK", "-1"}, {"LOGZ", "1000000"}},
       1,
       0,
       0,
       0,
       1,
       10000},
      {"text reads as 0", {{"QDC_TCO", "abc"}, {"QDC_WRNE", "abc"}, {"LOGZ", "0"}}, 0, 0, 0, 0, 1, 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    env = c.env;
    s->qdc_conf._errlog = "old.log";
    EXPECT_EQ(qdc_iodefaults(*s), 0);
    EXPECT_EQ(s->qdc_conf.tco, c.tco);
    EXPECT_EQ(s->qdc_conf.hdst, c.hdst);
    EXPECT_EQ(s->qdc_conf.wrne, c.wrne);
    EXPECT_EQ(s->qdc_conf.lock, c.lock);
    EXPECT_EQ(s->qdc_conf.brk, c.brk);
    EXPECT_EQ(s->logz, c.logz);
    EXPECT_EQ(s->qdc_conf._errlog, "");
  }
  // LOGZ keeps the last value set in the run when it goes missing.
  env = {{"LOGZ", "42"}};
  qdc_iodefaults(*s);
  env.clear();
  qdc_iodefaults(*s);
  EXPECT_EQ(s->logz, 42u);
}

struct EnvparCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::uint16_t result;
  const char* printed;
};

// The link records are the link's: their defaults come from the run's start
// before each job, not from the environment's defaults.
TEST_F(EnvTest, IoDefaultsLeaveTheLinkRecordsAlone) {
  s->edv_chan.ddId = "scale7";
  s->qdc_conf.statrow = 4;
  qdc_iodefaults(*s);
  EXPECT_EQ(s->edv_chan.ddId, "scale7");
  EXPECT_EQ(s->qdc_conf.statrow, 4);
}

TEST_F(EnvTest, DeviceRecordOverrides) {
  const std::vector<EnvparCase> cases = {
      {"port out of range", {{"QDC_PORT", "5"}}, QDC_E_PARAM, "Parameter error: QDC_PORT = 5"},
      {"port text", {{"QDC_PORT", "x"}}, QDC_E_PARAM, "Parameter error: QDC_PORT = 0"},
      {"baud too low", {{"QDC_BAUD", "1199"}}, QDC_E_PARAM, "Parameter error: QDC_BAUD = 1199"},
      {"inmo 2", {{"QDC_INMO", "2"}}, QDC_E_PARAM, "Parameter error: QDC_INMO = 2"},
      {"device too long",
       {{"QDC_DEVICE", std::string(128, 'd')}},
       QDC_E_PARAM,
       "Parameter error: QDC_DEVICE too long"},
      {"error file too long",
       {{"QDC_ERR", std::string(66, 'e')}},
       QDC_E_PARAM,
       "Parameter error: QDC_ERR too long"},
      {"first error ends it",
       {{"QDC_PORT", "9"}, {"QDC_BAUD", "1"}},
       QDC_E_PARAM,
       "Parameter error: QDC_PORT = 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    env = c.env;
    QdcDevice dev;
    EXPECT_EQ(qdc_envpar(*s, dev), c.result);
    EXPECT_EQ(printed(), c.printed);
  }

  fresh();
  env = {{"QDC_PORT", "0x3"},
         {"QDC_DEVICE", "10.0.0.7"},
         {"QDC_BAUD", "0x2580"},
         {"QDC_ERR", std::string(65, 'e')},
         {"QDC_INMO", "00"}};
  QdcDevice dev;
  dev.INMO = 1;
  EXPECT_EQ(qdc_envpar(*s, dev), 0);
  EXPECT_EQ(dev.DDID, 3);
  EXPECT_EQ(dev.DEVI, "10.0.0.7");
  EXPECT_EQ(dev.BAUD, 9600u);
  EXPECT_EQ(dev.ELOG, std::string(65, 'e'));
  EXPECT_EQ(dev.INMO, 0);
}

TEST_F(EnvTest, TraceByLevel) {
  s->debug_file = std::fopen("stderr.log", "w");
  s->testmode = 5;
  qdc_trace(*s, 5, "five %d\n", 5);
  qdc_trace(*s, 9, "nine\n");
  s->testmode = 10;
  testing::internal::CaptureStderr();
  qdc_trace(*s, 9, "ten\n");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(readBytes("stderr.log"), "five 5\nten\n");  // flushed after every text
  EXPECT_EQ(err, "ten\n");
}

TEST_F(EnvTest, CopyRefusesTheSourceUnderAnyName) {
  writeBytes("a.QD", "table data");
  fs::create_symlink("a.QD", "link.QD");
  for (const char* target : {"a.QD", "./a.QD", "link.QD"}) {
    SCOPED_TRACE(target);
    EXPECT_TRUE(qdc_fcopy("a.QD", target, 0));
    EXPECT_EQ(readBytes("a.QD"), "table data");
  }
  EXPECT_TRUE(qdc_fcopy((dir / "a.QD").string(), "a.QD", 0));
  EXPECT_EQ(readBytes("a.QD"), "table data");
}

TEST_F(EnvTest, CopyModes) {
  writeBytes("src", std::string(10000, 's'));
  writeBytes("dst", "old");
  EXPECT_FALSE(qdc_fcopy("src", "dst", 0));
  EXPECT_EQ(readBytes("dst"), std::string(10000, 's'));
  EXPECT_FALSE(qdc_fcopy("src", "dst", 1));
  EXPECT_EQ(readBytes("dst").size(), 20000u);
  EXPECT_TRUE(qdc_fcopy("src", "dst", 2));
  EXPECT_TRUE(qdc_fcopy("missing", "dst2", 0));
  EXPECT_FALSE(fs::exists("dst2"));
  // A read error is not the end of the file: a folder cannot be read.
  fs::create_directory("folder");
  EXPECT_TRUE(qdc_fcopy("folder", "dst3", 0));
  EXPECT_FALSE(fs::exists("dst3"));
}

TEST_F(EnvTest, CopyWriteFailureRemovesTheTarget) {
  writeBytes("src", std::string(20000, 's'));
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 8192;
  std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  const bool failed = qdc_fcopy("src", "dst", 0);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(fs::exists("dst"));
}

TEST_F(EnvTest, MarkerFiles) {
  EXPECT_EQ(qdc_tmp(*s, "", 1), 0x6207);
  EXPECT_EQ(qdc_tmp(*s, "PLST.QD", 1), 0);
  EXPECT_TRUE(fs::exists("PLST.QD.tmp"));
  EXPECT_EQ(qdc_tmp(*s, "PLST.QD", 2), 0);
  EXPECT_FALSE(fs::exists("PLST.QD.tmp"));
  EXPECT_EQ(qdc_tmp(*s, "nofolder/PLST.QD", 1), QDC_E_TMPMARK);
}

TEST_F(EnvTest, SmallHelpers) {
  EXPECT_EQ(qdc_joinpath("", "stderr.log"), "stderr.log");
  EXPECT_EQ(qdc_joinpath("/var/log", "stderr.log"), "/var/log/stderr.log");
  EXPECT_EQ(qdc_joinpath("/var/log/", "stderr.log"), "/var/log/stderr.log");
  EXPECT_EQ(fntime(*s, "missing"), 0u);
  writeBytes("f", "x");
  EXPECT_GT(fntime(*s, "f"), 0u);
  EXPECT_EQ(fnsize(*s, "f"), 1);
  EXPECT_EQ(fnsize(*s, "missing"), -1);
  const std::string t = qdc_timestr(*s);
  EXPECT_EQ(t.size(), 25u) << t;  // 24 characters and the line end
  EXPECT_EQ(t.back(), '\n');
  bool ok = true;
  EXPECT_EQ(qdc_atol("12ab"), 12);
  EXPECT_EQ(qdc_atol("ab", 10, &ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(qdc_atol("0x10", 0), 16);
  EXPECT_EQ(qdc_atol("010", 0), 8);
}

}  // namespace
