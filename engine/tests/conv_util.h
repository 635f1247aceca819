// Helpers of the record conversion tests: table files built byte by byte from
// the file format, and a scratch folder per test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "conv/qdctel.h"
#include "support/files.h"

namespace convtest {

struct Field {
  const char* sym;
  int16_t len;
  uint8_t typ;
  uint8_t key = 0;
  uint8_t opt = 1;
  int64_t min = 0;
  int64_t max = 0;
};

inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A header of the 2946- or 1346-byte form for the given fields.
inline std::vector<uint8_t> header(uint16_t size, const std::vector<Field>& fields, uint16_t blklen,
                                   uint32_t blkanz, const char* name = "PLST  ") {
  std::vector<uint8_t> h(size, 0);
  put16(h, 0, size);
  std::memcpy(h.data() + 2, name, 6);
  const uint16_t slot = size == 2946 ? 26 : 10;
  put16(h, 338, static_cast<uint16_t>(fields.size() * slot));
  for (size_t i = 0; i < fields.size(); i++) {
    const Field& f = fields[i];
    const size_t p = 340 + i * slot;
    std::memcpy(h.data() + p, f.sym, 4);
    put16(h, p + 4, static_cast<uint16_t>(f.len));
    if (size == 2946) {
      put32(h, p + 6, static_cast<uint32_t>(static_cast<uint64_t>(f.min) >> 32));
      put32(h, p + 10, static_cast<uint32_t>(f.min));
      put32(h, p + 14, static_cast<uint32_t>(static_cast<uint64_t>(f.max) >> 32));
      put32(h, p + 18, static_cast<uint32_t>(f.max));
      h[p + 22] = f.typ;
      h[p + 23] = f.key;
      h[p + 24] = f.opt;
    } else {
      h[p + 6] = f.typ;
      h[p + 7] = f.key;
      h[p + 8] = f.opt;
    }
  }
  put16(h, size - 6u, blklen);
  put32(h, size - 4u, blkanz);
  return h;
}

// Table files as byte vectors.
inline std::vector<uint8_t> read_file(const std::filesystem::path& p) {
  const std::string b = korvell::test::readBytes(p);
  return std::vector<uint8_t>(b.begin(), b.end());
}

inline void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
  korvell::test::writeBytes(p, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// A fresh folder below the build folder for one test.
inline std::filesystem::path scratch(const std::string& name) {
  auto p = std::filesystem::current_path() / "conv_scratch" / name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

// Loads the descriptors of a header image into g_tel the way a table's own
// layout defines them, and builds the field block list.
inline uint16_t load_layout(qdc_conv& cv, const std::vector<uint8_t>& head, qdc_fbl& fbl) {
  uint16_t rc = 0;
  const uint32_t keep = cv.tel._options;
  cv.tel._options |= 1;
  const uint16_t lev = PCfbl(cv, fbl, head.data(), head.size(), rc);
  cv.tel._options = keep;
  return lev;
}

}  // namespace convtest
