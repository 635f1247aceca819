// What the driver's log costs a whole run, measured from outside on the real
// programs (see whole_run.h for the program folder: the scales refuse the
// connection, so the converter makes each scale's article table and the
// sends fail at once; the run's waits are cut short).
//
// BM_LogSyscalls: korcom's own system calls an article with AktiverLogging=1,
// on a delivery of 1,000 articles, counted by `strace -c` on korcom and its
// threads alone (each program it starts is let go at its exec). Calls that
// only wait (poll, futex, wait4, nanosleep, select and their kin) are left
// out. Prints `syscalls_per_article` and the largest calls an article. Skips
// with a message when strace is missing (scripts/setup.sh installs it).
//
// BM_LogCpu: the CPU time of a whole run's process tree (korcom and every
// program it starts) on 10,000 articles with AktiverLogging=1 against
// AktiverLogging=0 (which also leaves out the transfer programs' log and the
// archive copy), the two run in turn, each pair from the same program folder
// and delivery. Prints the medians of each arm (`log_on_cpu_s`,
// `log_off_cpu_s`) and `ratio`, the median of the pairs' on/off ratios.
// KORVELL_BENCH_PAIRS sets the number of pairs (default 5).
//
// KORVELL_BENCH_PROGRAMS (whole_run.h) measures another build's programs the
// same way.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "whole_run.h"

namespace {

namespace fs = std::filesystem;
using korvell::test::readBytes;

// strace in the search path, or empty.
std::string findStrace() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path && *path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path p = fs::path(dir.empty() ? "." : dir) / "strace";
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

// The calls of a `strace -c` summary by name, the waiting ones left out.
std::map<std::string, long> countedCalls(const std::string& summary) {
  static const std::set<std::string> waits = {
      "poll",  "ppoll",         "epoll_wait", "epoll_pwait",    "epoll_pwait2", "futex",
      "wait4", "waitid",        "nanosleep",  "select",         "pselect6",     "clock_nanosleep",
      "pause", "rt_sigsuspend", "sigsuspend", "restart_syscall"};
  std::map<std::string, long> calls;
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);) {
    // "% time  seconds  usecs/call  calls  [errors]  syscall"
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() < 5 || w.back() == "total" || w.back() == "syscall") continue;
    if (w[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    if (waits.count(w.back())) continue;
    calls[w.back()] += std::atol(w[3].c_str());
  }
  return calls;
}

void BM_LogSyscalls(benchmark::State& state) {
  const long long articles = state.range(0);
  const std::string strace = findStrace();
  if (strace.empty()) {
    state.SkipWithError("strace is missing (scripts/setup.sh installs it): no system calls counted");
    return;
  }
  std::map<std::string, long> calls;
  for (auto _ : state) {
    whole_run::RunFolder run;
    const std::string error = run.prepare({"AktiverLogging=1"});
    if (!error.empty()) {
      run.remove();
      state.SkipWithError(error.c_str());
      break;
    }
    run.writeDelivery(articles);
    const fs::path summary = run.root / "strace.txt";
    // -f follows korcom's threads; -b execve lets each program it starts go
    // at its exec, so that only korcom's own calls are counted.
    whole_run::runTree(
        {strace, "-f", "-b", "execve", "-c", "-o", summary.string(), run.korcom.string(), run.input.string()},
        run.root / "run.out", false);
    calls = countedCalls(readBytes(summary));
    const bool answered = fs::exists(run.answer);
    const bool logged = readBytes(run.folder / "korcom_always.log").find("Det var ") != std::string::npos;
    run.remove();
    if (!answered) state.SkipWithError("the run wrote no answer file");
    if (!logged) state.SkipWithError("the run wrote no log");
    if (calls.empty()) state.SkipWithError("strace counted nothing");
  }
  long total = 0;
  for (const auto& [name, n] : calls) total += n;
  const double per = static_cast<double>(articles);
  state.counters["syscalls_per_article"] = static_cast<double>(total) / per;
  state.counters["syscalls"] = static_cast<double>(total);
  // The five largest, an article each.
  std::vector<std::pair<long, std::string>> largest;
  for (const auto& [name, n] : calls) largest.emplace_back(n, name);
  std::sort(largest.rbegin(), largest.rend());
  for (std::size_t k = 0; k < largest.size() && k < 5; ++k)
    state.counters[largest[k].second + "_per_article"] = static_cast<double>(largest[k].first) / per;
}
BENCHMARK(BM_LogSyscalls)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One arm of the CPU pairs: a program folder set up once with its logging
// setting and kept aside, so that every run starts from the same folder and
// delivery.
struct Arm {
  whole_run::RunFolder run;
  bool logging;
  std::vector<double> cpu;
  std::string error;

  Arm(bool logging, long long articles) : logging(logging) {
    error = run.prepare({logging ? "AktiverLogging=1" : "AktiverLogging=0"});
    if (!error.empty()) return;
    run.writeDelivery(articles, true);
    std::error_code ec;
    fs::copy(run.input, run.root / "delivery.xml", ec);
    if (!ec) fs::copy(run.root / "C", run.root / "C.kept", fs::copy_options::recursive, ec);
    if (ec) error = "the program folder could not be kept: " + ec.message();
  }
  ~Arm() { run.remove(); }

  // One whole run from the kept folder; false when it did not complete (the
  // converter's line in the transfer log shows it made a table, where there
  // is a log).
  bool once() {
    std::error_code ec;
    fs::remove_all(run.root / "C", ec);
    fs::copy(run.root / "C.kept", run.root / "C", fs::copy_options::recursive, ec);
    if (!ec) fs::copy_file(run.root / "delivery.xml", run.input, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    ::setenv("KORVELL_ROOT", run.root.c_str(), 1);
    const whole_run::TreeFigures f =
        whole_run::runTree({run.korcom.string(), run.input.string()}, run.root / "run.out", false);
    cpu.push_back(f.cpuSeconds());
    return fs::exists(run.answer) &&
           (!logging ||
            readBytes(run.folder / "korcom_ZQ.log").find("PLST.QD er generert") != std::string::npos);
  }
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_LogCpu(benchmark::State& state) {
  const long long articles = state.range(0);
  Arm on(true, articles);
  Arm off(false, articles);
  if (!on.error.empty() || !off.error.empty()) {
    state.SkipWithError((on.error.empty() ? off.error : on.error).c_str());
    return;
  }
  std::vector<double> ratios;
  bool alternate = false;
  for (auto _ : state) {
    // In turn, the first of a pair changing from pair to pair.
    bool okOn, okOff;
    if (alternate) {
      okOn = on.once();
      okOff = off.once();
    } else {
      okOff = off.once();
      okOn = on.once();
    }
    alternate = !alternate;
    if (!okOn || !okOff) {
      state.SkipWithError("a run did not complete");
      break;
    }
    if (off.cpu.back() > 0) ratios.push_back(on.cpu.back() / off.cpu.back());
  }
  state.counters["log_on_cpu_s"] = median(on.cpu);
  state.counters["log_off_cpu_s"] = median(off.cpu);
  state.counters["ratio"] = median(ratios);
  state.counters["ratio_min"] = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
}

int pairs() {
  const char* n = std::getenv("KORVELL_BENCH_PAIRS");
  const int v = n && *n ? std::atoi(n) : 5;
  return v > 0 ? v : 5;
}
BENCHMARK(BM_LogCpu)->Arg(10000)->Iterations(pairs())->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
