#include "core/qdcclock.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>

namespace {

// Process-wide by nature: a signal handler can only reach static storage.
std::atomic<int> g_break_signo{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");
int g_break_pipe[2] = {-1, -1};
std::once_flag g_break_pipe_once;

void make_pipe() {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    g_break_pipe[0] = fds[0];
    g_break_pipe[1] = fds[1];
  }
}

void drain_pipe() {
  if (g_break_pipe[0] < 0) return;
  char buf[64];
  while (read(g_break_pipe[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace

std::uint64_t QdcSystemClock::monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::time_t QdcSystemClock::wall_time() {
  return std::time(nullptr);
}

bool QdcSystemClock::sleep_ms(std::uint32_t ms) {
  const std::uint64_t end = monotonic_ms() + ms;
  const int fd = qdc_break_fd();
  for (;;) {
    if (qdc_break_requested()) return false;
    const std::uint64_t now = monotonic_ms();
    if (now >= end) return true;
    std::uint64_t left = end - now;
    if (fd < 0 && left > 10) left = 10;  // no pipe: look at the flag every 10 ms
    pollfd p{fd, POLLIN, 0};
    int rc = poll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, static_cast<int>(left > 60000 ? 60000 : left));
    if (rc < 0 && errno != EINTR) return !qdc_break_requested();
  }
}

bool QdcManualClock::sleep_ms(std::uint32_t ms) {
  if (qdc_break_requested()) return false;
  ++sleeps_;
  slept_ms_ += ms;
  now_ms_ += ms;
  return true;
}

QdcClock& qdc_system_clock() {
  static QdcSystemClock clock;
  return clock;
}

int qdc_break_signal() {
  return g_break_signo.load(std::memory_order_relaxed);
}

void qdc_break_raise(int signo) {
  // Async-signal-safe: an atomic store and one write(2).
  g_break_signo.store(signo, std::memory_order_relaxed);
  if (g_break_pipe[1] >= 0) {
    const int saved = errno;
    const char byte = 1;
    ssize_t ignored = write(g_break_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
  }
}

void qdc_break_clear() {
  g_break_signo.store(0, std::memory_order_relaxed);
  drain_pipe();
}

int qdc_break_fd() {
  std::call_once(g_break_pipe_once, make_pipe);
  return g_break_pipe[0];
}
