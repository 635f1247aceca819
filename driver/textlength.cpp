#include "textlength.h"

namespace korcom {

std::size_t textLength(std::string_view utf8) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    n += c >= 0xF0 ? 2 : 1;            // beyond the BMP: a surrogate pair
  }
  return n;
}

int declarationLengthLimit(std::int32_t maxTegn, std::string_view name) {
  return maxTegn + (textLength(name) <= 18 ? 100 : 50);
}

}  // namespace korcom
