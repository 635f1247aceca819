// Whole runs of the engine: exit codes, the job loop with polling, the break,
// the debug file and its rotation.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/qdcenv.h"
#include "support/programs.h"
#include "support/waits.h"
#include "tests/run_fixture.h"

namespace {

class MainTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    write_default_device("dev");
  }
  // A readable device file (the engine's default file, read back).
  void write_default_device(const std::string& name) {
    QdcState tmp;
    tmp.g_cmdpar.devf = name;
    tmp.out = out;
    QdcDevice d;
    ASSERT_EQ(qdc_filldev(tmp, d), QDC_E_DEVDEFAULT);
  }
  // A job driver that records its jobs and answers from a list.
  void driver(std::vector<std::uint16_t> answers, std::function<void(int)> each = {}) {
    answers_ = std::move(answers);
    jobs.clear();
    markers.clear();
    s->hooks.tcm = [this, each](QdcState& st, QdcJob& job) -> std::uint16_t {
      jobs.push_back(std::string(1, job.cmd) + " " + job._D_Name + " " + job._fsw);
      markers.push_back(!job._fsw.empty() && fs::exists(job._fsw + ".tmp"));
      const int n = static_cast<int>(jobs.size());
      if (each) each(n);
      const std::uint16_t rc = n <= static_cast<int>(answers_.size()) ? answers_[n - 1] : 0;
      if (rc != 0) st.hooks.status_error(st, "job failed", rc, 6);
      return rc;
    };
  }
  std::vector<std::string> jobs;
  std::vector<bool> markers;
  std::vector<std::uint16_t> answers_;
};

TEST_F(MainTest, ExitCodeTables) {
  struct Case {
    std::uint16_t result;
    int code;
  };
  for (const Case& c :
       {Case{QDC_E_DEVCREATE, 2}, Case{QDC_E_PARAM, 3}, Case{0x1234, 3}, Case{QDC_E_DEVDEFAULT, 4},
        Case{QDC_E_DEVREAD, 5}, Case{QDC_E_DEVEMPTY, 6}, Case{QDC_E_DEVINCOMPLETE, 7}})
    EXPECT_EQ(qdc_exit_devfile(c.result).code, c.code) << std::hex << c.result;
  EXPECT_STREQ(qdc_exit_devfile(QDC_E_DEVDEFAULT).message, "default devicefile created.");
  for (const Case& c :
       {Case{0, -1}, Case{0x6234, -1}, Case{0x624D, -1}, Case{0x6246, 5}, Case{0x6244, 8}, Case{0x61AC, 8},
        Case{0x61E3, 9}, Case{0x6205, 10}, Case{0x61EE, 14}, Case{0x61EF, 14}, Case{0x61F1, 14},
        Case{0x61F7, 14}, Case{0x627C, 14}, Case{0x61F0, 15}, Case{0x61F8, 99}, Case{0x623D, 99},
        Case{0x61FC, 99}, Case{0x6207, 99}, Case{52050, 99}})
    EXPECT_EQ(qdc_exit_job(c.result).code, c.code) << std::hex << c.result;
  EXPECT_STREQ(qdc_exit_job(0x61F0).message, "modem device error.");
  EXPECT_EQ(qdc_exit_job(0x6244).message, nullptr);
}

TEST_F(MainTest, NoArgumentsPrintsTheUsageAndEnds99) {
  EXPECT_EQ(run({}), 99);
  EXPECT_NE(printed().find("usage: zqcom /devf /cmd  /tab"), std::string::npos);
  EXPECT_NE(readBytes("qdc_err.log").find(">QDC_BAT  file name is missing, ABORTION"), std::string::npos);
}

