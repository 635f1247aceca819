// The table-file library: `.QD` table files and their index files.
//
// A table file is a header (1146, 1346 or 2946 bytes: the size is its first
// u16) naming the table and describing up to 100 fields, followed by records,
// each led by a u16 length word that counts the whole record. Beside an open
// table lies its index file, one u32 file offset per record, created at open
// and deleted at close. Every number is little-endian, except the count of a
// VARDATA field, which is big-endian.
//
// Conventions: operations that fail return -1 (or null, or 0 for the yes/no
// questions) and leave the code of the failure in the library's error value,
// qd_lib().error, which nothing resets on success. An operation on a handle
// whose mark is not QD_MARK_OPEN fails with QD_ERR_HANDLE and changes nothing.
// A table file is input from outside: a header or record outside the format
// is refused with a code, never read past its bounds.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qd/qdc_charset.h"
#include "qd/qdc_int64.h"

// ---------------------------------------------------------------------------
// Codes, forms, types, flags

// Library error values.
inline constexpr u16 QD_ERR_OPEN = 100;       // table file cannot be opened (or reopened, recreated, written)
inline constexpr u16 QD_ERR_MEMORY = 101;     // out of memory
inline constexpr u16 QD_ERR_INDEX = 102;      // index file cannot be created
inline constexpr u16 QD_ERR_HEADER = 103;     // header size not 1146/1346/2946, or header outside the format
inline constexpr u16 QD_ERR_HANDLE = 104;     // not an open table handle
inline constexpr u16 QD_ERR_FIELD = 105;      // no field with that symbol, or it lacks the Optional flag
inline constexpr u16 QD_ERR_UNDEFINED = 106;  // operation not defined for the field's attribute type
inline constexpr u16 QD_ERR_TYPE = 107;       // the field's attribute type does not suit the operation
inline constexpr u16 QD_ERR_SIZE = 108;       // the field's size does not suit the operation
inline constexpr u16 QD_ERR_EMPTY = 109;      // the file is empty
inline constexpr u16 QD_ERR_READ = 110;       // the file cannot be read (also: a record outside the format)

// Header forms (header sizes) and their layout.
inline constexpr u16 QD_FORM_SHORT = 1146;  // 80 slots of 10 bytes, attribute word
inline constexpr u16 QD_FORM_HE922 = 1346;  // 100 slots of 10 bytes, attribute bytes
inline constexpr u16 QD_FORM_HE93 = 2946;   // 100 slots of 26 bytes, with minimum and maximum
inline constexpr u32 QD_SLOT_TABLE_OFFSET = 340;
inline constexpr u32 QD_HEAD_FELDLEN_OFFSET = 338;
inline constexpr u32 QD_HEAD_SCALE_ID_OFFSET = 336;

// Handle marks.
inline constexpr u16 QD_MARK_OPEN = 21066;    // 0x524A
inline constexpr u16 QD_MARK_CLOSED = 22872;  // 0x5958

// Handle flags.
inline constexpr u32 QD_F_CHANGED = 0x01;       // buffer's record changed: written back before moving/closing
inline constexpr u32 QD_F_COUNT = 0x02;         // record count changed: written at the next write-back
inline constexpr u32 QD_F_BOF = 0x04;           // before first (or the table is empty)
inline constexpr u32 QD_F_EOF = 0x08;           // past last: blank record beyond the last (or empty table)
inline constexpr u32 QD_F_DELETE_INDEX = 0x10;  // delete the index file at close
inline constexpr u32 QD_F_LAYOUT = 0x20;  // a field flag changed: slots rewritten at the next write-back

// Attribute types (bits 12-15 of the attribute word).
inline constexpr int QD_STRING = 1;
inline constexpr int QD_VARSTR = 2;
inline constexpr int QD_DATUM = 3;
inline constexpr int QD_GEWICHT = 4;
inline constexpr int QD_GELD = 5;
inline constexpr int QD_INTEGER = 6;
inline constexpr int QD_INTBFDB = 7;
inline constexpr int QD_INTBFEX = 8;
inline constexpr int QD_VARDATA = 9;
inline constexpr int QD_INTBFHX = 10;
inline constexpr int QD_VARSTRUCT = 11;

// Attribute word bits.
inline constexpr u32 QD_A_KEY = 0x800;
inline constexpr u32 QD_A_OPTIONAL = 0x400;
inline constexpr u32 QD_A_FOURTH = 0x200;

// ---------------------------------------------------------------------------
// Records

