// The device side of FTP tests: tools/ftpscale as a child process logged in
// to a test FTP server, stopped when the object goes.
#pragma once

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
    ready_ = script_.start(argv) && script_.greeting() == "READY";
  }
  FtpScale(const FtpScale&) = delete;
  FtpScale& operator=(const FtpScale&) = delete;
  bool running() const { return ready_; }

 private:
  korvell::test::Child script_;
  bool ready_ = false;
};
