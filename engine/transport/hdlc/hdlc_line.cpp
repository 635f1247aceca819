// Byte streams of the HDLC/A frames over the platform line layer.
#include "transport/hdlc/hdlc_line.h"

#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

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

// ---- serial port -------------------------------------------------------------------

SerialStream::SerialStream(int fd, const termios& saved, const line::SerialSettings& s)
    : FdStream(fd, 20, true), saved_(saved), requested_(s) {}

SerialStream::~SerialStream() {
  if (fd_ >= 0) line::restoreSerial(fd_, saved_);
}

u16 SerialStream::open(const std::string& name, const line::SerialSettings& s,
                       std::unique_ptr<SerialStream>& out, int& err) {
  const int fd = line::openSerial(line::serialPath(name), err);
  if (fd < 0) return QDC_E_PORTOPEN;
  termios saved{};
  if (!line::saveSerial(fd, saved)) {
    err = errno;
    ::close(fd);
    return QDC_E_PORTSET;
  }
  // From here the stream owns the port, so a refused setting still gives the
  // old settings back when it closes.
  out.reset(new SerialStream(fd, saved, s));
  if (!line::configureSerial(fd, s)) {
    err = errno;
    out.reset();
    return QDC_E_PORTSET;
  }
  return 0;
}

// ---- socket ------------------------------------------------------------------------

SocketStream::SocketStream(int fd, bool paced, Sleeper sleep)
    : fd_(fd), paced_(paced), sleep_(std::move(sleep)) {
  if (!sleep_) sleep_ = realSleep;
}

SocketStream::~SocketStream() {
  int err = 0;
  if (fd_ >= 0) line::shutdownAndClose(fd_, err);
}

u16 SocketStream::connect(const std::string& host, long port, int retryLimit, int modemTmo, bool paced,
                          Sleeper sleep, std::unique_ptr<SocketStream>& out, int& err) {
  err = 0;
  std::uint32_t addr = 0;
  if (const int rc = line::resolveIPv4(host, true, addr); rc != 0) {
    err = rc;
    return QDC_E_HOST;
  }
  const int fd = line::openStreamSocket();
  if (fd < 0) {
    err = errno;
    return QDC_E_SOCKET;
  }
  const auto outcome = line::connectWithin(fd, addr, static_cast<std::uint16_t>(port), (modemTmo + 1) * 50,
                                           40L * retryLimit + 1);
  if (!outcome.connected || !line::setBlocking(fd, true)) {
    err = outcome.connected ? errno : outcome.error;
    int ignored = 0;
    line::shutdownAndClose(fd, ignored);
    return QDC_E_CONNECT;
  }
  // Frames are small and answered one at a time: each goes out at once, not
  // held back until the peer acknowledges the one before.
  line::setNoDelay(fd);
  out = std::make_unique<SocketStream>(fd, paced, std::move(sleep));
  return 0;
}

long SocketStream::read(u8* buf, std::size_t n) {
  line::ReadStatus st;
  int err = 0;
  const long got = line::recvWait(fd_, buf, n, static_cast<int>(kReadWaitMs), st, err);
  if (st == line::ReadStatus::Closed ||
      (st == line::ReadStatus::Error && (err == ECONNRESET || err == ENOTCONN)))
    lost_ = true;
  return st == line::ReadStatus::Error ? -1 : got;
}

long SocketStream::write(const u8* data, std::size_t n) {
  int err = 0;
  // Only what is longer than the converter's buffer goes in paced pieces.
  if (!paced_ || n <= 127) {
    const long done = line::sendAll(fd_, data, n, writeLimitMs_, err);
    return done < 0 ? 0 : done;
  }
  // The converter's buffer takes 127 bytes at a time; a failed piece ends the
  // write, so the caller sees the frame as not sent rather than as a torn one.
  std::size_t done = 0;
  while (done < n) {
    const std::size_t piece = n - done < 127 ? n - done : 127;
    const long ok = line::sendAll(fd_, data + done, piece, writeLimitMs_, err);
    if (ok > 0) done += static_cast<std::size_t>(ok);
    sleep_(50);
    if (ok != static_cast<long>(piece)) break;
  }
  return static_cast<long>(done);
}

LineChoice chooseLine(u16 modart, const std::string& ddId, const std::string& ipAddr) {
  if (modart == 2) return {true, true, ddId};
  if (modart == 4) return {true, false, ipAddr};
  return {false, false, ddId};
}

}  // namespace korvell::hdlc
