// Feeds arbitrary bytes to the import of an article delivery file: whatever
// the file holds, the import either fills the article array or fails with an
// error text, and never reads or writes out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A delivery's faults show in a few articles; longer inputs only slow the search.
  if (size > 16 * 1024) return 0;
  static const std::string path = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  std::string("/fuzz_delivery_import.") + std::to_string(getpid()) + ".xml";
  static const bool cleanup = [] {
    std::atexit([] { std::remove(path.c_str()); });
    return true;
  }();
  (void)cleanup;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  korcom::KorComState s;
  s.programFolder = "/nonexistent/korvell/fuzz";  // no log file is written
  s.AktiverLogging = "0";
  s.globals.EnhetMaxTegnEtikett = 200;
  for (int k = 1; k <= 16; ++k) {
    s.labelLayouts.push_back({std::to_string(k), "Layout", std::to_string(k), "1", "0"});
  }
  s.labelLayoutCount = 16;
  const bool ok = korcom::importDelivery(s, path);
  if (ok) {
    if (static_cast<int>(s.articles.size()) != s.articleCount) __builtin_trap();
    for (std::size_t i = 0; i < s.articles.size(); ++i) {
      const auto& a = s.articles[i];
      if (a[1].empty() || a[1].size() > 4 * korcom::kMaxPluLength) __builtin_trap();
    }
  } else if (s.importError.empty() || !s.articles.empty()) {
    __builtin_trap();
  }
  return 0;
}
