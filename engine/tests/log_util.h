// Helpers shared by the reporting tests: a fresh folder per test, file reading,
// a fixed clock and a log state pointing into the folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "report/qdclog.h"
#include "support/files.h"

namespace logtest {

namespace fs = std::filesystem;

// A fresh folder per test; its names as the logs take them (strings).
struct TempDir {
  korvell::test::TempDir dir{"qdclog-"};
  const fs::path& path = dir.path();
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline std::string slurp(const std::string& name) {
  return korvell::test::readBytes(name);
}

inline std::string slurp(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Lines of a file written with CR LF ends; fails the test on a bare LF.
inline std::vector<std::string> crlf_lines(const std::string& data) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t e = data.find("\r\n", pos);
    if (e == std::string::npos) {
      lines.push_back(data.substr(pos));
      break;
    }
    lines.push_back(data.substr(pos, e - pos));
    pos = e + 2;
  }
  for (const std::string& l : lines) EXPECT_EQ(l.find('\n'), std::string::npos) << "bare LF in " << l;
  return lines;
}

// 12.03.26 14:05:09
inline std::tm fixed_time() {
  std::tm t{};
  t.tm_mday = 12;
  t.tm_mon = 2;
  t.tm_year = 126;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  return t;
}
inline const std::string kPrefix = "12.03.26 14:05:09 | ";

inline std::string padded(std::string s, size_t w = 78) {
  if (s.size() < w) s.append(w - s.size(), ' ');
  return s;
}

// A log state whose files go into `dir` (as QDC_INIT), with a fixed clock and
// the engine's version record.
inline void setup(qdc_logstate& ls, const TempDir& dir, std::FILE* out = nullptr) {
  ls.set.has_init = true;
  ls.set.init_dir = dir.path.string();
  ls.set.now = fixed_time;
  ls.set.out = out;
  ls.set.engine.vers = 9;
  ls.set.engine.rev = 16;
  ls.set.engine.date = 0;
  ls.set.engine.prog = "01234567890";
  ls.set.engine.sond = "ZQCom WINDOWS";
  ls.set.engine.kund = "           ";
}

// Fills the status record as a job step does.
inline void entry(qdc_logstate& ls, uint8_t kind, char ident, const char* table, uint16_t addr,
                  uint32_t maxrec, uint32_t arec, uint16_t qnr, uint16_t level, const std::string& text) {
  qdc_st_clear(ls.st);
  ls.st.st_kind = kind;
  ls.st.st_ident = ident;
  qdc_st_settable(ls.st, table);
  ls.st.st_addr = addr;
  ls.st.st_maxrec = maxrec;
  ls.st.st_arec = arec;
  ls.st.st_qnr = qnr;
  ls.st.st_level = level;
  qdc_st_settext(ls.st, text);
}

}  // namespace logtest
