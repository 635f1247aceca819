// The byte stream under the HDLC/A frames: a serial port (or a pty), a TCP
// socket to a serial-line converter, or any descriptor a caller already holds.
// Reads wait the line's own short time-out; writes report what they wrote, so
// the frame writer can tell a sent frame from a lost one. Everything sits on
// the platform line layer (korvell::line).
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/qdc_codes.h"
#include "line.h"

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

// A serial port set up from the device file; its old settings go back on close.
class SerialStream : public FdStream {
 public:
  // Opens and sets up the port: 0, QDC_E_PORTOPEN (errno in err) or QDC_E_PORTSET.
  static u16 open(const std::string& name, const line::SerialSettings& s, std::unique_ptr<SerialStream>& out,
                  int& err);
  ~SerialStream() override;
  int carrier() override { return line::carrierDetect(fd_); }
  // The settings this line was asked for (a pty keeps only some of them).
  const line::SerialSettings& requested() const { return requested_; }

 private:
  SerialStream(int fd, const termios& saved, const line::SerialSettings& s);
  termios saved_;
  line::SerialSettings requested_;
};

// A TCP connection to a serial-line converter. A paced line (MOST 2) takes at
// most 127 bytes at a time with a 50 ms pause behind each piece.
class SocketStream : public ByteStream {
 public:
  // Connects within (40 x retryLimit + 1) steps of (modemTmo + 1) x 50 ms.
  static u16 connect(const std::string& host, long port, int retryLimit, int modemTmo, bool paced,
                     Sleeper sleep, std::unique_ptr<SocketStream>& out, int& err);
  SocketStream(int fd, bool paced, Sleeper sleep);  // takes an open socket
  ~SocketStream() override;
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;
  long read(u8* buf, std::size_t n) override;
  long write(const u8* data, std::size_t n) override;
  bool isSocket() const override { return true; }
  bool pending() override { return fdPending(fd_); }
  u32 passMs() const override { return kReadWaitMs; }
  bool lost() const override { return lost_; }
  // How long one write may wait for a peer that does not take the bytes.
  void setWriteLimit(int ms) { writeLimitMs_ = ms; }

 private:
  static constexpr u32 kReadWaitMs = 100;
  int fd_;
  bool paced_;
  bool lost_ = false;
  Sleeper sleep_;
  int writeLimitMs_ = line::answerTimeMs(1250);  // the engine's default answer time until one is set
};

// The line an HDLC/A device gets, by MOST: 2 a paced socket to the host in
// DEVI, 4 an unpaced socket to the host in TELN, anything else the serial
// port named by DEVI.
struct LineChoice {
  bool socket = false;
  bool paced = false;
  std::string name;  // port or host
};
LineChoice chooseLine(u16 modart, const std::string& ddId, const std::string& ipAddr);

}  // namespace korvell::hdlc
