// The job logs and the error messages file: names, the batch log ring, the
// header block and entries byte for byte, and the file's life over a run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "report/qdclog.h"
#include "tests/log_util.h"

using namespace logtest;

namespace {

class LogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    setup(ls, dir);
  }
  // One run: open the logs and the error file, `body`, end.
  template <class F>
  void run(F body) {
    ASSERT_EQ(qdc_err_open(ls), 0);
    ASSERT_EQ(qdc_openlogs(ls), 0);
    body();
    qdc_endlogs(ls);
  }
  void line(const std::string& text) {
    entry(ls, 1, ' ', "", 0, 0, 0, 0, 0, text);
    qdc_st_write(ls);
  }
  TempDir dir;
  qdc_logstate ls;
};

TEST_F(LogFiles, NamesFollowFolderAndDeviceNumber) {
  struct Case {
    bool has_log;
    bool has_init;
    std::string init;
    uint16_t ddid;
    std::string bat, cmd, stat;
  };
  const Case cases[] = {
      {false, true, "/x/init", 5, "/x/init/qdc_bat.5", "/x/init/qdc_cmd.5", "/x/init/qdc_stat.5"},
      {true, true, "/x/init", 5, "/x/log/qdc_bat.log", "/x/log/qdc_cmd.log", "/x/log/qdc_stat.log"},
      {false, true, "/x/init", 0, "/x/init/qdc_bat.log", "/x/init/qdc_cmd.log", "/x/init/qdc_stat.log"},
      {false, false, "", 12, "qdc_bat.12", "qdc_cmd.12", "qdc_stat.12"},
      // An empty QDC_INIT adds no separator.
      {false, true, "", 0, "qdc_bat.log", "qdc_cmd.log", "qdc_stat.log"},
  };
  for (const Case& c : cases) {
    qdc_logset s;
    s.has_log = c.has_log;
    s.log_dir = "/x/log";
    s.has_init = c.has_init;
    s.init_dir = c.init;
    s.ddid = c.ddid;
    qdc_lognames n = qdc_lognames_for(s, true);
    EXPECT_EQ(n.bat, c.bat);
    EXPECT_EQ(n.cmd, c.cmd);
    EXPECT_EQ(n.stat, c.stat);
  }
  qdc_logset s;
  s.opt_log = "/y/mybat.txt";
  EXPECT_EQ(qdc_lognames_for(s, true).bat, "/y/mybat.txt");
  EXPECT_EQ(qdc_lognames_for(s, false).bat, "qdc_bat.log");
  s.opt_log = "/" + std::string(300, 'a');  // beyond 256 characters: not taken
  EXPECT_EQ(qdc_lognames_for(s, true).bat, "qdc_bat.log");
}

TEST_F(LogFiles, NewRingCountsLinesAndWritesIndexAtEnd) {
  ls.set.start_banner = ls.set.end_banner = false;
  ASSERT_EQ(qdc_openlogs(ls), 0);
  EXPECT_EQ(slurp(dir / "qdc_bat.log").substr(0, 80), padded("000001") + "\r\n");
  line("third");  // after the two blank lines of the start block
  qdc_endlogs(ls);
  std::string bat = slurp(dir / "qdc_bat.log");
  ASSERT_EQ(bat.size(), 4u * 80u);
  EXPECT_EQ(bat.substr(0, 80), padded("     4") + "\r\n");
  EXPECT_EQ(bat.substr(80, 80), padded(kPrefix + std::string(59, ' ')).substr(0, 78) + "\r\n");
  EXPECT_EQ(bat.substr(240, 80), padded(kPrefix + "third") + "\r\n");
}

