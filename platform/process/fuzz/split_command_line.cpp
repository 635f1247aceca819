// Arbitrary bytes as a command line: splitting never faults and never makes
// an argument longer than the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  size_t total = 0;
  for (const std::string& a : korvell::process::splitCommandLine(line)) total += a.size();
  if (total > size) std::abort();
  return 0;
}
