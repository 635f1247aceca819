#include "log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>

#include "helpers.h"
#include "support/waits.h"

using namespace testing_korcom;
using korcom::KorComState;

namespace {

std::tm at(int h, int m, int sec) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = sec;
  return t;
}

}  // namespace

TEST(LogWriter, SwitchReadsAsATruthValue) {
  struct Case {
    const char* value;
    bool writes;
  };
  for (const Case c : {Case{"0", false},
                       {"False", false},
                       {"false", false},
                       {" 0 ", false},
                       {"", true},
                       {"ja", true},
                       {"1", true},
                       {"-1", true},
                       {"2", true},
                       {"True", true}}) {
    ProgramFolder pf;
    KorComState s = pf.state();
    s.AktiverLogging = c.value;
    s.err.set(7, "pending", "x");
    korcom::skrivLogg(s, "Logg   : x");
    EXPECT_EQ(fs::exists(pf.log()), c.writes) << "'" << c.value << "'";
    EXPECT_EQ(s.err.number, 0) << "a pending error is cleared also when logging is off";
  }
  EXPECT_EQ(korcom::readTruth("TRUE"), true);
  EXPECT_EQ(korcom::readTruth("0.0"), false);
  EXPECT_EQ(korcom::readTruth("nan"), std::nullopt);
  EXPECT_EQ(korcom::readTruth("0x10"), std::nullopt);
}

TEST(LogWriter, EntriesPendingErrorAndEncoding) {
  ProgramFolder pf;
  KorComState s = pf.state();
  s.now = [] { return at(14, 3, 9); };
  s.err.set(3021, "Ingen gjeldende post", "ADODB");
  korcom::skrivLogg(s, "Slutt  : lesEnheter_ADO");
  korcom::skrivLogg(s, "Brødskalaen");
  korcom::skrivLogg(s, "");
  korcom::skrivLogg(s, "a\r\nb");
  s.now = [] { return at(0, 0, 0); };
  korcom::skrivLogg(s, "midnatt");
  EXPECT_EQ(readFile(pf.log()),
            "05.01.2026 14:03:09 -- ERROR #100: Ingen gjeldende post\r\n"
            "05.01.2026 14:03:09 -- Slutt  : lesEnheter_ADO\r\n"
            "05.01.2026 14:03:09 -- Br\xF8"
            "dskalaen\r\n"
            "05.01.2026 14:03:09 -- \r\n"
            "05.01.2026 14:03:09 -- a\r\nb\r\n"
            "05.01.2026 -- midnatt\r\n");
  EXPECT_EQ(korcom::withError(s, "Slutt  : x"), "Slutt  : x  #0");
  s.err.set(5, "feil", "src");
  EXPECT_EQ(korcom::withError(s, "Slutt  : x"), "Slutt  : x feil #5");
}

TEST(LogWriter, MissingFolderIsNoFailure) {
  ProgramFolder pf;
  KorComState s = pf.state();
  s.programFolder = pf.temp() / "no" / "such" / "folder";
  s.err.set(1, "x", "y");
  korcom::skrivLogg(s, "Logg   : nothing");
  EXPECT_FALSE(fs::exists(s.programFolder));
  EXPECT_EQ(s.err.number, 0);
}

// A named pipe at either log's name, nobody reading: every entry returns at
// once, the pipe is left alone, and the run's error stream and other log
// name it once. The transfer programs' log is looked at before they start.
TEST(LogWriter, ALogThatIsANamedPipeIsLeftAloneAndToldOnce) {
  for (const bool runLog : {true, false}) {
    SCOPED_TRACE(runLog ? "korcom_always.log" : "korcom_ZQ.log");
    ProgramFolder pf;
    KorComState s = pf.state();
    s.now = [] { return at(14, 3, 9); };
    const fs::path zqLog = s.programFolder / "korcom_ZQ.log";
    const fs::path pipe = runLog ? pf.log() : zqLog;
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    testing::internal::CaptureStderr();
    auto entries = std::async(std::launch::async, [&] {
      korcom::checkTransferLog(s);
      for (int i = 0; i < 3; ++i) korcom::skrivLogg(s, "Logg   : linje " + std::to_string(i));
      korcom::checkTransferLog(s);
    });
    const bool ended = entries.wait_for(korvell::test::patience(std::chrono::milliseconds(60000))) ==
                       std::future_status::ready;
    if (!ended) {
      const int r = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);  // lets the held entry end
      entries.wait();
      if (r >= 0) ::close(r);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << "an entry waits for a reader of the pipe";
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
    const std::string told = pipe.string() + " er ikke en vanlig fil";
    EXPECT_NE(err.find(told), std::string::npos) << err;
    EXPECT_EQ(err.find(told), err.rfind(told)) << err;
    if (runLog) {
      EXPECT_EQ(readFile(zqLog), "05.01.2026 14:03:09 korcom: " + told +
                                     ", korcom-loggen blir ikke skrevet i denne kj\xF8ringen\r\n");
    } else {
      const std::string log = readFile(pf.log());
      EXPECT_NE(log.find("05.01.2026 14:03:09 -- Logg   : " + told), std::string::npos) << log;
      EXPECT_EQ(log.find(told), log.rfind(told)) << log;
      EXPECT_NE(log.find("Logg   : linje 2"), std::string::npos) << log;
    }
  }
}
