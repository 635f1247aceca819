// Files for tests: a fresh temporary folder removed afterwards, and whole
// files read and written as bytes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace korvell::test {

namespace fs = std::filesystem;

// A new folder below the system's temporary folder, removed with everything
// in it when the object goes.
struct TempFolder {
  fs::path path;
  explicit TempFolder(const std::string& stem = "korvell") {
    std::string t = (fs::temp_directory_path() / (stem + "_XXXXXX")).string();
    path = ::mkdtemp(t.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

// The file's bytes; empty when it cannot be read.
inline std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes the bytes, making the file's folders.
inline void writeBytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace korvell::test
