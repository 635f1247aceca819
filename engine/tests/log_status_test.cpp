// The status record on its way to the console and the logs, and the reports
// built on it: message lines, the progress line, statistics, device dump.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "core/qdcman.h"
#include "link/qdcedv_state.h"
#include "link/transport.h"
#include "report/qdcchk.h"
#include "report/qdclog.h"
#include "tests/log_util.h"

using namespace logtest;

namespace {

class LogStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    out = std::tmpfile();
    setup(ls, dir, out);
    ls.set.start_banner = ls.set.end_banner = false;
    ASSERT_EQ(qdc_err_open(ls), 0);
    ASSERT_EQ(qdc_openlogs(ls), 0);
    base = slurp(dir / "qdc_cmd.log").size();
  }
  void TearDown() override { std::fclose(out); }
  // Lines this test added to the command log.
  std::vector<std::string> cmdlines() {
    std::fflush(ls.cmd);
    return crlf_lines(slurp(dir / "qdc_cmd.log").substr(base));
  }
  std::vector<std::string> shown() {
    std::string s = slurp(out);
    std::vector<std::string> l;
    size_t pos = 0, e;
    while ((e = s.find('\n', pos)) != std::string::npos) {
      l.push_back(s.substr(pos, e - pos));
      pos = e + 1;
    }
    return l;
  }
  TempDir dir;
  qdc_logstate ls;
  std::FILE* out = nullptr;
  size_t base = 0;
};

TEST_F(LogStatus, BlankRecordWritesNothingAndCountsNothing) {
  long before = ls.batcnt;
  entry(ls, 1, ' ', "", 0, 0, 0, 0, 0, "");
  qdc_st_write(ls);
  EXPECT_EQ(ls.batcnt, before);
  EXPECT_TRUE(cmdlines().empty());
}

TEST_F(LogStatus, ConsoleShowsProgressOncePerStep) {
  ls.set.line_display = 1;
  ls.set.progress_step = 100;
  int shown_records = 0;
  for (uint32_t arec = 1; arec <= 250; ++arec) {
    entry(ls, 1, 'S', "PLST  ", 3, 250, arec, 0, 0, "r");
    long before = std::ftell(out);
    qdc_st_show(ls);
    if (std::ftell(out) != before) ++shown_records;
  }
  EXPECT_EQ(shown_records, 101);  // 1 to 100, and 200; not 250
  entry(ls, 1, 'S', "PLST  ", 3, 250, 250, 25069, 2, "r");
  long before = std::ftell(out);
  qdc_st_show(ls);
  EXPECT_NE(std::ftell(out), before);  // a line with a level always shows

  std::vector<std::string> l = shown();
  EXPECT_EQ(l[0], padded(kPrefix + "S PLST   @  3 #M       250 #B        1 Q    0 L0"));
  EXPECT_EQ(l[1], padded(kPrefix + "r"));
}

TEST_F(LogStatus, NoConsoleLinesBelowDisplayLevelOne) {
  for (int level : {0, -1}) {
    ls.set.line_display = level;
    entry(ls, 3, 'S', "PLST  ", 3, 0, 0, 1, 4, "x");
    qdc_st_show(ls);
  }
  EXPECT_TRUE(slurp(out).empty());
}

TEST_F(LogStatus, ConsoleCutsLongTextFilesKeepIt) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += char('a' + i % 26);
  ls.set.line_display = 1;
  entry(ls, 1, ' ', "", 0, 0, 0, 0, 0, text);
  qdc_st_show(ls);
  qdc_st_write(ls);
  std::vector<std::string> con = shown();
  ASSERT_EQ(con.size(), 1u);
  EXPECT_EQ(con[0], padded(kPrefix + text.substr(0, 58)));
  std::vector<std::string> files = cmdlines();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], kPrefix + text.substr(0, 58));  // 59th character cut at 78
  EXPECT_EQ(files[1], padded(kPrefix + text.substr(59)));
}

