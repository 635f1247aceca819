// Table files and index files: open, close, index name, zap, and the record
// layer (positioning through the index, blank records, write-back).
//
// The table file is read with pread through a read-ahead window, and the index
// is kept in memory beside its file, whose entries are written when the table
// is synced, reindexed or closed with its index kept (an index deleted at close
// is read by nobody, and is rebuilt at every open anyway): a record is reached with one memory lookup and,
// when reading on, without a system call or a copy, since a fetched record is read in place from the window.
// Every length taken from the file is checked before it is used.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <limits>
#include <memory>
#include <new>

#include "qd/qd_internal.h"

using namespace qd_detail;

namespace {

constexpr u32 kWindowSize = 128 * 1024;
constexpr u32 kSmallRead = 1024;
// The index is reserved for the records a table can hold, but no more than
// this many entries on the word of a header alone; beyond it, it grows.
constexpr size_t kIndexReserveMax = size_t{1} << 22;
constexpr u32 kMaxBlklen = 32765;  // a length word is a signed 16-bit count

int open_fd(const std::string& name, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(name.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

size_t pread_some(int fd, u8* dst, size_t len, u64 off) {
  size_t done = 0;
  while (done < len) {
    const ssize_t n = ::pread(fd, dst + done, len - done, static_cast<off_t>(off + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool pwrite_all(int fd, const u8* src, size_t len, u64 off) {
  size_t done = 0;
  while (done < len) {
    const ssize_t n = ::pwrite(fd, src + done, len - done, static_cast<off_t>(off + done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // no progress: no stale reason is left behind
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Marks a write of the handle as failed, keeping the system's reason of the
// first one for the caller.
void write_failure(qd_handle* h) {
  if (!h->write_failed) qd_lib().write_errno = errno;
  h->write_failed = true;
  fail(QD_ERR_OPEN);
}

bool record_in_buffer(const qd_handle* h) {
  return h->record.bytes == h->record_buffer.data();
}

// Moves the current record out of the window into the handle's buffer: before
// the window is filled anew, and before a blank record is built over it.
void own_record(qd_handle* h) {
  if (record_in_buffer(h)) return;
  std::memcpy(h->record_buffer.data(), h->record.bytes, h->record.count);
  h->record.bytes = h->record_buffer.data();
}

// The len bytes of the table file at off, in place in the read-ahead window;
// bytes the file does not hold read as zero. Valid until the window is filled
// anew (the current record is kept out of the way first).
inline u8* table_view(qd_handle* h, u32 off, size_t len) {
  const u64 end = static_cast<u64>(off) + len;
  if (off < h->window_offset || end > static_cast<u64>(h->window_offset) + h->window_length) {
    // Reading on from the window (or from the start) fetches a large window;
    // a jump elsewhere fetches only a little.
    const bool onward =
        off >= h->window_offset && off <= static_cast<u64>(h->window_offset) + h->window_length + kSmallRead;
    const size_t want = std::max<size_t>(len, onward ? kWindowSize : kSmallRead);
    own_record(h);
    if (h->window_capacity < want) {
      // Not cleared: every read fills what it is asked for.
      h->window.reset(new u8[want]);
      h->window_capacity = want;
    }
    h->window_offset = off;
    // Nothing is asked past the known end: a read that comes back short
    // would be followed by one more that finds nothing.
    const u64 held = off < h->file_size ? h->file_size - off : 0;
    const size_t got =
        pread_some(h->table_fd, h->window.get(), static_cast<size_t>(std::min<u64>(want, held)), off);
    h->window_length = static_cast<u32>(got);
    if (got < len) std::memset(h->window.get() + got, 0, len - got);
  }
  return h->window.get() + (off - h->window_offset);
}

// Writes to the table file and keeps the window and the known size in step.
bool table_write(qd_handle* h, u32 off, const u8* src, size_t len) {
  if (!pwrite_all(h->table_fd, src, len, off)) {
    write_failure(h);
    return false;
  }
  const u64 end = static_cast<u64>(off) + len;
  const u64 wend = static_cast<u64>(h->window_offset) + h->window_length;
  const u64 lo = std::max<u64>(off, h->window_offset), hi = std::min<u64>(end, wend);
  // The source may be the window itself (a record read in place).
  if (lo < hi) std::memmove(h->window.get() + (lo - h->window_offset), src + (lo - off), hi - lo);
  if (end > h->file_size)
    h->file_size = static_cast<u32>(std::min<u64>(end, std::numeric_limits<u32>::max()));
  return true;
}

// Writes the index entries not yet in the index file.
bool flush_index(qd_handle* h) {
  if (h->index_fd < 0 || h->index_written >= static_cast<i32>(h->index.size())) return true;
  const size_t from = static_cast<size_t>(h->index_written), n = h->index.size() - from;
  const u8* out = reinterpret_cast<const u8*>(h->index.data() + from);
  std::vector<u8> bytes;
  if constexpr (std::endian::native != std::endian::little) {
    bytes.resize(n * 4);
    for (size_t i = 0; i < n; ++i) put32(bytes.data() + 4 * i, h->index[from + i]);
    out = bytes.data();
  }
  if (!pwrite_all(h->index_fd, out, n * 4, static_cast<u64>(from) * 4)) {
    write_failure(h);
    return false;
  }
  h->index_written = static_cast<i32>(h->index.size());
  return true;
}

// Starts the index anew: one entry, the header size. False with 102.
bool start_index(qd_handle* h, bool with_file) {
  h->index.assign(1, h->header_size);
  h->index_entries = 1;
  h->index_written = 0;
  if (!with_file) return true;
  h->index_fd = open_fd(h->index_name, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (h->index_fd < 0) {
    fail(QD_ERR_INDEX);
    return false;
  }
  return flush_index(h) || (fail(QD_ERR_INDEX), false);
}

// The length word of the record at `off`, when the record is inside the
// format: at least the word itself, at most the read length, inside the file.
bool record_length(qd_handle* h, u32 off, u16* len) {
  const u16 l = get16(table_view(h, off, 2));
  if (l < 2 || l > h->read_length || static_cast<u64>(off) + l > h->file_size) return false;
  *len = l;
  return true;
}

// Extends the index to n entries by walking length words. False when a record
// on the way is outside the format (the table ends there).
// Room in the index for n entries: for every record at once, as far as the
// header's count and the file's size (a record takes 2 bytes at least) agree;
// the count alone is not trusted.
void reserve_index(qd_handle* h, i32 n) {
  if (h->index.capacity() >= static_cast<size_t>(n)) return;
  const u64 fit = h->file_size > h->header_size ? (h->file_size - h->header_size) / 2 + 1 : 1;
  const u64 want = std::min<u64>({static_cast<u64>(h->record_count) + 1, fit, kIndexReserveMax});
  try {
    h->index.reserve(static_cast<size_t>(want));
  } catch (const std::bad_alloc&) {
    // Grown entry by entry instead.
  }
}

bool extend_index(qd_handle* h, i32 n) {
  if (static_cast<i32>(h->index.size()) >= n) return true;
  reserve_index(h, n);
  while (static_cast<i32>(h->index.size()) < n) {
    const u32 off = h->index.back();
    u16 len;
    if (!record_length(h, off, &len)) return false;
    h->index.push_back(off + len);
    h->index_entries = static_cast<i32>(h->index.size());
  }
  return true;
}

bool write_slots(qd_handle* h) {
  if (h->header_size == QD_FORM_SHORT) return true;  // the short form's slots are never rewritten
  const u32 size = slot_size(h->header_size);
  std::vector<u8> slots;
  try {
    slots.assign(size * static_cast<size_t>(h->field_count), 0);
  } catch (const std::bad_alloc&) {
    fail(QD_ERR_MEMORY);
    return false;
  }
  for (i32 i = 0; i < h->field_count; ++i) {
    const qd_field& f = h->fields[static_cast<size_t>(i)];
    u8* s = slots.data() + size * static_cast<size_t>(i);
    std::memcpy(s, f.symbol, 4);
    put16(s + 4, static_cast<u16>(f.length));
    u8* flags = s + 6;
    if (h->header_size == QD_FORM_HE93) {
      put64(s + 6, f.min);
      put64(s + 14, f.max);
      flags = s + 22;
    }
    flags[0] = static_cast<u8>(f.type());
    flags[1] = f.key() ? 1 : 0;
    flags[2] = f.optional() ? 1 : 0;
    flags[3] = f.fourth() ? 1 : 0;
  }
  table_write(h, h->slot_offset, slots.data(), slots.size());
  return true;
}

qd_handle* open_table(std::string_view name_view, bool build_index, bool delete_index, bool keep_tag) {
  qd_library& lib = qd_lib();
  if (keep_tag) std::memset(lib.tag, 0, sizeof lib.tag);
  const std::string name(name_view);
  std::unique_ptr<qd_handle> h;
  try {
    h = std::make_unique<qd_handle>();
    h->index_name = qd_index_name(name);
  } catch (const std::bad_alloc&) {
    fail(QD_ERR_MEMORY);
    return nullptr;
  }
  h->table_fd = open_fd(name, O_RDWR);
  if (h->table_fd < 0) {
    fail(QD_ERR_OPEN);
    return nullptr;
  }
  auto give_up = [&h](u16 code) -> qd_handle* {
    if (h->index_fd >= 0) {
      ::close(h->index_fd);
      ::unlink(h->index_name.c_str());  // an index of a table that did not open is of no use
    }
    ::close(h->table_fd);
    fail(code);
    return nullptr;
  };
  struct stat st {};
  if (::fstat(h->table_fd, &st) != 0) return give_up(QD_ERR_OPEN);
  h->file_size =
      static_cast<u32>(std::min<u64>(static_cast<u64>(st.st_size), std::numeric_limits<u32>::max()));

  u8 sizeword[2] = {0, 0};
  const size_t got = pread_some(h->table_fd, sizeword, 2, 0);
  h->header_size = got == 2 ? get16(sizeword) : 0;
  if (build_index && !start_index(h.get(), true)) return give_up(QD_ERR_INDEX);
  const u16 form = h->header_size;
  if (slot_size(form) == 0) return give_up(QD_ERR_HEADER);

  std::vector<u8> head;
  try {
    head.assign(form, 0);
  } catch (const std::bad_alloc&) {
    return give_up(QD_ERR_MEMORY);
  }
  if (pread_some(h->table_fd, head.data(), form, 0) != form)
    return give_up(QD_ERR_HEADER);  // truncated header

  const u32 ssize = slot_size(form);
  const u16 feldlen = get16(&head[QD_HEAD_FELDLEN_OFFSET]);
  const u16 blklen = get16(&head[form - 6u]);
  const u32 blkanz = get32(&head[form - 4u]);
  // A header outside the format: more fields than slots, a used slot table
  // that is no whole number of slots, records that cannot be counted or held.
  if (feldlen % ssize != 0 || feldlen / ssize > slot_count(form) || blklen > kMaxBlklen ||
      blkanz > static_cast<u32>(std::numeric_limits<i32>::max()))
    return give_up(QD_ERR_HEADER);

  h->scale_version = get16(&head[16]);
  h->scale_revision = get16(&head[18]);
  std::memcpy(h->program_name, &head[24], 11);
  h->program_name[11] = 0;
  h->engine_version = get16(&head[156]);
  h->engine_revision = get16(&head[158]);
  h->scale_id = get16(&head[QD_HEAD_SCALE_ID_OFFSET]);
  h->read_length = static_cast<u16>(blklen + 2);
  h->record = {nullptr, h->read_length};
  h->field_count = feldlen / static_cast<i32>(ssize);
  h->record_count = static_cast<i32>(blkanz);
  h->slot_offset = QD_SLOT_TABLE_OFFSET;
  h->count_offset = form - 4u;
  if (keep_tag) std::memcpy(lib.tag, &head[176], 4);

  try {
    h->fields.resize(static_cast<size_t>(h->field_count));
    h->record_buffer.assign(static_cast<size_t>(blklen) + 3, 0);
  } catch (const std::bad_alloc&) {
    return give_up(QD_ERR_MEMORY);
  }
  u64 widths = 0;
  for (i32 i = 0; i < h->field_count; ++i) {
    const u8* s = &head[QD_SLOT_TABLE_OFFSET + ssize * static_cast<u32>(i)];
    qd_field& f = h->fields[static_cast<size_t>(i)];
    std::memcpy(f.symbol, s, 4);
    const u16 length = get16(s + 4);
    if (length > 0x7FFF) return give_up(QD_ERR_HEADER);
    f.length = static_cast<i16>(length);
    u32 type = 0, key = 0, opt = 0, fourth = 0;
    if (form == QD_FORM_SHORT) {
      const u32 word = get32(s + 6);
      type = (word >> 12) & 0xF;
      key = word & QD_A_KEY;
      opt = word & QD_A_OPTIONAL;
      fourth = word & QD_A_FOURTH;
    } else {
      const u8* flags = s + 6;
      if (form == QD_FORM_HE93) {
        f.min = get64(s + 6);
        f.max = get64(s + 14);
        flags = s + 22;
      }
      type = flags[0] & 0xFu;
      key = flags[1];
      opt = flags[2];
      fourth = flags[3];
    }
    f.attr = (type << 12) | (key ? QD_A_KEY : 0) | (opt ? QD_A_OPTIONAL : 0) | (fourth ? QD_A_FOURTH : 0);
    qd_field_defaults(&f);
    widths += static_cast<u64>(field_width(form, f));
  }
  // Fields that do not fit the record length would be written past the record buffer.
  if (widths > blklen) return give_up(QD_ERR_HEADER);

  h->record.bytes = h->record_buffer.data();
  h->mark = QD_MARK_OPEN;
  h->current_record = 1;
  h->flags = delete_index ? QD_F_DELETE_INDEX : 0;
  if (!build_index) start_index(h.get(), false);
  if (h->record_count < 1) {
    qd_blank_record(h.get());
    h->flags |= QD_F_EOF | QD_F_BOF;
  } else {
    // The first record is read on from the header: the read-ahead window
    // starts at the header's end.
    h->window_offset = form;
    qd_goto_record(h.get(), 1);
  }
  return h.release();
}

}  // namespace

namespace qd_detail {

i32 field_width(u16 form, const qd_field& f) {
  switch (f.type()) {
    case QD_DATUM:
      return 4;
    case QD_INTBFEX:
      return 2;
    case QD_GEWICHT:
    case QD_GELD:
    case QD_INTEGER:
    case QD_INTBFHX:
      return width_by_digits(f.length);
    case QD_INTBFDB:
      return form == QD_FORM_HE922 ? 2 : width_by_digits(f.length);
    default:  // STRING, VARSTR, VARDATA, VARSTRUCT, and types the format does not name: their length
      return f.length < 0 ? 0 : f.length;
  }
}

}  // namespace qd_detail

// ---------------------------------------------------------------------------
// Table file and index file

qd_handle* qd_open(std::string_view name) {
  return open_table(name, true, true, false);
}

qd_handle* qd_open_ext(std::string_view name, int build_index, int delete_index) {
  return open_table(name, build_index != 0, delete_index != 0, true);
}

int qd_close(qd_handle* h) {
  if (!is_open(h)) return -1;
  if (h->flags & QD_F_CHANGED) qd_flush_record(h);
  if (!(h->flags & QD_F_DELETE_INDEX)) flush_index(h);
  ::close(h->table_fd);
  if (h->index_fd >= 0) {
    ::close(h->index_fd);
    if (h->flags & QD_F_DELETE_INDEX) ::unlink(h->index_name.c_str());
  }
  const bool failed = h->write_failed;
  h->mark = QD_MARK_CLOSED;
  delete h;
  if (failed) {
    fail(QD_ERR_OPEN);
    return -1;
  }
  return 0;
}

std::string qd_index_name(std::string_view name) {
  const size_t sep = name.find_last_of("\\/");
  const size_t from = sep == std::string_view::npos ? 0 : sep + 1;
  const size_t dot =
      name.find('.', from) == std::string_view::npos ? std::string_view::npos : name.rfind('.');
  std::string out(name);
  if (dot == std::string_view::npos) return out + ".idx";
  const std::string_view ext = name.substr(dot + 1);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (ext.size() >= 3 && (ext[0] == 'w' || ext[0] == 'W') && digit(ext[1]) && digit(ext[2])) {
    out[dot + 1] = ext[0] == 'w' ? 'i' : 'I';
    return out;
  }
  return out.substr(0, dot + 1) + "###";
}

int qd_zap(std::string_view name_view) {
  std::string name, index;
  try {
    name.assign(name_view);
    index = qd_index_name(name);
  } catch (const std::bad_alloc&) {
    fail(QD_ERR_MEMORY);
    return -1;
  }
  const int fd = open_fd(name, O_RDWR);
  if (fd < 0) {
    fail(QD_ERR_OPEN);
    return -1;
  }
  auto give_up = [fd](u16 code) {
    ::close(fd);
    fail(code);
    return -1;
  };
  u8 word[2];
  if (pread_some(fd, word, 2, 0) != 2) return give_up(QD_ERR_HEADER);
  const u16 form = get16(word);
  if (slot_size(form) == 0) return give_up(QD_ERR_HEADER);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return give_up(QD_ERR_OPEN);
  if (st.st_size < form) return give_up(QD_ERR_HEADER);  // a truncated header is not made into a table
  // The count first, then cut the records off in place: at no moment is the
  // header missing from the disk.
  const u8 zero[4] = {0, 0, 0, 0};
  if (!pwrite_all(fd, zero, 4, form - 4u)) return give_up(QD_ERR_OPEN);
  int rc;
  do rc = ::ftruncate(fd, form);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return give_up(QD_ERR_OPEN);
  if (::close(fd) != 0) {
    fail(QD_ERR_OPEN);
    return -1;
  }
  ::unlink(index.c_str());  // a missing index is no error
  return 0;
}

// ---------------------------------------------------------------------------
// Records

void qd_goto_record(qd_handle* h, i32 n) {
  if (h->record_count == 0) {
    h->flags |= QD_F_EOF | QD_F_BOF;
    return;
  }
  if (n <= h->record_count) {
    h->flags &= ~QD_F_EOF;
    if (n < 1) {
      n = 1;
      h->flags |= QD_F_BOF;
    } else {
      h->flags &= ~QD_F_BOF;
    }
    if (extend_index(h, n)) {
      const u32 off = h->index[static_cast<size_t>(n) - 1];
      // Bytes the file does not hold read as zero: they must not show another
      // record's data.
      u8* bytes = table_view(h, off, h->read_length);
      const u16 len = get16(bytes);
      if (len >= 2 && len <= h->read_length && static_cast<u64>(off) + len <= h->file_size) {
        h->record.bytes = bytes;
        h->current_record = n;
        h->current_offset = off;
        // Reading on needs the next record's length word next.
        __builtin_prefetch(bytes + len);
        return;
      }
      h->record.bytes = h->record_buffer.data();
      std::memset(h->record_buffer.data(), 0, h->record_buffer.size());
    }
    // A record outside the format (or beyond the end of a truncated file)
    // ends the table there.
    fail(QD_ERR_READ);
  }
  h->flags &= ~QD_F_BOF;
  h->flags |= QD_F_EOF;
  qd_blank_record(h);
}

u32 qd_blank_record(qd_handle* h) {
  // Built in the handle's buffer; bytes behind the last field keep what the
  // buffer held, the record before it included.
  own_record(h);
  i32 len = h->read_length;
  u8* p = h->record.data() + 2;
  for (i32 i = 0; i < h->field_count; ++i) {
    const qd_field& f = h->fields[static_cast<size_t>(i)];
    const i32 w = field_width(h->header_size, f);
    const bool last_plain = i == h->field_count - 1 && !f.optional();
    if (last_plain && (f.type() == QD_STRING || f.type() == QD_VARSTR) && w >= 1) {
      *p++ = 0;
      len -= w - 1;
    } else if (last_plain && f.type() == QD_VARDATA && w >= 2) {
      *p++ = 0;
      *p++ = 0;
      len -= w - 2;
    } else {
      std::memset(p, 0, static_cast<size_t>(w));
      p += w;
    }
  }
  put16(h->record.data(), static_cast<u16>(len));
  h->current_offset = h->file_size;
  return h->current_offset;
}

void qd_flush_record(qd_handle* h) {
  // The length word is bounded by the buffer whatever a caller put there.
  const u16 len = std::clamp<u16>(get16(h->record.data()), 2, h->read_length);
  // A record that did not reach the file is not counted in the header.
  if (!table_write(h, h->current_offset, h->record.data(), len)) return;
  if (h->flags & QD_F_COUNT) {
    h->flags &= ~QD_F_COUNT;
    u8 count[4];
    put32(count, static_cast<u32>(h->record_count));
    table_write(h, h->count_offset, count, 4);
  }
  if (h->flags & QD_F_LAYOUT) {
    if (!write_slots(h)) return;  // 101: the record stays marked as changed
    h->flags &= ~QD_F_LAYOUT;
  }
  h->flags &= ~QD_F_CHANGED;
}

qd_field* qd_find_field(qd_handle* h, const char* symbol, int* is_last) {
  if (symbol == nullptr) return nullptr;
  // Four characters, or fewer ending with a NUL (matching a symbol padded with zeros).
  char key[4] = {0, 0, 0, 0};
  std::memcpy(key, symbol, strnlen(symbol, 4));
  for (i32 i = 0; i < h->field_count; ++i) {
    qd_field& f = h->fields[static_cast<size_t>(i)];
    if (std::memcmp(f.symbol, key, 4) == 0) {
      if (is_last) *is_last = i == h->field_count - 1 ? 1 : 0;
      return &f;
    }
  }
  return nullptr;
}

i32 qd_field_width(const qd_handle* h, const qd_field& f) {
  return field_width(h->header_size, f);
}

i32 qd_field_offset(const qd_handle* h, const qd_field* f) {
  i32 off = 0;
  for (const qd_field& g : h->fields) {
    if (&g == f) return off;
    off += field_width(h->header_size, g);
  }
  return off;
}

void qd_field_defaults(qd_field* f) {
  const int type = f->type();
  if ((type == QD_INTBFDB || type == QD_INTBFHX) && f->length == 0) {
    f->length = f->max.low > 16 ? 9 : 4;
    return;
  }
  if (type == QD_INTBFEX && f->length == 0) {
    f->length = f->max.low >= 32768 ? 9 : 4;
    return;
  }
  if (f->min.high != 0 || f->min.low != 0 || f->max.high != 0 || f->max.low != 0) return;
  switch (type) {
    case QD_STRING:
    case QD_VARSTR:
    case QD_VARDATA:
      f->max = i64_make(f->length);
      break;
    case QD_GEWICHT:
    case QD_GELD:
    case QD_INTEGER:
    case QD_INTBFEX:
      if (f->length < 5) {
        f->min = i64_make(-32768);
        f->max = i64_make(32767);
      } else if (f->length > 9) {
        f->min = i64_make(std::numeric_limits<std::int64_t>::min());
        f->max = i64_make(std::numeric_limits<std::int64_t>::max());
      } else {
        f->min = i64_make(std::numeric_limits<i32>::min());
        f->max = i64_make(std::numeric_limits<i32>::max());
      }
      break;
    default:
      break;
  }
}

i32 qd_record_count(qd_handle* h) {
  return is_open(h) ? h->record_count : -1;
}
i32 qd_record_number(qd_handle* h) {
  return is_open(h) ? h->current_record : -1;
}

int qd_goto(qd_handle* h, i32 n) {
  if (!is_open(h)) return -1;
  if (h->flags & QD_F_CHANGED) qd_flush_record(h);
  if (n == -1)
    n = 1;
  else if (n == -2)
    n = h->record_count;
  qd_goto_record(h, n);
  return 0;
}

int qd_skip_other(qd_handle* h, i32 n) {
  if (!is_open(h)) return -1;
  if (h->flags & QD_F_CHANGED) qd_flush_record(h);
  if (n == 1 && qd_step_on(h)) return 0;
  if (n == -1 && (h->flags & QD_F_EOF)) {
    qd_goto_record(h, h->record_count);
  } else {
    const std::int64_t target = static_cast<std::int64_t>(h->current_record) + n;
    qd_goto_record(h, static_cast<i32>(std::clamp<std::int64_t>(target, std::numeric_limits<i32>::min(),
                                                                std::numeric_limits<i32>::max())));
  }
  return 0;
}

int qd_append(qd_handle* h) {
  if (!is_open(h)) return -1;
  if (h->flags & QD_F_CHANGED) qd_flush_record(h);
  if (h->record_count == std::numeric_limits<i32>::max()) {
    fail(QD_ERR_OPEN);
    return -1;
  }
  h->flags |= QD_F_COUNT;
  h->flags &= ~(QD_F_EOF | QD_F_BOF);
  qd_blank_record(h);
  h->record_count += 1;
  h->current_record = h->record_count;
  h->flags |= QD_F_CHANGED;
  return 0;
}

int qd_discard(qd_handle* h, int reread) {
  if (!is_open(h)) return -1;
  if (h->flags & QD_F_COUNT) {
    if (reread) qd_blank_record(h);
  } else if (h->record_count > 0) {
    h->flags &= ~QD_F_CHANGED;
    // Changes made in place in the window are dropped with the window, which
    // is read afresh.
    if (!record_in_buffer(h)) h->window_length = 0;
    if (reread) qd_goto_record(h, h->current_record);
  }
  return 0;
}

int qd_reindex(qd_handle* h) {
  if (!is_open(h)) return -1;
  if (h->flags & QD_F_CHANGED) qd_flush_record(h);
  const i32 before = h->current_record;
  // The header first: a table that no longer has it keeps its index file
  // open, so that closing the table still deletes that file.
  u8 word[2] = {0, 0};
  if (pread_some(h->table_fd, word, 2, 0) != 2 || get16(word) != h->header_size) {
    fail(QD_ERR_HEADER);
    return -1;
  }
  const bool with_file = h->index_fd >= 0;
  if (with_file) {
    ::close(h->index_fd);
    h->index_fd = -1;
  }
  if (!start_index(h, with_file)) return -1;
  h->window_length = 0;  // read the file afresh
  h->current_record = 1;
  h->flags &= ~(QD_F_CHANGED | QD_F_COUNT | QD_F_LAYOUT);
  if (h->record_count < 1) {
    qd_blank_record(h);
    h->flags |= QD_F_EOF | QD_F_BOF;
    return 0;
  }
  qd_goto_record(h, 1);
  for (i32 n = 2; n <= h->record_count && !(h->flags & QD_F_EOF); ++n) qd_goto_record(h, n);
  flush_index(h);
  qd_goto_record(h, before);
  return 0;
}

int qd_sync(qd_handle* h) {
  if (!is_open(h)) return -1;
  if (h->flags & QD_F_CHANGED) qd_flush_record(h);
  flush_index(h);
  if (h->write_failed) {
    fail(QD_ERR_OPEN);
    return -1;
  }
  return 0;
}