// One field of a table, as its header slot describes it.
struct qd_field {
  char symbol[4] = {};  // 4-character name, not terminated
  i16 length = 0;       // width in bytes (text, counted bytes) or decimal digits (numbers)
  qdc_int64 min;
  qdc_int64 max;
  u32 attr = 0;  // type in bits 12-15, QD_A_KEY, QD_A_OPTIONAL, QD_A_FOURTH

  int type() const { return static_cast<int>((attr >> 12) & 0xF); }
  bool key() const { return (attr & QD_A_KEY) != 0; }
  bool optional() const { return (attr & QD_A_OPTIONAL) != 0; }
  bool fourth() const { return (attr & QD_A_FOURTH) != 0; }
};

// The current record's bytes, length word first: read length bytes. A
// record fetched from the file is read in place from the handle's read-ahead
// window; a blank record lives in the handle's own buffer. Field writes go into
// these bytes wherever they lie: the window keeps them until the record is
// written back, and drops them when the record is discarded.
struct qd_record_bytes {
  u8* bytes = nullptr;
  size_t count = 0;

  u8* data() const { return bytes; }
  size_t size() const { return count; }
  u8& operator[](size_t i) const { return bytes[i]; }
  u8* begin() const { return bytes; }
  u8* end() const { return bytes + count; }
};

// One open table. Owned by the caller from qd_open to qd_close (which frees it).
struct qd_handle {
  u16 mark = 0;
  u16 scale_version = 0;       // VERS
  u16 scale_revision = 0;      // REV
  char program_name[12] = {};  // PROG, 11 characters and a NUL
  u16 engine_version = 0;
  u16 engine_revision = 0;
  u16 scale_id = 0;
  u16 header_size = 0;   // 1146, 1346 or 2946
  u16 read_length = 0;   // _blklen + 2
  i32 field_count = 0;   // _feldlen / slot size
  i32 record_count = 0;  // _blkanz, kept up to date by appends
  int table_fd = -1;
  int index_fd = -1;  // -1 when opened without an index
  i32 index_entries = 0;
  i32 current_record = 0;
  u32 current_offset = 0;
  u32 slot_offset = QD_SLOT_TABLE_OFFSET;
  u32 count_offset = 0;  // 1142, 1342 or 2942
  std::string index_name;
  u32 flags = 0;
  std::vector<qd_field> fields;
  qd_record_bytes record;  // _blklen + 2 bytes: length word first, then the record's data

  // Kept by the library (not part of the file format): the buffer of a blank
  // record, the index in memory (entry k at [k-1]), entries not yet written to
  // the index file, a read-ahead window of the table file (its bytes are
  // never cleared: what a read asked for beyond the file's end reads as zero),
  // its size, and a write failure seen since open.
  std::vector<u8> record_buffer;  // _blklen + 3 bytes
  std::vector<u32> index;
  i32 index_written = 0;
  std::unique_ptr<u8[]> window;
  size_t window_capacity = 0;
  u32 window_offset = 0;
  u32 window_length = 0;
  u32 file_size = 0;
  bool write_failed = false;
};

// The library-wide values: the error value, the table tag of qd_open_ext and
// the symbol buffer of qd_optional_symbol. One per run; a test makes a fresh
// one with `qd_lib() = qd_library{};`.
struct qd_library {
  u16 error = 0;
  // The system's error (errno) of the first write that failed on a handle,
  // kept here so that it outlives qd_close, which reports that failure;
  // like the error value, nothing resets it.
  int write_errno = 0;
  char tag[5] = {};
  char symbol[5] = {'A', 'B', 'C', 'D', 0};
};
qd_library& qd_lib();
inline u16 qd_error() {
  return qd_lib().error;
}

// ---------------------------------------------------------------------------
// Table file and index file

// Opens an existing table for reading and writing, reads its header, creates
// its index file anew and positions on record 1 (an empty table: a blank record
// with QD_F_BOF and QD_F_EOF). Null with 100, 101, 102 or 103.
qd_handle* qd_open(std::string_view name);

// The same with two choices; clears the table tag and fills it from the first 4
// characters of the header's free text. Without an index file the record
// offsets are kept in memory only; positioning works the same.
qd_handle* qd_open_ext(std::string_view name, int build_index, int delete_index);

// Writes a changed record back, closes both files, deletes the index file when
// QD_F_DELETE_INDEX is set, frees the handle. 0, or -1 with 104 (bad handle; the
// handle is left alone) or 100 (a write failed since open; the handle is freed,
// qd_lib().write_errno holds the system's error of the first failed write).
int qd_close(qd_handle* h);

// Index file name of a table file name: the extension is what follows the last
// "." after the last "\" or "/". None: ".idx" appended; "w"/"W" and two digits:
// the letter becomes "i"/"I"; any other: replaced by "###".
std::string qd_index_name(std::string_view name);

