// The clock of the engine. Every wait of the engine (the 10 ms units of the
// job waits, the pauses before a reconnect or a lock retry, the polling cycle)
// goes through one QdcClock, so that a test can hand the engine a clock that
// only counts the time it was asked to wait.
//
// The break flag lives here too: a waiting engine must wake up when the user
// breaks the run, and the link layer adds qdc_break_fd() to its poll() sets.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

class QdcClock {
 public:
  virtual ~QdcClock() = default;
  // Milliseconds of a monotonic clock, for measuring time-outs.
  virtual std::uint64_t monotonic_ms() = 0;
  // Calendar time (seconds since 1970), for time texts and clock telegrams.
  virtual std::time_t wall_time() = 0;
  // Waits `ms` milliseconds. Returns false when the wait ended early
  // because a break was requested, true when the whole time passed.
  virtual bool sleep_ms(std::uint32_t ms) = 0;
  // Of a wait of `ms` for a line to become readable, the part that is waited
  // on the line itself; the rest of a silent wait passes through sleep_ms.
  virtual std::uint32_t line_wait_ms(std::uint32_t ms) { return ms; }
};

// The real clock: CLOCK_MONOTONIC, time(), and poll() on the break pipe.
class QdcSystemClock final : public QdcClock {
 public:
  std::uint64_t monotonic_ms() override;
  std::time_t wall_time() override;
  bool sleep_ms(std::uint32_t ms) override;
};

// A clock for tests: waits return at once and only advance the clock's time.
// A line is watched for real for at most `line_ms` of each wait for it, so
// that a device that never answers costs a fraction of the answer time.
class QdcManualClock final : public QdcClock {
 public:
  explicit QdcManualClock(std::time_t wall = 1700000000, std::uint32_t line_ms = UINT32_MAX)
      : wall_(wall), line_ms_(line_ms) {}
  std::uint64_t monotonic_ms() override { return now_ms_; }
  std::time_t wall_time() override { return wall_ + static_cast<std::time_t>(now_ms_ / 1000); }
  bool sleep_ms(std::uint32_t ms) override;
  std::uint32_t line_wait_ms(std::uint32_t ms) override { return ms < line_ms_ ? ms : line_ms_; }
  void advance_ms(std::uint64_t ms) { now_ms_ += ms; }
  std::uint64_t slept_ms() const { return slept_ms_; }
  unsigned sleeps() const { return sleeps_; }

 private:
  std::time_t wall_;
  std::uint32_t line_ms_;
  std::uint64_t now_ms_ = 0;
  std::uint64_t slept_ms_ = 0;
  unsigned sleeps_ = 0;
};

// The one clock of the running program (a QdcSystemClock).
QdcClock& qdc_system_clock();

// ---- Break requests -------------------------------------------------------
// A break (SIGINT, SIGTERM, SIGHUP, SIGQUIT) only stores the signal number and
// writes one byte into a pipe; the main thread sees it at its next wait or
// poll and ends the run itself. Nothing else happens inside the handler.

// The signal that requested the break, 0 when none did.
int qdc_break_signal();
inline bool qdc_break_requested() {
  return qdc_break_signal() != 0;
}
// Sets or clears the request (used by the signal handler and by tests).
void qdc_break_raise(int signo);
void qdc_break_clear();
// Read end of the wake-up pipe: readable once a break was requested.
// -1 when the pipe could not be made (waits then poll the flag every 10 ms).
int qdc_break_fd();