TEST_F(LogFiles, RingWrapsAtLogzAndKeepsLinesOf80Bytes) {
  ls.set.start_banner = ls.set.end_banner = false;
  ls.set.logz = 3;
  ASSERT_EQ(qdc_openlogs(ls), 0);  // two blank lines: lines 1 and 2, then the wrap
  line("third");                   // overwrites line 1
  qdc_endlogs(ls);
  std::string bat = slurp(dir / "qdc_bat.log");
  ASSERT_EQ(bat.size(), 240u);
  std::vector<std::string> l = crlf_lines(bat);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], padded("     2"));
  EXPECT_EQ(l[1], padded(kPrefix + "third"));
  EXPECT_EQ(l[2], padded(kPrefix + std::string(58, ' ')));

  // Many more lines over three further runs: the file never grows, every line
  // stays 78 characters and CR LF, and the index goes on where it stopped.
  ls.set.logz = 7;
  int written = 0;
  for (int r = 0; r < 3; ++r) {
    ASSERT_EQ(qdc_openlogs(ls), 0);
    for (int i = 0; i < 9; ++i) line("line " + std::to_string(++written));
    qdc_endlogs(ls);
  }
  bat = slurp(dir / "qdc_bat.log");
  ASSERT_EQ(bat.size(), 7u * 80u);
  l = crlf_lines(bat);
  ASSERT_EQ(l.size(), 7u);
  for (const std::string& s : l) EXPECT_EQ(s.size(), 78u);
  // The last line written sits just before the index.
  long next = std::strtol(l[0].c_str(), nullptr, 10);
  ASSERT_GE(next, 1);
  ASSERT_LT(next, 7);
  EXPECT_EQ(l[next - 1 == 0 ? 6 : next - 1], padded(kPrefix + "line 27"));
}

TEST_F(LogFiles, AnEntryOfSeveralLinesWrapsTheRingBetweenThem) {
  // A header line and two pieces of text, the ring's end after the second:
  // the third line starts the ring over at line 1, as every line is checked.
  ls.set.start_banner = ls.set.end_banner = false;
  ls.set.logz = 3;
  ASSERT_EQ(qdc_openlogs(ls), 0);  // two blank lines, then the wrap: the next line is line 1
  std::string text;
  for (int i = 0; i < 100; ++i) text += char('A' + i % 26);
  entry(ls, 1, 'H', "PLST", 1, 20, 7, 0, 0, text);
  qdc_st_write(ls);
  qdc_endlogs(ls);
  const std::vector<std::string> l = crlf_lines(slurp(dir / "qdc_bat.log"));
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], padded("     2"));
  EXPECT_EQ(l[1], padded(kPrefix + text.substr(59)));
  EXPECT_EQ(l[2], kPrefix + text.substr(0, 58));
  // The command log has the three lines in their order.
  const std::vector<std::string> cmd = crlf_lines(slurp(dir / "qdc_cmd.log"));
  ASSERT_GE(cmd.size(), 3u);
  EXPECT_EQ(cmd[cmd.size() - 3], padded(kPrefix + "H   PLST @  1 #M        20 #B        7 Q    0 L0"));
  EXPECT_EQ(cmd[cmd.size() - 2], kPrefix + text.substr(0, 58));
  EXPECT_EQ(cmd[cmd.size() - 1], padded(kPrefix + text.substr(59)));
}

TEST_F(LogFiles, IndexBeyondLoweredLogzRestartsTheRing) {
  ls.set.start_banner = ls.set.end_banner = false;
  ls.set.logz = 10;
  ASSERT_EQ(qdc_openlogs(ls), 0);
  for (int i = 0; i < 12; ++i) line("x" + std::to_string(i));
  qdc_endlogs(ls);  // index now 6 in a full ring of 10
  ls.set.logz = 4;
  ASSERT_EQ(qdc_openlogs(ls), 0);
  EXPECT_EQ(ls.batcnt, 3);  // two blank lines written at 1 and 2
  line("after");
  qdc_endlogs(ls);
  std::string bat = slurp(dir / "qdc_bat.log");
  EXPECT_EQ(bat.size(), 800u);  // the old tail stays, nothing is written past it
  EXPECT_EQ(crlf_lines(bat)[3], padded(kPrefix + "after"));
  EXPECT_EQ(crlf_lines(bat)[0], padded("     1"));
}

