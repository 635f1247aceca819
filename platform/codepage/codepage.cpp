#include "codepage.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace korvell::codepage {
namespace {

// 0x80..0x9F differ from Latin-1; the rest of the page is Latin-1.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i,
// or returns -1 (and advances by one byte) for a malformed sequence.
long decodeOne(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return -1;
  }
  if (i + extra >= s.size()) {  // sequence cut off by the end of the text
    ++i;
    return -1;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += extra + 1;
  return static_cast<long>(cp);
}

// The end of the run of ASCII bytes that starts at s[i]: such bytes are the
// same in both encodings, so a run is copied whole. Looks at eight bytes at a
// time, as most text is ASCII.
size_t asciiRunEnd(std::string_view s, size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  for (std::uint64_t w; i + sizeof w <= s.size(); i += sizeof w) {
    std::memcpy(&w, s.data() + i, sizeof w);
    if (w & kHighBits) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// The byte of a character from U+00A0 to U+00FF at s[i] (two bytes in
// UTF-8, the same number in both code pages), or -1: most characters beyond
// ASCII in the system's texts are, and need no table.
int latin1Byte(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if ((b0 != 0xC2 && b0 != 0xC3) || i + 1 >= s.size()) return -1;
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  if ((b1 & 0xC0) != 0x80) return -1;
  const int cp = ((b0 & 0x1F) << 6) | (b1 & 0x3F);
  return cp >= 0xA0 ? cp : -1;
}

}  // namespace

char32_t cp1252CodePoint(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHigh[byte - 0x80];
  return byte;
}

int cp1252Byte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (size_t k = 0; k < kHigh.size(); ++k) {
    if (kHigh[k] == cp) return static_cast<int>(0x80 + k);
  }
  return -1;
}

std::string cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t end = asciiRunEnd(bytes, i);
    out.append(bytes.data() + i, end - i);
    if (end == bytes.size()) break;
    i = end;
    appendUtf8(out, cp1252CodePoint(static_cast<unsigned char>(bytes[i])));
  }
  return out;
}

std::string utf8ToCp1252(std::string_view utf8, char replacement, bool* lossy) {
  std::string out;
  out.reserve(utf8.size());
  appendCp1252(out, utf8, replacement, lossy);
  return out;
}

void appendCp1252(std::string& out, std::string_view utf8, char replacement, bool* lossy) {
  bool lost = false;
  for (size_t i = 0; i < utf8.size();) {
    const size_t end = asciiRunEnd(utf8, i);
    out.append(utf8.data() + i, end - i);
    i = end;
    if (i == utf8.size()) break;
    if (const int b = latin1Byte(utf8, i); b >= 0) {
      out.push_back(static_cast<char>(b));
      i += 2;
      continue;
    }
    const long cp = decodeOne(utf8, i);
    const int b = cp < 0 ? -1 : cp1252Byte(static_cast<char32_t>(cp));
    if (b < 0) {
      out.push_back(replacement);
      lost = true;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  if (lossy) *lossy = lost;
}

std::string firstUnmappable(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    i = asciiRunEnd(utf8, i);
    if (i == utf8.size()) break;
    const size_t start = i;
    const long cp = decodeOne(utf8, i);
    if (cp < 0 || cp1252Byte(static_cast<char32_t>(cp)) < 0)
      return std::string(utf8.substr(start, i - start));
  }
  return {};
}

}  // namespace korvell::codepage
