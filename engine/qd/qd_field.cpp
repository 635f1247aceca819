// Field access of the table-file library: questions about a table's fields,
// typed reads and writes of the current record's fields, listings, the range
// check and conversions.
//
// Every read and write is bounded by the field's bytes inside the record
// buffer: a text filled to its full width has no NUL, and a counted field's
// count comes from the file.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "qd/qd_internal.h"

using namespace qd_detail;

namespace {

bool is_number(int type) {
  return type == QD_GEWICHT || type == QD_GELD || type == QD_INTEGER || type == QD_INTBFEX ||
         type == QD_INTBFHX;
}
bool is_text(int type) {
  return type == QD_STRING || type == QD_VARSTR;
}
bool is_counted(int type) {
  return type == QD_VARDATA || type == QD_VARSTRUCT;
}

// A field of the current record.
struct Slot {
  qd_field* f = nullptr;
  i32 offset = 0;  // in the record data
  i32 width = 0;
  bool last = false;
  u8* data = nullptr;  // its first byte in the record buffer

  int type() const { return f->type(); }
};

u16 record_length(const qd_handle* h) {
  return get16(h->record.data());
}

// Bytes of the field present in the record: the last field takes what remains
// of the record, the others their width.
i32 present(const qd_handle* h, const Slot& s) {
  if (!s.last) return s.width;
  const i32 rest = static_cast<i32>(record_length(h)) - 2 - s.offset;
  return std::clamp(rest, 0, s.width);
}

// Looks a field up; 105 when it is missing, or lacks the Optional flag when
// `optional_only`.
bool find(qd_handle* h, const char* symbol, bool optional_only, Slot& s) {
  int last = 0;
  s.f = qd_find_field(h, symbol, &last);
  if (s.f == nullptr || (optional_only && !s.f->optional())) {
    fail(QD_ERR_FIELD);
    return false;
  }
  s.last = last != 0;
  s.offset = qd_field_offset(h, s.f);
  s.width = qd_field_width(h, *s.f);
  s.data = h->record.data() + 2 + s.offset;
  return true;
}

// For the value operations: an open handle and an Optional field.
bool value_field(qd_handle* h, const char* symbol, Slot& s) {
  return is_open(h) && find(h, symbol, true, s);
}

// For the number reads and writes: value_field, and a number or DATUM field
// (else 107).
bool number_field(qd_handle* h, const char* symbol, Slot& s) {
  if (!value_field(h, symbol, s)) return false;
  if (is_number(s.type()) || s.type() == QD_DATUM) return true;
  fail(QD_ERR_TYPE);
  return false;
}

// A write into the last field reaches the file only within the length word:
// lengthen a short record as far as the bytes written need.
void cover(qd_handle* h, const Slot& s, i32 bytes) {
  if (!s.last) return;
  const i32 need = std::min(2 + s.offset + bytes, static_cast<i32>(h->read_length));
  if (need > record_length(h)) put16(h->record.data(), static_cast<u16>(need));
}

std::int64_t read_signed(const u8* p, i32 width) {
  if (width == 2) return static_cast<i16>(get16(p));
  if (width == 4) return static_cast<i32>(get32(p));
  return i64_value(get64(p));
}

void write_signed(u8* p, i32 width, std::int64_t v) {
  if (width == 2)
    put16(p, static_cast<u16>(v));
  else if (width == 4)
    put32(p, static_cast<u32>(v));
  else
    put64(p, i64_make(v));
}

bool fits(std::int64_t v, i32 width) {
  if (width == 2) return v >= std::numeric_limits<i16>::min() && v <= std::numeric_limits<i16>::max();
  if (width == 4) return v >= std::numeric_limits<i32>::min() && v <= std::numeric_limits<i32>::max();
  return true;
}

void changed(qd_handle* h) {
  h->flags |= QD_F_CHANGED;
}

// Writes a number in the field's width into the current record; 0.
int store_number(qd_handle* h, const Slot& s, std::int64_t v) {
  write_signed(s.data, s.width, v);
  cover(h, s, s.width);
  changed(h);
  return 0;
}

u16 counted_count(const Slot& s) {
  return s.type() == QD_VARDATA ? static_cast<u16>((s.data[0] << 8) | s.data[1]) : get16(s.data);
}

int copy_text(qd_handle* h, const char* symbol, char* text, bool trim) {
  Slot s;
  if (!value_field(h, symbol, s)) return -1;
  if (!is_text(s.type())) {
    fail(QD_ERR_TYPE);
    return -1;
  }
  if (text == nullptr) return -1;
  const i32 n =
      static_cast<i32>(strnlen(reinterpret_cast<const char*>(s.data), static_cast<size_t>(present(h, s))));
  std::memcpy(text, s.data, static_cast<size_t>(n));
  i32 end = n;
  if (trim)
    while (end > 0 && text[end - 1] == ' ') --end;
  text[end] = '\0';
  return 0;
}

// One pair of qd_get: as the single readers, in the field's own width.
int get_one(qd_handle* h, const char* symbol, void* dest) {
  Slot s;
  if (!value_field(h, symbol, s)) return -1;
  const int t = s.type();
  if (t == QD_INTBFDB || dest == nullptr) {
    fail(QD_ERR_UNDEFINED);
    return -1;
  }
  if (is_text(t)) return copy_text(h, symbol, static_cast<char*>(dest), true);
  if (is_counted(t)) return qd_get_bytes(h, symbol, static_cast<qd_bytes*>(dest));
  if (t == QD_DATUM) {
    const u32 v = get32(s.data);
    std::memcpy(dest, &v, 4);
    return 0;
  }
  if (!is_number(t)) {
    fail(QD_ERR_UNDEFINED);
    return -1;
  }
  if (s.width == 2) {
    const i16 v = static_cast<i16>(get16(s.data));
    std::memcpy(dest, &v, 2);
  } else if (s.width == 4) {
    const i32 v = static_cast<i32>(get32(s.data));
    std::memcpy(dest, &v, 4);
  } else {
    const qdc_int64 v = get64(s.data);
    std::memcpy(dest, &v, sizeof v);
  }
  return 0;
}

int put_one(qd_handle* h, const char* symbol, const void* value) {
  Slot s;
  if (!value_field(h, symbol, s)) return -1;
  const int t = s.type();
  if (t == QD_INTBFDB || value == nullptr) {
    fail(QD_ERR_UNDEFINED);
    return -1;
  }
  if (is_text(t)) return qd_put_text(h, symbol, static_cast<const char*>(value));
  if (is_counted(t)) return qd_put_bytes(h, symbol, static_cast<const qd_bytes*>(value));
  if (t == QD_DATUM) {
    u32 v;
    std::memcpy(&v, value, 4);
    put32(s.data, v);
  } else if (is_number(t)) {
    if (s.width == 2) {
      i16 v;
      std::memcpy(&v, value, 2);
      put16(s.data, static_cast<u16>(v));
    } else if (s.width == 4) {
      i32 v;
      std::memcpy(&v, value, 4);
      put32(s.data, static_cast<u32>(v));
    } else {
      qdc_int64 v;
      std::memcpy(&v, value, sizeof v);
      put64(s.data, v);
    }
  } else {
    fail(QD_ERR_UNDEFINED);
    return -1;
  }
  cover(h, s, s.width);
  changed(h);
  return 0;
}

const char* type_name(int type) {
  static const char* const names[] = {"?",       "STRING",  "VARSTR",  "DATUM",   "GEWICHT", "GELD",
                                      "INTEGER", "INTBFDB", "INTBFEX", "VARDATA", "INTBFHX", "VARSTRUCT"};
  return type >= 1 && type <= 11 ? names[type] : "?";
}

// The texts of the listings are Windows-1252: "ü" is the single byte 0xFC.
constexpr const char* kKeyTitle =
    "Schl\xFC"
    "sselfeld";
constexpr const char* kLengthTitle =
    "Feldl\xE4"
    "nge";

}  // namespace

