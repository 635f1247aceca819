// Test support for the TCP road: a fresh link with the run's link result
// checks and collecting hooks, and the protocol-1 simulator as a child process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "link/qdciop.h"
#include "report/qdcchk.h"
#include "support/child.h"
#include "transport/tcp/qdcedv.h"
#include "transport/tcp/qdtrtcp.h"

extern char** environ;

// ---- a fresh link ---------------------------------------------------------------------------

// Hooks that collect status kinds and sleeps (and traces when asked) and
// never really sleep; a short silence limit for answers.
void tcp_test_hooks(qdc_link& lk, std::vector<int>* status_kinds, std::vector<u32>* sleeps,
                    std::vector<std::string>* traces) {
  // The run's link result checks, reporting into a log state of their own
  // (kept to the end of the test program: the hooks point at it).
  static std::vector<std::unique_ptr<qdc_logstate>> logs;
  logs.push_back(std::make_unique<qdc_logstate>());
  qdc_chk_install(lk, *logs.back(), nullptr);
  if (traces) lk.hooks.trace = [traces](int, const char* text) { traces->emplace_back(text); };
  lk.hooks.status = [status_kinds](const edv_tel&, int kind) {
    if (status_kinds) status_kinds->push_back(kind);
  };
  lk.hooks.sleep_ms = [sleeps](u32 ms) {
    if (sleeps) sleeps->push_back(ms);
  };
  lk.par._prot = 1;
  lk.par._modart = 4;
  lk.par.tcp_maxempty = 20;  // 2 s of silence instead of 200 s
}

// ---- the simulator as a child process ----------------------------------------------------------

// Starts tools/scalesim with the arguments; returns its pid and port, or pid -1.
int tcp_sim_start(const std::vector<std::string>& extra, int& port) {
  port = 0;
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::vector<std::string> argv = {
      KORVELL_PYTHON, std::string(KORVELL_SOURCE_DIR) + "/tools/scalesim/scalesim.py", "--port", "0"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  if (line.rfind("PORT ", 0) != 0) {
    korvell::test::stopProcess(pid);
    return -1;
  }
  port = std::stoi(line.substr(5));
  return pid;
}

void tcp_sim_stop(int pid) {
  korvell::test::stopProcess(pid);
}
