// The device side of FTP tests: tools/ftpscale as a child process logged in
// to a test FTP server, stopped when the object goes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/ftpserver.h"

class FtpScale {
 public:
  // Starts the script against the server with the extra switches; running()
  // tells whether it logged in.
  FtpScale(const korvell::test::FtpServer& server, const std::vector<std::string>& extra) {
    std::filesystem::create_directories(server.root() / "korvell/edv/in");
    std::filesystem::create_directories(server.root() / "korvell/edv/out");
    std::filesystem::create_directories(server.root() / "korvell/edv/work");
    std::vector<std::string> argv = {
        KORVELL_PYTHON, std::string(KORVELL_SOURCE_DIR) + "/tools/ftpscale/ftpscale.py",
        "--port",       std::to_string(server.port()),
        "--user",       korvell::test::FtpServer::kUser,
        "--password",   korvell::test::FtpServer::kPassword};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string line;
    char c;
    while (rc == 0 && read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    if (rc != 0) pid_ = -1;
    ready_ = line == "READY";
  }
  ~FtpScale() {
    korvell::test::stopProcess(pid_);
  }
  FtpScale(const FtpScale&) = delete;
  FtpScale& operator=(const FtpScale&) = delete;
  bool running() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};