// ---------------------------------------------------------------------------
// Header values

i32 qd_scale_id(qd_handle* h) {
  return is_open(h) ? h->scale_id : -1;
}
i32 qd_scale_version(qd_handle* h) {
  return is_open(h) ? h->scale_version * 100 + h->scale_revision : -1;
}
const char* qd_program_name(qd_handle* h) {
  return is_open(h) ? h->program_name : nullptr;
}
i32 qd_engine_version(qd_handle* h) {
  return is_open(h) ? h->engine_version * 100 + h->engine_revision : -1;
}
const char* qd_tag(qd_handle* h) {
  return is_open(h) ? qd_lib().tag : nullptr;
}

// ---------------------------------------------------------------------------
// Field questions

qd_field* qd_field_info(qd_handle* h, const char* symbol) {
  Slot s;
  return is_open(h) && find(h, symbol, false, s) ? s.f : nullptr;
}

int qd_has_field(qd_handle* h, const char* symbol) {
  return is_open(h) && qd_find_field(h, symbol, nullptr) != nullptr ? 1 : 0;
}

int qd_is_optional(qd_handle* h, const char* symbol) {
  Slot s;
  return is_open(h) && find(h, symbol, false, s) && s.f->optional() ? 1 : 0;
}

int qd_is_key(qd_handle* h, const char* symbol) {
  Slot s;
  return is_open(h) && find(h, symbol, false, s) && s.f->key() ? 1 : 0;
}

