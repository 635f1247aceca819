// A listening TCP socket on a free loopback port, for tests that need a peer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace korvell::test {

class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 4) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, backlog) == 0) {
      socklen_t len = sizeof a;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) port = ntohs(a.sin_port);
    }
  }
  ~LoopbackListener() {
    if (fd >= 0) ::close(fd);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int accept() { return ::accept(fd, nullptr, nullptr); }

  int fd = -1;
  std::uint16_t port = 0;  // 0 when no port could be had
};

// A loopback port nobody listens on (it was free a moment ago).
inline std::uint16_t closedLoopbackPort() {
  LoopbackListener l;
  return l.port;
}

}  // namespace korvell::test