TEST_F(MainTest, CommandLineErrors) {
  EXPECT_EQ(run({"/wait0", "/zzz"}), 1);  // "/zzz" is a path here, taken as the command
  fresh();
  EXPECT_EQ(run({"/wait0", "dev", "S", "/cmd" + std::string(300, 'x')}), 1);
  fresh();
  driver({});
  // The set-up runs first; the parse error ends the run with 99 and a text.
  EXPECT_EQ(run({"dev", "S", "PLST", "1", "/ptabTOOLONGX"}), 99);
  EXPECT_TRUE(jobs.empty());
  EXPECT_NE(readBytes("qdc_err.log").find("command line parameter error"), std::string::npos);
}

TEST_F(MainTest, MissingDeviceFileWritesTheDefaultAndEnds4) {
  EXPECT_EQ(run({"new.dev", "S", "PLST", "1"}), 4);
  EXPECT_EQ(fs::file_size("new.dev"), 1630u);
  EXPECT_NE(readBytes("qdc_err.log").find(">QDC_GO file error, name, path, etc. new.dev"), std::string::npos);
}

TEST_F(MainTest, DeviceFileFailuresEndByTheirCode) {
  writeBytes("short.dev", readBytes("dev").substr(0, 1346));
  EXPECT_EQ(run({"short.dev", "S", "PLST", "1"}), 6);
  fresh();
  env["QDC_PORT"] = "5";
  EXPECT_EQ(run({"dev", "S", "PLST", "1"}), 3);
  EXPECT_EQ(printed().rfind("Parameter error: QDC_PORT = 5"), 0u);
}

TEST_F(MainTest, RejectedJobsLeaveTheirTextInTheErrorFile) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {{"dev", "S", "PLST", "65"}, 12, " INIT PHASE  HDLC destination address 65 invalid"},
      {{"dev", "S", "PLST"}, 12, " INIT PHASE  HDLC destination address -1 invalid"},
      {{"dev", "S", "PLSTXYZ", "1"}, 11, " <<< instructions ignored"},
      {{"dev", "Sxxxx", "PLST", "1"}, 10, ">QDC_GO invalid command"},
      {{"dev", "S", "PLST", "1", "/pext" + std::string(240, 'p')}, 99, "parameter extension too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    fresh();
    driver({});
    fs::remove("qdc_err.log");
    EXPECT_EQ(run(c.args), c.code);
    EXPECT_TRUE(jobs.empty());
    EXPECT_NE(readBytes("qdc_err.log").find(c.text), std::string::npos) << readBytes("qdc_err.log");
  }
}

TEST_F(MainTest, OneJobWithItsMarkerAndItsExitCode) {
  struct Case {
    std::uint16_t result;
    int code;
    bool errfile;
  };
  for (const Case& c :
       {Case{0, 0, false}, Case{0x61E3, 9, true}, Case{0x61F0, 15, true}, Case{0x6299, 99, true}}) {
    SCOPED_TRACE(c.result);
    fresh();
    fs::remove("qdc_err.log");
    driver({c.result});
    EXPECT_EQ(run({"dev", "S", "PLST", "1", "PLST.QD"}), c.code);
    EXPECT_EQ(jobs, std::vector<std::string>{"S PLST PLST.QD"});
    EXPECT_EQ(markers, std::vector<bool>{true});
    EXPECT_FALSE(fs::exists("PLST.QD.tmp"));
    EXPECT_EQ(fs::exists("qdc_err.log"), c.errfile) << "the error file stays exactly when it holds an entry";
  }
}

TEST_F(MainTest, FailingDisconnectFromTheCommandLineEnds0) {
  driver({0x61E3});
  EXPECT_EQ(run({"dev", "T"}), 0);
  EXPECT_EQ(jobs, std::vector<std::string>{"T DISC "});
}

