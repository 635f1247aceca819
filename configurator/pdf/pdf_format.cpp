#include "pdf_format.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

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
  return std::string(text);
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
