// BM_RunPeakMemory (below): the peak memory of a whole run on 50,000 and
// 100,000 articles.
//
// BM_DeliveryToTwoScales: one delivery of 5,000 articles from the start of
// the driver to the answer file, with two simulated scales behind the real transfer programs, engine
// and converter on loopback. Reports the time of each phase:
//
//   import_store_s  the delivery file read, the articles stored and marked,
//                   the marked ones read back
//   generation_s    the tables generated, written and copied into the device
//                   folders
//   transfers_s     the transfer programs started until the answer file is
//                   written (their fixed 5 s start wait and the driver's 1 s
//                   wait included)
//   total_s         start of the run to the answer file
//   waits_s         the waits the run must make on the way: the transfer
//                   programs' 5 s start wait (they run side by side) and the
//                   driver's 1 s wait before the answer file
//   work_s          total_s without waits_s
//   baseline_s      the bare import of the same delivery (libxml2 and the
//                   SQLite C API: parse, insert in one transaction, select
//                   the rows back) into a copy of the same database
//   ratio           work_s / baseline_s: what the whole run costs beyond
//                   its waits, in bare imports of its delivery
//
// The benchmark fails when the run does not complete or its answer file
// reports a failed transfer. The driver's own waits run at their real length;
// logging is off, as the settings program writes it; the Qt platform is the
// offscreen one. KORVELL_BENCH_ARTICLES changes the article count (a scale
// table takes fewer than 65,535 rows: 10,000 articles are too many for ATST).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "bare_import.h"
#include "delivery_generator.h"
#include "run.h"
#include "schema.h"
#include "support/files.h"
#include "support/loopback.h"
#include "whole_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using korvell::test::readBytes;
using whole_run::engine;

// The waits a run makes before its answer file, whatever the machine: each
// transfer program's start wait (the programs run side by side) and the
// driver's wait before it writes the answer file.
constexpr double kTransferStartWait = 5.0;
constexpr double kDriverWait = 1.0;