TEST_F(MainTest, PollingRepeatsTheJobUntilAnEmptyJobFile) {
  // Cycles without a job file repeat the command-line job; the third job
  // leaves an empty job file, which turns the job into a T job that runs
  // twice when it succeeds.
  driver({}, [](int n) {
    if (n == 3) writeBytes("qdc_cmd.dat", "\n");
  });
  std::vector<bool> errfile_seen;
  auto open = s->hooks.err_open;
  s->hooks.err_open = [&](QdcState& st) {
    errfile_seen.push_back(fs::exists("qdc_err.log"));
    return open(st);
  };
  EXPECT_EQ(run({"dev", "S", "PLST", "1", "PLST.QD", "/wait2000"}), 0);
  EXPECT_EQ(jobs, (std::vector<std::string>{"S PLST PLST.QD", "S PLST PLST.QD", "S PLST PLST.QD",
                                            "T PLST PLST.QD", "T PLST PLST.QD"}));
  EXPECT_EQ(clock.slept_ms(), 4 * 2000u);
  EXPECT_FALSE(fs::exists("qdc_cmd.dat"));
  // Each cycle's empty error messages file was removed before it was reopened.
  for (std::size_t i = 1; i < errfile_seen.size(); ++i) EXPECT_FALSE(errfile_seen[i]) << i;
}

TEST_F(MainTest, PollingJobFileRunsTwiceThenEnds) {
  write_default_device("dev2");
  driver({0, 0, 0x61E3}, [](int n) {
    if (n == 1) writeBytes("qdc_cmd.dat", "dev2 H ATST 0 ATST.QD\n");
  });
  EXPECT_EQ(run({"dev", "S", "PLST", "1", "PLST.QD", "/wait500"}), 9);
  EXPECT_EQ(jobs, (std::vector<std::string>{"S PLST PLST.QD", "H ATST ATST.QD", "H ATST ATST.QD"}));
  EXPECT_EQ(clock.sleeps(), 2u);
}

TEST_F(MainTest, PollingKeepsFieldsTheJobFileLeavesOut) {
  driver({}, [](int n) {
    if (n == 1) writeBytes("qdc_cmd.dat", "dev H ATST 0\n");
  });
  EXPECT_EQ(run({"dev", "S", "PLST", "1", "PLST.QD", "/wait100"}), 0);
  ASSERT_GE(jobs.size(), 2u);
  EXPECT_EQ(jobs[1], "H ATST PLST.QD");
}

TEST_F(MainTest, BreakEndsTheRunWith6) {
  driver({}, [](int) { qdc_break_raise(SIGINT); });
  EXPECT_EQ(run({"dev", "S", "PLST", "1"}), 6);
  const std::string err = readBytes("qdc_err.log");
  EXPECT_NE(err.find(" BREAK SIGNAL  abortion by user"), std::string::npos);
  EXPECT_NE(err.find("Q25128 L6"), std::string::npos);
  EXPECT_NE(printed().find("   Ctrl-C"), std::string::npos);  // LOZE 24: the status screen shows it
}

TEST_F(MainTest, BreakDuringThePollingWait) {
  driver({});
  bool line_closed = false;
  s->hooks.break_line = [&](QdcState&) { line_closed = true; };
  s->hooks.wait = [](QdcState& st, std::uint32_t units) {
    qdc_break_raise(SIGTERM);
    st.clock->sleep_ms(units * 10);
  };
  EXPECT_EQ(run({"dev", "S", "PLST", "1", "/wait1000"}), 6);
  EXPECT_TRUE(line_closed);
  EXPECT_EQ(jobs.size(), 0u);
}

TEST_F(MainTest, DebugFileByTestMode) {
  env["TESTMODE"] = "0";
  driver({});
  run({"dev", "S", "PLST", "1"});
  EXPECT_FALSE(fs::exists("stderr.log"));

  fresh();
  driver({});
  fs::create_directory("init");
  env = {{"QDC_INIT", "init"}};
  run({"dev", "S", "PLST", "1", "/test5"});
  EXPECT_TRUE(fs::exists("init/stderr.log"));

  fresh();
  driver({});
  fs::create_directory("logs");
  env = {{"QDC_LOG", "logs"}, {"testmode", "9"}};
  run({"dev", "S", "PLST", "1"});
  const std::string trace = readBytes("logs/stderr.log");
  EXPECT_NE(trace.find("testmode: set to 9 \n"), std::string::npos);
  EXPECT_NE(trace.find("qdcman: qdc_filldev END \n"), std::string::npos);
  EXPECT_NE(trace.find("errexit : status=0\n"), std::string::npos);
}

