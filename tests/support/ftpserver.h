// A real FTP server for tests: pyftpdlib (tests/support/ftp_server.py) on a
// loopback port the system gives it, serving a fresh temporary folder with
// write access for one user, stopped when the object goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/child.h"
#include "support/files.h"
#include "support/loopback.h"

#ifndef KORVELL_PYTHON
#define KORVELL_PYTHON "/usr/bin/python3"
#endif

namespace korvell::test {

// Starts a server script in `child` that says "PORT n" once it listens;
// its port, or 0 (the child stopped) when it said no port in time.
inline std::uint16_t startOnItsOwnPort(Child& child, std::vector<std::string> argv) {
  if (child.start(std::move(argv)) && child.greeting().rfind("PORT ", 0) == 0)
    return static_cast<std::uint16_t>(std::stoi(child.greeting().substr(5)));
  child.stop();
  return 0;
}

class FtpServer {
 public:
  static constexpr const char* kUser = "scale";
  static constexpr const char* kPassword = "secret";

  // Starts the server; running() is false when it did not say its port
  // within the deadline. The port is the server's own from its bind until
  // it ends (no other test's server can be given it), and the greeting came
  // from this process alone, so a test talks to the server it started.
  FtpServer() {
    root_ = base_ / "root";
    std::filesystem::create_directories(root_);
    port_ = startOnItsOwnPort(
        child_,
        {KORVELL_PYTHON, std::string(KORVELL_SOURCE_DIR) + "/tests/support/ftp_server.py", "--root",
         root_.string(), "--user", kUser, "--password", kPassword, "--log", (base_ / "server.log").string()});
  }
  ~FtpServer() {
    if (held_ >= 0) ::close(held_);
  }
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  bool running() const { return port_ != 0 && child_.pid() > 0; }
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

  // Ends the server; its port then refuses connections, and stays this
  // test's own until the object goes.
  void stop() {
    if (!running()) return;
    child_.stop();
    held_ = holdLoopbackPort(port_);
  }

 private:
  TempDir base_{"korvell-ftp."};
  std::filesystem::path root_;
  Child child_;  // after base_: ends before its folder goes
  std::uint16_t port_ = 0;
  int held_ = -1;  // the port after stop()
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
    port_ = startOnItsOwnPort(child_, std::move(argv));
  }
  bool running() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }

 private:
  Child child_;
  std::uint16_t port_ = 0;
};

}  // namespace korvell::test
