#include "XmlText.h"

namespace korvell::shared {

std::string xmlText(std::string_view utf8, XmlLineEnds lineEnds) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\t':
        case '\n':
        case '\r':
          if (lineEnds == XmlLineEnds::AsReferences) {
            out += "&#" + std::to_string(c) + ";";
          } else {
            out += static_cast<char>(c);
          }
          break;
        default:
          out += c < 0x20 ? '?' : static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // Decode one UTF-8 sequence; a broken one becomes "?".
    int len = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 0;
    if (len == 0 || i + static_cast<std::size_t>(len) > utf8.size()) {
      out += '?';
      ++i;
      continue;
    }
    char32_t cp = c & (0xFF >> (len + 1));
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    if (cp <= 0xFF && cp >= 0xA0) {
      out.append(utf8.substr(i, static_cast<std::size_t>(len)));  // Latin-1: stays a character
    } else {
      out += "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";";
    }
    i += static_cast<std::size_t>(len);
  }
  return out;
}

}  // namespace korvell::shared
