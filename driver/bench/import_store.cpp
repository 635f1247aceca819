// Import and store of a delivery, with the read-back of the marked articles
// that the driver always does, beside a bare baseline doing the same work:
// the same file parsed with libxml2, its rows inserted in one transaction,
// the same rows selected back into memory. Work and baseline are timed in
// turn in every iteration; "ratio" is work/baseline in CPU time,
// "ratio_wall" in wall time.
//
//   BM_ImportStore/N         N articles into an empty database
//   BM_ImportStoreChanged    50,000 articles into a database that holds them,
//                            1% of them changed (ESS on); same baseline
//   BM_PeakMemory/N          peak resident memory of korcom_import on the
//                            file of N articles, against the file's size
//                            (run first, while this program holds little)
//   BM_ImportWidthCheck/N/F  the import alone (importDelivery) with two
//                            active scales whose device folders hold the
//                            installed interface files, so that every
//                            article is held to their widths, against the
//                            same import with no interface file (no widths,
//                            nothing measured), in turn. "ratio" in CPU time;
//                            where valgrind can be run, "instructions" and
//                            "instructions_baseline" count the import's own
//                            instructions in korcom_import (callgrind, from
//                            the start to the end of importDelivery) and
//                            "instructions_ratio" divides them.
//                            KORVELL_BENCH_PROGRAMS names a folder whose
//                            korcom_import is counted instead (another build).
//                            F 1: the articles carry every text at a store's
//                            lengths (gendelivery --texts full); 0: the
//                            short texts of the other benchmarks.
//
//   build/bench/bench_import_store [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/xmlreader.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bare_import.h"
#include "database.h"
#include "delivery_generator.h"
#include "import.h"
#include "schema.h"
#include "support/bench_ratio.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

struct Files {
  fs::path root, full, changed, pristine, stocked;
};

// Makes a program folder with a copy of the given database folder.
fs::path freshFolder(const Files& f, const fs::path& from, const char* name) {
  const fs::path folder = f.root / name;
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  fs::copy(from / "database", folder / "database", fs::copy_options::recursive);
  return folder;
}

// The driver's run from the settings to the marked articles read back.
bool importAndStore(const fs::path& folder, const fs::path& file, int ess) {
  korcom::KorComState s;
  s.programFolder = folder;
  s.AktiverLogging = "0";
  s.essEnable = ess;
  korcom::lesGlobaleInstillinger_ADO(s);
  korcom::lesTrykkbilder_ADO(s);
  if (!korcom::importDelivery(s, file) || !korcom::lagreProduktdata_ADO(s)) return false;
  const bool any = korcom::hentProdukter_ADO(s);
  benchmark::DoNotOptimize(s.exportArticles.size());
  return any || s.err.number == 0;
}

fs::path benchRoot() {
  static const fs::path root = korvell::test::makeTempDir("korcom-bench.");
  return root;
}

// The files of one delivery size, made once: the delivery, the same with 1%
// of the articles changed, an empty program folder and one that holds the
// delivery with its marks cleared. With `fullTexts` the articles carry every
// text at a store's lengths.
const Files& files(long long articles, bool stocked = false, bool fullTexts = false) {
  static std::map<std::pair<long long, bool>, std::unique_ptr<Files>> made;
  std::unique_ptr<Files>& slot = made[{articles, fullTexts}];
  if (!slot) {
    slot = std::make_unique<Files>();
    Files& x = *slot;
    x.root = benchRoot() / (std::to_string(articles) + (fullTexts ? "-full" : ""));
    fs::create_directories(x.root);
    x.full = x.root / "full.xml";
    x.changed = x.root / "changed.xml";
    gendelivery::Options o;
    o.articles = articles;
    o.fullTexts = fullTexts;
    gendelivery::writeDelivery(x.full, o);
    x.pristine = x.root / "pristine";
    korvell::db::setupProgramFolder(x.pristine);
    korvell::db::Connection c;
    c.open(korvell::db::databasePath(x.pristine, korvell::db::Database::KorCom));
    c.executeScript(
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k+1 FROM n WHERE k<16) "
        "INSERT INTO tblTrykkbilder SELECT k,'Layout '||k,k,1,0 FROM n;");
    c.close();
  }
  if (stocked && slot->stocked.empty()) {
    Files& x = *slot;
    gendelivery::Options o;
    o.articles = articles;
    o.changeEvery = 100;
    o.fullTexts = fullTexts;
    gendelivery::writeDelivery(x.changed, o);
    x.stocked = freshFolder(x, x.pristine, "stocked");
    importAndStore(x.stocked, x.full, 1);
    korcom::KorComState s;
    s.programFolder = x.stocked;
    s.AktiverLogging = "0";
    korcom::nullstillTransferStatus_ADO(s);
  }
  return *slot;
}

