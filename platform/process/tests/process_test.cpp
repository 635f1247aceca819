#include "process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/files.h"
#include "support/waits.h"

namespace fs = std::filesystem;
using namespace korvell::process;
using namespace std::chrono_literals;

TEST(SplitCommandLine, WindowsQuotingRules) {
  using V = std::vector<std::string>;
  struct Case {
    const char* line;
    V args;
  } cases[] = {
      {"", V{}},
      {"   \t ", V{}},
      {"prog", V{"prog"}},
      {"  prog   a\tb  ", V{"prog", "a", "b"}},
      {R"("C:\Program Files\x.exe" /h 1)", V{R"(C:\Program Files\x.exe)", "/h", "1"}},
      {R"(C:\dir\qdcwin.exe -c)", V{R"(C:\dir\qdcwin.exe)", "-c"}},
      {R"(p "a b" c)", V{"p", "a b", "c"}},
      {R"(p a"b c"d)", V{"p", "ab cd"}},
      {R"(p "")", V{"p", ""}},
      {R"(p "" "")", V{"p", "", ""}},
      {R"(p \"a\")", V{"p", R"("a")"}},
      {R"(p \\"a b")", V{"p", R"(\a b)"}},
      {R"(p \\\"a)", V{"p", R"(\"a)"}},
      {R"(p a\\b c\d)", V{"p", R"(a\\b)", R"(c\d)"}},
      {R"(p "a""b")", V{"p", R"(a"b)"}},
      {R"(p "unterminated arg)", V{"p", "unterminated arg"}},
      {R"(p trailing\)", V{"p", R"(trailing\)"}},
      {R"(p /n Vekt~Fisk~1 /i  /v 0)", V{"p", "/n", "Vekt~Fisk~1", "/i", "/v", "0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.args) << c.line;
}

namespace {

struct ProcessFolder : ::testing::Test {
  fs::path dir;
  void SetUp() override { dir = korvell::test::makeTempDir("process_test_"); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path script(const std::string& name, const std::string& body) {
    fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  std::string read(const std::string& name) { return korvell::test::readBytes(dir / name); }
};

}  // namespace

TEST_F(ProcessFolder, StartsWithoutAShellAndReportsTheExitCode) {
  script("args.sh", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.out\"; exit 3");
  const StartResult s = start("\"" + (dir / "args.sh").string() + "\" \"a b\" $HOME ';' ''", kHide);
  ASSERT_TRUE(s.ok()) << s.error;
  int pumps = 0;
  EXPECT_EQ(waitForExit(
                s.pid, [&](std::chrono::milliseconds) { ++pumps; }, 1ms),
            3);
  EXPECT_GE(pumps, 1);
  // No shell: "$HOME" and ';' reach the child as they stand (single quotes are no quotes).
  EXPECT_EQ(read("args.sh.out"), "[a b][$HOME][';']['']");
}

TEST_F(ProcessFolder, ThePassThatSeesTheExitPumpsOnceMoreWithoutWaiting) {
  // The child outlives the first polls, so the wait sees both kinds of pass.
  const StartResult s = start("sleep 0.3", kHide);
  ASSERT_TRUE(s.ok()) << s.error;
  std::vector<std::chrono::milliseconds> pumped;
  const EventPump pump = [&](std::chrono::milliseconds ms) {
    pumped.push_back(ms);
    std::this_thread::sleep_for(ms);
  };
  EXPECT_EQ(waitForExit(s.pid, pump, 50ms), 0);
  ASSERT_GE(pumped.size(), 2u);
  EXPECT_EQ(pumped.back(), 0ms);
  for (size_t i = 0; i + 1 < pumped.size(); ++i) EXPECT_EQ(pumped[i], 50ms) << "pass " << i;
}

TEST_F(ProcessFolder, FailedStartsAndSignals) {
  EXPECT_EQ(start(((dir / "nothing").string()), kHide).error, ENOENT);
  EXPECT_EQ(start("no-such-program-anywhere.exe /x", kHide).error, ENOENT);
  EXPECT_EQ(start("   ", kHide).error, EINVAL);
  EXPECT_EQ(start("p " + std::string(kMaxCommandLine, 'x'), kHide).error, E2BIG);
  std::ofstream(dir / "not-executable") << "x";
  EXPECT_EQ(start((dir / "not-executable").string(), kHide).error, ENOENT);

  const StartResult s = start("sleep 5", kHide);
  ASSERT_TRUE(s.ok());
  ::kill(s.pid, SIGKILL);
  EXPECT_EQ(waitForExit(s.pid, sleepPump, 1ms), 128 + SIGKILL);
  int err = 0;
  EXPECT_EQ(pollExit(s.pid, &err), -1);  // reaped already
  EXPECT_EQ(err, ECHILD);
}

TEST_F(ProcessFolder, FindsProgramsWhateverTheirCaseAndWithoutExe) {
  const fs::path p = script("QDCWIN", "exit 0");
  EXPECT_EQ(findProgram((dir / "qdcwin.exe").string()), p);
  EXPECT_EQ(findProgram(dir.string() + "\\QdcWin"), p);
  EXPECT_EQ(findProgram("sh.exe"), findProgram("sh"));
  EXPECT_FALSE(findProgram(dir.string()));  // a folder is no program
}

TEST_F(ProcessFolder, HiddenChildrenWriteToNullAndOthersInherit) {
  script("fd.sh", "t=$(readlink /proc/$$/fd/1); echo \"$t\" > \"$0.$1\"");
  for (int style : {0, 1}) {
    const StartResult s = start((dir / "fd.sh").string() + " " + std::to_string(style), style);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(waitForExit(s.pid, sleepPump, 1ms), 0);
  }
  EXPECT_EQ(read("fd.sh.0"), "/dev/null\n");
  EXPECT_NE(read("fd.sh.1"), "/dev/null\n");
}

TEST_F(ProcessFolder, ProcessListCountsRunningProgramsButNotZombies) {
  fs::copy_file("/bin/sleep", dir / "KorvellTestSleeper");
  fs::permissions(dir / "KorvellTestSleeper", fs::perms::owner_all);
  script("korvell_script", "sleep 5");

  const StartResult a = start((dir / "KorvellTestSleeper").string() + " 5", kHide);
  const StartResult b = start((dir / "korvell_script").string(), kHide);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(countProcesses("korvelltestsleeper.exe"), 1);
  EXPECT_EQ(countProcesses("KorvellTestSleeper"), 1);
  // A script's first argument is its interpreter; its kernel name is its own.
  korvell::test::waitFor([] { return countProcesses("korvell_script.exe") != 0; }, 10000ms);
  EXPECT_EQ(countProcesses("korvell_script.exe"), 1);

  ::kill(a.pid, SIGTERM);
  korvell::test::waitFor([] { return countProcesses("KorvellTestSleeper") == 0; }, 10000ms);
  EXPECT_EQ(countProcesses("KorvellTestSleeper"), 0);  // ended, not yet reaped
  EXPECT_EQ(pollExit(a.pid), 128 + SIGTERM);
  ::kill(b.pid, SIGKILL);
  EXPECT_EQ(waitForExit(b.pid, sleepPump, 1ms), 128 + SIGKILL);
}
