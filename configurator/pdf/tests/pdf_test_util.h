// Shared helpers of the PDF writer tests: a fresh folder per test, a writer with
// a fixed clock, reading back what was written, and running the real PDF tools.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "clsPDFWriter.h"
#include "support/files.h"

namespace pdftest {

namespace fs = std::filesystem;
using korvell::pdf::clsPDFWriter;

// The shared file helpers under the names the PDF writer's tests use.
inline std::string ReadFile(const fs::path& p) {
  return korvell::test::readBytes(p);
}
inline void WriteFile(const fs::path& p, const std::string& bytes) {
  korvell::test::writeBytes(p, bytes);
}

struct Result {
  int status;
  std::string out;
};

// Runs a shell command and gives its exit status and its output (stderr included).
inline Result Shell(const std::string& command) {
  Result r{-1, {}};
  std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string Quote(const fs::path& p) {
  return "'" + p.string() + "'";
}

// pdfinfo's fields, by name, values without the padding; "error" holds the
// output when pdfinfo fails.
inline std::map<std::string, std::string> PdfInfo(const fs::path& p) {
  Result r = Shell("pdfinfo -enc UTF-8 " + Quote(p));
  std::map<std::string, std::string> fields;
  if (r.status != 0) fields["error"] = r.out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t value = line.find_first_not_of(' ', colon + 1);
    fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return fields;
}

// 5 December 2026, 14:33:26, one hour east of UTC, random digit 7.
inline clsPDFWriter::Environment FixedEnvironment(const fs::path& folder) {
  clsPDFWriter::Environment env;
  env.localTime = [] {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 5;
    tm.tm_hour = 14;
    tm.tm_min = 33;
    tm.tm_sec = 26;
    tm.tm_gmtoff = 3600;
    return tm;
  };
  env.randomDigit = [] { return 7; };
  env.programFolder = folder.string();
  return env;
}

inline fs::path GoldenDir() {
  return fs::path(KORVELL_SOURCE_DIR) / "configurator/pdf/tests/golden";
}

// Compares a written file with its golden file byte for byte. With
// KORVELL_UPDATE_GOLDEN=1 the golden file is written instead (then review it).
inline void ExpectGolden(const fs::path& written, const std::string& golden) {
  const fs::path g = GoldenDir() / golden;
  if (const char* u = std::getenv("KORVELL_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    fs::copy_file(written, g, fs::copy_options::overwrite_existing);
  }
  ASSERT_TRUE(fs::exists(g)) << g;
  EXPECT_EQ(ReadFile(written), ReadFile(g)) << "differs from " << g;
}

// The lines of the content stream that follows the n-th "stream" keyword of a
// page or form object (n from 0), split at CR LF.
inline std::vector<std::string> StreamLines(const std::string& pdf, int n = 0) {
  size_t at = 0;
  for (int i = 0; i <= n; ++i) {
    at = pdf.find(" 0 R >>\rstream\r\n", at);
    if (at == std::string::npos) return {};
    at += 16;
  }
  const size_t end = pdf.find("endstream\r\n", at);
  std::vector<std::string> lines;
  for (size_t p = at; p < end;) {
    size_t e = pdf.find("\r\n", p);
    lines.push_back(pdf.substr(p, e - p));
    p = e + 2;
  }
  return lines;
}

// A page rendered by pdftoppm (binary PPM).
class Rendering {
 public:
  explicit Rendering(const fs::path& ppm) : bytes_(ReadFile(ppm)) {
    std::istringstream head(bytes_);
    std::string magic;
    int max = 0;
    head >> magic >> width_ >> height_ >> max;
    data_ = static_cast<size_t>(head.tellg()) + 1;
    valid_ = magic == "P6" && max == 255 && bytes_.size() >= data_ + 3u * width_ * height_;
  }
  bool valid() const { return valid_; }
  // "r,g,b" of the pixel in column x, row y counted down from the top.
  std::string Pixel(int x, int y) const {
    if (!valid_ || x < 0 || y < 0 || x >= width_ || y >= height_) return "outside";
    const size_t at = data_ + 3 * (static_cast<size_t>(y) * width_ + x);
    return std::to_string(static_cast<unsigned char>(bytes_[at])) + "," +
           std::to_string(static_cast<unsigned char>(bytes_[at + 1])) + "," +
           std::to_string(static_cast<unsigned char>(bytes_[at + 2]));
  }

 private:
  std::string bytes_;
  int width_ = 0, height_ = 0;
  size_t data_ = 0;
  bool valid_ = false;
};

class PdfTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = korvell::test::makeTempDir("pdfwriter-"); }
  void TearDown() override { korvell::test::removeTree(dir_); }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  // Writes a document: `body` runs between InitPDFFile and ClosePDFFile.
  fs::path Write(const std::string& name, const std::function<void(clsPDFWriter&)>& body,
                 const std::function<void(clsPDFWriter&)>& properties = {}) {
    clsPDFWriter w;
    w.SetEnvironment(FixedEnvironment(dir_));
    if (properties) properties(w);
    std::string file = Path(name).string();
    w.InitPDFFile(file);
    body(w);
    w.ClosePDFFile();
    return file;
  }

  // The content lines of one page drawn by `draw` (fonts loaded first by `load`).
  std::vector<std::string> PageLines(const std::function<void(clsPDFWriter&)>& draw,
                                     const std::function<void(clsPDFWriter&)>& load = {}) {
    fs::path p = Write("page.pdf", [&](clsPDFWriter& w) {
      if (load) load(w);
      w.BeginPage();
      draw(w);
      w.EndPage();
    });
    return StreamLines(ReadFile(p));
  }

  // qpdf's verdict on a file; an empty string means no complaint.
  static std::string QpdfProblems(const fs::path& p) {
    Result r = Shell("qpdf --check " + Quote(p));
    if (r.status == 0 && r.out.find("No syntax or stream encoding errors found") != std::string::npos &&
        r.out.find("WARNING") == std::string::npos)
      return "";
    return r.out.empty() ? "qpdf failed" : r.out;
  }

  fs::path dir_;
};

}  // namespace pdftest