int qd_set_optional(qd_handle* h, const char* symbol, int on) {
  Slot s;
  if (!is_open(h) || !find(h, symbol, false, s)) return -1;
  if (on)
    s.f->attr |= QD_A_OPTIONAL;
  else
    s.f->attr &= ~QD_A_OPTIONAL;
  h->flags |= QD_F_LAYOUT;
  return 0;
}

int qd_field_type(qd_handle* h, const char* symbol) {
  Slot s;
  if (!value_field(h, symbol, s)) return -1;
  if (s.type() == QD_INTBFDB) {
    fail(QD_ERR_UNDEFINED);
    return -1;
  }
  return s.type();
}

namespace {

int value_class(qd_handle* h, const char* symbol, bool optional_only) {
  Slot s;
  if (!is_open(h) || !find(h, symbol, optional_only, s)) return -1;
  const int t = s.type();
  if (is_text(t)) return 1;
  if (t == QD_VARDATA) return 2;
  if (t == QD_VARSTRUCT) return 3;
  if (t == QD_DATUM) return 4;
  if (is_number(t)) return 5;
  fail(QD_ERR_UNDEFINED);
  return -1;
}

int display_length(qd_handle* h, const char* symbol, bool optional_only) {
  Slot s;
  if (!is_open(h) || !find(h, symbol, optional_only, s)) return -1;
  const int t = s.type();
  if (is_text(t)) return s.width - 1;
  if (t == QD_DATUM) return 10;
  if (is_number(t)) return s.f->length;
  if (is_counted(t)) return s.width - 2;
  fail(QD_ERR_UNDEFINED);
  return -1;
}

int value_kind(qd_handle* h, const char* symbol, int* count, bool optional_only) {
  Slot s;
  if (!is_open(h) || !find(h, symbol, optional_only, s)) return -1;
  const int t = s.type();
  int kind, n = 1;
  if (is_text(t)) {
    kind = 3;
    n = s.width;
  } else if (t == QD_DATUM) {
    kind = 2;
  } else if (is_number(t)) {
    kind = s.width == 2 ? 1 : (s.width == 4 ? 2 : 5);
  } else if (is_counted(t)) {
    kind = 4;
    n = s.width - 2;
  } else {
    fail(QD_ERR_UNDEFINED);
    return -1;
  }
  if (count) *count = n;
  return kind;
}

}  // namespace

int qd_value_class(qd_handle* h, const char* symbol) {
  return value_class(h, symbol, true);
}
int qd_value_class_any(qd_handle* h, const char* symbol) {
  return value_class(h, symbol, false);
}
int qd_display_length(qd_handle* h, const char* symbol) {
  return display_length(h, symbol, true);
}
int qd_display_length_any(qd_handle* h, const char* symbol) {
  return display_length(h, symbol, false);
}
int qd_value_kind(qd_handle* h, const char* symbol, int* count) {
  return value_kind(h, symbol, count, true);
}
int qd_value_kind_any(qd_handle* h, const char* symbol, int* count) {
  return value_kind(h, symbol, count, false);
}

