// Reading a 100,000-record PLST-like table: every record in order, and
// 100,000 records at random. Each benchmark times its baseline in turn with
// the work in every iteration and prints the ratio work/baseline ("ratio" in
// CPU time, "ratio_wall" in wall time):
//   sequential  against read() of the whole file in 64 KB chunks
//   random      against pread() of each record at its offset, known beforehand
//   build/bench/bench_qd_read [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qd.h"
#include "support/bench_ratio.h"

namespace {

constexpr int kRecords = 100000;

// Builds the table once: an empty template by the Python writer, then the
// records appended and filled by the library.
const std::string& table() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/bench_qd_read-XXXXXX";
    const std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    const std::string name = dir + "/PLST.QD";
    const std::string cmd = std::string(KORVELL_PYTHON) + " '" + KORVELL_SOURCE_DIR +
                            "/tools/qdfile/qdfile.py' plst 0 '" + name + "' --form 2946";
    if (std::system(cmd.c_str()) != 0) std::abort();
    qd_handle* h = qd_open(name);
    if (h == nullptr) std::abort();
    std::vector<unsigned char> zuta(40);
    for (int r = 1; r <= kRecords; ++r) {
      qd_append(h);
      const std::string text = "Vare nummer " + std::to_string(r);
      const qd_bytes bytes{static_cast<u16>(r % 40), zuta.data()};
      const qdc_int64 ean = i64_make(7040000000000LL + r);
      qd_put_short(h, "ABNU", static_cast<i16>(r % 100));
      qd_put_long(h, "PLNU", r);
      qd_put_text(h, "ARNA", text.c_str());
      qd_put_text(h, "ARN2", "Kj\xF8tt og fisk");
      qd_put_long(h, "GRPR", 1000 + r % 5000);
      qd_put_long(h, "VKDT", 1700000000 + r);
      qd_put_i64(h, "EANC", &ean);
      qd_put_bytes(h, "ZUTA", &bytes);
      qd_put_text(h, "ETXT", r % 2 ? "Oppbevares kj\xF8lig" : "");
    }
    if (qd_close(h) != 0) std::abort();
    // The folder's name outlives this function's static, which is gone by the
    // time exit handlers run.
    static char folder[sizeof tmpl];
    std::memcpy(folder, tmpl, sizeof tmpl);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    return name;
  }();
  return path;
}

void records_per_second(benchmark::State& state) {
  state.counters["records/s"] = benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
}

// The baseline of a sequential walk: every byte of the file read once, with
// read() in 64 KB chunks.
size_t plain_read(const std::string& name, std::vector<char>& buf) {
  const int fd = ::open(name.c_str(), O_RDONLY);
  size_t total = 0;
  ssize_t n;
  while ((n = ::read(fd, buf.data(), buf.size())) > 0) total += static_cast<size_t>(n);
  ::close(fd);
  return total;
}

// Open, reach every record in order (building the index on the way), close;
// beside the plain read of the same bytes.
void BM_QdSequential(benchmark::State& state) {
  const std::string& name = table();
  std::vector<char> buf(64 * 1024);
  korvell::bench::Arms arms;
  for (auto _ : state) {
    arms.baseline([&] { benchmark::DoNotOptimize(plain_read(name, buf)); });
    arms.work([&] {
      qd_handle* h = qd_open(name);
      long sum = 0;
      for (qd_goto(h, -1); !qd_eof(h); qd_skip(h, 1)) sum += h->record[2];
      qd_close(h);
      benchmark::DoNotOptimize(sum);
    });
  }
  arms.report(state);
  records_per_second(state);
}
BENCHMARK(BM_QdSequential)->Unit(benchmark::kMillisecond);

// The same, reading two fields of each record through the field accessors.
void BM_QdSequentialFields(benchmark::State& state) {
  const std::string& name = table();
  std::vector<char> buf(64 * 1024);
  char text[64];
  korvell::bench::Arms arms;
  for (auto _ : state) {
    arms.baseline([&] { benchmark::DoNotOptimize(plain_read(name, buf)); });
    arms.work([&] {
      qd_handle* h = qd_open(name);
      long sum = 0;
      for (qd_goto(h, -1); !qd_eof(h); qd_skip(h, 1)) {
        i32 plu = 0;
        qd_get_long(h, "PLNU", &plu);
        qd_get_text(h, "ARNA", text);
        sum += plu + text[0];
      }
      qd_close(h);
      benchmark::DoNotOptimize(sum);
    });
  }
  arms.report(state);
  records_per_second(state);
}
BENCHMARK(BM_QdSequentialFields)->Unit(benchmark::kMillisecond);

// Open, reach 100,000 records chosen at random, close; beside pread() of the
// same records at their offsets, known beforehand.
void BM_QdRandom(benchmark::State& state) {
  const std::string& name = table();
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pick(1, kRecords);
  std::vector<int> order(kRecords);
  for (int& n : order) n = pick(rng);
  std::vector<std::pair<u32, u16>> where(kRecords + 1);
  {
    qd_handle* h = qd_open(name);
    for (qd_goto(h, -1); !qd_eof(h); qd_skip(h, 1))
      where[static_cast<size_t>(qd_record_number(h))] = {h->current_offset, h->read_length};
    qd_close(h);
  }
  std::vector<char> buf(64 * 1024);
  korvell::bench::Arms arms;
  for (auto _ : state) {
    arms.baseline([&] {
      const int fd = ::open(name.c_str(), O_RDONLY);
      long sum = 0;
      for (int n : order) {
        const auto [off, len] = where[static_cast<size_t>(n)];
        if (::pread(fd, buf.data(), len, off) > 2) sum += buf[2];
      }
      ::close(fd);
      benchmark::DoNotOptimize(sum);
    });
    arms.work([&] {
      qd_handle* h = qd_open(name);
      long sum = 0;
      for (int n : order) {
        qd_goto(h, n);
        sum += h->record[2];
      }
      qd_close(h);
      benchmark::DoNotOptimize(sum);
    });
  }
  arms.report(state);
  records_per_second(state);
}
BENCHMARK(BM_QdRandom)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
