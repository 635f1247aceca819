// The write loop that sockets and serial ports share: goes on after partial
// writes and interruptions, waits while a non-blocking descriptor is full.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace korvell::line::detail {

// Returns the bytes written; fewer than n means a failure whose errno is in
// err (EPIPE when the descriptor took nothing without an error).
template <class Write>
long writeAll(int fd, const void* data, std::size_t n, int& err, Write write) {
  err = 0;
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t rc = write(fd, p + done, n - done);
    if (rc > 0) {
      done += static_cast<std::size_t>(rc);
      continue;
    }
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pf{fd, POLLOUT, 0};
      if (::poll(&pf, 1, 1000) > 0) continue;
    }
    err = rc < 0 ? errno : EPIPE;
    break;
  }
  return static_cast<long>(done);
}

}  // namespace korvell::line::detail
