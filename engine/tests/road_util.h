// Support of the whole-road tests: a device folder, the protocol-1 simulator
// as a child process, the engine and the zap tool run as the transfer program
// runs them, and the independent table-file helpers (road_helper.py).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/qdcman.h"
#include "core/qdcstate.h"
#include "jobs/qdctcm.h"
#include "run/qdcrun.h"
#include "support/files.h"
#include "support/programs.h"
#include "support/waits.h"
#include "tests/road_devfields.h"
#include "tests/tcp_support.h"
#include "transport/tcp/qdtrtcp.h"

namespace road {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  return korvell::test::readBytes(p);
}

// Waits for child `pid`: its exit code, or -1 when it did not exit by
// itself within `limit` times the wait scale (it is killed then). A limit
// only tells a hang from a slow run: it is sized for a busy machine.
inline int wait_child(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + korvell::test::patience(limit);
  for (;;) {
    int st = 0;
    const pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return -1;
    }
    usleep(5000);
  }
}
// Runs argv in `dir` with stdout and stderr into `log`; returns the exit
// code, or -1 when the program could not run or did not end in `limit`.
inline int run_in(const fs::path& dir, const std::vector<std::string>& argv, const fs::path& log,
                  std::chrono::seconds limit = std::chrono::seconds(600),
                  const std::vector<std::string>& env = {}) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return wait_child(pid, limit);
}

// Runs the engine on `args` (after the program name) in a child process in
// `dir`, with a clock that only counts its waits (or a `Clock` of the
// test's choice) and, when `silence_reads`
// is above 0, that many empty reads before an answer counts as missing. Its
// exit code, or -1 when it did not end by itself within `limit`: in a child,
// a hang is seen as one.
template <class Clock = QdcManualClock>
inline int engine_counted(const fs::path& dir, std::vector<std::string> args, std::chrono::seconds limit,
                          std::uint16_t silence_reads = 0) {
  args.insert(args.begin(), "qdcwin");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    Clock clock;
    auto s = std::make_unique<QdcState>();
    s->clock = &clock;
    s->own_signals = false;
    s->out = std::fopen("/dev/null", "w");
    s->environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    if (silence_reads > 0) qdc_tcp_silence(*qdc_part_of(s->jobs_state, *s).lk, silence_reads);
    _exit(qdc_main(*s, args));
  }
  return wait_child(pid, limit);
}

// A device folder with the simulator in front of it.
class Folder : public ::testing::Test {
 protected:
  fs::path dir;
  int sim = -1;
  int port = 0;

  void SetUp() override {
    dir = korvell::test::makeTempDir("qdcroad.");
    for (const char* tool : {"engine/qdcwin", "zaptool/qd_zap"})
      ASSERT_TRUE(fs::exists(korvell::test::builtProgram(tool))) << tool << " is not built";
  }
  void TearDown() override {
    stop_sim();
    if (!HasFailure()) {
      korvell::test::removeTree(dir);
    } else {
      std::printf("device folder kept: %s\n", dir.c_str());
    }
  }

  fs::path at(const std::string& name) const { return dir / name; }
  std::string received() const { return at("received.json").string(); }

  // Starts the simulator with the given tables (NAME=file) and switches.
  // With `out_each` false it writes what it received only at the end of each
  // connection (for tables too large to be written anew after every record).
  void start_sim(const std::vector<std::string>& tables, std::vector<std::string> extra = {},
                 bool out_each = true) {
    stop_sim();
    for (const auto& t : tables) {
      extra.push_back("--table");
      extra.push_back(t);
    }
    extra.insert(extra.end(), {"--out", received(), "--log", at("wire.log").string()});
    if (out_each) extra.push_back("--out-each");
    sim = tcp_sim_start(extra, port);
    ASSERT_GT(sim, 0) << "simulator did not start";
  }
  void stop_sim() {
    if (sim > 0) tcp_sim_stop(sim);
    sim = -1;
  }

  int helper(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {KORVELL_PYTHON,
                                     std::string(KORVELL_SOURCE_DIR) + "/engine/tests/road_helper.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_in(dir, argv, at("helper.out"));
  }
  std::string helper_out() { return slurp(at("helper.out")); }

  // The engine's run ends within `limit`, or counts as a hang (-1).
  int qdcwin(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             std::chrono::seconds limit = std::chrono::seconds(600)) {
    std::vector<std::string> argv = {korvell::test::builtProgram("engine/qdcwin").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_in(dir, argv, at("qdcwin.out"), limit, env);
  }
  int qd_zap(const std::string& table) {
    return run_in(dir, {korvell::test::builtProgram("zaptool/qd_zap").string(), table}, at("zap.out"));
  }

  // The device file as the transfer program's converter writes it, on the
  // simulator's port, with `extra` fields (KEY=VALUE) on top.
  void device(const std::string& elog, std::vector<std::string> extra = {}) {
    if (!fs::exists(at("DEVTCP"))) {
      // A missing device file makes the engine write the default one.
      ASSERT_EQ(qdcwin({"DEVTCP", "T"}), 4);
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".log" || e.path().extension() == ".LOG") fs::remove(e.path());
    }
    std::vector<std::string> args = {"devfile", "DEVTCP", std::to_string(port), "ELOG=" + elog};
    for (const char* f : road::kDeviceFields) args.push_back(f);
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(helper(args), 0) << helper_out();
  }
};

}  // namespace road
