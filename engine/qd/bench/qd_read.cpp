// Reading 100,000-record tables: a PLST-like table of wide records (mostly
// padding) every record in order and at random, and a table of 58-byte
// records of the layout a scale really gets (PNUM, PLTE 40, GPR1, TARA, HBA1,
// EXPR) in order. Each benchmark times its baseline in turn with the work in
// every iteration and prints the ratio work/baseline ("ratio" in CPU time,
// "ratio_wall" in wall time). Every baseline reads the bytes the library
// reads, in reads of the sizes the library makes for that access: the header
// whole, then the records in reads of the library's 128 KB read-ahead window
// when reading on, and a 1 KB read for each record reached by a jump.
//   sequential        the header, then the records in 128 KB reads
//   sequential small  the same, plus the walk of the records' length words,
//                     so that the library's cost per record is not hidden
//                     behind the file's bytes
//   random            the walk that learns where the records lie (as the
//                     library builds its index), then a 1 KB pread() at each
//                     record's offset
//   build/bench/bench_qd_read [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "qd/qd.h"
#include "support/bench_ratio.h"
#include "support/files.h"

namespace {

constexpr int kRecords = 100000;

// Builds a table of kRecords records once, in a folder removed at exit: its
// empty template written by the Python writer (`qdfile` and `options` are
// the writer's arguments before and after the file name), then the records appended and filled by
// the library through `fill`.
std::string build_table(const std::string& qdfile, const std::string& options, const std::string& file,
                        const std::function<void(qd_handle*, int)>& fill) {
  const std::string dir = korvell::test::makeTempDir("bench_qd_read-").string();
  const std::string name = dir + "/" + file;
  const std::string cmd = std::string(KORVELL_PYTHON) + " '" + KORVELL_SOURCE_DIR +
                          "/tools/qdfile/qdfile.py' " + qdfile + " '" + name + "' " + options;
  if (std::system(cmd.c_str()) != 0) std::abort();
  qd_handle* h = qd_open(name);
  if (h == nullptr) std::abort();
  for (int r = 1; r <= kRecords; ++r) {
    qd_append(h);
    fill(h, r);
  }
  if (qd_close(h) != 0) std::abort();
  // The exit handler cannot capture: the folder names wait in static storage.
  static std::vector<std::string> folders;
  if (folders.empty())
    std::atexit([] {
      std::error_code ec;
      for (const auto& f : folders) std::filesystem::remove_all(f, ec);
    });
  folders.push_back(dir);
  return name;
}

// The wide table: a PLST-like template of the 2946 form.
const std::string& table() {
  static const std::string path = build_table("plst 0", "--form 2946", "PLST.QD", [](qd_handle* h, int r) {
    std::vector<unsigned char> zuta(40);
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
  });
  return path;
}

// The small table: 58-byte records (a length word and 56 bytes of fields).
const std::string& small_table() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/bench_qd_spec-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) std::abort();
    const std::string spec =
        R"({"header_size": 2946, "head": {"name": "PLST"}, "fields": [)"
        R"({"symbol": "PNUM", "length": 6, "type": "INTEGER", "key": 1, "optional": 1},)"
        R"({"symbol": "PLTE", "length": 40, "type": "STRING", "optional": 1},)"
        R"({"symbol": "GPR1", "length": 6, "type": "GELD", "optional": 1},)"
        R"({"symbol": "TARA", "length": 5, "type": "GEWICHT", "optional": 1},)"
        R"({"symbol": "HBA1", "length": 2, "type": "INTEGER", "optional": 1},)"
        R"({"symbol": "EXPR", "length": 3, "type": "INTEGER", "optional": 1}], "records": []})";
    if (::write(fd, spec.data(), spec.size()) != static_cast<ssize_t>(spec.size())) std::abort();
    ::close(fd);
    const std::string name =
        build_table(std::string("write '") + tmpl + "'", "", "PLST.QD", [](qd_handle* h, int r) {
          const std::string text = "Vare nummer " + std::to_string(r);
          qd_put_long(h, "PNUM", r);
          qd_put_text(h, "PLTE", text.c_str());
          qd_put_long(h, "GPR1", 1000 + r % 5000);
          qd_put_long(h, "TARA", r % 500);
          qd_put_short(h, "HBA1", static_cast<i16>(r % 30));
          qd_put_short(h, "EXPR", static_cast<i16>(r % 365));
        });
    ::unlink(tmpl);
    return name;
  }();
  return path;
}

void records_per_second(benchmark::State& state) {
  state.counters["records/s"] = benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
}

// The library's read sizes: the read-ahead window of a walk, and the read of
// a record reached by a jump.
constexpr size_t kWindow = 128 * 1024;
constexpr size_t kJumpRead = 1024;