TEST_F(LogStatus, MessageLinesOf58Characters) {
  std::string text(120, 'm');
  qdc_msglines(ls, text);
  std::vector<std::string> l = cmdlines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], kPrefix + std::string(58, 'm'));
  EXPECT_EQ(l[1], kPrefix + std::string(58, 'm'));
  EXPECT_EQ(l[2], padded(kPrefix + "mmmm"));
  // Embedded zero bytes end a text; it never runs past the field.
  qdc_st_settext(ls.st, std::string(600, 'z'));
  EXPECT_EQ(::strnlen(ls.st.st_text, sizeof ls.st.st_text), 511u);
}

TEST_F(LogStatus, ProgressLineIsRewrittenInPlace) {
  auto inode = [&] {
    struct stat sb {};
    return ::stat((dir / "qdc_stat.log").c_str(), &sb) == 0 ? sb.st_ino : 0;
  };
  const auto first = inode();
  qdc_progress p{'S', "PLST  ", 3, 120, 40, 0, 0};
  qdc_statline(ls, p);
  EXPECT_EQ(slurp(dir / "qdc_stat.log"), "S;PLST  ; 3;   120;    40;    0;0");
  p = {'H', "ATST", 12, 5, 1234567, 25069, 4};
  qdc_statline(ls, p);
  p = {'H', "ATST", 12, 5, 5, 0, 0};
  qdc_statline(ls, p);
  EXPECT_EQ(slurp(dir / "qdc_stat.log"), "H;  ATST;12;     5;     5;    0;0");
  EXPECT_EQ(inode(), first);  // the same file all along, not a new one per line
  p.arec = 0;                 // nothing done yet: the line stays
  qdc_statline(ls, p);
  EXPECT_EQ(slurp(dir / "qdc_stat.log"), "H;  ATST;12;     5;     5;    0;0");
}