TEST_F(LogFiles, ReopeningTheLogsKeepsTheRingPosition) {
  ls.set.start_banner = ls.set.end_banner = false;
  ls.set.logz = 4;
  ASSERT_EQ(qdc_openlogs(ls), 0);  // blank lines at 1 and 2
  line("a");                       // line 3, then the wrap
  line("b");                       // line 1
  ASSERT_EQ(qdc_openlogs(ls), 0);  // again before the next job: blank lines at 2 and 3
  qdc_endlogs(ls);
  std::vector<std::string> l = crlf_lines(slurp(dir / "qdc_bat.log"));
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[1], padded(kPrefix + "b"));
  EXPECT_EQ(l[0], padded("     1"));
}

TEST_F(LogFiles, ErrorFileHeaderAndEntryByteForByte) {
  ls.set.engine.date = 1700000000;  // 14.11.23 22:13:20 UTC
  run([&] {
    entry(ls, 3, 'S', "PLST  ", 7, 120, 40, 25069, 4, ">EDV_HDLC waiting state");
    qdc_st_write(ls);
  });
  const std::string expected =
      "error file ZQCom\r\n"
      "\r\n"
      "ZQCom    : version      09.16.09.00\r\n"
      "           date         14.11.23 22:13:20 \r\n"
      "           program      01234567890 \r\n"
      "           execution  ZQCom WINDOWS \r\n"
      "           customer                 \r\n"
      "\r\n"
      "12.03.26 14:05:09 | S PLST   @  7 #M       120 #B       40 Q25069 L4\r\n" +
      padded("12.03.26 14:05:09 | >EDV_HDLC waiting state") + "\r\n";
  EXPECT_EQ(slurp(dir / "QDC_ERR.LOG"), expected);
  // The same entry in the logs: header line padded to 78.
  std::string cmd = slurp(dir / "qdc_cmd.log");
  EXPECT_NE(cmd.find(padded("12.03.26 14:05:09 | S PLST   @  7 #M       120 #B       40 Q25069 L4") + "\r\n"),
            std::string::npos);
}

TEST_F(LogFiles, HeaderBlockWithDeviceAndBuildDate) {
  ls.set.device.vers = 3;
  ls.set.device.rev = 7;
  ls.set.device.date = 86400;
  ls.set.device.prog = "P1";
  ls.set.device.sond = "S1";
  ls.set.device.kund = "K1";
  ls.set.device_addr = 4;
  std::vector<std::string> l = qdc_errheader_lines(ls.set);
  ASSERT_EQ(l.size(), 14u);
  EXPECT_EQ(l[2].substr(0, 24), "           date         ");
  // Without a program date the build date stands there ("Mmm dd yyyy hh:mm:ss").
  EXPECT_EQ(l[2].size(), 24u + 20u);
  EXPECT_EQ(l[6], "");
  EXPECT_EQ(l[7], "subsystem: version      03.07.00.00 ");
  EXPECT_EQ(l[8], "           date         02.01.70 00:00:00 ");
  EXPECT_EQ(l[9], "           address      04 ");
  EXPECT_EQ(l[10], "           program      P1 ");
  EXPECT_EQ(l[11], "           execution    S1 ");
  EXPECT_EQ(l[12], "           customer     K1 ");
  EXPECT_EQ(l[13], "");
}

