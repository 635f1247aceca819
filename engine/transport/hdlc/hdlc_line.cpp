// Byte streams of the HDLC/A frames over a descriptor of the platform line layer.
#include "transport/hdlc/hdlc_line.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "line.h"

namespace korvell::hdlc {

void realSleep(u32 ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
  }
}

bool fdPending(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// ---- any descriptor ----------------------------------------------------------------

FdStream::FdStream(int fd, int readTimeoutMs, bool owned)
    : fd_(fd), timeoutMs_(readTimeoutMs), owned_(owned) {}

FdStream::~FdStream() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

long FdStream::read(u8* buf, std::size_t n) {
  return line::readSerial(fd_, buf, n, timeoutMs_);
}

long FdStream::write(const u8* data, std::size_t n) {
  const long done = line::writeSerial(fd_, data, n);
  return done < 0 ? 0 : done;
}

}  // namespace korvell::hdlc
