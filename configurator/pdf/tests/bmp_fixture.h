// Hand-made bitmap files for the image tests (Qt and other writers shorten
// palettes, which is not what the reader is to be tested on).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pdftest {

struct BmpSpec {
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: rows stored top first
  std::uint16_t bpp = 24;
  std::uint32_t headerSize = 40;
  std::vector<std::array<std::uint8_t, 3>> palette;  // red, green, blue; 2^bpp entries are written
  // The pixel at x, y (y from the bottom): a palette index, or 0xRRGGBB for 24 bits.
  std::function<std::uint32_t(int x, int y)> pixel = [](int, int) { return 0u; };
};

inline void Put32(std::string& s, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

inline std::string MakeBmp(const BmpSpec& b) {
  const int h = b.height < 0 ? -b.height : b.height;
  const size_t row = 4 * ((static_cast<size_t>(b.width) * b.bpp + 31) / 32);
  const size_t entries = b.bpp <= 8 ? (1u << b.bpp) : 0;
  const size_t dataOffset = 14 + b.headerSize + 4 * entries;
  std::string s(dataOffset + row * h, '\0');
  s[0] = 'B';
  s[1] = 'M';
  Put32(s, 2, static_cast<std::uint32_t>(s.size()));
  Put32(s, 10, static_cast<std::uint32_t>(dataOffset));
  Put32(s, 14, b.headerSize);
  Put32(s, 18, static_cast<std::uint32_t>(b.width));
  Put32(s, 22, static_cast<std::uint32_t>(b.height));
  s[26] = 1;
  s[28] = static_cast<char>(b.bpp);
  for (size_t i = 0; i < entries; ++i) {
    std::array<std::uint8_t, 3> c = i < b.palette.size() ? b.palette[i] : std::array<std::uint8_t, 3>{};
    s[14 + b.headerSize + 4 * i] = static_cast<char>(c[2]);
    s[14 + b.headerSize + 4 * i + 1] = static_cast<char>(c[1]);
    s[14 + b.headerSize + 4 * i + 2] = static_cast<char>(c[0]);
  }
  for (int fileRow = 0; fileRow < h; ++fileRow) {
    const int y = b.height < 0 ? h - 1 - fileRow : fileRow;
    char* out = s.data() + dataOffset + fileRow * row;
    for (int x = 0; x < b.width; ++x) {
      const std::uint32_t v = b.pixel(x, y);
      if (b.bpp == 24) {
        out[3 * x] = static_cast<char>(v);
        out[3 * x + 1] = static_cast<char>(v >> 8);
        out[3 * x + 2] = static_cast<char>(v >> 16);
      } else {
        const int bit = x * b.bpp;
        const int shift = 8 - b.bpp - bit % 8;
        out[bit / 8] = static_cast<char>(out[bit / 8] | (v << shift));
      }
    }
  }
  return s;
}

}  // namespace pdftest
