#include "log.h"

#include <codepage.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <sstream>

#include "helpers.h"
#include "support/waits.h"

using namespace testing_korcom;
using korcom::KorComState;

namespace {

std::tm at(int h, int m, int sec, int year = 2026, int mon = 1, int day = 5) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = sec;
  return t;
}

// Runs `entries` on a thread; true when they end while nobody reads the pipe
// at `pipe`. If they wait for a reader, the pipe is opened to let them go.
bool endsWithoutAReader(const fs::path& pipe, const std::function<void()>& entries) {
  auto done = std::async(std::launch::async, entries);
  const bool ended =
      done.wait_for(korvell::test::patience(std::chrono::seconds(60))) == std::future_status::ready;
  if (!ended) {
    const int r = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);  // lets the held entry end
    done.wait();
    if (r >= 0) ::close(r);
  }
  return ended;
}

// How many descriptors of this process hold the file at `p`.
int descriptorsOn(const fs::path& p) {
  struct stat want {};
  if (::stat(p.c_str(), &want) != 0) return 0;
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    struct stat st {};
    if (::stat(e.path().c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) ++n;
  }
  return n;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> r;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) r.push_back(l);
  return r;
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

// The stamp is written by hand where its numbers fit their places; the
// others are written as printf writes them.
TEST(LogWriter, StampsAtTheEdgesOfTheirPlaces) {
  auto stamp = [](int year, int mon, int day, int h, int m, int sec) {
    return korcom::logDateTime(at(h, m, sec, year, mon, day));
  };
  EXPECT_EQ(stamp(2026, 12, 31, 23, 59, 60), "31.12.2026 23:59:60");
  EXPECT_EQ(stamp(2026, 1, 5, 0, 0, 1), "05.01.2026 00:00:01");
  EXPECT_EQ(stamp(2026, 1, 5, 0, 0, 0), "05.01.2026");
  EXPECT_EQ(stamp(999, 1, 1, 12, 0, 0), "01.01.0999 12:00:00");
  EXPECT_EQ(stamp(0, 1, 1, 1, 2, 3), "01.01.0000 01:02:03");
  EXPECT_EQ(stamp(9999, 12, 31, 0, 0, 0), "31.12.9999");
  EXPECT_EQ(stamp(10000, 1, 1, 1, 0, 0), "01.01.10000 01:00:00");
  EXPECT_EQ(stamp(-1, 1, 1, 1, 0, 0), "01.01.-001 01:00:00");
  EXPECT_EQ(stamp(2026, 1, 0, 1, 0, 0), "00.01.2026 01:00:00");
  EXPECT_EQ(stamp(2026, 1, -1, 1, 0, 0), "-1.01.2026 01:00:00");
  EXPECT_EQ(stamp(2026, 1, 100, 1, 0, 0), "100.01.2026 01:00:00");
}

TEST(LogWriter, EntriesPendingErrorAndEncoding) {
  ProgramFolder pf;
  KorComState s = pf.state();
  s.now = [] { return at(14, 3, 9); };
  s.err.set(3021, "Ingen gjeldende post", "ADODB");
  korcom::skrivLogg(s, "Slutt  : lesEnheter_ADO");
  korcom::skrivLogg(s, "Brødskalaen");
  korcom::skrivLogg(s, "");
  korcom::writeLogLines(s, {"a", "b", ""});
  s.now = [] { return at(0, 0, 0); };
  korcom::skrivLogg(s, "midnatt");
  EXPECT_EQ(readFile(pf.log()),
            "05.01.2026 14:03:09 -- ERROR #100: Ingen gjeldende post\r\n"
            "05.01.2026 14:03:09 -- Slutt  : lesEnheter_ADO\r\n"
            "05.01.2026 14:03:09 -- Br\xF8"
            "dskalaen\r\n"
            "05.01.2026 14:03:09 -- \r\n"
            "05.01.2026 14:03:09 -- a\r\nb\r\n\r\n"
            "05.01.2026 -- midnatt\r\n");
  EXPECT_EQ(korcom::withError(s, "Slutt  : x"), "Slutt  : x  #0");
  s.err.set(5, "feil", "src");
  EXPECT_EQ(korcom::withError(s, "Slutt  : x"), "Slutt  : x feil #5");
}

