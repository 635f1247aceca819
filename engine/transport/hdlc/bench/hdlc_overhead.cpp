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

#include "transport/hdlc/bench/hdlc_peer.h"
#include "transport/hdlc/qdtredv.h"

using namespace korvell::hdlc;
using namespace korvell::hdlc::bench;

namespace {

void BM_HdlcTelegram(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const bool dleHeavy = state.range(1) != 0;
  std::vector<u8> payload(size);
  std::mt19937 rng(7);
  for (auto& b : payload) b = dleHeavy && (rng() & 1) ? DLE : static_cast<u8>(rng());

  Peers peers(size);
  EdvLink lk;
  peers.attach(lk);
  QdcConf q;
  q._tmo_exec = 1000;
  EdvConf conf;
  conf.pfTimer = 50;
  EdvChan chan;
  lk.EdvInit(chan, {}, conf, q);
  peers.start(lk);

  using clock = std::chrono::steady_clock;
  clock::duration hdlcTime{}, rawTime{};
  std::size_t telegrams = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    if (lk.EdvPut(EdvBuf{2000, static_cast<u16>(size), payload.data()}, 0, 0) != 0) {
      state.SkipWithError("telegram not acknowledged");
      break;
    }
    const auto t1 = clock::now();
    if (!peers.plain(payload.data(), size)) {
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
    state.counters["line_bytes_per_payload_byte"] = static_cast<double>(peers.line->bytes) / (n * size);
    state.counters["turnarounds_per_telegram"] = static_cast<double>(peers.line->turnarounds) / n;
    state.counters["hdlc_us"] = std::chrono::duration<double, std::micro>(hdlcTime).count() / n;
    state.counters["plain_us"] = std::chrono::duration<double, std::micro>(rawTime).count() / n;
    state.counters["time_ratio"] =
        std::chrono::duration<double>(hdlcTime).count() / std::chrono::duration<double>(rawTime).count();
  }
  peers.finish(lk);
}

}  // namespace

BENCHMARK(BM_HdlcTelegram)->ArgsProduct({{16, 200, 1000, 1900}, {0, 1}})->ArgNames({"bytes", "dle_heavy"});
BENCHMARK_MAIN();
