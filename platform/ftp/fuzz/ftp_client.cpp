// Arbitrary server bytes into the FTP client: its control replies (greeting,
// log-in, folder, transfer and final replies, single and multi-line), the
// passive-mode reply and the file listing, all through the client's own
// calls against a server on loopback that plays the input.
//
// Input: a 16-bit length (low byte first) of the control script, the control
// script, then the bytes every data connection delivers (the listing, or the
// content of a fetched file). "%P" in the script stands for the numbers of
// the data port ("127,0,0,1,p1,p2"), so that a passive reply can lead to it.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "ftp.h"
#include "support/files.h"
#include "support/loopback.h"

namespace {

namespace fs = std::filesystem;

void writeAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// The server: writes the whole script on the control connection and ends its
// sending side, so that the client never waits for a reply that is not
// there; every data connection gets the data bytes and is closed. It stops
// when the client closes the control connection.
void serve(int control, int data, std::string script, const std::string& bytes) {
  pollfd first{control, POLLIN, 0};
  if (::poll(&first, 1, 5000) <= 0) return;
  const int c = ::accept(control, nullptr, nullptr);
  if (c < 0) return;
  writeAll(c, script);
  ::shutdown(c, SHUT_WR);
  for (;;) {
    pollfd p[2] = {{c, POLLIN, 0}, {data, POLLIN, 0}};
    if (::poll(p, 2, 5000) <= 0) break;
    if (p[1].revents & POLLIN) {
      const int d = ::accept(data, nullptr, nullptr);
      if (d >= 0) {
        writeAll(d, bytes);
        ::close(d);
      }
    }
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char sink[4096];
      if (::recv(c, sink, sizeof sink, 0) <= 0) break;
    }
  }
  ::close(c);
}

const fs::path& localDir() {
  static const fs::path dir = korvell::test::makeTempDir("fuzz_ftp_");
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 60000) return 0;
  std::size_t scriptLen = data[0] | (std::size_t{data[1]} << 8);
  if (scriptLen > size - 2) scriptLen = size - 2;
  std::string script(reinterpret_cast<const char*>(data) + 2, scriptLen);
  const std::string bytes(reinterpret_cast<const char*>(data) + 2 + scriptLen, size - 2 - scriptLen);

  std::uint16_t controlPort = 0, dataPort = 0;
  const int control = korvell::test::listenLoopback(controlPort);
  const int dataFd = korvell::test::listenLoopback(dataPort);
  if (control < 0 || dataFd < 0) std::abort();
  const std::string numbers =
      "127,0,0,1," + std::to_string(dataPort >> 8) + "," + std::to_string(dataPort & 0xFF);
  for (std::size_t at = script.find("%P"); at != std::string::npos;
       at = script.find("%P", at + numbers.size()))
    script.replace(at, 2, numbers);
  std::thread server(serve, control, dataFd, script, bytes);

  korvell::ftp::Options options;
  options.connectTimeoutMs = 2000;
  options.replyTimeoutMs = 2000;
  korvell::ftp::Client client(options);
  client.setLocalDir(localDir());
  client.connect("127.0.0.1", controlPort, "user", "secret");
  client.setServerDir("zq\\out");
  std::string names;
  if (client.list(names) == korvell::ftp::kOk) {
    // Names one per line, each ending CR LF, none empty.
    std::size_t pos = 0;
    while (pos < names.size()) {
      const std::size_t eol = names.find("\r\n", pos);
      if (eol == std::string::npos || eol == pos) std::abort();
      if (names.find('\n', pos) != eol + 1) std::abort();
      pos = eol + 2;
    }
  }
  const int got = client.getFile("A.XML");
  std::error_code ec;
  // A fetched file appears whole or not at all, and no piece stays behind.
  if (fs::exists(localDir() / ".A.XML.part")) std::abort();
  if ((got == korvell::ftp::kOk) != fs::exists(localDir() / "A.XML")) std::abort();
  if (got == korvell::ftp::kOk && fs::file_size(localDir() / "A.XML", ec) != bytes.size()) std::abort();
  fs::remove(localDir() / "A.XML", ec);
  client.deleteFile("A.XML");
  client.command("SITE IDLE 60");
  // One reply line at a time.
  if (client.lastReply().find('\n') != std::string::npos) std::abort();
  client.close();

  server.join();
  ::close(control);
  ::close(dataFd);
  return 0;
}
