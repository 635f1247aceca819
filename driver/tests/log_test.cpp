#include "log.h"

#include <gtest/gtest.h>

#include "helpers.h"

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
