// Two arms of a benchmark timed in turn inside every iteration: the work being
// measured and a baseline doing the same work by the plainest means. A loaded
// machine slows both arms alike, so their ratio holds where absolute times do
// not. Each arm is timed in wall time and in process CPU time (user + system,
// every thread of the process).
//
//   korvell::bench::Arms arms;
//   for (auto _ : state) {
//     arms.baseline([&] { ... });
//     arms.work([&] { ... });
//   }
//   arms.report(state);  // work_ms, baseline_ms, ratio, ratio_wall, ...
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <utility>

namespace korvell::bench {

class Arms {
 public:
  template <class F>
  void work(F&& f) {
    time(work_, std::forward<F>(f));
  }
  template <class F>
  void baseline(F&& f) {
    time(baseline_, std::forward<F>(f));
  }

  // The counters of both arms, per iteration, and the ratio work/baseline in
  // CPU time ("ratio") and in wall time ("ratio_wall"). The benchmark's own
  // time is the work arm's wall time when the benchmark uses manual time.
  void report(benchmark::State& state) const {
    const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
    state.counters["work_ms"] = work_.cpu * 1e3 / n;
    state.counters["baseline_ms"] = baseline_.cpu * 1e3 / n;
    state.counters["ratio"] = baseline_.cpu > 0 ? work_.cpu / baseline_.cpu : 0.0;
    state.counters["ratio_wall"] = baseline_.wall > 0 ? work_.wall / baseline_.wall : 0.0;
  }

  double workWall() const { return work_.wall; }
  double workCpu() const { return work_.cpu; }
  double baselineWall() const { return baseline_.wall; }
  double baselineCpu() const { return baseline_.cpu; }

  // Seconds of CPU time the process has used so far.
  static double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }

 private:
  struct Sum {
    double wall = 0, cpu = 0;
  };

  template <class F>
  static void time(Sum& sum, F&& f) {
    const double cpu0 = cpuNow();
    const auto wall0 = std::chrono::steady_clock::now();
    std::forward<F>(f)();
    sum.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    sum.cpu += cpuNow() - cpu0;
  }

  Sum work_, baseline_;
};

}  // namespace korvell::bench
