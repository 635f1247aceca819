// The byte stream under the HDLC/A frames: the engine's line (a serial port,
// a pty or a TCP socket to a serial-line converter, opened by the engine's
// line layer, which the link reaches through the opener its owner gives it),
// or any descriptor a caller already holds. Reads wait the line's own short
// time-out; writes report what they wrote, so the frame writer can tell a
// sent frame from a lost one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace korvell::hdlc {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // At most n bytes of what arrives within the line's read time-out: the
  // count (> 0), 0 when nothing came, -1 when the line failed.
  virtual long read(u8* buf, std::size_t n) = 0;
  // Writes n bytes; returns how many reached the line (n on success).
  virtual long write(const u8* data, std::size_t n) = 0;
  // Carrier of a modem line: 1 on, 0 lost, -1 not known (pty, socket).
  virtual int carrier() { return -1; }
  virtual bool isSocket() const { return false; }
  // Whether bytes wait to be read now; a line that cannot tell says yes.
  virtual bool pending() { return true; }
  // How long a read waits when nothing comes: the length of one pass of a
  // receive wait.
  virtual u32 passMs() const { return 20; }
  // Whether the other end has ended the connection (a socket the peer
  // closed): nothing more can come, and a wait for an answer is over.
  virtual bool lost() const { return false; }
};

// Whether a descriptor has bytes to read now.
bool fdPending(int fd);

// Waits in milliseconds; tests put a recording clock in its place.
using Sleeper = std::function<void(u32 ms)>;
void realSleep(u32 ms);

// Any descriptor read with poll: a socketpair end, a pipe, a pty.
class FdStream : public ByteStream {
 public:
  FdStream(int fd, int readTimeoutMs, bool owned);
  ~FdStream() override;
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;
  long read(u8* buf, std::size_t n) override;
  long write(const u8* data, std::size_t n) override;
  int fd() const { return fd_; }
  bool pending() override { return fdPending(fd_); }
  u32 passMs() const override { return static_cast<u32>(timeoutMs_); }

 protected:
  int fd_;
  int timeoutMs_;
  bool owned_;
};

}  // namespace korvell::hdlc
