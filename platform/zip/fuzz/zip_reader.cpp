// Arbitrary bytes as the device-folder template archive: listed, then
// unpacked into a fresh folder. Whatever the archive holds, nothing lands
// outside that folder, nothing there is a link, and a refused archive leaves
// no folder behind.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "ziparchive.h"

namespace {

namespace fs = std::filesystem;

const fs::path& workDir() {
  static const fs::path dir = korvell::test::makeTempDir("fuzz_zip_");
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path archive = workDir() / "template.zip";
  const fs::path target = workDir() / "folder";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<std::string> names;
  std::string error;
  korvell::zip::listEntries(archive, names, error);

  std::error_code ec;
  fs::remove_all(target, ec);
  error.clear();
  const bool unpacked = korvell::zip::unpack(archive, target, error);
  if (!unpacked && error.empty()) std::abort();
  if (!unpacked && error.find("refused") != std::string::npos && fs::exists(target)) std::abort();
  // Only the archive and the target folder in the work folder.
  for (const auto& e : fs::directory_iterator(workDir()))
    if (e.path() != archive && e.path() != target) std::abort();
  if (fs::exists(target)) {
    for (const auto& e : fs::recursive_directory_iterator(target))
      if (e.is_symlink() || (!e.is_regular_file() && !e.is_directory())) std::abort();
  }
  fs::remove_all(target, ec);
  return 0;
}