// A line break or another control character in a text, the pending
// error's description included, never breaks or hides in an entry: each
// entry is one line, as the driver's own lines are.
TEST(LogWriter, ControlCharactersInATextAreShownNotWritten) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"ADD\n", "ADD<LF>"},
      {"ADD\r", "ADD<LF>"},
      {"a\r\nb", "a<LF>b"},
      {"a\n\rb", "a<LF><LF>b"},
      {"\r\n\r\n", "<LF><LF>"},
      {"tab\there", "tab<HT>here"},
      {std::string("nul\0x", 5), "nul<NUL>x"},
      {"\x1B[2Jvisk", "<ESC>[2Jvisk"},
      {"\x7F\x1F", "<DEL><US>"},
      {"Brød <LF> ^04;", "Brød <LF> ^04;"},
      // Longer texts are looked at eight bytes at a time: a control
      // character at each place of a word, the last bytes after them.
      {"0123456\t89abcdef\x01xyz", "0123456<HT>89abcdef<SOH>xyz"},
      {"01234567\x7F"
       "9abcdef\x1F",
       "01234567<DEL>9abcdef<US>"},
      {"Smør og brød, ost og skinke\r\n", "Smør og brød, ost og skinke<LF>"},
      {"ÆØÅ æøå € ✓ 😀 ~ tekst uten noe å vise", "ÆØÅ æøå € ✓ 😀 ~ tekst uten noe å vise"},
      // Characters beyond ASCII in the word of a control character, before
      // and after it.
      {"abcdæ\tfghijklmnø", "abcdæ<HT>fghijklmnø"},
      {"a\tbcdæfghijk\x01", "a<HT>bcdæfghijk<SOH>"},
      // A character cut short before a control character, and at the end.
      {"Br\xC3\nxxxxxxxxxx\xE2\x82", "Br\xC3<LF>xxxxxxxxxx\xE2\x82"},
      {"\xF0\x9F\x98\tabcdefgh\xF0\x9F", "\xF0\x9F\x98<HT>abcdefgh\xF0\x9F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(korcom::visibleText(c.text), c.shown) << c.shown;
    // The log makes its entry in Windows-1252 in the same pass.
    std::string entry = "x";
    korvell::shared::appendVisibleCp1252(entry, c.text);
    EXPECT_EQ(entry, "x" + korvell::codepage::utf8ToCp1252(c.shown)) << c.shown;
  }

  ProgramFolder pf;
  KorComState s = pf.state();
  s.now = [] { return at(14, 3, 9); };
  s.err.set(5, "feil\r\n05.01.2026 14:03:09 -- falsk", "src");
  korcom::skrivLogg(s, "Logg   : type ADD\n05.01.2026 14:03:09 -- Logg   : falsk\x07");
  EXPECT_EQ(readFile(pf.log()),
            "05.01.2026 14:03:09 -- ERROR #100: feil<LF>05.01.2026 14:03:09 -- falsk\r\n"
            "05.01.2026 14:03:09 -- Logg   : type ADD<LF>05.01.2026 14:03:09 -- Logg   : falsk<BEL>\r\n");
}

// A log that cannot be opened loses its entry only: once the folder is
// there, the next entry starts the log.
TEST(LogWriter, MissingFolderIsNoFailure) {
  ProgramFolder pf;
  KorComState s = pf.state();
  s.now = [] { return at(14, 3, 9); };
  s.programFolder = pf.temp() / "no" / "such" / "folder";
  s.err.set(1, "x", "y");
  korcom::skrivLogg(s, "Logg   : nothing");
  EXPECT_FALSE(fs::exists(s.programFolder));
  EXPECT_EQ(s.err.number, 0);
  fs::create_directories(s.programFolder);
  korcom::skrivLogg(s, "Logg   : the folder is there");
  EXPECT_EQ(readFile(s.programFolder / "korcom_always.log"),
            "05.01.2026 14:03:09 -- Logg   : the folder is there\r\n");
}