// The header's size, from its first word; the header read whole.
size_t read_header(int fd, std::vector<char>& buf) {
  unsigned char word[2] = {0, 0};
  if (::pread(fd, word, 2, 0) != 2) return 0;
  const size_t form = static_cast<size_t>(word[0] | (word[1] << 8));
  if (buf.size() < form || ::pread(fd, buf.data(), form, 0) != static_cast<ssize_t>(form)) return 0;
  return form;
}

// The baseline of a sequential walk: the header, then every byte after it
// read once, in reads of the library's window.
size_t plain_read(const std::string& name, std::vector<char>& buf) {
  const int fd = ::open(name.c_str(), O_RDONLY);
  size_t total = read_header(fd, buf);
  ssize_t n;
  while ((n = ::pread(fd, buf.data(), kWindow, static_cast<off_t>(total))) > 0)
    total += static_cast<size_t>(n);
  ::close(fd);
  return total;
}

// Open, reach every record in order (building the index on the way), close.
long open_walk_close(const std::string& name) {
  qd_handle* h = qd_open(name);
  long sum = 0;
  for (qd_goto(h, -1); !qd_eof(h); qd_skip(h, 1)) sum += h->record[2];
  qd_close(h);
  return sum;
}

// The walk beside the plain read of the same bytes.
void BM_QdSequential(benchmark::State& state) {
  const std::string& name = table();
  std::vector<char> buf(kWindow);
  korvell::bench::Arms arms;
  for (auto _ : state) {
    arms.baseline([&] { benchmark::DoNotOptimize(plain_read(name, buf)); });
    arms.work([&] { benchmark::DoNotOptimize(open_walk_close(name)); });
  }
  arms.report(state);
  records_per_second(state);
}
BENCHMARK(BM_QdSequential)->Unit(benchmark::kMillisecond);

// The baseline of a walk of records: the header, then the records read in
// reads of the library's window, and their length words walked from the
// header's end on, a word split between two reads included. The count of
// records reached; with `offsets`, each record's offset too.
long read_and_walk(const std::string& name, std::vector<char>& buf,
                   std::vector<unsigned long>* offsets = nullptr) {
  const int fd = ::open(name.c_str(), O_RDONLY);
  const size_t form = read_header(fd, buf);
  unsigned long base = form, next = form;
  long records = 0;
  unsigned char split = 0;  // the low byte of a word that ends a read
  bool pending = false, ended = form == 0;
  ssize_t n;
  while (!ended && (n = ::pread(fd, buf.data(), kWindow, static_cast<off_t>(base))) > 0) {
    const auto* p = reinterpret_cast<const unsigned char*>(buf.data());
    const unsigned long end = base + static_cast<unsigned long>(n);
    if (pending) {
      if (offsets) offsets->push_back(next);
      next += static_cast<unsigned>(split | (p[0] << 8));
      ++records;
      pending = false;
    }
    while (next + 1 < end) {
      const unsigned len = p[next - base] | (p[next - base + 1] << 8);
      if (len < 2) {
        ended = true;
        break;
      }
      if (offsets) offsets->push_back(next);
      next += len;
      ++records;
    }
    if (!ended && next + 1 == end) {
      split = p[n - 1];
      pending = true;
    }
    base = end;
  }
  ::close(fd);
  return records;
}

// Open, reach every record of the small table in order, close; beside the
// plain read of the same bytes with the walk of their length words.
void BM_QdSequentialSmall(benchmark::State& state) {
  const std::string& name = small_table();
  std::vector<char> buf(kWindow);
  korvell::bench::Arms arms;
  for (auto _ : state) {
    arms.baseline([&] {
      if (read_and_walk(name, buf) != kRecords) state.SkipWithError("the walk missed records");
    });
    arms.work([&] { benchmark::DoNotOptimize(open_walk_close(name)); });
  }
  arms.report(state);
  records_per_second(state);
}
BENCHMARK(BM_QdSequentialSmall)->Unit(benchmark::kMillisecond);

// The same, reading two fields of each record through the field accessors.
void BM_QdSequentialFields(benchmark::State& state) {
  const std::string& name = table();
  std::vector<char> buf(kWindow);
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

// Open, reach 100,000 records chosen at random, close; beside the walk that
// learns the records' offsets and a pread() of the library's size at each.
void BM_QdRandom(benchmark::State& state) {
  const std::string& name = table();
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pick(1, kRecords);
  std::vector<int> order(kRecords);
  for (int& n : order) n = pick(rng);
  std::vector<char> buf(kWindow);
  std::vector<unsigned long> offsets;
  offsets.reserve(kRecords);
  korvell::bench::Arms arms;
  for (auto _ : state) {
    arms.baseline([&] {
      offsets.clear();
      if (read_and_walk(name, buf, &offsets) != kRecords) state.SkipWithError("the walk missed records");
      const int fd = ::open(name.c_str(), O_RDONLY);
      long sum = 0;
      for (int n : order)
        if (::pread(fd, buf.data(), kJumpRead, static_cast<off_t>(offsets[static_cast<size_t>(n) - 1])) > 2)
          sum += buf[2];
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