// Empties a table file: its header stays with a record count of 0, every record
// is cut off, its index file is deleted. The header is never lost on the way:
// the file is cut to its header in place. 0, or -1 with 100, 101 or 103.
int qd_zap(std::string_view name);

// ---------------------------------------------------------------------------
// Records (the current record lives in h->record)

// Used inside the library and by its callers' tests.
void qd_goto_record(qd_handle* h, i32 n);
u32 qd_blank_record(qd_handle* h);
void qd_flush_record(qd_handle* h);
qd_field* qd_find_field(qd_handle* h, const char* symbol, int* is_last);
i32 qd_field_width(const qd_handle* h, const qd_field& f);  // bytes the field takes in a record
i32 qd_field_offset(const qd_handle* h,
                    const qd_field* f);  // offset in the record data (behind the length word)
void qd_field_defaults(qd_field* f);

// For callers. All but qd_bof and qd_eof refuse a bad handle with 104: the two
// counters then return -1 (all bits set), the others -1.
i32 qd_record_count(qd_handle* h);
i32 qd_record_number(qd_handle* h);
int qd_goto(qd_handle* h, i32 n);  // n = -1 first, -2 last
// Every move of qd_skip but reading on from a record read in place.
int qd_skip_other(qd_handle* h, i32 n);
// Reading on from a record read in place whose successor is the next index
// entry to come and lies whole in the window: the successor's offset is the
// current record's end. The same checks as the general path, without its
// lookups; false (nothing changed) leaves every other case to it. Inline,
// with qd_skip: a walk then keeps the record's place in a register, instead
// of storing it and reading it back in the next call.
inline bool qd_step_on(qd_handle* h) {
  const i32 cur = h->current_record;
  std::vector<u32>& index = h->index;
  u8* const here = h->record.bytes;
  // The index must have room: it grows in the general path, which reserves
  // room for the whole table at once.
  if (cur >= h->record_count || here == h->record_buffer.data() || index.size() != static_cast<size_t>(cur) ||
      index.size() == index.capacity())
    return false;
  // The current record lies in the window (it is read in place), so its
  // successor starts inside it. The window never holds bytes past the file's
  // end: a successor whole in it, whose length is at most the read length,
  // lies whole in the file.
  const u32 rl = h->read_length;
  const u16 l = static_cast<u16>(here[0] | (here[1] << 8));
  const size_t at = static_cast<size_t>(here - h->window.get()) + l;
  if (static_cast<u32>(l - 2) > rl - 2 || at + rl > h->window_length) return false;
  u8* const bytes = h->window.get() + at;
  const u16 len = static_cast<u16>(bytes[0] | (bytes[1] << 8));
  if (static_cast<u32>(len - 2) > rl - 2) return false;
  const u32 off = h->current_offset + l;
  index.push_back(off);
  h->index_entries = cur + 1;
  if (h->flags & QD_F_BOF) h->flags &= ~QD_F_BOF;  // no store a record: the flags are read on every step
  h->record.bytes = bytes;
  h->current_record = cur + 1;
  h->current_offset = off;
  __builtin_prefetch(bytes + len);
  return true;
}
inline int qd_skip(qd_handle* h, i32 n) {
  // Reading on, the common case, without a call.
  if (n == 1 && h != nullptr && h->mark == QD_MARK_OPEN && !(h->flags & QD_F_CHANGED) && qd_step_on(h))
    return 0;
  return qd_skip_other(h, n);
}
// Asked once a record on every walk: in the header, so that a walk makes no
// call for it.
inline int qd_bof(qd_handle* h) {
  return h != nullptr && h->mark == QD_MARK_OPEN && (h->flags & QD_F_BOF) ? 1 : 0;
}
inline int qd_eof(qd_handle* h) {
  return h != nullptr && h->mark == QD_MARK_OPEN && (h->flags & QD_F_EOF) ? 1 : 0;
}
int qd_append(qd_handle* h);
int qd_discard(qd_handle* h, int reread);
int qd_reindex(qd_handle* h);
int qd_sync(qd_handle* h);

// ---------------------------------------------------------------------------
// Field access, listings and checks

// A counted byte string: the caller provides the storage of `data` (for a read,
// at least qd_capacity bytes of the field).
struct qd_bytes {
  u16 count = 0;
  u8* data = nullptr;
};

// Header values.
i32 qd_scale_id(qd_handle* h);
i32 qd_scale_version(qd_handle* h);  // VERS * 100 + REV
const char* qd_program_name(qd_handle* h);
i32 qd_engine_version(qd_handle* h);  // version * 100 + revision
const char* qd_tag(qd_handle* h);