i32 qd_field_min(qd_handle* h, const char* symbol) {
  if (!is_open(h)) return -1;
  Slot s;
  if (!find(h, symbol, true, s)) return 0;
  if (s.type() == QD_INTBFDB) {
    fail(QD_ERR_UNDEFINED);
    return 0;
  }
  return is_number(s.type()) ? static_cast<i32>(s.f->min.low) : 0;
}

double qd_field_max(qd_handle* h, const char* symbol) {
  Slot s;
  if (!value_field(h, symbol, s)) return -1.0;
  const int t = s.type();
  if (is_text(t)) return s.width - 1;
  if (t == QD_DATUM) return 4294967295.0;
  if (is_number(t)) return qd_u64_to_double(s.f->max);
  if (is_counted(t)) return s.width - 2;
  fail(QD_ERR_UNDEFINED);
  return -1.0;
}

i32 qd_offset_of(qd_handle* h, const char* symbol) {
  Slot s;
  return is_open(h) && find(h, symbol, false, s) ? s.offset : -1;
}

i32 qd_capacity(qd_handle* h, const char* symbol) {
  Slot s;
  if (!value_field(h, symbol, s)) return -1;
  const int t = s.type();
  if (is_text(t)) return std::max(present(h, s) - 1, 0);
  if (is_counted(t)) return std::max(present(h, s) - 2, 0);
  if (t == QD_DATUM) return 0;
  if (is_number(t)) return s.f->length;
  fail(QD_ERR_UNDEFINED);
  return -1;
}

int qd_optional_count(qd_handle* h) {
  if (!is_open(h)) return -1;
  return static_cast<int>(std::count_if(h->fields.begin(), h->fields.end(), [](const qd_field& f) {
    return f.optional() && f.type() != QD_INTBFDB;
  }));
}

const char* qd_optional_symbol(qd_handle* h, int n) {
  if (h == nullptr || h->mark != QD_MARK_OPEN) return nullptr;
  for (const qd_field& f : h->fields) {
    if (!f.optional() || f.type() == QD_INTBFDB) continue;
    if (--n == 0) {
      char* buf = qd_lib().symbol;
      std::memcpy(buf, f.symbol, 4);
      buf[4] = 0;
      return buf;
    }
  }
  return nullptr;
}

