// Arbitrary bytes as an init marker and as a device lock file: the marker
// reader gives 0 with a program version made of a whole header's own bytes,
// or its one failure code with nothing filled; the lock reader gives a number from the first 10
// bytes only.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/qdcman.h"
#include "jobs/qdctcm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QdcVersion v;
  std::uint16_t devversion = 0xFFFF;
  const std::uint16_t rc = qdc_markerversion(data, size, v, devversion);
  if (rc != 0 && rc != QDC_E_MARKER) std::abort();
  // A version only from a whole header of one of the two sizes, never a made-up 0.
  const std::size_t header = size >= 2 ? std::size_t{data[0]} | (std::size_t{data[1]} << 8) : 0;
  if (rc == 0 && ((header != 1346 && header != 2946) || size < header)) std::abort();
  if (rc == QDC_E_MARKER && devversion != 0xFFFF) std::abort();
  if (rc == 0 && devversion != static_cast<std::uint16_t>(v.VERS * 100 + v.REV)) std::abort();

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const long pid = qdc_lockpid(text);
  // Bytes beyond the tenth never count.
  if (size > 10 && pid != qdc_lockpid(text.substr(0, 10))) std::abort();
  return 0;
}
