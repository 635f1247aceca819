// Test peers of the HDLC/A benchmarks: a line that counts what crosses it
// and how often its direction turns, a scale end that answers SABM and DISC
// with UA, every I-frame with RR and a complete split message with its
// missing-packet answer (nothing missing), and a plain stop-and-wait peer.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "transport/hdlc/qdtredv.h"

namespace korvell::hdlc::bench {

// Counts what crosses the line and how often the direction turns.
class CountingLine : public FdStream {
 public:
  explicit CountingLine(int fd) : FdStream(fd, 20, true) {}
  long read(u8* buf, std::size_t n) override {
    const long got = FdStream::read(buf, n);
    if (got > 0) {
      bytes += static_cast<std::size_t>(got);
      if (lastWasWrite) ++turnarounds;
      lastWasWrite = false;
    }
    return got;
  }
  long write(const u8* data, std::size_t n) override {
    const long done = FdStream::write(data, n);
    if (done > 0) bytes += static_cast<std::size_t>(done);
    lastWasWrite = true;
    return done;
  }
  std::size_t bytes = 0, turnarounds = 0;
  bool lastWasWrite = false;
};

// Whether an I-frame's information (behind address and control) is the last
// packet of a split message: "@HW", packet header of type 2, number = count.
inline bool lastPacketOfSplit(const std::vector<u8>& body) {
  if (body.size() < 26 || std::memcmp(body.data() + 2, "@HW", 3) != 0 || body[22] != 2) return false;
  return body[14] == body[18] && body[15] == body[19];
}

// The scale's end.
inline void scale(int fd) {
  u8 buf[8192];
  std::vector<u8> body;
  enum { Hunt, HuntDle, Body, BodyDle, Check1, Check2 } st = Hunt;
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t k = 0; k < n; ++k) {
      const u8 b = buf[k];
      switch (st) {
        case Hunt:
          st = b == DLE ? HuntDle : Hunt;
          break;
        case HuntDle:
          st = b == STX ? Body : Hunt;
          body.clear();
          break;
        case Body:
          if (b == DLE)
            st = BodyDle;
          else
            body.push_back(b);
          break;
        case BodyDle:
          if (b == ETX) {
            st = Check1;
          } else {
            body.push_back(b);
            st = Body;
          }
          break;
        case Check1:
          st = Check2;
          break;
        case Check2: {
          st = Hunt;
          if (body.size() < 2) break;
          const u8 c = body[1];
          u8 answer = 0;
          if (c == 0x3F || c == 0x53) answer = 0x73;
          if ((c & 1) == 0) answer = static_cast<u8>(0x11 + ((((c >> 1) + 1) & 7) << 5));
          if (!answer) break;
          const auto f = buildFrame(body[0], answer, nullptr, 0, true);
          if (write(fd, f.data(), f.size()) < 0) return;
          if ((c & 1) == 0 && lastPacketOfSplit(body)) {
            // "@HW" header as received, an answer header, n = 0.
            std::vector<u8> info(body.begin() + 2, body.begin() + 14);
            const u8 head[14] = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0xFF, 8, 0xFF, 0xFF, 0xFF, 0, 0};
            info.insert(info.end(), head, head + sizeof head);
            const auto ui = buildFrame(1, 0x03, info.data(), info.size(), true);
            if (write(fd, ui.data(), ui.size()) < 0) return;
          }
          break;
        }
      }
    }
  }
}

inline void rawPeer(int fd, std::size_t size) {
  std::vector<u8> buf(size);
  for (;;) {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = read(fd, buf.data() + got, size - got);
      if (n <= 0) return;
      got += static_cast<std::size_t>(n);
    }
    const u8 ack = 6;
    if (write(fd, &ack, 1) != 1) return;
  }
}

// The peers of one benchmark: the scale on a socketpair whose other end the
// link opens as a counting line, and a plain peer on a second socketpair.
class Peers {
 public:
  explicit Peers(std::size_t plainSize) {
    socketpair(AF_UNIX, SOCK_STREAM, 0, hv_);
    socketpair(AF_UNIX, SOCK_STREAM, 0, rv_);
    hdlcPeer_ = std::thread(scale, hv_[1]);
    plainPeer_ = std::thread(rawPeer, rv_[1], plainSize);
  }
  Peers(const Peers&) = delete;
  Peers& operator=(const Peers&) = delete;
  // The link opens the scale's socketpair, the link up and its counts at 0.
  void attach(EdvLink& lk) {
    lk.hooks.open = [this](std::unique_ptr<ByteStream>& out) {
      auto l = std::make_unique<CountingLine>(hv_[0]);
      line = l.get();
      out = std::move(l);
      return u16(0);
    };
  }
  void start(EdvLink& lk) {
    lk.send_init(0);
    line->bytes = line->turnarounds = 0;
  }
  // The same bytes to the plain peer, and its one-byte acknowledgement.
  bool plain(const u8* data, std::size_t n) {
    u8 ack;
    return write(rv_[0], data, n) == static_cast<ssize_t>(n) && read(rv_[0], &ack, 1) == 1;
  }
  // Closing the link's end ends the scale's thread.
  void finish(EdvLink& lk) {
    lk.endehdlc();
    shutdown(rv_[0], SHUT_RDWR);
    hdlcPeer_.join();
    plainPeer_.join();
    close(hv_[1]);
    close(rv_[0]);
    close(rv_[1]);
  }
  CountingLine* line = nullptr;

 private:
  int hv_[2], rv_[2];
  std::thread hdlcPeer_, plainPeer_;
};

}  // namespace korvell::hdlc::bench
