// The scale's 8-bit character sets and their conversion to 16-bit Unicode and to
// Windows-1252, used where the engine writes or reads the XML exchange file.
//
// Codes 0 to 127 are ASCII everywhere. The upper half comes in pages; the
// engine always uses table 0 (kind 0), page 0.
#pragma once

#include <cstddef>

#include "qd/qdc_int64.h"

inline constexpr u16 CP_OK = 0;
inline constexpr u16 CP_NOTABLE = 5003;  // no table for that id, or that kind and page
inline constexpr u16 CP_NOEQUIV = 5053;  // the character has no equivalent

// The 768-entry 16-bit table of code-page id 0 or 1 (ASCII, then five pages of
// 128 upper-half entries: page p's entry for code c at p * 128 + c); null for
// any other id. An entry 0 means "no equivalent".
const u16* cp_table16(int id);

// Scale code to Unicode.
u16 cp_to_ucs(u8 code, int id, int page, u16& out);

// A NUL-terminated scale text to Unicode, until the NUL or, when `count` is not
// null and holds more than 0, until *count characters are done. A character
// without equivalent becomes `replacement` (a blank when 0) and the result
// becomes CP_NOEQUIV, the conversion going on; CP_NOTABLE stops it. At most
// `capacity` - 1 characters are written, then a 16-bit 0; *count (when given)
// receives the number of characters written.
u16 cp_str_to_ucs(const char* text, int id, int page, u16* out, std::size_t capacity, int* count,
                  u16 replacement);

// Unicode to scale code: the first upper entry of the page equal to the value.
u16 ucs_to_cp(u16 unicode, int id, int page, u8& out);

// The 256-byte table of kind 0 or 1 and page 0 to 4 (scale code to
// Windows-1252; 0x01 marks a code without such a byte); null otherwise.
const u8* cp_table8(int kind, int page);
u16 cp_map8(u8 code, int kind, int page, u8& out);
u16 cp_unmap8(u8 byte, int kind, int page, u8& out);