void BM_DeliveryToTwoScales(benchmark::State& state) {
  // Set before the application exists: the run's windows and the programs
  // it starts stay off screen.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "bench_run_delivery";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  long long articles = 5000;
  if (const char* n = std::getenv("KORVELL_BENCH_ARTICLES"); n && *n) articles = std::atoll(n);
  const fs::path src = KORVELL_SOURCE_DIR;

  for (auto _ : state) {
    state.PauseTiming();
    char tmpl[] = "/tmp/kbXXXXXX";  // short: the engine's error file path has 65 characters
    const fs::path root = mkdtemp(tmpl);
    ::setenv("KORVELL_ROOT", root.c_str(), 1);
    const fs::path progs = root / "programs";
    fs::create_directories(progs);
    for (const std::string& p : {std::string(ZQ_TRANSFER_PROGRAM), std::string(ZQASCII_PROGRAM),
                                 std::string(QD_ZAP_PROGRAM), engine()}) {
      fs::copy_file(p, progs / fs::path(p).filename());
    }
    // The scales' network and the status port, this benchmark's own.
    const korvell::test::LeasedScaleNet netLease;
    const korvell::test::LeasedPort portLease(26000, 6000);
    const std::string net = netLease.net();
    if (net.empty() || portLease.port() <= 0) {
      fs::remove_all(root);
      state.SkipWithError("every loopback network or status port is taken");
      break;
    }
    QProcess setup;
    setup.start(KORSETUP_PROGRAM,
                {"--programs", QString::fromStdString(progs.string()), "--programs",
                 QString::fromStdString((src / "tools/zqascii/install").string()), "--programs",
                 QString::fromStdString((src / "transfer").string()), "--device",
                 QString::fromStdString("Vekt 1|" + net + ".2|ZQ"), "--device",
                 QString::fromStdString("Vekt 2|" + net + ".3|ZQ"), "--set",
                 QString::fromStdString("serverport=" + std::to_string(portLease.port())), "--set",
                 "AktiverLogging=0"});
    setup.waitForFinished(60000);
    std::vector<std::unique_ptr<QProcess>> sims;
    for (int n : {2, 3}) {
      auto p = std::make_unique<QProcess>();
      const fs::path out = root / ("sim" + std::to_string(n) + ".out");
      p->setStandardOutputFile(QString::fromStdString(out.string()));
      const fs::path sd = src / "tools/zqascii/sim";
      p->start(KORVELL_PYTHON,
               {QString::fromStdString((src / "tools/scalesim/scalesim.py").string()), "--host",
                QString::fromStdString(net + "." + std::to_string(n)), "--port", "1025", "--table",
                QString::fromStdString("PLST=" + (sd / "PLST.json").string()), "--table",
                QString::fromStdString("ATST=" + (sd / "ATST.json").string()), "--table",
                QString::fromStdString("DEVT=" + (sd / "DEVT.json").string())});
      for (int i = 0; i < 500 && readBytes(out).rfind("PORT", 0) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      sims.push_back(std::move(p));
    }
    const fs::path input = root / "ordre_20240101_120000.xml";
    gendelivery::Options o;
    o.articles = articles;
    gendelivery::writeDelivery(input, o);

    // The baseline runs first, on a copy of the database the run starts from.
    const fs::path program = root / "C" / "Programfiler" / "Korvell" / "KorApp";
    const fs::path bare = root / "bare";
    fs::create_directories(bare);
    fs::copy(program / "database", bare / "database", fs::copy_options::recursive);
    const auto bareStart = Clock::now();
    const bool bareOk = bench_delivery::bareImport(bare, input);
    const double baselineSecs = std::chrono::duration<double>(Clock::now() - bareStart).count();

    std::map<std::string, Clock::time_point> marks;
    auto run = std::make_unique<korcom::KorComApp>();
    run->commandLine = input.string();
    run->d.phaseMark = [&](std::string_view phase) { marks[std::string(phase)] = Clock::now(); };
    QEventLoop loop;
    run->onUnloaded = [&] { loop.quit(); };
    state.ResumeTiming();
    const auto start = Clock::now();
    if (run->Main() == korcom::MainResult::Running && run->loaded()) loop.exec();
    state.PauseTiming();
    const bool completed = run->completed();
    const bool failed = run->d.overforingFeilet;
    run.reset();
    const std::string answer = readBytes(root / "C" / "VEKT" / "KORVELL" / "SVAR_0240101_120000.xml");

    auto secs = [&](const std::string& a, const std::string& b) {
      if (!marks.count(a) || !marks.count(b)) return -1.0;
      return std::chrono::duration<double>(marks[b] - marks[a]).count();
    };
    state.counters["import_store_s"] = secs("import", "generation");
    state.counters["generation_s"] = secs("generation", "transfers");
    state.counters["transfers_s"] = secs("transfers", "answer");
    const double total =
        marks.count("answer") ? std::chrono::duration<double>(marks["answer"] - start).count() : -1.0;
    state.counters["total_s"] = total;
    const double waits = kTransferStartWait + kDriverWait;
    state.counters["waits_s"] = waits;
    const double work = total >= 0 ? total - waits : -1.0;
    state.counters["work_s"] = work;
    state.counters["baseline_s"] = baselineSecs;
    state.counters["ratio"] = total >= 0 && baselineSecs > 0 ? work / baselineSecs : 0.0;
    state.counters["articles"] = static_cast<double>(articles);
    if (!bareOk) {
      state.SkipWithError("the baseline import failed");
    } else if (!completed) {
      state.SkipWithError("the run did not complete");
    } else if (failed || answer.empty() || answer.find("result=") != std::string::npos) {
      state.SkipWithError("the answer file reports a failed transfer");
    }
    for (auto& p : sims) {
      p->terminate();
      p->waitForFinished(5000);
    }
    fs::remove_all(root);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeliveryToTwoScales)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- the peak memory of a whole run

// A whole korcom run on a large generated delivery, in a process of its
// own that adopts every process the run leaves behind: the device folders
// hold the templates of an earlier run and both scales refuse the
// connection, so the converter makes each scale's article table and its
// send fails at once. Reports, in MB, the peak resident size of the largest
// process of the run's tree (exact: the kernel's figure over every process
// reaped), each program's peak as polled every 10 ms while it ran, and the
// delivery file's size. The run's waits are cut short with the driver's
// wait factor; logging is on, as korsetup installs it. With `firstRun` the
// driver's database is as a new installation has it (no article, no record
// of a send of every article; the device folders keep the earlier run's
// templates): the run is a send of every article, which reads every row and
// holds back the kept keys of deleted articles that a row still has.
void runPeakMemory(benchmark::State& state, bool firstRun) {
  const long long articles = state.range(0);
  std::map<std::string, long> peaks;
  long largest = 0;
  double fileMb = 0;
  for (auto _ : state) {
    whole_run::RunFolder run;
    const std::string error = run.prepare({});
    if (!error.empty()) {
      run.remove();
      state.SkipWithError(error.c_str());
      break;
    }
    if (firstRun) {
      korvell::db::Connection c;
      if (!c.open(korvell::db::databasePath(run.folder, korvell::db::Database::KorCom)) ||
          !c.execute("DELETE FROM tblArtikkelMaster") || !c.execute("DELETE FROM tblSentSettings")) {
        run.remove();
        state.SkipWithError("the earlier run's articles and record could not be removed");
        break;
      }
    }
    run.writeDelivery(articles);
    fileMb = static_cast<double>(fs::file_size(run.input)) / (1024.0 * 1024.0);
    const fs::path log = run.folder / "korcom_always.log";
    const std::size_t earlierLog = readBytes(log).size();
    const whole_run::TreeFigures f =
        whole_run::runTree({run.korcom.string(), run.input.string()}, run.root / "run.out", true);
    // The log's own encoding is not this file's: the entry's plain start.
    const bool everyArticleSent =
        readBytes(log).find("alle artikler sendes", earlierLog) != std::string::npos;
    largest = f.largestKb;
    for (const auto& [name, kb] : f.peaks) peaks[name] = kb;
    const bool answered = fs::exists(run.answer);
    const bool converted =
        readBytes(run.folder / "korcom_ZQ.log").find("PLST.QD er generert") != std::string::npos;
    run.remove();
    if (!answered) state.SkipWithError("the run wrote no answer file");
    if (!converted) state.SkipWithError("the converter made no article table");
    if (firstRun && !everyArticleSent) state.SkipWithError("the run was no send of every article");
  }
  state.counters["file_MB"] = fileMb;
  state.counters["largest_MB"] = static_cast<double>(largest) / 1024.0;
  state.counters["largest_per_file"] = fileMb > 0 ? static_cast<double>(largest) / 1024.0 / fileMb : 0;
  for (const auto& [name, kb] : peaks) state.counters[name + "_MB"] = static_cast<double>(kb) / 1024.0;
}
void BM_RunPeakMemory(benchmark::State& state) {
  runPeakMemory(state, false);
}
BENCHMARK(BM_RunPeakMemory)->Arg(50000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The first run after an installation: the same run as a send of every article.
void BM_FirstRunPeakMemory(benchmark::State& state) {
  runPeakMemory(state, true);
}
BENCHMARK(BM_FirstRunPeakMemory)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