int qd_check_range(qd_handle* h, const char* symbol, const void* value) {
  Slot s;
  if (!is_open(h) || !find(h, symbol, false, s)) return -1;
  const int t = s.type();
  if (is_text(t) || t == QD_DATUM) return 0;
  if (value == nullptr) return -1;
  if (is_counted(t)) {
    qd_bytes b;
    std::memcpy(&b, value, sizeof b);
    return b.count <= s.width - 2 ? 0 : -1;
  }
  if (!is_number(t) && t != QD_INTBFDB) return -1;
  std::int64_t v, lo, hi;
  if (s.width == 2) {
    i16 x;
    std::memcpy(&x, value, 2);
    v = x;
    lo = static_cast<i16>(s.f->min.low);
    hi = static_cast<i16>(s.f->max.low);
  } else if (s.width == 4) {
    i32 x;
    std::memcpy(&x, value, 4);
    v = x;
    lo = static_cast<i32>(s.f->min.low);
    hi = static_cast<i32>(s.f->max.low);
  } else {
    qdc_int64 x;
    std::memcpy(&x, value, sizeof x);
    v = i64_value(x);
    lo = i64_value(s.f->min);
    hi = i64_value(s.f->max);
  }
  return v >= lo && v <= hi ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Field values

int qd_get_text(qd_handle* h, const char* symbol, char* text) {
  return copy_text(h, symbol, text, true);
}
int qd_get_text_raw(qd_handle* h, const char* symbol, char* text) {
  return copy_text(h, symbol, text, false);
}

int qd_get_short(qd_handle* h, const char* symbol, i16* value) {
  Slot s;
  if (!number_field(h, symbol, s)) return -1;
  if (s.type() == QD_DATUM || s.width != 2) {
    fail(QD_ERR_SIZE);
    return -1;
  }
  if (value) *value = static_cast<i16>(get16(s.data));
  return 0;
}

int qd_get_long(qd_handle* h, const char* symbol, i32* value) {
  Slot s;
  if (!number_field(h, symbol, s)) return -1;
  if (s.width == 8) {  // does not fit: read it with qd_get_i64
    fail(QD_ERR_SIZE);
    return -1;
  }
  if (value) *value = static_cast<i32>(read_signed(s.data, s.width));
  return 0;
}

int qd_get_i64(qd_handle* h, const char* symbol, qdc_int64* value) {
  Slot s;
  if (!number_field(h, symbol, s)) return -1;
  if (value) *value = i64_make(read_signed(s.data, s.width));
  return 0;
}

int qd_get_bytes(qd_handle* h, const char* symbol, qd_bytes* value) {
  Slot s;
  if (!value_field(h, symbol, s)) return -1;
  if (!is_counted(s.type())) {
    fail(QD_ERR_TYPE);
    return -1;
  }
  if (value == nullptr) return -1;
  // A count from the file beyond the field's bytes is cut to them.
  const i32 room = std::max(present(h, s) - 2, 0);
  const u16 count = static_cast<u16>(std::min<i32>(counted_count(s), room));
  value->count = count;
  if (value->data != nullptr) std::memcpy(value->data, s.data + 2, count);
  return 0;
}

int qd_put_text(qd_handle* h, const char* symbol, const char* text) {
  Slot s;
  if (!value_field(h, symbol, s)) return -1;
  if (!is_text(s.type())) {
    fail(QD_ERR_TYPE);
    return -1;
  }
  if (s.width < 1) return 0;
  const char* src = text ? text : "";
  std::size_t len = std::strlen(src);
  while (len > 0 && src[len - 1] == ' ') --len;
  const i32 n = static_cast<i32>(std::min<std::size_t>(len, static_cast<std::size_t>(s.width - 1)));
  std::memset(s.data, 0, static_cast<size_t>(s.width));
  std::memcpy(s.data, src, static_cast<size_t>(n));
  cover(h, s, n + 1);
  changed(h);
  return 0;
}

int qd_put_short(qd_handle* h, const char* symbol, i16 value) {
  Slot s;
  if (!number_field(h, symbol, s)) return -1;
  return store_number(h, s, value);
}

int qd_put_long(qd_handle* h, const char* symbol, i32 value) {
  Slot s;
  if (!number_field(h, symbol, s)) return -1;
  if (s.width == 2) {
    fail(QD_ERR_SIZE);
    return -1;
  }
  return store_number(h, s, value);
}

int qd_put_i64(qd_handle* h, const char* symbol, const qdc_int64* value) {
  Slot s;
  if (!value_field(h, symbol, s)) return -1;
  if (!is_number(s.type())) {
    fail(QD_ERR_TYPE);
    return -1;
  }
  if (value == nullptr) return -1;
  const std::int64_t v = i64_value(*value);
  if (!fits(v, s.width)) {  // a narrower field takes the value only when it fits
    fail(QD_ERR_SIZE);
    return -1;
  }
  return store_number(h, s, v);
}

int qd_put_bytes(qd_handle* h, const char* symbol, const qd_bytes* value) {
  Slot s;
  if (!value_field(h, symbol, s)) return -1;
  if (!is_counted(s.type())) {
    fail(QD_ERR_TYPE);
    return -1;
  }
  if (value == nullptr || s.width < 2) return -1;
  const u16 n = static_cast<u16>(std::min<i32>(value->data ? value->count : 0, s.width - 2));
  if (s.type() == QD_VARDATA) {
    std::memset(s.data, 0, static_cast<size_t>(s.width));
    s.data[0] = static_cast<u8>(n >> 8);
    s.data[1] = static_cast<u8>(n);
  } else {
    put16(s.data, n);
  }
  if (n) std::memcpy(s.data + 2, value->data, n);
  cover(h, s, 2 + n);
  changed(h);
  return 0;
}

int qd_get(qd_handle* h, const char* symbol, void* dest, ...) {
  va_list ap;
  va_start(ap, dest);
  int rc = 0;
  while (symbol != nullptr) {
    if (get_one(h, symbol, dest) != 0) {
      rc = -1;
      break;
    }
    symbol = va_arg(ap, const char*);
    if (symbol != nullptr) dest = va_arg(ap, void*);
  }
  va_end(ap);
  return rc;
}

int qd_put(qd_handle* h, const char* symbol, const void* value, ...) {
  va_list ap;
  va_start(ap, value);
  int rc = 0;
  while (symbol != nullptr) {
    if (put_one(h, symbol, value) != 0) {
      rc = -1;
      break;
    }
    symbol = va_arg(ap, const char*);
    if (symbol != nullptr) value = va_arg(ap, const void*);
  }
  va_end(ap);
  return rc;
}

// ---------------------------------------------------------------------------
// Listings

namespace {

constexpr std::size_t kListLine = 108;

void list_line(char* out, const char* a, const char* b, const char* c, const char* d, const char* e,
               const char* f, const char* g, const char* k) {
  char line[kListLine + 1];
  std::snprintf(line, sizeof line, "%-11.11s\t%13.13s\t%8.8s\t%21.21s\t%21.21s\t%6.6s\t%9.9s\t%11.11s\n", a,
                b, c, d, e, f, g, k);
  std::memcpy(out, line, kListLine);
}

// Appends printf output within the buffer; false when it does not fit.
bool append(char* buffer, std::size_t size, std::size_t& used, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buffer + used, size - used, fmt, ap);
  va_end(ap);
  if (n < 0 || static_cast<std::size_t>(n) >= size - used) return false;
  used += static_cast<std::size_t>(n);
  return true;
}

}  // namespace