TEST_F(LogFiles, CleanRunLeavesNoErrorFileFailedRunLeavesOne) {
  ls.set.errlog = dir / "ERR_PLST.LOG";
  run([&] { line("all well"); });
  EXPECT_FALSE(fs::exists(dir / "ERR_PLST.LOG"));

  run([&] {
    entry(ls, 1, 'S', "PLST  ", 7, 0, 0, 25069, 2, "retry");  // logs only
    qdc_st_write(ls);
    entry(ls, 3, 'S', "PLST  ", 7, 0, 0, 25069, 4, "gave up");
    qdc_st_write(ls);
  });
  std::string err = slurp(dir / "ERR_PLST.LOG");
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.rfind("error file ZQCom\r\n\r\n", 0), 0u);
  EXPECT_NE(err.find("Q25069 L4\r\n"), std::string::npos);
  EXPECT_EQ(err.find("retry"), std::string::npos);

  // The next clean run keeps the earlier entries and adds no second header.
  run([&] { line("clean"); });
  EXPECT_EQ(slurp(dir / "ERR_PLST.LOG"), err);
  run([&] {
    entry(ls, 2, 'H', "ATST  ", 7, 0, 0, 52050, 5, "again");
    qdc_st_write(ls);
  });
  std::string twice = slurp(dir / "ERR_PLST.LOG");
  EXPECT_EQ(twice.find("error file ZQCom", 1), std::string::npos);
  EXPECT_NE(twice.find("Q52050 L5"), std::string::npos);
}

TEST_F(LogFiles, OversizedErrorFileIsReplaced) {
  ls.set.logz = 2;  // bound: 160 bytes
  ls.set.errlog = dir / "E.LOG";
  { std::ofstream(dir / "E.LOG", std::ios::binary) << std::string(160, 'k'); }
  run([] {});
  EXPECT_EQ(slurp(dir / "E.LOG"), std::string(160, 'k'));
  { std::ofstream(dir / "E.LOG", std::ios::binary) << std::string(161, 'k'); }
  run([] {});
  EXPECT_FALSE(fs::exists(dir / "E.LOG"));  // deleted at the start, stayed empty
}

TEST_F(LogFiles, ErrorFileWithoutQdcLogGoesWithTheLogs) {
  EXPECT_EQ(qdc_errpath_for(ls.set), dir / "QDC_ERR.LOG");
  ls.set.has_log = true;
  ls.set.log_dir = "/logs";
  EXPECT_EQ(qdc_errpath_for(ls.set), "/logs/QDC_ERR.LOG");
  ls.set.errlog = "/e/ERR_TAST.LOG";
  EXPECT_EQ(qdc_errpath_for(ls.set), "/e/ERR_TAST.LOG");
}

TEST_F(LogFiles, LongTextIsCutIntoPiecesNeverPastTheLine) {
  std::string text;
  for (int i = 0; i < 130; ++i) text += char('A' + i % 26);
  run([&] {
    entry(ls, 3, ' ', "", 0, 0, 0, 0, 0, text);
    qdc_st_write(ls);
  });
  std::vector<std::string> err = crlf_lines(slurp(dir / "QDC_ERR.LOG"));
  ASSERT_EQ(err.size(), 11u);  // 8 header lines, 3 pieces
  EXPECT_EQ(err[8], kPrefix + text.substr(0, 59));
  EXPECT_EQ(err[9], kPrefix + text.substr(59, 59));
  EXPECT_EQ(err[10], padded(kPrefix + text.substr(118)));
  std::vector<std::string> cmd = crlf_lines(slurp(dir / "qdc_cmd.log"));
  std::vector<std::string> ours;
  for (const std::string& s : cmd)
    if (s.find("ABC") != std::string::npos || s.find("XYZ") != std::string::npos) ours.push_back(s);
  ASSERT_EQ(ours.size(), 3u);
  EXPECT_EQ(ours[0], kPrefix + text.substr(0, 58));  // cut at 78
  EXPECT_EQ(ours[2], padded(kPrefix + text.substr(118)));
}

