// How the scales' texts are counted and how long a declaration may be: the
// import, the rows of the scales' tables and the generation all hold texts
// to these, so they sit below all three.
//
// A UTF-8 text is counted in one of two units, and each caller says which:
// - code points: a character as a person sees it, and as the tables count
//   it once written in Windows-1252 (one byte each). The tables' field
//   widths, the answer's cut texts and the refusals' counts use these.
// - UTF-16 units: what the scale's text limits count, where a character
//   beyond the Basic Multilingual Plane is two (a surrogate pair). The
//   import's value and declaration limits use these.
// Both count the bytes that begin a character, so a stray continuation byte
// adds nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace korcom {

// Whether `byte` begins a character (is no continuation byte).
inline bool beginsCodePoint(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// The UTF-16 units of the character `byte` begins; 0 for a continuation byte.
inline std::size_t utf16UnitsOf(char byte) {
  if (!beginsCodePoint(byte)) return 0;
  return static_cast<unsigned char>(byte) >= 0xF0 ? 2 : 1;
}

// Eight bytes of a text at a time: the import counts every text of every
// article again for the scales' field widths.
namespace wordwise {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;

// Up to eight bytes of a text at `at`, as one number (zeros after its end).
inline std::uint64_t bytesAt(std::string_view text, std::size_t at) {
  std::uint64_t w = 0;
  const std::size_t left = text.size() - at;
  if (left >= sizeof w) {
    std::memcpy(&w, text.data() + at, sizeof w);
  } else if (text.size() >= sizeof w) {
    // The last eight bytes, those before `at` shifted out.
    std::memcpy(&w, text.data() + text.size() - sizeof w, sizeof w);
    w >>= 8 * (sizeof w - left);
  } else {
    for (std::size_t k = 0; k < left; ++k)
      w |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[at + k])) << (8 * k);
  }
  return w;
}

// How many bytes of `w` begin no character (continuation bytes).
inline std::size_t continuationBytes(std::uint64_t w) {
  const std::uint64_t marks = (w & ~(w << 1) & kHighs) >> 7;  // one a continuation byte
  return static_cast<std::size_t>((marks * kOnes) >> 56);
}

}  // namespace wordwise

// A UTF-8 text's length in code points.
inline std::size_t codePoints(std::string_view utf8) {
  std::size_t continuation = 0;
  for (std::size_t i = 0; i < utf8.size(); i += 8)
    continuation += wordwise::continuationBytes(wordwise::bytesAt(utf8, i));
  return utf8.size() - continuation;
}

// A UTF-8 text's length in UTF-16 units.
std::size_t utf16Units(std::string_view utf8);

// The bytes of the first `n` code points of a UTF-8 text (all of it when it
// holds no more).
std::size_t codePointPrefix(std::string_view utf8, std::size_t n);

// Where the last `n` code points of a UTF-8 text begin (0 when it holds no
// more).
std::size_t codePointSuffix(std::string_view utf8, std::size_t n);

// The declaration length limit of an article by its name: `maxTegn`
// (EnhetMaxTegnEtikett) + 100 for a name of at most 18 characters, + 50 for
// a longer one. The import and the table generation both use it, so the
// long-text layout and field 13 agree.
int declarationLengthLimit(std::int32_t maxTegn, std::string_view name);

}  // namespace korcom
