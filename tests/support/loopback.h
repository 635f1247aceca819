// Loopback sockets for tests: a listener on a free port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace korvell::test {

// A socket listening on 127.0.0.1 at a port the system picks; the port goes
// into `port`. Returns the socket, or -1.
inline int listenLoopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

// A port that was free a moment ago (for a server started right after, or
// for a connect that must be refused).
inline std::uint16_t freeLoopbackPort() {
  std::uint16_t port = 0;
  const int fd = listenLoopback(port);
  if (fd >= 0) ::close(fd);
  return port;
}

// listenLoopback for the length of a scope.
class LoopbackListener {
 public:
  LoopbackListener() : fd(listenLoopback(port)) {}
  ~LoopbackListener() {
    if (fd >= 0) ::close(fd);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int accept() { return ::accept(fd, nullptr, nullptr); }

  std::uint16_t port = 0;  // 0 when no port could be had
  int fd = -1;
};

}  // namespace korvell::test
