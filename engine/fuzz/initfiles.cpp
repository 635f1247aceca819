// Arbitrary bytes as an init marker and as a device lock file: the marker
// reader gives 0 or its one failure code and a program version made of the
// header's own bytes; the lock reader gives a number from the first 10
// bytes only.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qdcman.h"
#include "qdctcm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QdcVersion v;
  std::uint16_t devversion = 0xFFFF;
  const std::uint16_t rc = qdc_markerversion(data, size, v, devversion);
  if (rc != 0 && rc != QDC_E_MARKER) std::abort();
  if (rc == QDC_E_MARKER && size >= 2) std::abort();
  if (rc == 0 && devversion != static_cast<std::uint16_t>(v.VERS * 100 + v.REV)) std::abort();

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const long pid = qdc_lockpid(text);
  // Bytes beyond the tenth never count.
  if (size > 10 && pid != qdc_lockpid(text.substr(0, 10))) std::abort();
  return 0;
}
