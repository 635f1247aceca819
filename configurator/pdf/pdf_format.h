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
// exponent, and "0" for a value that rounds to (negative) zero. A whole value
// of 2^63 or more is written as a real ("...0.0"): readers keep integers in 64
// bits and refuse longer ones. A value that is not finite throws
// std::overflow_error: PDF has no text for it.
std::string FormatNum(double value, int decimals = 3);

// A resource name (bytes) as written after its "/": every byte that may not
// stand in a name as it is (blanks, delimiters such as "/" and "(", "#",
// bytes outside the printable ASCII) is written as "#" and two hex digits,
// so that a blank or a "/" in a font or object name cannot break the
// content stream.
std::string PdfName(std::string_view name);

// A document information string (UTF-8) as a PDF string: a literal in
// PDFDocEncoding where every character means the same there as in
// Windows-1252, else UTF-16BE with its byte order mark, as readers expect.
std::string InfoString(std::string_view utf8);

// The text made fit for the inside of a PDF literal string: a backslash before
// every "\", "(" and ")"; nothing else changes.
std::string EscapeText(std::string_view text);

// ASCII85 as the ASCII85Decode filter reads it: "z" for a zero group, a short
// last group of n bytes gives n + 1 characters, closed by "~>", no line breaks.
std::string ToASCII85(std::span<const std::uint8_t> data);

}  // namespace korvell::pdf