// The lines of the batch and command logs reach their files within 100 ms,
// at each write of the progress line, when the engine waits for the device,
// and at the end; between those they may wait in the stream.
TEST_F(LogStatus, LogLinesReachTheFilesWithinTheirWindow) {
  auto line = [&](const char* text) {
    entry(ls, 1, ' ', "", 0, 0, 0, 0, 0, text);
    qdc_st_write(ls);
  };
  auto in_file = [&](const char* text) {
    return slurp(dir / "qdc_cmd.log").find(text) != std::string::npos &&
           slurp(dir / "qdc_bat.log").find(text) != std::string::npos;
  };
  qdc_logs_flush(ls);
  const auto t0 = std::chrono::steady_clock::now();
  line("first line");
  line("second line");
  // Nothing forces the second line out so soon after the first.
  if (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(90)) {
    EXPECT_FALSE(in_file("second line"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(110));
  line("third line");
  EXPECT_TRUE(in_file("second line"));
  EXPECT_TRUE(in_file("third line"));

  line("before the progress line");
  qdc_statline(ls, qdc_progress{'S', "PLST  ", 3, 120, 40, 0, 0});
  EXPECT_TRUE(in_file("before the progress line"));

  line("before a wait");
  qdc_link lk;
  qdc_chk_install(lk, ls, nullptr);
  lk.hooks.waiting();
  EXPECT_TRUE(in_file("before a wait"));

  line("last line");
  qdc_endlogs(ls);
  EXPECT_NE(slurp(dir / "qdc_cmd.log").find("last line"), std::string::npos);
}

struct FakeDevice {
  uint16_t DDID = 2, INTL = 0;
  uint32_t BASE = 70000;
  char DEVI[128] = "10.0.0.5";
  uint16_t DSTA = 3, SRCA = 1, DBIT = 8;
  char PARI[2] = {'N', 0};
  uint16_t STOP = 1;
  uint32_t BAUD = 19200;
  uint16_t BCHK = 1;
  uint32_t PFTI = 0, FRTI = 0;
  uint16_t RETR = 3, WIND = 1, SYNC = 0;
  uint32_t SYNT = 0, IDLE = 0;
  uint16_t PROT = 1;
  char STYP[2] = {'S', 0};
  uint16_t PASS = 1;
  char PTXT[36] = "geheim-passord";
  char IAKT[2] = {'N', 0};
  char IDNA[8] = "UHR";
  uint16_t MOTY = 0, MOST = 3;
  char TELN[32] = "";
  uint16_t RCMD = 1, LOZE = 1;
  char ELOG[66] = "ERR_PLST.LOG";
  uint16_t INMO = 1, MENU = 0;
  uint32_t AUSW = 100, SOUT = 0, TOUT = 0;
  uint16_t MTMO = 5, FLOW = 2, KENN = 0, COMP = 0, PACK = 0, BLCK = 0;
};

TEST_F(LogStatus, DeviceDumpNeverShowsThePassword) {
  ls.set.line_display = 1;
  FakeDevice d;
  qdc_devdump(ls, d);
  std::vector<std::string> l = cmdlines();
  ASSERT_EQ(l.size(), 43u);  // blank, 41 fields, blank
  EXPECT_EQ(l[1], padded(kPrefix + "DDID: 2"));
  EXPECT_EQ(l[3], padded(kPrefix + "BASE: 4464"));  // low 16 bits of 70000
  EXPECT_EQ(l[4], padded(kPrefix + "DEVI: 10.0.0.5"));
  EXPECT_EQ(l[22], padded(kPrefix + "PTXT: ******"));
  EXPECT_EQ(l[41], padded(kPrefix + "BLCK: 0"));
  EXPECT_EQ(slurp(dir / "qdc_cmd.log").find("geheim"), std::string::npos);
  EXPECT_EQ(slurp(out).find("geheim"), std::string::npos);
  EXPECT_EQ(shown().size(), 42u);  // the last blank line is written only
  d.PTXT[0] = 0;
  qdc_devdump(ls, d);
  EXPECT_EQ(cmdlines()[43 + 22], padded(kPrefix + "PTXT: "));
}

TEST_F(LogStatus, HdlcStatisticsReport) {
  uint16_t result = 1;
  bool asked = false;
  auto query = [&](qdc_hdlcstats& s) -> uint16_t {
    asked = true;
    s.iFramesSent = 12;
    s.overflows = -1;
    return 0;
  };
  EXPECT_EQ(qdc_hdlcstat(ls, qdc_transport_for(1), query, result), 0);  // TCP: nothing
  EXPECT_FALSE(asked);
  EXPECT_TRUE(cmdlines().empty());

  EXPECT_EQ(qdc_hdlcstat(
                ls, qdc_transport_for(2), [](qdc_hdlcstats&) -> uint16_t { return 25004; }, result),
            4);
  EXPECT_EQ(result, 25004);

  EXPECT_EQ(qdc_hdlcstat(ls, qdc_transport_for(2), query, result), 0);
  EXPECT_EQ(result, 0);
  std::vector<std::string> l = cmdlines();
  ASSERT_EQ(l.size(), 12u);
  EXPECT_EQ(l[1], padded(kPrefix + "ZQCom    : HDLC/A transmission statistics"));
  EXPECT_EQ(l[3], padded(kPrefix + "         : iFramesSent   = 12"));
  EXPECT_EQ(l[10], padded(kPrefix + "         : overflows     = -1"));

  qdc_endlogs(ls);
  EXPECT_EQ(qdc_hdlcstat(ls, qdc_transport_for(2), query, result), 3);
  EXPECT_EQ(result, QDC_E_LOGS);
}

TEST_F(LogStatus, VersionReportGoesToTheDebugFile) {
  std::FILE* dbg = std::tmpfile();
  ls.set.debug = dbg;
  ls.set.engine.date = 0;
  qdc_version(ls);
  EXPECT_TRUE(slurp(dbg).empty());  // test mode 0: no debug output
  ls.set.testmode = 1;
  ls.set.device.vers = 2;
  ls.set.device.rev = 51;
  qdc_version(ls);
  std::vector<std::string> l = crlf_lines(slurp(dbg));
  ASSERT_EQ(l.size(), 13u);
  EXPECT_EQ(l[0], "ZQCom    : version      09.16.09.00");
  EXPECT_EQ(l[6], "subsystem: version      02.51.00.00 ");
  EXPECT_EQ(l[12], "");
  // Status lines reach the debug file too while the test mode is on.
  entry(ls, 1, 'K', "PLST  ", 1, 0, 0, 0, 0, "dbg");
  qdc_st_write(ls);
  EXPECT_NE(slurp(dbg).find(padded(kPrefix + "dbg") + "\r\n"), std::string::npos);
  ls.set.debug = nullptr;
  std::fclose(dbg);
}

}  // namespace

namespace {

// The engine's own device record (texts as strings) through the same dump.
TEST_F(LogStatus, DeviceDumpOfTheEngineDeviceRecord) {
  QdcDevice d;
  qdc_devdefaults(d);
  d.PTXT = "hemmelig";
  d.DEVI = "COM1";
  qdc_devdump(ls, d);
  std::vector<std::string> l = cmdlines();
  ASSERT_EQ(l.size(), 43u);
  EXPECT_EQ(l[4], padded(kPrefix + "DEVI: COM1"));
  EXPECT_EQ(l[10], padded(kPrefix + "BAUD: 19200"));
  EXPECT_EQ(l[22], padded(kPrefix + "PTXT: ******"));
  EXPECT_EQ(l[30], padded(kPrefix + "ELOG: qdc_err.log"));
}

TEST_F(LogStatus, StatusFromJobRecord) {
  QdcJob job;
  job.cmd = 'H';
  job._D_Name = "ATST";
  job.tid = 9;
  job.done = 5;
  job.total = 50;
  job._E_Status = 52050;
  job._E_level = 3;
  job.errtext = "record rejected";
  qdc_st_fromjob(ls.st, job);
  ls.st.st_kind = 1;
  qdc_st_write(ls);
  std::vector<std::string> l = cmdlines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], padded(kPrefix + "H   ATST @  9 #M        50 #B        5 Q52050 L3"));
  EXPECT_EQ(l[1], padded(kPrefix + "record rejected"));
}

}  // namespace