char* qd_list_fields(qd_handle* h, char* buffer, std::size_t* size) {
  if (size == nullptr) return nullptr;
  if (!is_open(h) || buffer == nullptr) {
    *size = 0;
    return nullptr;
  }
  const std::size_t need = kListLine * (static_cast<std::size_t>(h->field_count) + 1);
  if (*size < need) {  // the listing is written whole or not at all
    *size = 0;
    return nullptr;
  }
  std::memset(buffer, 0, *size);
  list_line(buffer, "Bezeichnung", kKeyTitle, "Optional", "Minimalwert", "Maximalwert", "Offset",
            kLengthTitle, "Attributtyp");
  i32 offset = 0;
  for (i32 i = 0; i < h->field_count; ++i) {
    const qd_field& f = h->fields[static_cast<size_t>(i)];
    char symbol[5] = {f.symbol[0], f.symbol[1], f.symbol[2], f.symbol[3], 0};
    char mn[24], mx[24], end[16], len[16];
    i64_format(f.min, mn);
    i64_format(f.max, mx);
    offset += qd_field_width(h, f);
    std::snprintf(end, sizeof end, "%d", offset);
    std::snprintf(len, sizeof len, "%d", f.length);
    list_line(buffer + kListLine * (static_cast<size_t>(i) + 1), symbol, f.key() ? "Ja" : "Nein",
              f.optional() ? "Ja" : "Nein", mn, mx, end, len, type_name(f.type()));
  }
  *size = need;
  return buffer;
}

