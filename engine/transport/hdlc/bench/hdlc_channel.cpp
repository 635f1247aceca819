// What the framed channel adds or saves on a table of 2,000 price-list
// records (150 bytes: article number, name padded with blanks, prices and
// mostly empty number fields), sent in telegrams of 12 records: line bytes
// per payload byte in both directions and turnarounds per record, with
// packing off, run-length packing, and packing with splitting into packets.
// With packing on, every telegram first drains the UI queue: a receive wait
// of two line reads (at 9600 baud), which the wall time per telegram shows.
// The time is set against a plain stop-and-wait exchange of the same
// telegrams over the same kind of socketpair.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "transport/hdlc/bench/hdlc_peer.h"
#include "transport/hdlc/qdtredv_pack.h"

using namespace korvell::hdlc;
using namespace korvell::hdlc::bench;

namespace {

constexpr std::size_t kRecords = 2000, kRecordSize = 150, kPerTelegram = 12;

std::vector<u8> priceList() {
  static const char* names[] = {"Gulrot", "Epler Granny Smith", "Kyllingfilet", "Laks", "Brod grovt", "Ost"};
  std::vector<u8> t(kRecords * kRecordSize, 0);
  for (std::size_t r = 0; r < kRecords; ++r) {
    u8* p = t.data() + r * kRecordSize;
    std::snprintf(reinterpret_cast<char*>(p), 14, "%013zu", 7038010000000 + r);
    std::memset(p + 13, ' ', 40);
    const char* n = names[r % 6];
    std::memcpy(p + 13, n, std::strlen(n));
    const auto price = static_cast<u32>(1990 + 10 * (r % 300));
    std::memcpy(p + 53, &price, 4);
    std::memcpy(p + 57, &price, 4);
    p[61] = static_cast<u8>(r % 4);  // department; the rest stays 0
  }
  return t;
}

void BM_FramedTable(benchmark::State& state) {
  const auto kenn = static_cast<std::int16_t>(state.range(0));
  const std::vector<u8> table = priceList();
  const std::size_t telegram = kPerTelegram * kRecordSize;

  Peers peers(telegram);
  EdvLink lk;
  EdvPack pack(lk);
  peers.attach(lk);
  QdcConf q;
  q._tmo_exec = 1000;
  EdvConf conf;
  conf.pfTimer = 50;
  conf.edvCtrl = {kenn, 100, 200};
  EdvChan chan;
  pack.EdvPackInit(chan, {}, conf, q);
  peers.start(lk);

  using clock = std::chrono::steady_clock;
  clock::duration framedTime{}, rawTime{};
  std::size_t tables = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at + telegram <= table.size(); at += telegram) {
      const auto t0 = clock::now();
      u8* data = const_cast<u8*>(table.data() + at);
      if (pack.EdvPackPut(EdvBuf{2000, static_cast<u16>(telegram), data}, 1000, 0) != 0) {
        state.SkipWithError("telegram not acknowledged");
        break;
      }
      const auto t1 = clock::now();
      if (!peers.plain(data, telegram)) {
        state.SkipWithError("plain exchange failed");
        break;
      }
      const auto t2 = clock::now();
      framedTime += t1 - t0;
      rawTime += t2 - t1;
    }
    ++tables;
  }
  if (tables) {
    const double records = static_cast<double>(tables * (table.size() / telegram) * kPerTelegram);
    state.counters["line_bytes_per_payload_byte"] =
        static_cast<double>(peers.line->bytes) / (records * static_cast<double>(kRecordSize));
    state.counters["turnarounds_per_record"] = static_cast<double>(peers.line->turnarounds) / records;
    state.counters["ms_per_telegram"] =
        std::chrono::duration<double, std::milli>(framedTime).count() / (records / kPerTelegram);
    state.counters["time_ratio"] =
        std::chrono::duration<double>(framedTime).count() / std::chrono::duration<double>(rawTime).count();
  }
  peers.finish(lk);
}

}  // namespace

// KENN 0 plain, 2 run-length packed, 3 packed and split into packets of 200 bytes.
BENCHMARK(BM_FramedTable)
    ->Arg(0)
    ->Arg(2)
    ->Arg(3)
    ->ArgName("kenn")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_MAIN();
