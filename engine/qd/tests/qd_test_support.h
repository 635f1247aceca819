// Test support: temporary folders, files as bytes, and the independent Python
// reader/writer of table files (tools/qdfile), which makes the fixtures and
// checks what the library wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/command.h"
#include "support/files.h"

namespace qdtest {

namespace fs = std::filesystem;

// A temporary folder whose files the table library takes by name.
class TempDir : public korvell::test::TempDir {
 public:
  TempDir() : korvell::test::TempDir("qdtest-") {}
  std::string operator/(const std::string& name) const { return (path() / name).string(); }
};

inline std::vector<unsigned char> read_bytes(const std::string& path) {
  const std::string bytes = korvell::test::readBytes(path);
  return {bytes.begin(), bytes.end()};
}

inline void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  korvell::test::writeBytes(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

inline void write_text(const std::string& path, const std::string& text) {
  korvell::test::writeBytes(path, text);
}

inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

using korvell::test::runCommand;

inline std::string qdfile() {
  return std::string(KORVELL_PYTHON) + " " +
         quote(std::string(KORVELL_SOURCE_DIR) + "/tools/qdfile/qdfile.py");
}

// Writes a table from its JSON form with the Python writer.
inline void python_write(const std::string& json, const std::string& table) {
  const std::string spec = table + ".json";
  write_text(spec, json);
  const auto [rc, out] = runCommand(qdfile() + " write " + quote(spec) + " " + quote(table));
  ASSERT_EQ(rc, 0) << "python writer failed for " << json;
  fs::remove(spec);
}

// A PLST-like table of n records in the given form, by the Python writer.
inline void python_plst(int records, int form, const std::string& table) {
  const auto [rc, out] = runCommand(qdfile() + " plst " + std::to_string(records) + " " + quote(table) +
                                    " --form " + std::to_string(form));
  ASSERT_EQ(rc, 0);
}

// The Python reader's values of a table: (record, symbol) -> value as JSON text.
// Empty with ok == false when the reader refuses the file.
struct Dump {
  bool ok = false;
  std::map<std::pair<int, std::string>, std::string> values;
  int records = 0;
};

inline Dump python_dump(const std::string& table) {
  Dump d;
  const auto [rc, out] = runCommand(qdfile() + " dump --lines " + quote(table) + " 2>&1");
  if (rc != 0) return d;
  d.ok = true;
  size_t pos = 0;
  while (pos < out.size()) {
    const size_t end = out.find('\n', pos);
    const std::string line = out.substr(pos, end - pos);
    pos = end == std::string::npos ? out.size() : end + 1;
    const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    if (t1 == std::string::npos || t2 == std::string::npos) continue;
    const int rec = std::stoi(line.substr(0, t1));
    d.values[{rec, line.substr(t1 + 1, t2 - t1 - 1)}] = line.substr(t2 + 1);
    d.records = std::max(d.records, rec);
  }
  return d;
}

// A JSON string literal of a Latin-1/ASCII text (for fixtures).
inline std::string json_string(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

}  // namespace qdtest