char* qd_describe_field(const qd_field* f, char* buffer, std::size_t* size) {
  if (f == nullptr || buffer == nullptr || size == nullptr || *size == 0) return nullptr;
  std::memset(buffer, 0, *size);
  char mn[24], mx[24];
  i64_format(f->min, mn);
  i64_format(f->max, mx);
  // Without the table the width of an INTBFDB field is taken by its digits.
  const i32 width = field_width(QD_FORM_HE93, *f);
  std::size_t used = 0;
  const bool ok = append(buffer, *size, used, "Symbol: %4.4s\n", f->symbol) &&
                  append(buffer, *size, used, "%s: %s\n", kKeyTitle, f->key() ? "Ja" : "Nein") &&
                  append(buffer, *size, used, "Optional: %s\n", f->optional() ? "Ja" : "Nein") &&
                  append(buffer, *size, used, "Minimalwert: %s\n", mn) &&
                  append(buffer, *size, used, "Maximalwert: %s\n", mx) &&
                  append(buffer, *size, used, "Offset: %d\n", width) &&
                  append(buffer, *size, used, "%s: %d\n", kLengthTitle, f->length) &&
                  append(buffer, *size, used, "Attributtyp: %s\n", type_name(f->type()));
  if (!ok) {
    std::memset(buffer, 0, *size);
    *size = 0;
    return nullptr;
  }
  *size = used;
  return buffer;
}

char* qd_format_value(qd_handle* h, const char* symbol, char* buffer, std::size_t* size, const void* value) {
  if (size == nullptr) return nullptr;
  Slot s;
  if (!is_open(h) || buffer == nullptr || value == nullptr || *size == 0 || !find(h, symbol, false, s)) {
    return nullptr;
  }
  std::memset(buffer, 0, *size);
  const int t = s.type();
  std::size_t used = 0;
  bool ok = false;
  if (is_text(t)) {
    ok = *size > static_cast<std::size_t>(s.width) &&
         append(buffer, *size, used, "%.*s", s.width, static_cast<const char*>(value));
  } else if (is_counted(t)) {
    qd_bytes b;
    std::memcpy(&b, value, sizeof b);
    ok = b.count < *size && (b.count == 0 || b.data != nullptr);
    if (ok && b.count) std::memcpy(buffer, b.data, b.count);
    used = ok ? b.count : 0;
  } else if (t == QD_DATUM) {
    u32 v;
    std::memcpy(&v, value, 4);
    ok = append(buffer, *size, used, "%lu", static_cast<unsigned long>(v));
  } else if (is_number(t) || t == QD_INTBFDB) {
    const bool unsigned_kind = t == QD_INTBFDB || t == QD_INTBFEX || t == QD_INTBFHX;
    if (s.width == 2) {
      i16 v;
      std::memcpy(&v, value, 2);
      ok = unsigned_kind ? append(buffer, *size, used, "%hu", static_cast<unsigned short>(v))
                         : append(buffer, *size, used, "%hd", v);
    } else if (s.width == 4) {
      i32 v;
      std::memcpy(&v, value, 4);
      ok = unsigned_kind ? append(buffer, *size, used, "%lu", static_cast<unsigned long>(static_cast<u32>(v)))
                         : append(buffer, *size, used, "%ld", static_cast<long>(v));
    } else {
      qdc_int64 v;
      std::memcpy(&v, value, sizeof v);
      char text[24];
      i64_format(v, text);
      ok = append(buffer, *size, used, "%21.21s", text);
    }
  }
  if (!ok) {
    std::memset(buffer, 0, *size);
    *size = 0;
    return nullptr;
  }
  *size = used;
  return buffer;
}

// ---------------------------------------------------------------------------
// Conversions

double qd_u64_to_double(const qdc_int64& v) {
  double d = static_cast<double>(v.low);
  const u32 high = static_cast<u32>(v.high);
  for (int i = 0; i <= 30; ++i)
    if (high & (1u << i)) d += std::ldexp(1.0, 32 + i);
  return d;
}

qdc_int64 qd_double_to_i64(double v) {
  if (!std::isfinite(v)) return qdc_int64{};
  const double high = std::trunc(v / 4294967296.0);
  if (high > std::numeric_limits<i32>::max() || high < std::numeric_limits<i32>::min()) {
    return high > 0 ? qdc_int64{std::numeric_limits<i32>::max(), 0xFFFFFFFFu}
                    : qdc_int64{std::numeric_limits<i32>::min(), 0};
  }
  const double rest = std::trunc(v - high * 4294967296.0);
  return qdc_int64{static_cast<i32>(high), static_cast<u32>(static_cast<std::int64_t>(rest))};
}