// Times the bare import of the full delivery into an empty database beside
// the driver's run of `file` into a copy of the program folder `from`.
void timeArms(benchmark::State& state, const Files& f, const fs::path& from, const fs::path& file) {
  korvell::bench::Arms arms;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path folder = freshFolder(f, f.pristine, "run");
    state.ResumeTiming();
    arms.baseline([&] {
      if (!bench_delivery::bareImport(folder, f.full)) state.SkipWithError("baseline failed");
    });
    state.PauseTiming();
    folder = freshFolder(f, from, "run");
    state.ResumeTiming();
    arms.work([&] {
      if (!importAndStore(folder, file, 1)) state.SkipWithError("import failed");
    });
  }
  arms.report(state);
  state.counters["articles"] = static_cast<double>(state.range(0));
}

void BM_ImportStore(benchmark::State& state) {
  const Files& f = files(state.range(0));
  timeArms(state, f, f.pristine, f.full);
}

void BM_ImportStoreChanged(benchmark::State& state) {
  const Files& f = files(state.range(0), true);
  timeArms(state, f, f.stocked, f.changed);
}

void BM_PeakMemory(benchmark::State& state) {
  const Files& f = files(state.range(0));
  const fs::path exe =
      fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "driver" / "korcom_import";
  long maxrssKb = 0;
  for (auto _ : state) {
    const fs::path folder = freshFolder(f, f.pristine, "run");
    std::string a0 = exe.string(), a1 = "--folder", a2 = folder.string(), a3 = "--logging", a4 = "0",
                a5 = f.full.string();
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
    // A real fork, not posix_spawn: a child that shares our memory until its
    // exec (vfork) is charged with our own peak, which the runs before have
    // raised; a forked child starts from what we hold now.
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 1);
      ::execv(exe.c_str(), argv);
      ::_exit(127);
    }
    if (pid < 0) {
      state.SkipWithError("korcom_import could not be started");
      break;
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("korcom_import failed");
    maxrssKb = ru.ru_maxrss;
  }
  const double fileMb = static_cast<double>(fs::file_size(f.full)) / (1024.0 * 1024.0);
  state.counters["file_MB"] = fileMb;
  state.counters["peak_rss_MB"] = static_cast<double>(maxrssKb) / 1024.0;
  state.counters["peak_per_file"] = static_cast<double>(maxrssKb) / 1024.0 / fileMb;
}

// A copy of the empty program folder with two active scales; with
// `interfaceFiles` their device folders hold the installed PLST.IF and ATST.IF.
fs::path scalesFolder(const Files& f, bool interfaceFiles, const char* name) {
  const fs::path folder = freshFolder(f, f.pristine, name);
  korvell::db::Connection c;
  c.open(korvell::db::databasePath(folder, korvell::db::Database::KorCom));
  c.executeScript(
      "INSERT INTO tblEnheter(EnhetsNavn,EnhetsIP,EnhetsType,EnhetAktiv) "
      "VALUES('Vekt 1','10.0.0.1','ZQ',1),('Vekt 2','10.0.0.2','ZQ',1);");
  c.close();
  for (const char* device : {"ENHET_01", "ENHET_02"}) {
    fs::create_directories(folder / device);
    if (!interfaceFiles) continue;
    for (const char* file : {"PLST.IF", "ATST.IF"})
      fs::copy_file(fs::path(KORVELL_SOURCE_DIR) / "tools" / "zqascii" / "install" / file,
                    folder / device / file);
  }
  return folder;
}

