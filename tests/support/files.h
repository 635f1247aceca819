// Files and folders for tests: whole-file bytes, temporary folders.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace korvell::test {

namespace fs = std::filesystem;

// The whole content of a file; empty when it cannot be read.
inline std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `bytes` as the whole file, creating it (and its folders) or
// emptying it first.
inline void writeBytes(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder below the system's temporary folder, its name starting with
// `prefix`. Throws when none can be made.
inline fs::path makeTempDir(const std::string& prefix) {
  std::string name = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(name.data())) throw std::runtime_error("no temporary folder for " + prefix);
  return name;
}

// Removes a folder and everything in it; nothing when it is gone already.
inline void removeTree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// A temporary folder for the length of a scope.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "korvell-") : path_(makeTempDir(prefix)) {}
  ~TempDir() {
    if (!kept_) removeTree(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // Leaves the folder in place (to look at it after a failure).
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

}  // namespace korvell::test
