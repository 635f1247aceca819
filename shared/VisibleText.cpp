#include "VisibleText.h"

#include <codepage.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace korvell::shared {

namespace {

bool isControl(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c < 0x20 || c == 0x7F;
}

// The place of the first control character at or after `from`, or the
// text's size; `wide` tells whether a byte before it belongs to a character
// beyond ASCII. Eight bytes at a time: most entries hold no control
// character, and many nothing beyond ASCII either.
std::size_t nextControl(std::string_view text, std::size_t from, bool& wide) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  std::size_t i = from;
  std::uint64_t high = 0;
  for (std::uint64_t w; i + sizeof w <= text.size(); i += sizeof w) {
    std::memcpy(&w, text.data() + i, sizeof w);
    const std::uint64_t del = w ^ (kOnes * 0x7F);
    // The high bit of each byte below 0x20 or equal to 0x7F, and perhaps of
    // some bytes after one: the lowest mark is a byte that is.
    const std::uint64_t found = ((w - kOnes * 0x20) & ~w & kHighs) | ((del - kOnes) & ~del & kHighs);
    if (found) {
      const std::size_t at = static_cast<std::size_t>(std::countr_zero(found)) / 8;
      // The bytes of the word before the control character.
      high |= w & kHighs & ((std::uint64_t{1} << (8 * at)) - 1);
      wide = high != 0;
      return i + at;
    }
    high |= w & kHighs;
  }
  wide = high != 0;
  for (; i < text.size() && !isControl(text[i]); ++i) wide |= static_cast<unsigned char>(text[i]) >= 0x80;
  return i;
}

// Shows `text` at the end of `out`, each control character by its name;
// with `cp1252` in Windows-1252 as codepage::utf8ToCp1252 converts it (the
// names are ASCII, the same in both): each run between control characters
// that holds more than ASCII is converted as it is copied.
void appendShown(std::string& out, std::string_view text, bool cp1252) {
  static constexpr std::string_view kNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                                  "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                                  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                                  "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  bool wide = false;
  // A run of ASCII is the same in both: copied as it is.
  auto run = [&](std::string_view part) {
    if (cp1252 && wide)
      korvell::codepage::appendCp1252(out, part);
    else
      out += part;
  };
  std::size_t done = 0;
  for (std::size_t i = nextControl(text, 0, wide); i < text.size(); i = nextControl(text, done, wide)) {
    run(text.substr(done, i - done));
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      out += "<LF>";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += '<';
      out += c == 0x7F ? std::string_view("DEL") : kNames[c];
      out += '>';
    }
    done = i + 1;
  }
  run(text.substr(done));
}

}  // namespace

void appendVisible(std::string& out, std::string_view text) {
  appendShown(out, text, false);
}

void appendVisibleCp1252(std::string& out, std::string_view text) {
  appendShown(out, text, true);
}

std::string visibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendVisible(out, text);
  return out;
}

}  // namespace korvell::shared
