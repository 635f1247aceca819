// TCP sockets of the engine's line layer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fd_io.h"
#include "line.h"

namespace korvell::line {

int resolveIPv4(const std::string& host, bool byName, std::uint32_t& addrOut) {
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) == 1) {
    addrOut = a.s_addr;
    return 0;
  }
  if (!byName || host.empty()) return EAI_NONAME;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0) return rc;
  int out = EAI_NODATA;
  for (addrinfo* p = res; p; p = p->ai_next) {
    if (p->ai_family == AF_INET && p->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in sin;
      std::memcpy(&sin, p->ai_addr, sizeof sin);
      addrOut = sin.sin_addr.s_addr;
      out = 0;
      break;
    }
  }
  freeaddrinfo(res);
  return out;
}

std::string dottedAddress(std::uint32_t addr) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = addr;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

int openStreamSocket() {
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

bool setBlocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  const int want = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return want == flags || fcntl(fd, F_SETFL, want) == 0;
}

ConnectOutcome connectWithin(int fd, std::uint32_t addr, std::uint16_t port, int stepMs, long maxSteps) {
  ConnectOutcome out;
  if (!setBlocking(fd, false)) {
    out.error = errno;
    return out;
  }
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  sin.sin_addr.s_addr = addr;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&sin), sizeof sin);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) {
    out.connected = true;
    return out;
  }
  if (errno != EINPROGRESS) {
    out.error = errno;
    return out;
  }
  if (maxSteps < 1) maxSteps = 1;
  while (out.steps < maxSteps) {
    ++out.steps;
    pollfd p{fd, POLLOUT, 0};
    const int n = ::poll(&p, 1, stepMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = errno;
      return out;
    }
    if (n == 0) continue;
    int soerr = 0;
    socklen_t len = sizeof soerr;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) < 0) soerr = errno;
    if (soerr == 0) {
      out.connected = true;
    } else {
      out.error = soerr;
    }
    return out;
  }
  out.timedOut = true;
  out.error = ETIMEDOUT;
  return out;
}

long recvWait(int fd, void* buf, std::size_t n, int timeoutMs, ReadStatus& status, int& err) {
  err = 0;
  const int ready = detail::waitReadable(fd, timeoutMs);
  if (ready < 0) {
    err = errno;
    status = ReadStatus::Error;
    return -1;
  }
  if (ready == 0) {
    status = ReadStatus::Timeout;
    return 0;
  }
  return recvTimed(fd, buf, n, status, err);
}

bool setReceiveTimeout(int fd, int timeoutMs) {
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

bool setNoDelay(int fd) {
  const int on = 1;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

long recvTimed(int fd, void* buf, std::size_t n, ReadStatus& status, int& err) {
  err = 0;
  ssize_t got;
  do {
    got = ::recv(fd, buf, n, 0);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    status = ReadStatus::Data;
    return got;
  }
  if (got == 0) {
    status = n == 0 ? ReadStatus::Timeout : ReadStatus::Closed;
    return 0;
  }
  err = errno;
  if (err == EAGAIN || err == EWOULDBLOCK) {
    status = ReadStatus::Timeout;
    return 0;
  }
  status = ReadStatus::Error;
  return -1;
}

long sendOnce(int fd, const void* data, std::size_t n, int& err) {
  err = 0;
  ssize_t rc;
  do {
    rc = ::send(fd, data, n, MSG_NOSIGNAL);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) err = errno;
  return rc;
}

long sendAll(int fd, const void* data, std::size_t n, int timeoutMs, int& err) {
  // Never blocking in send itself, so that the wait for room is ours to bound.
  return detail::writeAll(
      fd, data, n, err,
      [](int f, const void* p, std::size_t k) { return ::send(f, p, k, MSG_NOSIGNAL | MSG_DONTWAIT); },
      timeoutMs < 0 ? 0 : timeoutMs);
}

int shutdownAndClose(int fd, int& err) {
  err = 0;
  int rc = 0;
  if (::shutdown(fd, SHUT_RDWR) < 0 && errno != ENOTCONN) {
    err = errno;
    rc = -1;
  }
  if (::close(fd) < 0 && rc == 0) {
    err = errno;
    rc = -1;
  }
  return rc;
}

}  // namespace korvell::line
