// Reading a 100,000-record PLST-like table: every record in order, 100,000
// records at random, and, for scale, a plain read() of the same bytes.
//   build/bench/bench_qd_read [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qd.h"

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
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::path(table()).parent_path(), ec);
    });
    return name;
  }();
  return path;
}

void records_per_second(benchmark::State& state) {
  state.counters["records/s"] = benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlainRead(benchmark::State& state) {
  const std::string& name = table();
  std::vector<char> buf(64 * 1024);
  for (auto _ : state) {
    const int fd = ::open(name.c_str(), O_RDONLY);
    size_t total = 0;
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) total += static_cast<size_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  records_per_second(state);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// Open, reach every record in order (building the index on the way), close.
void BM_QdSequential(benchmark::State& state) {
  const std::string& name = table();
  for (auto _ : state) {
    qd_handle* h = qd_open(name);
    long sum = 0;
    for (qd_goto(h, -1); !qd_eof(h); qd_skip(h, 1)) sum += h->record[2];
    qd_close(h);
    benchmark::DoNotOptimize(sum);
  }
  records_per_second(state);
}
BENCHMARK(BM_QdSequential)->Unit(benchmark::kMillisecond);

// The same, reading two fields of each record through the field accessors.
void BM_QdSequentialFields(benchmark::State& state) {
  const std::string& name = table();
  char text[64];
  for (auto _ : state) {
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
  }
  records_per_second(state);
}
BENCHMARK(BM_QdSequentialFields)->Unit(benchmark::kMillisecond);

// Open, reach 100,000 records chosen at random, close.
void BM_QdRandom(benchmark::State& state) {
  const std::string& name = table();
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pick(1, kRecords);
  std::vector<int> order(kRecords);
  for (int& n : order) n = pick(rng);
  for (auto _ : state) {
    qd_handle* h = qd_open(name);
    long sum = 0;
    for (int n : order) {
      qd_goto(h, n);
      sum += h->record[2];
    }
    qd_close(h);
    benchmark::DoNotOptimize(sum);
  }
  records_per_second(state);
}
BENCHMARK(BM_QdRandom)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
