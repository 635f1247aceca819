// Where the tests find the source tree and the programs of the same build.
// KORVELL_SOURCE_DIR and KORVELL_BINARY_DIR are defined for every test program.
#pragma once

#include <filesystem>
#include <string_view>

namespace korvell::test {

// A file of the source tree, by its path below the top folder.
inline std::filesystem::path sourceFile(std::string_view relative) {
  return std::filesystem::path(KORVELL_SOURCE_DIR) / relative;
}

// A program of this build, by its path below the build folder
// ("engine/qdcwin", "tools/zqascii/zqascii").
inline std::filesystem::path builtProgram(std::string_view relative) {
  return std::filesystem::path(KORVELL_BINARY_DIR) / relative;
}

}  // namespace korvell::test
