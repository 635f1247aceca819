// Loopback sockets for tests: a listener on a free port, and addresses and
// ports that no other test running at the same time can hold.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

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

// A socket bound to 127.0.0.1:`port` that does not listen: a connect to the
// port is refused, and the system gives the port to no other socket bound
// to port 0 while it is open (a server that just ended there). With
// SO_REUSEADDR, as that server's last connections may linger in TIME_WAIT.
// Returns the socket, or -1.
inline int holdLoopbackPort(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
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

// Whether a server could listen on address:port now (as servers do, with
// SO_REUSEADDR, so a connection of an earlier run in TIME_WAIT does not count).
inline bool canListen(const std::string& address, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  const bool ok = ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1 &&
                  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// One number of first .. first + count - 1 that no other holder of the same
// kind on this machine has while this object lives (every test program of
// every build folder): an exclusive lock on /tmp/korvell-lease.<kind>.<n>,
// which the system releases when the process ends, however it ends. For what
// a fixed port or address decides (a simulated scale at 127.0.N.2:1025, a
// driver's status port), where the kernel's free port cannot be used.
// `usable` may refuse a number that something else holds.
class Lease {
 public:
  Lease(const std::string& kind, int first, int count, const std::function<bool(int)>& usable = {}) {
    // Each process starts at a place of its own, so that tests started
    // together do not all try the same numbers first.
    const int start = static_cast<int>(::getpid() % count);
    for (int i = 0; i < count && number_ < 0; ++i) {
      const int n = first + (start + i) % count;
      const std::string path = "/tmp/korvell-lease." + kind + "." + std::to_string(n);
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && (!usable || usable(n))) {
        fd_ = fd;
        number_ = n;
      } else {
        ::close(fd);
      }
    }
  }
  ~Lease() {
    if (fd_ >= 0) ::close(fd_);
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  // The number held, or -1 when every one is taken.
  int number() const { return number_; }

 private:
  int fd_ = -1;
  int number_ = -1;
};

// A loopback port of first .. first + count - 1 held by a Lease and free to
// listen on 127.0.0.1 when taken: for a program that must be told its port
// before it listens.
class LeasedPort {
 public:
  LeasedPort(int first, int count)
      : lease_("port", first, count,
               [](int n) { return canListen("127.0.0.1", static_cast<std::uint16_t>(n)); }) {}
  int port() const { return lease_.number(); }

 private:
  Lease lease_;
};

// A loopback address `net`.N`host` (N of 0 .. 249; "127.24." and ".2" give
// 127.24.N.2) held by a Lease, where a server can listen on `port` when
// taken: for a simulated scale at a fixed port, which only its own address
// keeps apart from another test's.
class LeasedAddress {
 public:
  LeasedAddress(const std::string& net, const std::string& host, std::uint16_t port)
      : lease_("net" + net, 0, 250, [&](int n) { return canListen(net + std::to_string(n) + host, port); }),
        address_(lease_.number() < 0 ? "" : net + std::to_string(lease_.number()) + host) {}
  // The address, or "" when every one is taken.
  const std::string& address() const { return address_; }

 private:
  Lease lease_;
  std::string address_;
};

// A loopback network 127.0.N (N of 30 .. 229) where two simulated scales can
// listen at .2 and .3 on port 1025, held by a Lease: the whole-chain tests
// and the whole-run benchmarks take theirs from this one pool, so that no
// run sends its tables to another's scales.
class LeasedScaleNet {
 public:
  LeasedScaleNet()
      : lease_("net", 30, 200, [](int n) {
          const std::string net = "127.0." + std::to_string(n);
          return canListen(net + ".2", 1025) && canListen(net + ".3", 1025);
        }) {}
  // "127.0.N", or "" when every one is taken.
  std::string net() const { return lease_.number() < 0 ? "" : "127.0." + std::to_string(lease_.number()); }

 private:
  Lease lease_;
};

}  // namespace korvell::test
