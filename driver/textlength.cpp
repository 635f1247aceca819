#include "textlength.h"

namespace korcom {

std::size_t utf16Units(std::string_view utf8) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (!beginsCodePoint(utf8[i])) continue;
    n += static_cast<unsigned char>(utf8[i]) >= 0xF0 ? 2 : 1;  // beyond the BMP: a surrogate pair
  }
  return n;
}

std::size_t codePointPrefix(std::string_view utf8, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < utf8.size(); ++i) {
    if (beginsCodePoint(utf8[i]) && count++ == n) break;
  }
  return i;
}

std::size_t codePointSuffix(std::string_view utf8, std::size_t n) {
  std::size_t i = utf8.size();
  for (std::size_t count = 0; i > 0 && count < n;) {
    if (beginsCodePoint(utf8[--i])) ++count;
  }
  return i;
}

int declarationLengthLimit(std::int32_t maxTegn, std::string_view name) {
  return maxTegn + (utf16Units(name) <= 18 ? 100 : 50);
}

}  // namespace korcom
