// Text helpers of the PDF writer: number text, literal-string escaping and the
// ASCII85 encoding. All work on bytes (Windows-1252 text).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvell::pdf {

// The text of a number, rounded to `decimals` places (exact binary halves go to
// the even digit), "." as separator whatever the locale, no trailing zeros, no
// exponent, and "0" for a value that rounds to (negative) zero. A value that is
// not finite throws std::overflow_error: PDF has no text for it.
std::string FormatNum(double value, int decimals = 3);

// The text made fit for the inside of a PDF literal string: a backslash before
// every "\", "(" and ")"; nothing else changes.
std::string EscapeText(std::string_view text);

// ASCII85 as the ASCII85Decode filter reads it: "z" for a zero group, a short
// last group of n bytes gives n + 1 characters, closed by "~>", no line breaks.
std::string ToASCII85(std::span<const std::uint8_t> data);

}  // namespace korvell::pdf