// The log is opened once and held for the run: every entry lands in order
// through one descriptor, none is left behind, and the rotation at the start
// of a run lets go of it.
TEST(LogWriter, TheLogIsOpenedOnceForTheRun) {
  ProgramFolder pf;
  KorComState s = pf.state();
  int second = 0;
  s.now = [&] { return at(14, 3, second); };
  std::string want;
  for (int i = 0; i < 300; ++i) {
    second = i / 100;  // the name is looked at again as the clock moves on
    korcom::skrivLogg(s, "Logg   : linje " + std::to_string(i));
    want +=
        "05.01.2026 14:03:0" + std::to_string(second) + " -- Logg   : linje " + std::to_string(i) + "\r\n";
    if (i == 0 || i == 299) {
      EXPECT_EQ(descriptorsOn(pf.log()), 1) << "after entry " << i;
    }
  }
  EXPECT_EQ(readFile(pf.log()), want);
  korcom::rotateLogs(s);
  EXPECT_EQ(descriptorsOn(pf.log()), 0);
  // A state that goes closes its log.
  {
    KorComState other = pf.state();
    korcom::skrivLogg(other, "Logg   : en annen");
    EXPECT_EQ(descriptorsOn(pf.log()), 1);
  }
  EXPECT_EQ(descriptorsOn(pf.log()), 0);
}

// A log over the rotation size moves aside at the start of a run, also when
// an entry had it open: the run's entries go to a fresh log under the name.
TEST(LogWriter, RotationAtTheStartLeavesTheOldLogBehind) {
  ProgramFolder pf;
  KorComState s = pf.state();
  s.now = [] { return at(14, 3, 9); };
  const fs::path zqLog = pf.path() / "korcom_ZQ.log";
  korcom::skrivLogg(s, "Logg   : forrige kjøring");
  fs::resize_file(pf.log(), korcom::kLogRotationSize + 1);
  writeFile(zqLog, "zq\r\n");
  fs::resize_file(zqLog, korcom::kLogRotationSize + 1);
  korcom::rotateLogs(s);
  korcom::skrivLogg(s, "Logg   : denne kjøringen");
  EXPECT_EQ(readFile(pf.log()), "05.01.2026 14:03:09 -- Logg   : denne kj\xF8ringen\r\n");
  EXPECT_EQ(fs::file_size(pf.path() / "korcom_always.log.1"), korcom::kLogRotationSize + 1);
  EXPECT_EQ(fs::file_size(pf.path() / "korcom_ZQ.log.1"), korcom::kLogRotationSize + 1);
  EXPECT_FALSE(fs::exists(zqLog));
  // A log at the limit stays.
  fs::resize_file(pf.log(), korcom::kLogRotationSize);
  korcom::rotateLogs(s);
  EXPECT_EQ(fs::file_size(pf.log()), korcom::kLogRotationSize);
  EXPECT_EQ(fs::file_size(pf.path() / "korcom_always.log.1"), korcom::kLogRotationSize + 1);
}

