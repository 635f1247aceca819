// What the HDLC/A link adds to a telegram: line bytes per payload byte (frame
// header, block check, DLE doubling, the acknowledgement) and turnarounds per
// telegram, with the time per telegram against a plain stop-and-wait exchange
// of the same payload over the same kind of socketpair (one byte back as the
// acknowledgement).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "qdtredv.h"

using namespace korvell::hdlc;

namespace {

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

// The scale's end: answers SABM and DISC with UA and every I-frame with RR.
void scale(int fd) {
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
          break;
        }
      }
    }
  }
}

void rawPeer(int fd, std::size_t size) {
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

void BM_HdlcTelegram(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const bool dleHeavy = state.range(1) != 0;
  std::vector<u8> payload(size);
  std::mt19937 rng(7);
  for (auto& b : payload) b = dleHeavy && (rng() & 1) ? DLE : static_cast<u8>(rng());

  int hv[2], rv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, hv);
  socketpair(AF_UNIX, SOCK_STREAM, 0, rv);
  std::thread hdlcPeer(scale, hv[1]);
  std::thread plainPeer(rawPeer, rv[1], size);

  EdvLink lk;
  CountingLine* line = nullptr;
  lk.hooks.open = [&](std::unique_ptr<ByteStream>& out) {
    auto l = std::make_unique<CountingLine>(hv[0]);
    line = l.get();
    out = std::move(l);
    return u16(0);
  };
  QdcConf q;
  q._tmo_exec = 1000;
  EdvConf conf;
  conf.pfTimer = 50;
  lk.EdvInit({}, {}, conf, q);
  lk.send_init(0);
  line->bytes = line->turnarounds = 0;

  using clock = std::chrono::steady_clock;
  clock::duration hdlcTime{}, rawTime{};
  std::size_t telegrams = 0;
  u8 ack;
  for (auto _ : state) {
    const auto t0 = clock::now();
    if (lk.EdvPut(EdvBuf{2000, static_cast<u16>(size), payload.data()}, 0, 0) != 0) {
      state.SkipWithError("telegram not acknowledged");
      break;
    }
    const auto t1 = clock::now();
    if (write(rv[0], payload.data(), size) != static_cast<ssize_t>(size) || read(rv[0], &ack, 1) != 1) {
      state.SkipWithError("plain exchange failed");
      break;
    }
    const auto t2 = clock::now();
    hdlcTime += t1 - t0;
    rawTime += t2 - t1;
    ++telegrams;
  }
  if (telegrams) {
    const double n = static_cast<double>(telegrams);
    state.counters["line_bytes_per_payload_byte"] = static_cast<double>(line->bytes) / (n * size);
    state.counters["turnarounds_per_telegram"] = static_cast<double>(line->turnarounds) / n;
    state.counters["hdlc_us"] = std::chrono::duration<double, std::micro>(hdlcTime).count() / n;
    state.counters["plain_us"] = std::chrono::duration<double, std::micro>(rawTime).count() / n;
    state.counters["time_ratio"] =
        std::chrono::duration<double>(hdlcTime).count() / std::chrono::duration<double>(rawTime).count();
  }
  lk.endehdlc();  // closes the engine's end, which ends the scale's thread
  shutdown(rv[0], SHUT_RDWR);
  hdlcPeer.join();
  plainPeer.join();
  close(hv[1]);
  close(rv[0]);
  close(rv[1]);
}

}  // namespace

BENCHMARK(BM_HdlcTelegram)->ArgsProduct({{16, 200, 1000, 1900}, {0, 1}})->ArgNames({"bytes", "dle_heavy"});
BENCHMARK_MAIN();