// Field questions. "Optional only" operations give 105 for a field without the
// Optional flag; INTBFDB fields give 106 where noted.
qd_field* qd_field_info(qd_handle* h, const char* symbol);
int qd_has_field(qd_handle* h, const char* symbol);
int qd_is_optional(qd_handle* h, const char* symbol);
int qd_is_key(qd_handle* h, const char* symbol);
int qd_set_optional(qd_handle* h, const char* symbol, int on);
int qd_field_type(qd_handle* h, const char* symbol);
int qd_value_class(qd_handle* h, const char* symbol);  // 1 text, 2 VARDATA, 3 VARSTRUCT, 4 DATUM, 5 number
int qd_value_class_any(qd_handle* h, const char* symbol);
int qd_display_length(qd_handle* h, const char* symbol);
int qd_display_length_any(qd_handle* h, const char* symbol);
int qd_value_kind(qd_handle* h, const char* symbol, int* count);  // 3 text, 2 DATUM, 1/2/5 numbers, 4 counted
int qd_value_kind_any(qd_handle* h, const char* symbol, int* count);
i32 qd_field_min(qd_handle* h, const char* symbol);
double qd_field_max(qd_handle* h, const char* symbol);
i32 qd_offset_of(qd_handle* h, const char* symbol);
i32 qd_capacity(qd_handle* h, const char* symbol);
int qd_optional_count(qd_handle* h);
const char* qd_optional_symbol(qd_handle* h, int n);  // into qd_lib().symbol
// `value` points at: i16 (2-byte numbers), i32 (4-byte), qdc_int64 (8-byte),
// qd_bytes (VARDATA, VARSTRUCT); ignored for text and DATUM.
int qd_check_range(qd_handle* h, const char* symbol, const void* value);

// Field values of the current record. Reads never go past the field's bytes in
// the record: `text` must hold the field's width + 1 bytes, a qd_bytes read
// width - 2 data bytes. Writing into a record's last field lengthens a short
// record's length word as far as the value needs (never beyond the field).
int qd_get_text(qd_handle* h, const char* symbol, char* text);
int qd_get_text_raw(qd_handle* h, const char* symbol, char* text);
int qd_get_short(qd_handle* h, const char* symbol, i16* value);
int qd_get_long(qd_handle* h, const char* symbol, i32* value);
int qd_get_i64(qd_handle* h, const char* symbol, qdc_int64* value);
int qd_get_bytes(qd_handle* h, const char* symbol, qd_bytes* value);
int qd_put_text(qd_handle* h, const char* symbol, const char* text);
int qd_put_short(qd_handle* h, const char* symbol, i16 value);
int qd_put_long(qd_handle* h, const char* symbol, i32 value);
int qd_put_i64(qd_handle* h, const char* symbol, const qdc_int64* value);
int qd_put_bytes(qd_handle* h, const char* symbol, const qd_bytes* value);

// Several fields at once: pairs of (const char* symbol, pointer) ending with a
// null symbol. qd_get pointers are destinations: char* (text), u32* (DATUM),
// i16* / i32* (numbers of 2 / 4 bytes), qd_bytes* (counted). qd_put pointers
// point at the values in the same types (const char* for text). Stops at the
// first failing pair; earlier pairs stay done. 0 or -1.
int qd_get(qd_handle* h, const char* symbol, void* dest, ...);
int qd_put(qd_handle* h, const char* symbol, const void* value, ...);

// Listings (Windows-1252 text). `size` is in: the buffer's size, out: the
// characters written. Null (size 0) when an argument is null or the buffer is
// too small.
char* qd_list_fields(qd_handle* h, char* buffer, std::size_t* size);
char* qd_describe_field(const qd_field* f, char* buffer, std::size_t* size);
char* qd_format_value(qd_handle* h, const char* symbol, char* buffer, std::size_t* size, const void* value);

// Conversions.
double qd_u64_to_double(const qdc_int64& v);
qdc_int64 qd_double_to_i64(double v);

// W-table listing: 0, 100, 109 or 110 (returned; the error value is not set).
int qd_list_wtable(std::string_view name, int* count, std::string* text);

// Receipt-table checks. Each record marked is reported through `report` with
// its text ("BOKA STYP=%d" for the first), the code 0x624E, level 1 and the
// record number. 1 when nothing was marked, else 0.
using qd_report_fn = std::function<void(const char* text, u16 code, u16 level, i32 record)>;
int qdc_bokacheck(std::string_view name, int end_type, const qd_report_fn& report);
int qdc_bonucheck(std::string_view name, int end_type, int marker, const qd_report_fn& report);
