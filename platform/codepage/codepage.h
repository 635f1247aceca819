// Text conversion between UTF-8, which the programs use inside, and the
// Windows ANSI code page (Windows-1252), which every text file, table file and
// telegram of the system holds on disk and on the wire.
#pragma once

#include <string>
#include <string_view>

namespace korvell::codepage {

// Windows-1252 bytes to UTF-8. Every byte has a mapping: the five bytes that
// Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
// control characters of the same value, as Windows itself does, so that any
// byte string survives a round trip.
std::string cp1252ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1252. A character that Windows-1252 cannot hold, and any
// malformed UTF-8 sequence, becomes `replacement`. `lossy`, when given, is set
// to true if that happened.
std::string utf8ToCp1252(std::string_view utf8, char replacement = '?', bool* lossy = nullptr);
// The same, appended to `out`.
void appendCp1252(std::string& out, std::string_view utf8, char replacement = '?', bool* lossy = nullptr);

// The first character of a UTF-8 text that Windows-1252 cannot hold, as
// UTF-8 (a malformed sequence as its bytes); empty when there is none.
std::string firstUnmappable(std::string_view utf8);

// The code point of one Windows-1252 byte.
char32_t cp1252CodePoint(unsigned char byte);

// The Windows-1252 byte of a code point, or -1 when it has none.
int cp1252Byte(char32_t codePoint);

}  // namespace korvell::codepage
