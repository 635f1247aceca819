// A real FTP server for tests: pyftpdlib on a free loopback port, serving a
// fresh temporary folder with write access for one user, stopped when the
// object goes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"
#include "support/files.h"
#include "support/loopback.h"
#include "support/waits.h"

#ifndef KORVELL_PYTHON
#define KORVELL_PYTHON "/usr/bin/python3"
#endif

extern char** environ;

namespace korvell::test {

class FtpServer {
 public:
  static constexpr const char* kUser = "scale";
  static constexpr const char* kPassword = "secret";

  // Starts the server; root() is empty and running() false when it did not
  // come up within a few seconds.
  FtpServer() {
    root_ = base_ / "root";
    std::filesystem::create_directories(root_);
    start();
  }
  ~FtpServer() { stop(); }
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  bool running() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }
  const std::filesystem::path& root() const { return root_; }
  // A scratch folder beside the served one (not reachable over FTP).
  std::filesystem::path scratch(const std::string& name) const {
    auto p = base_.path() / name;
    std::filesystem::create_directories(p);
    return p;
  }
  // What the server logged (commands and transfers).
  std::string log() const { return readBytes(base_ / "server.log"); }

  // Ends the server; its port then refuses connections.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int st = 0;
    if (!waitFor([&] { return waitpid(pid_, &st, WNOHANG) != 0; }, std::chrono::milliseconds(20000))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &st, 0);
    }
    pid_ = -1;
  }

 private:
  static bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }

  void start() {
    for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
      port_ = freeLoopbackPort();
      const std::string portText = std::to_string(port_);
      std::vector<std::string> argv = {KORVELL_PYTHON, "-m",     "pyftpdlib",    "-i",  "127.0.0.1",
                                       "-p",           portText, "-u",           kUser, "-P",
                                       kPassword,      "-d",     root_.string(), "-w"};
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      const std::string logPath = (base_ / "server.log").string();
      posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                       0644);
      pid_t pid = -1;
      const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
      posix_spawn_file_actions_destroy(&fa);
      if (rc != 0) return;
      pid_ = pid;
      bool up = false, died = false;
      waitFor(
          [&] {
            int st = 0;
            died = waitpid(pid_, &st, WNOHANG) == pid_;  // port taken meanwhile?
            return died || (up = accepts(port_));
          },
          std::chrono::milliseconds(60000));
      if (died) pid_ = -1;
      if (!up) {
        stop();
        pid_ = -1;
      }
    }
  }

  TempDir base_{"korvell-ftp."};
  std::filesystem::path root_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// A hostile FTP server (tests/support/ftp_hostile.py) misbehaving in one
// mode: drip-answer, drip-reply, endless-answer, refuse-stor. Stopped when
// the object goes.
class HostileFtpServer {
 public:
  explicit HostileFtpServer(const std::string& mode, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {
        KORVELL_PYTHON, std::string(KORVELL_SOURCE_DIR) + "/tests/support/ftp_hostile.py", "--mode", mode};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (child_.start(argv) && child_.greeting().rfind("PORT ", 0) == 0)
      port_ = static_cast<std::uint16_t>(std::stoi(child_.greeting().substr(5)));
  }
  bool running() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }

 private:
  Child child_;
  std::uint16_t port_ = 0;
};

}  // namespace korvell::test
