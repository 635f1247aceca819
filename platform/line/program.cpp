// Outside programs of the engine's line layer, started by argument vector.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "line.h"
#include "wholefile.h"

extern char** environ;

namespace korvell::line {

int runToFile(const std::vector<std::string>& argv, const std::string& outFile) {
  if (argv.empty()) return -1;
  // The output appears under its name whole, once the program has ended.
  wholefile::Writer file(outFile);
  if (!file.open()) return -1;
  const int out = file.fd();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, out, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!file.commit()) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> pingArgs(const std::string& host, int packetSize) {
  return {"ping", "-c", "2", "-s", std::to_string(packetSize), "--", host};
}

std::vector<std::string> tracerouteArgs(const std::string& host, int hops, int waitMs) {
  // traceroute waits in whole seconds; at least one.
  const int secs = waitMs >= 1000 ? waitMs / 1000 : 1;
  return {"traceroute", "-m", std::to_string(hops), "-w", std::to_string(secs), "--", host};
}

}  // namespace korvell::line