// The log held open is taken away while the run goes on: moved, removed, or
// replaced by a named pipe or a link. No entry ever waits; once the clock
// has moved on, a moved or removed log starts afresh at its name, and a pipe
// or link there is left alone and told of once, on the error stream and in
// the transfer programs' log, and the run goes on without its log.
TEST(LogWriter, ALogTakenAwayDuringTheRunNeverHoldsItUp) {
  enum class Then { Moved, Removed, Pipe, Link };
  for (const Then then : {Then::Moved, Then::Removed, Then::Pipe, Then::Link}) {
    SCOPED_TRACE(static_cast<int>(then));
    ProgramFolder pf;
    KorComState s = pf.state();
    int second = 9;
    s.now = [&] { return at(14, 3, second); };
    const fs::path moved = pf.temp() / "flyttet.log";
    const fs::path other = pf.temp() / "other.txt";
    const fs::path zqLog = pf.path() / "korcom_ZQ.log";
    writeFile(other, "someone else's");
    korcom::skrivLogg(s, "Logg   : før");
    switch (then) {
      case Then::Moved:
        fs::rename(pf.log(), moved);
        break;
      case Then::Removed:
        fs::remove(pf.log());
        break;
      case Then::Pipe:
        fs::remove(pf.log());
        ASSERT_EQ(::mkfifo(pf.log().c_str(), 0644), 0);
        break;
      case Then::Link:
        fs::remove(pf.log());
        fs::create_symlink(other, pf.log());
        break;
    }
    testing::internal::CaptureStderr();
    const bool ended = endsWithoutAReader(pf.log(), [&] {
      korcom::skrivLogg(s, "Logg   : samme sekund");
      second = 10;
      for (int i = 0; i < 3; ++i) korcom::skrivLogg(s, "Logg   : etter " + std::to_string(i));
    });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << "an entry waits for a reader of the pipe";
    const std::string after =
        "05.01.2026 14:03:10 -- Logg   : etter 0\r\n05.01.2026 14:03:10 -- Logg   : etter 1\r\n"
        "05.01.2026 14:03:10 -- Logg   : etter 2\r\n";
    const std::string told = pf.log().string() + " er ikke en vanlig fil";
    // The entry of the same second may still go where the log went.
    switch (then) {
      case Then::Moved:
        EXPECT_TRUE(readFile(pf.log()).ends_with(after)) << readFile(pf.log());
        EXPECT_EQ(readFile(moved).rfind("05.01.2026 14:03:09 -- Logg   : f\xF8r\r\n", 0), 0u)
            << readFile(moved);
        EXPECT_EQ(readFile(moved).find("etter"), std::string::npos) << readFile(moved);
        EXPECT_EQ(err, "");
        break;
      case Then::Removed:
        EXPECT_TRUE(readFile(pf.log()).ends_with(after)) << readFile(pf.log());
        EXPECT_EQ(err, "");
        break;
      case Then::Pipe:
      case Then::Link: {
        EXPECT_EQ(then == Then::Pipe, fs::is_fifo(fs::symlink_status(pf.log())));
        EXPECT_EQ(then == Then::Link, fs::is_symlink(fs::symlink_status(pf.log())));
        EXPECT_EQ(readFile(other), "someone else's");
        EXPECT_NE(err.find(told), std::string::npos) << err;
        EXPECT_EQ(err.find(told), err.rfind(told)) << err;
        const std::string zq = readFile(zqLog);
        const std::string line =
            " korcom: " + told + ", korcom-loggen blir ikke skrevet i denne kj\xF8ringen\r\n";
        EXPECT_NE(zq.find(line), std::string::npos) << zq;
        EXPECT_EQ(zq.find(line), zq.rfind(line)) << zq;
        break;
      }
    }
  }
}

// Two processes append to the same log at once (a second start of the
// driver writes its lines while the first runs): every entry stays whole,
// one line, and each process's entries keep their order.
TEST(LogWriter, EntriesOfTwoProcessesNeverInterleave) {
  ProgramFolder pf;
  constexpr int kEntries = 400;
  // Longer than a pipe's atomic write and a page, so that a split would show.
  const std::string filler(5000, 'x');
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = ::fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      ::close(go[1]);
      char c;
      if (::read(go[0], &c, 1) != 0) ::_exit(2);  // both start when the pipe closes
      KorComState s = pf.state();
      s.now = [] { return at(14, 3, 9); };
      for (int i = 0; i < kEntries; ++i)
        korcom::skrivLogg(s, "P" + std::to_string(w) + " " + std::to_string(i) + " " + filler);
      ::_exit(0);
    }
  }
  ::close(go[0]);
  ::close(go[1]);
  for (const pid_t p : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(p, &status, 0), p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int next[2] = {0, 0};
  const std::vector<std::string> got = lines(readFile(pf.log()));
  ASSERT_EQ(got.size(), 2u * kEntries);
  for (const std::string& l : got) {
    const std::string head = "05.01.2026 14:03:09 -- P";
    ASSERT_EQ(l.rfind(head, 0), 0u) << l.substr(0, 80);
    const int w = l[head.size()] - '0';
    ASSERT_TRUE(w == 0 || w == 1) << l.substr(0, 80);
    EXPECT_EQ(l, head + std::to_string(w) + " " + std::to_string(next[w]) + " " + filler + "\r");
    ++next[w];
  }
  EXPECT_EQ(next[0], kEntries);
  EXPECT_EQ(next[1], kEntries);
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
