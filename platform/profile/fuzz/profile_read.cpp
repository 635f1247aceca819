// Arbitrary bytes as a profile file: reading must never fault and must respect
// the buffer size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto p = korvell::profile::ProfileFile::parse(bytes);
  for (const char* key : {"serverport", "AktiverLogging", "k", ""}) {
    const std::string v = p.read("initial", key, "", 16);
    (void)p.read("a", key, "default", 255);
    // 15 characters of Windows-1252 take at most 45 bytes of UTF-8.
    if (v.size() > 45) std::abort();
  }
  return 0;
}