TEST_F(MainTest, DebugFileRotation) {
  std::string old;
  for (int i = 0; old.size() < 100001; ++i) old += "line " + std::to_string(i) + "\n";
  old.resize(100001);
  writeBytes("stderr.log", old);
  writeBytes("stderr.log.1", "former one");
  env["TESTMODE"] = "1";
  driver({});
  run({"dev", "S", "PLST", "1"});
  const std::string now = readBytes("stderr.log");
  EXPECT_EQ(now.substr(0, 18), "    *\n    *\n    *\n");
  EXPECT_EQ(now.substr(18, 65525), old.substr(old.size() - 65525));
  EXPECT_EQ(readBytes("stderr.log.1"), old);
  EXPECT_EQ(readBytes("stderr.log.2"), "former one");

  // At the limit nothing moves.
  fresh();
  driver({});
  writeBytes("stderr.log", std::string(100000, 'x'));
  fs::remove("stderr.log.1");
  run({"dev", "S", "PLST", "1"});
  EXPECT_FALSE(fs::exists("stderr.log.1"));
}

TEST_F(MainTest, SmallSizeLimitStillShrinksTheFile) {
  writeBytes("stderr.log", std::string(5000, 'x'));
  env["TESTMODE"] = "1";
  driver({});
  run({"dev", "S", "PLST", "1", "/lsiz1000"});
  EXPECT_EQ(fs::file_size("stderr.log"), 18u + 500u);
  EXPECT_EQ(fs::file_size("stderr.log.1"), 5000u);
}

TEST_F(MainTest, TelegramTraceFile) {
  driver({});
  run({"dev", "S", "PLST", "1", "/trcm2"});
  EXPECT_EQ(s->g_cmdpar.trcf, "qdc_trc.log");
  EXPECT_FALSE(fs::exists("qdc_trc.log")) << "an empty trace file is removed at the end";
}

// The real program, as its callers start it.
class ProgramTest : public RunFixture {
 protected:
  int program(const std::string& args, std::string* output = nullptr) {
    const std::string exe = korvell::test::builtProgram("engine/qdcwin").string();
    const std::string cmd = "env -u TESTMODE -u testmode -u QDC_LOG -u QDC_INIT -u QDC_ERR " + exe + " " +
                            args + " >out.txt 2>&1";
    const int st = std::system(cmd.c_str());
    if (output) *output = readBytes("out.txt");
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

TEST_F(ProgramTest, NoArgumentsAndMissingDeviceFile) {
  std::string text;
  EXPECT_EQ(program("", &text), 99);
  EXPECT_EQ(text.rfind("ZQCom WIN   Vers. 9.16   (ENG) \n\nusage: zqcom /devf /cmd  /tab  /tid ", 0), 0u)
      << text;
  EXPECT_NE(readBytes("qdc_err.log").find(">QDC_BAT  file name is missing, ABORTION"), std::string::npos);

  EXPECT_EQ(program("dev S PLST 1"), 4);
  EXPECT_EQ(fs::file_size("dev"), 1630u);
  EXPECT_NE(program("dev S PLST 1"), 4) << "a second run reads the default file";

  // The independent reader of table files sees one DEVICE record of 43 fields
  // holding the defaults.
  const std::string reader = std::string(KORVELL_SOURCE_DIR) + "/tools/qdfile/qdfile.py";
  const std::string cmd = std::string(KORVELL_PYTHON) + " " + reader + " dump --lines dev >dump.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string dump = readBytes("dump.txt");
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 43);
  for (const char* line :
       {"1\tDDID\t0\n", "1\tDEVI\t\"COM1\"\n", "1\tDSTA\t3\n", "1\tPARI\t\"N\"\n", "1\tBAUD\t19200\n",
        "1\tPROT\t2\n", "1\tSTYP\t\"S\"\n", "1\tPTXT\t\"\"\n", "1\tIAKT\t\"N\"\n", "1\tIDNA\t\"UHR\"\n",
        "1\tLOZE\t24\n", "1\tELOG\t\"qdc_err.log\"\n", "1\tINMO\t1\n", "1\tAUSW\t100\n", "1\tMTMO\t5\n",
        "1\tFLOW\t2\n", "1\tFCHA\t0\n"})
    EXPECT_NE(dump.find(line), std::string::npos) << line;
  const std::string hcmd = std::string(KORVELL_PYTHON) + " " + reader + " dump --header-only dev >head.txt";
  ASSERT_EQ(std::system(hcmd.c_str()), 0);
  const std::string head = readBytes("head.txt");
  for (const char* item : {"\"name\": \"DEVICE\"", "\"copg\": 65535", "\"engine_version\": 9",
                           "\"engine_revision\": 16", "\"blklen\": 282", "\"blkanz\": 1"})
    EXPECT_NE(head.find(item), std::string::npos) << item;
}

// Whether signal `sig` is in the mask `field` ("SigIgn", "SigCgt") that the
// system shows for process `pid`: ignored, or caught by a handler.
bool signalIn(pid_t pid, const std::string& field, int sig) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0)
      return (std::stoull(line.substr(field.size() + 1), nullptr, 16) >> (sig - 1)) & 1;
  ADD_FAILURE() << "no " << field << " for process " << pid;
  return false;
}

