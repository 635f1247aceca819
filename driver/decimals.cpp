#include "decimals.h"

#include <algorithm>
#include <cctype>

namespace korcom {

std::string trimBlanks(std::string_view t) {
  const auto b = t.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(t.substr(b, t.find_last_not_of(' ') - b + 1));
}

ScaledDecimal readDecimal(std::string_view text, int decimals, bool rounds) {
  const std::string t = trimBlanks(text);
  std::size_t i = 0;
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    i = 1;
  }
  long long whole = 0, frac = 0;
  int wholeDigits = 0, fracDigits = 0;
  bool seenSep = false, roundUp = false, any = false, restNonZero = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '.' || c == ',') {
      if (seenSep) return {};
      seenSep = true;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
    any = true;
    const int d = c - '0';
    if (!seenSep) {
      if (whole == 0 && d == 0) continue;  // leading zeros
      // Past 15 digits no field holds it; the rest is still read, so that
      // a text that is no number is named as such.
      if (++wholeDigits <= 15) whole = whole * 10 + d;
    } else if (fracDigits < decimals) {
      frac = frac * 10 + d;
      ++fracDigits;
    } else {
      if (fracDigits++ == decimals) roundUp = d >= 5;
      restNonZero = restNonZero || d != 0;
    }
  }
  if (!any) return {};
  if (wholeDigits > 15) return {ScaledDecimal::Kind::TooLong};
  if (restNonZero && !rounds) return {ScaledDecimal::Kind::NotWhole};
  for (int k = std::min(fracDigits, decimals); k < decimals; ++k) frac *= 10;
  long long scale = 1;
  for (int k = 0; k < decimals; ++k) scale *= 10;
  const long long v = whole * scale + frac + (roundUp && rounds ? 1 : 0);
  return {ScaledDecimal::Kind::Value, negative ? -v : v};
}

std::optional<long long> scaledDecimal(std::string_view text, int decimals) {
  const ScaledDecimal n = readDecimal(text, decimals, true);
  if (n.kind != ScaledDecimal::Kind::Value) return std::nullopt;
  return n.value;
}

}  // namespace korcom
