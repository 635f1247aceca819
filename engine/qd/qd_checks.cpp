// The W-table listing and the two receipt-table checks of the table library.
#include <algorithm>
#include <cstdio>
#include <string>

#include "qd/qd_internal.h"

using namespace qd_detail;

namespace {

constexpr u16 kMarkedCode = 0x624E;  // 25166: a receipt record was marked
constexpr int kMarkedStyp = 9995;

// Reads a whole number field of the current record, whatever its width.
bool get_number(qd_handle* h, const char* symbol, std::int64_t& v) {
  qdc_int64 x;
  if (qd_get_i64(h, symbol, &x) != 0) return false;
  v = i64_value(x);
  return true;
}

bool put_number(qd_handle* h, const char* symbol, std::int64_t v) {
  const qdc_int64 x = i64_make(v);
  return qd_put_i64(h, symbol, &x) == 0;
}

// ABNU := old STYP, STYP := marker, and the report of the record.
void mark(qd_handle* h, std::int64_t styp, int marker, const qd_report_fn& report) {
  char text[40];
  std::snprintf(text, sizeof text, "BOKA STYP=%d", static_cast<int>(styp));
  if (report) report(text, kMarkedCode, 1, qd_record_number(h));
  put_number(h, "ABNU", styp);
  put_number(h, "STYP", marker);
}

}  // namespace

int qd_list_wtable(std::string_view name, int* count, std::string* text) {
  if (count) *count = 0;
  if (text) text->clear();
  const std::string file(name);
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return QD_ERR_OPEN;
  u8 word[2];
  const size_t got = std::fread(word, 1, 2, f);
  if (got == 0) {
    std::fclose(f);
    return QD_ERR_EMPTY;
  }
  const u16 header = got == 2 ? get16(word) : 0;
  u8 length[2];
  if (got != 2 || header < 2 || std::fseek(f, header, SEEK_SET) != 0 || std::fread(length, 1, 2, f) != 2) {
    std::fclose(f);
    return QD_ERR_READ;
  }
  std::string list;
  int n = 0;
  if (get16(length) == 10) {
    u8 data[8];
    const bool ok = std::fread(data, 1, 8, f) == 8;
    std::fclose(f);
    if (!ok) return QD_ERR_READ;
    const u32 a = get32(data), b = get32(data + 4);
    n = 32;
    for (int i = 1; i <= 32; ++i) list += std::to_string(i) + (((a | b) >> (i - 1)) & 1u ? ": 1, " : ": 0, ");
  } else if (get16(length) == 132) {
    std::fclose(f);
    // The table's own error value is not this listing's business.
    const u16 saved = qd_lib().error;
    qd_handle* h = qd_open(file);
    if (h == nullptr) {
      qd_lib().error = saved;
      return QD_ERR_READ;
    }
    i32 wmax = 0;
    char wext[129 + 1] = {};
    const qd_field* ext = qd_field_info(h, "WEXT");
    const bool ok = qd_get_long(h, "WMAX", &wmax) == 0 && ext != nullptr && qd_field_width(h, *ext) <= 129 &&
                    qd_get_text_raw(h, "WEXT", wext) == 0;
    qd_close(h);
    qd_lib().error = saved;
    if (!ok) return QD_ERR_READ;
    // The positions listed stay inside the 128 characters of WEXT.
    n = std::clamp<i32>(wmax, 0, 127);
    char item[32];
    for (int i = 1; i <= n; ++i) {
      const u8 c = static_cast<u8>(wext[i]);
      std::snprintf(item, sizeof item, (c & 0x30) == 0x30 ? "%d: 1: %2.2X, " : "%d: 0: %2.2X, ", i, c);
      list += item;
    }
  } else {
    std::fclose(f);
  }
  if (list.size() >= 2) list.resize(list.size() - 2);
  if (count) *count = n;
  if (text) *text = list;
  return 0;
}

int qdc_bokacheck(std::string_view name, int end_type, const qd_report_fn& report) {
  // The table is checked as it stands (nothing is copied over it).
  qd_handle* h = qd_open(name);
  if (h == nullptr) return 1;
  bool marked = false;
  if (qd_record_count(h) > 1) {
    qd_goto(h, -2);
    while (!qd_bof(h) && !qd_eof(h)) {
      std::int64_t styp;
      if (!get_number(h, "STYP", styp)) break;
      if (styp >= end_type || (styp >= 9996 && styp <= 9999)) break;
      if (styp != kMarkedStyp) {
        mark(h, styp, kMarkedStyp, report);
        marked = true;
      }
      qd_skip(h, -1);
    }
  }
  qd_close(h);
  return marked ? 0 : 1;
}

int qdc_bonucheck(std::string_view name, int end_type, int marker, const qd_report_fn& report) {
  qd_handle* h = qd_open(name);
  if (h == nullptr) return 1;
  bool marked = false;
  const i32 count = qd_record_count(h);
  i32 start = 0;  // first record of the open receipt, 0 when none is open
  std::int64_t bonu0 = 0;
  // Marks the records from..to of a broken receipt and comes back to `back`.
  auto mark_range = [&](i32 from, i32 to, i32 back) {
    for (i32 r = from; r <= to; ++r) {
      qd_goto(h, r);
      std::int64_t styp;
      if (get_number(h, "STYP", styp) && styp < 10001) {
        mark(h, styp, marker, report);
        marked = true;
      }
    }
    qd_goto(h, back);
  };
  for (i32 r = 1; count > 1 && r <= count; ++r) {
    qd_goto(h, r);
    if (qd_eof(h)) break;
    std::int64_t styp, bonu;
    if (!get_number(h, "STYP", styp) || !get_number(h, "BONU", bonu)) break;
    if (styp == kMarkedStyp) marked = true;
    if (styp == 1) {
      if (start != 0) mark_range(start, r - 1, r);  // a new start before the end
      start = r;
      bonu0 = bonu;
    } else if (start != 0) {
      if (bonu != bonu0) {
        mark_range(start, r, r);  // the receipt number changed inside the receipt
        start = 0;
      } else if (styp >= end_type) {
        start = 0;  // the end (or a type above it: search afresh)
      }
    }
    qd_lib().error = 0;
  }
  qd_close(h);
  return marked ? 0 : 1;
}
