// Helpers shared by the parts of the table-file library (not for callers).
#pragma once

#include <cstring>

#include "qd/qd.h"

namespace qd_detail {

inline u16 get16(const u8* p) {
  return static_cast<u16>(p[0] | (p[1] << 8));
}
inline u32 get32(const u8* p) {
  return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
         (static_cast<u32>(p[3]) << 24);
}
inline void put16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
inline void put32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
// A 64-bit value in a file: high word first, then low word, each little-endian.
inline qdc_int64 get64(const u8* p) {
  return qdc_int64{static_cast<i32>(get32(p)), get32(p + 4)};
}
inline void put64(u8* p, const qdc_int64& v) {
  put32(p, static_cast<u32>(v.high));
  put32(p + 4, v.low);
}

inline void fail(u16 code) {
  qd_lib().error = code;
}

// True for an open handle; otherwise sets 104.
inline bool is_open(const qd_handle* h) {
  if (h != nullptr && h->mark == QD_MARK_OPEN) return true;
  fail(QD_ERR_HANDLE);
  return false;
}

// Slot size and slot count of a header form; 0 for any other size.
inline u32 slot_size(u16 form) {
  return form == QD_FORM_HE93 ? 26 : (form == QD_FORM_HE922 || form == QD_FORM_SHORT ? 10 : 0);
}
inline u32 slot_count(u16 form) {
  return form == QD_FORM_SHORT ? 80 : (slot_size(form) != 0 ? 100 : 0);
}

// Bytes of a number field by its digits.
inline i32 width_by_digits(i32 digits) {
  return digits < 5 ? 2 : (digits <= 9 ? 4 : 8);
}

// Bytes a field takes in a record of a table of the given form.
i32 field_width(u16 form, const qd_field& f);

}  // namespace qd_detail