TEST_F(LogFiles, StartBlockListsGivenOptionsAndEndBlockCloses) {
  ls.set.opts.devf = "DEVTCP.QD";
  ls.set.opts.cmd = "S";
  ls.set.opts.test = 5;
  ls.set.opts.ment = -1;
  run([] {});
  std::vector<std::string> cmd = crlf_lines(slurp(dir / "qdc_cmd.log"));
  ASSERT_EQ(cmd.size(), 7u);
  EXPECT_EQ(cmd[0], padded(kPrefix + "    >>>>>>>>>>>>>>>>>>>>ZQCom START WIN Vers. 9.16"));
  EXPECT_EQ(cmd[1], padded(kPrefix + std::string(58, ' ')));
  EXPECT_EQ(cmd[2], padded(kPrefix + "devf: DEVTCP.QD"));
  EXPECT_EQ(cmd[3], padded(kPrefix + "cmd:  S"));
  EXPECT_EQ(cmd[4], padded(kPrefix + "test: 5"));
  EXPECT_EQ(cmd[6], padded(kPrefix + "                       ZQCom  END    <<<<<<<<<<<<<<<<<<<"));
  // The status log goes at the end without QDC_LOG.
  EXPECT_FALSE(fs::exists(dir / "qdc_stat.log"));
}

TEST_F(LogFiles, EmptyCommandLogRemovedStatusLogKeptWithQdcLog) {
  ls.set.has_log = true;
  ls.set.log_dir = dir.path.string();
  ls.set.start_banner = ls.set.end_banner = false;
  ASSERT_EQ(qdc_openlogs(ls), 0);
  // Nothing reached the command log but the two blank lines; empty it to see
  // the removal of an empty one.
  ASSERT_EQ(::ftruncate(fileno(ls.cmd), 0), 0);
  std::fseek(ls.cmd, 0, SEEK_SET);
  qdc_endlogs(ls);
  EXPECT_FALSE(fs::exists(dir / "qdc_cmd.log"));
  EXPECT_TRUE(fs::exists(dir / "qdc_stat.log"));
  EXPECT_TRUE(fs::exists(dir / "qdc_bat.log"));
}

TEST_F(LogFiles, FilesThatCannotBeOpenedAreReportedAndTheRunGoesOn) {
  ls.set.init_dir = dir / "missing";
  ls.set.errlog = dir / "missing/E.LOG";
  EXPECT_EQ(qdc_err_open(ls), QDC_E_ERRLOG);
  EXPECT_EQ(ls.st.st_qnr, QDC_E_ERRLOG);
  EXPECT_EQ(ls.st.st_level, 4);
  EXPECT_EQ(qdc_openlogs(ls), QDC_E_LOGS);
  EXPECT_EQ(ls.st.st_qnr, QDC_E_LOGS);
  EXPECT_EQ(ls.st.st_level, 4);
  EXPECT_EQ(ls.bat, nullptr);
  // Writing and ending without files is harmless.
  entry(ls, 3, 'S', "PLST  ", 1, 0, 0, 1, 4, "x");
  EXPECT_EQ(qdc_st_write(ls), 0);
  EXPECT_EQ(qdc_endlogs(ls), 0);
}

TEST_F(LogFiles, TraceFilesRemovedOnlyWhenEmptyAndNamed) {
  std::FILE* trc = std::fopen((dir / "qdc_trc.log").c_str(), "w+b");
  std::FILE* dbg = std::fopen((dir / "stderr.log").c_str(), "w+b");
  std::fputs("trace\n", dbg);
  qdc_trc_close(ls, trc, dir / "qdc_trc.log", dbg, dir / "stderr.log");
  EXPECT_EQ(trc, nullptr);
  EXPECT_EQ(dbg, nullptr);
  EXPECT_FALSE(fs::exists(dir / "qdc_trc.log"));
  EXPECT_TRUE(fs::exists(dir / "stderr.log"));
  dbg = std::fopen((dir / "stderr2.log").c_str(), "w+b");
  qdc_trc_close(ls, trc, "", dbg, "");  // no name: stays
  EXPECT_TRUE(fs::exists(dir / "stderr2.log"));
}

}  // namespace