namespace {

struct ConvTel {
  char _AktIdent = 'S';
  char _D_Name[6] = {'A', 'T', 'S', 'T', ' ', ' '};
  uint16_t _tid = 2;
  uint32_t arec = 0, maxrec = 300;
  uint16_t _Q_Nummer = 25110, _E_level = 3;
  char _E_Text[229] = "value out of range";
};

TEST_F(LogStatus, StatusSinkOfTheRecordConversion) {
  ConvTel t;
  void (*sink)(void*, const ConvTel&, uint8_t, uint32_t, const char*) = &qdc_st_sink<ConvTel>;
  sink(&ls, t, 3, 17, "PRIS: 100000 > 99999");
  sink(&ls, t, 1, 18, "");
  std::vector<std::string> l = cmdlines();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], padded(kPrefix + "S ATST   @  2 #M       300 #B       17 Q25110 L3"));
  EXPECT_EQ(l[1], padded(kPrefix + "PRIS: 100000 > 99999"));
  EXPECT_EQ(l[3], padded(kPrefix + "value out of range"));
  std::fflush(ls.err);
  std::string err = slurp(dir / "QDC_ERR.LOG");
  EXPECT_NE(err.find("PRIS: 100000 > 99999"), std::string::npos);
  EXPECT_EQ(err.find("#B       18"), std::string::npos);  // kind 1: logs only
}

}  // namespace
