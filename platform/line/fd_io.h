// The waits and the write loop that sockets and serial ports share: they go on
// after partial writes and interruptions, and a write waits while a
// non-blocking descriptor is full.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstddef>

namespace korvell::line::detail {

// Waits up to timeoutMs for data to read: > 0 when there is some, 0 when the
// time ran out, < 0 on failure (errno set). An interrupted wait starts again.
inline int waitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  return ready;
}

// Returns the bytes written; fewer than n means a failure whose errno is in
// err (EPIPE when the descriptor took nothing without an error, ETIMEDOUT
// when the time ran out). While the descriptor is full the write waits: with
// waitMs at 0 or above, at most waitMs in all from the call; with a negative
// waitMs, up to a second each time it is full, without an overall limit.
template <class Write>
long writeAll(int fd, const void* data, std::size_t n, int& err, Write write, int waitMs = -1) {
  err = 0;
  const auto* p = static_cast<const unsigned char*>(data);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t rc = write(fd, p + done, n - done);
    if (rc > 0) {
      done += static_cast<std::size_t>(rc);
      continue;
    }
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int wait = 1000;
      if (waitMs >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
      }
      pollfd pf{fd, POLLOUT, 0};
      const int ready = ::poll(&pf, 1, wait);
      if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
      err = ready < 0 ? errno : (waitMs >= 0 ? ETIMEDOUT : EAGAIN);
      break;
    }
    err = rc < 0 ? errno : EPIPE;
    break;
  }
  return static_cast<long>(done);
}

}  // namespace korvell::line::detail