TEST_F(ProgramTest, SignalSetsTheBreak) {
  // A polling run without a job driver waits in its cycle; SIGINT ends it with 6.
  ASSERT_EQ(program("dev S PLST 1"), 4);
  const std::string exe = korvell::test::builtProgram("engine/qdcwin").string();
  for (const char* brk : {"1", "0"}) {
    SCOPED_TRACE(brk);
    fs::remove("qdc_err.log");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      for (const char* name : {"TESTMODE", "testmode", "QDC_LOG", "QDC_INIT", "QDC_ERR"}) unsetenv(name);
      setenv("QDC_BREAK", brk, 1);
      execl(exe.c_str(), exe.c_str(), "dev", "C", "", "", "/wait60000", static_cast<char*>(nullptr));
      _exit(127);
    }
    int st = 0;
    const auto ended = [&] { return waitpid(pid, &st, WNOHANG) == pid; };
    // The run opens its error messages file after its handlers are in place;
    // the signals are sent once that file is there.
    const bool ready =
        korvell::test::waitFor([] { return fs::exists("qdc_err.log"); }, std::chrono::milliseconds(30000));
    if (ready && brk[0] == '0') {
      // Ctrl-C is ignored and no handler is in place, so that SIGTERM ends
      // the process as the system ends it: a SIGINT the run took would show
      // in what the system holds for it, at once.
      EXPECT_TRUE(signalIn(pid, "SigIgn", SIGINT));
      EXPECT_FALSE(signalIn(pid, "SigCgt", SIGINT));
      EXPECT_FALSE(signalIn(pid, "SigCgt", SIGTERM));
      kill(pid, SIGINT);
      kill(pid, SIGTERM);
    } else if (ready) {
      kill(pid, SIGINT);
    }
    const bool done = korvell::test::waitFor(ended, std::chrono::milliseconds(30000));
    if (!done) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
    }
    ASSERT_TRUE(ready) << "the run never opened its error messages file";
    ASSERT_TRUE(done) << "the run did not end";
    if (brk[0] == '1') {
      ASSERT_TRUE(WIFEXITED(st)) << st;
      EXPECT_EQ(WEXITSTATUS(st), 6);
      EXPECT_NE(readBytes("qdc_err.log").find(" BREAK SIGNAL  abortion by user"), std::string::npos);
    } else {
      ASSERT_TRUE(WIFSIGNALED(st)) << st;
      EXPECT_EQ(WTERMSIG(st), SIGTERM);
    }
  }
}

}  // namespace
