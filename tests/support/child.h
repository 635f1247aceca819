// A test peer run as a child process: started by argument vector (never
// through a shell), its first line of standard output read as its greeting
// ("PORT 4711", "READY"), ended with SIGTERM when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/waits.h"

extern char** environ;

namespace korvell::test {

// Ends a child with SIGTERM and reaps it; one that has not ended within the
// deadline (a signal that came at a moment its handler could not act on)
// gets SIGKILL, so that a test never hangs on a peer's exit.
inline void stopProcess(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (waitFor([pid] { return waitpid(pid, nullptr, WNOHANG) != 0; }, std::chrono::milliseconds(20000)))
    return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  // Starts argv and waits up to timeoutMs (times the wait scale) for the
  // first line; false when the program could not start or said nothing in
  // time. A timeoutMs of 0 reads no greeting.
  bool start(std::vector<std::string> argv, int timeoutMs = 60000) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      close(fds[0]);
      return false;
    }
    greeting_.clear();
    if (timeoutMs == 0) {
      close(fds[0]);
      return true;
    }
    // The greeting ends with its line or at the deadline, however slowly
    // its characters come.
    const auto end = std::chrono::steady_clock::now() + patience(std::chrono::milliseconds(timeoutMs));
    char c;
    pollfd p{fds[0], POLLIN, 0};
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
              .count();
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0 || read(fds[0], &c, 1) != 1 || c == '\n')
        break;
      greeting_ += c;
    }
    close(fds[0]);
    return !greeting_.empty();
  }

  void stop() {
    stopProcess(pid_);
    pid_ = -1;
  }

  const std::string& greeting() const { return greeting_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string greeting_;
};

// A socat pty pair: two links, each the end of one pseudo-terminal.
class PtyPair {
 public:
  // Both links exist once this returns true.
  bool start(const std::string& a, const std::string& b) {
    a_ = a;
    b_ = b;
    if (!socat_.start({"/usr/bin/socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b}, 0))
      return false;
    return waitFor([&] { return access(a.c_str(), F_OK) == 0 && access(b.c_str(), F_OK) == 0; },
                   std::chrono::milliseconds(30000));
  }
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }

 private:
  Child socat_;
  std::string a_, b_;
};

}  // namespace korvell::test