// The import alone, as the driver runs it after reading its settings and
// devices. False when it failed, or when it held the articles to widths
// where it should not or the other way round.
bool importOnly(const fs::path& folder, const fs::path& file, bool widths) {
  korcom::KorComState s;
  s.programFolder = folder;
  s.AktiverLogging = "0";
  korcom::lesGlobaleInstillinger_ADO(s);
  korcom::lesEnheter_ADO(s);
  korcom::lesTrykkbilder_ADO(s);
  const bool ok = korcom::importDelivery(s, file) && s.refusedArticles.empty();
  benchmark::DoNotOptimize(s.articles.size());
  return ok && s.tableWidths.plst.empty() != widths && s.tableWidths.atst.empty() != widths;
}

// The instructions korcom_import runs from the start to the end of
// importDelivery on the folder, counted by callgrind; 0 when valgrind cannot
// be run or the import failed.
double importInstructions(const fs::path& folder, const fs::path& file) {
  const char* other = std::getenv("KORVELL_BENCH_PROGRAMS");
  const fs::path exe = other && *other ? fs::path(other) / "korcom_import"
                                       : fs::read_symlink("/proc/self/exe").parent_path().parent_path() /
                                             "driver" / "korcom_import";
  const fs::path out = folder / "callgrind.out";
  std::vector<std::string> args = {"valgrind",
                                   "--tool=callgrind",
                                   "--callgrind-out-file=" + out.string(),
                                   "--collect-atstart=no",
                                   "--toggle-collect=korcom::importDelivery*",
                                   exe.string(),
                                   "--folder",
                                   folder.string(),
                                   "--logging",
                                   "0",
                                   file.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1), ::dup2(null, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return 0;
  // "totals: <instructions>" (or "summary:") among the file's lines.
  const std::string text = korvell::test::readBytes(out);
  for (const char* key : {"\ntotals: ", "\nsummary: "}) {
    if (const auto at = text.find(key); at != std::string::npos)
      return std::strtod(text.c_str() + at + std::strlen(key), nullptr);
  }
  return 0;
}

void BM_ImportWidthCheck(benchmark::State& state) {
  const Files& f = files(state.range(0), false, state.range(1) != 0);
  const fs::path measured = scalesFolder(f, true, "widths"), bare = scalesFolder(f, false, "nowidths");
  korvell::bench::Arms arms;
  for (auto _ : state) {
    arms.baseline([&] {
      if (!importOnly(bare, f.full, false)) state.SkipWithError("the import without widths failed");
    });
    arms.work([&] {
      if (!importOnly(measured, f.full, true)) state.SkipWithError("the import with widths failed");
    });
  }
  arms.report(state);
  state.counters["articles"] = static_cast<double>(state.range(0));
  const double work = importInstructions(measured, f.full), baseline = importInstructions(bare, f.full);
  state.counters["instructions"] = work;
  state.counters["instructions_baseline"] = baseline;
  state.counters["instructions_ratio"] = baseline > 0 ? work / baseline : 0.0;
}

}  // namespace

BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(50000)->Arg(100000)->Iterations(1);
// More turns where a turn is short, so that each ratio rests on about as much time.
BENCHMARK(BM_ImportStore)->Unit(benchmark::kMillisecond)->Arg(1000)->Iterations(20);
BENCHMARK(BM_ImportStore)->Unit(benchmark::kMillisecond)->Arg(10000)->Iterations(6);
BENCHMARK(BM_ImportStore)->Unit(benchmark::kMillisecond)->Arg(50000)->Iterations(3);
BENCHMARK(BM_ImportStore)->Unit(benchmark::kMillisecond)->Arg(100000)->Iterations(3);
BENCHMARK(BM_ImportStoreChanged)->Unit(benchmark::kMillisecond)->Arg(50000)->Iterations(3);
BENCHMARK(BM_ImportWidthCheck)
    ->Unit(benchmark::kMillisecond)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Iterations(6);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(benchRoot(), ec);
  return 0;
}
