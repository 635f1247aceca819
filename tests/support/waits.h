// How long a test waits for what it needs (a port file, a line of output, a
// process's end). Every deadline is sized for a machine running four times
// as many busy processes as it has cores; a slower machine widens all of them
// at once with KORVELL_TEST_WAIT_SCALE, a factor of at least 1 (default 1),
// which the Python and shell peers read too. A deadline only bounds a wait
// that ends as soon as its condition holds, so a wide one costs nothing on a
// quiet machine.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace korvell::test {

// KORVELL_TEST_WAIT_SCALE, or 1 when unset or not a number of at least 1.
inline double waitScale() {
  const char* v = std::getenv("KORVELL_TEST_WAIT_SCALE");
  if (!v || !*v) return 1.0;
  char* end = nullptr;
  const double f = std::strtod(v, &end);
  return end && *end == '\0' && f >= 1.0 && f <= 1000.0 ? f : 1.0;
}

// A deadline for a wait: `usual` (sized for a busy machine) times the scale.
inline std::chrono::milliseconds patience(std::chrono::milliseconds usual) {
  return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(usual.count()) * waitScale()));
}
inline int patienceMs(int usualMs) {
  return static_cast<int>(patience(std::chrono::milliseconds(usualMs)).count());
}

// How many waits of `each` make up `usual` times the scale, at most `most`:
// for a program that counts its waits (silent reads, poll passes) instead of
// timing them. A count too small for the busy machine's slowest answer
// turns a late answer into a wrong result.
inline long patientCount(std::chrono::milliseconds usual, std::chrono::milliseconds each, long most) {
  const long n = static_cast<long>(patience(usual).count() / each.count());
  return n < 1 ? 1 : n > most ? most : n;
}

// Asks `ready` every `step` until it holds (true) or `usual` times the scale
// has passed on the wall clock (false; `ready` is asked once more at the end).
template <class Ready>
bool waitFor(Ready&& ready, std::chrono::milliseconds usual,
             std::chrono::microseconds step = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + patience(usual);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= end) return ready();
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace korvell::test
