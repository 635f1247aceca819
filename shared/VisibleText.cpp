#include "VisibleText.h"

namespace korvell::shared {

void appendVisible(std::string& out, std::string_view text) {
  static constexpr std::string_view kNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                                  "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                                  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                                  "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  std::size_t done = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7F) continue;
    out += text.substr(done, i - done);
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
  out += text.substr(done);
}

std::string visibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendVisible(out, text);
  return out;
}

}  // namespace korvell::shared
