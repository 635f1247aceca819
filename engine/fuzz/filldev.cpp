// Feeds arbitrary device files to qdc_filldev: whatever the bytes, the reader
// must give one of its result codes, keep its texts within their fields and
// never touch the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/qdcenv.h"
#include "core/qdcstate.h"
#include "link/qdclink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string name = "/tmp/fuzz_filldev." + std::to_string(getpid()) + ".dev";
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  QdcState s;
  std::FILE* sink = std::fopen("/dev/null", "w");
  s.out = sink;
  s.environment = [](const std::string&) { return std::optional<std::string>(); };
  s.g_cmdpar.devf = name;
  QdcDevice dev;
  const std::uint16_t rc = qdc_filldev(s, dev);
  switch (rc) {
    case 0:
    case QDC_E_DEVREAD:
    case QDC_E_DEVEMPTY:
    case QDC_E_DEVINCOMPLETE:
      break;
    default:
      std::abort();  // the file exists: no default may be written
  }
  if (dev.DEVI.size() > 22 || dev.PARI.size() > 2 || dev.STYP.size() > 2 || dev.PTXT.size() > 36 ||
      dev.IAKT.size() > 2 || dev.IDNA.size() > 8 || dev.TELN.size() > 32 || dev.ELOG.size() > 66 ||
      dev.FUSR.size() > 36)
    std::abort();
  if (rc == 0) {
    // What was read fills the link records without complaint.
    qdc_iodefaults(s);
    qdc_ipar(s, dev);
  }
  std::fclose(sink);
  std::remove(name.c_str());
  return 0;
}
