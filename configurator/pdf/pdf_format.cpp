#include "pdf_format.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "codepage.h"

namespace korvell::pdf {

std::string FormatNum(double value, int decimals) {
  if (!std::isfinite(value)) throw std::overflow_error("number out of range for a PDF file");
  // Room for the largest double written in full (309 digits) and the decimals.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) throw std::overflow_error("number out of range for a PDF file");
  std::string_view text(buf, static_cast<size_t>(end - buf));
  if (text.find('.') != std::string_view::npos) {
    while (text.back() == '0') text.remove_suffix(1);
    if (text.back() == '.') text.remove_suffix(1);
  }
  if (text == "-0") return "0";
  if (std::fabs(value) >= 9223372036854775808.0 && text.find('.') == std::string_view::npos)
    return std::string(text) + ".0";
  return std::string(text);
}

std::string PdfName(std::string_view name) {
  static constexpr std::string_view kDelimiters = "()<>[]{}/%#";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x21 || c > 0x7E || kDelimiters.find(ch) != std::string_view::npos) {
      out += '#';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string InfoString(std::string_view utf8) {
  // Windows-1252 and PDFDocEncoding agree on printable ASCII and on the
  // Latin-1 letters and signs from 0xA1 on (0xAD aside); 0x80 to 0x9F ("€",
  // "–", quotes) mean other characters in PDFDocEncoding.
  const std::string bytes = codepage::utf8ToCp1252(utf8);
  bool same = codepage::cp1252ToUtf8(bytes) == utf8;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (!((c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c != 0xAD))) same = false;
  }
  if (same) return "(" + EscapeText(bytes) + ")";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "<FEFF";
  auto unit = [&](std::uint32_t u) {
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xF];
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    i += static_cast<std::size_t>(len);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out + ">";
}

std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\' || c == '(' || c == ')') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string ToASCII85(std::span<const std::uint8_t> data) {
  std::string out;
  out.reserve(data.size() / 4 * 5 + 8);
  // The first `count` of the five base-85 digits of a group.
  auto append = [&out](std::uint32_t v, size_t count) {
    char digits[5];
    for (int d = 4; d >= 0; --d) {
      digits[d] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    out.append(digits, count);
  };
  size_t i = 0;
  for (; i + 4 <= data.size(); i += 4) {
    const std::uint32_t v = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                            (std::uint32_t{data[i + 2]} << 8) | data[i + 3];
    if (v == 0) {
      out.push_back('z');
    } else {
      append(v, 5);
    }
  }
  if (size_t rest = data.size() - i; rest > 0) {
    std::uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = (v << 8) | (k < rest ? data[i + k] : 0u);
    append(v, rest + 1);
  }
  out += "~>";
  return out;
}

}  // namespace korvell::pdf
