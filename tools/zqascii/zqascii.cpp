#include "zqascii.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include "codepage.h"
#include "paths.h"
#include "qd/qd.h"
#include "qd/qd_device.h"
#include "wholefile.h"

namespace korvell::zqascii {

using shared::Assignment;
using shared::Interface;
using shared::lower;
using shared::parseInteger;
using shared::SourceField;
using shared::trim;

namespace {

// ---- Files of a folder others can write -------------------------------------
// A named pipe or a device placed at a name would hold a plain open for
// reading or appending until someone wrote to or read from it: every file is
// opened without waiting and taken only when it is a regular file.

// A descriptor owned until it goes out of scope.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  explicit operator bool() const { return fd >= 0; }
};

// Opens a regular file for reading; -1 for anything else, with `notRegular`
// set when something that is no regular file stands at the name.
int openRegular(const fs::path& p, bool* notRegular = nullptr) {
  const int fd = wholefile::openRegular(p.string(), O_RDONLY | O_NOCTTY, 0, wholefile::Links::Follow);
  if (notRegular) *notRegular = fd < 0 && errno == EINVAL;
  return fd;
}

// Reads up to `size` bytes, again after an interruption; -1 on an error.
ssize_t readSome(int fd, char* data, std::size_t size) {
  ssize_t n = 0;
  do {
    n = ::read(fd, data, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool readAll(int fd, std::string& out) {
  char buf[65536];
  for (ssize_t n; (n = readSome(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) return false;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readFile(const fs::path& p, std::string& out) {
  const Fd f(openRegular(p));
  out.clear();
  return f && readAll(f.fd, out);
}

// Creates `p` afresh for writing: whatever stood at the name (a file left by
// a run that was cut off, a pipe, a link) is removed first, and the new file
// is made exclusively, so nothing placed there is ever opened.
int createNew(const fs::path& p, mode_t mode = 0666) {
  std::error_code ec;
  fs::remove(p, ec);
  return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
}

// Writes `bytes` to a new file `p`: 0, or the errno of the create or write
// that failed.
int writeNew(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  const Fd f(createNew(p));
  if (!f || !writeAll(f.fd, reinterpret_cast<const char*>(bytes.data()), bytes.size())) return errno;
  return 0;
}

// The lines of a regular file, read a line at a time ("\n" ends a line).
class LineFile {
 public:
  explicit LineFile(const fs::path& p) {
    const int fd = openRegular(p);
    if (fd >= 0 && !(f_ = ::fdopen(fd, "rb"))) ::close(fd);
  }
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  ~LineFile() {
    std::free(buf_);
    if (f_) std::fclose(f_);
  }
  explicit operator bool() const { return f_ != nullptr; }
  // The next line without its "\n"; false at the end or on a read error.
  bool next(std::string_view& line) {
    const ssize_t n = ::getline(&buf_, &cap_, f_);
    if (n < 0) return false;
    line = std::string_view(buf_, static_cast<std::size_t>(n));
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return true;
  }
  bool failed() const { return std::ferror(f_) != 0; }

 private:
  std::FILE* f_ = nullptr;
  char* buf_ = nullptr;
  std::size_t cap_ = 0;
};

fs::path existing(const std::string& name) {
  return paths::resolve(name);
}

// ---- The engine's device file ---------------------------------------------------

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A field of a table header: symbol, length and the table-file type.
struct TableField {
  std::string symbol;
  std::uint16_t length = 0;
  std::uint8_t type = 0;
};

// The header fields of a table the interface file lays out.
std::vector<TableField> layoutFields(const std::vector<shared::LayoutField>& layout) {
  std::vector<TableField> fields;
  for (const shared::LayoutField& f : layout)
    fields.push_back({f.symbol, f.length, static_cast<std::uint8_t>(f.kind == 'N' ? QD_INTEGER : QD_VARSTR)});
  return fields;
}

// The header of an empty table of the given fields (at most 100): 1346 bytes,
// 340 before a 10-byte slot per field, the record length at 1340; record
// count 0.
std::vector<std::uint8_t> tableHeader(std::string_view name, const std::vector<TableField>& fields) {
  const std::size_t n = fields.size();
  constexpr std::size_t size = 1346;
  std::vector<std::uint8_t> b(size, 0);
  put16(b, 0, static_cast<std::uint32_t>(size));
  std::memcpy(b.data() + 2, name.data(), std::min<std::size_t>(name.size(), 6));
  std::memset(b.data() + 146, ' ', 10);
  std::memset(b.data() + 176, ' ', 80);
  std::memset(b.data() + 258, ' ', 78);
  put16(b, 338, static_cast<std::uint32_t>(n * 10));
  std::size_t reclen = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const TableField& f = fields[i];
    const std::size_t at = 340 + 10 * i;
    std::memcpy(b.data() + at, f.symbol.data(), 4);
    put16(b, at + 4, f.length);
    b[at + 6] = f.type;
    b[at + 8] = 1;  // Optional
    reclen += f.type == QD_VARSTR ? f.length : (f.length < 5 ? 2 : 4);
  }
  put16(b, 1340, static_cast<std::uint32_t>(reclen));
  return b;
}

// The engine's device table: 43 slots, 1346 bytes of header.
std::vector<std::uint8_t> deviceHeader() {
  std::vector<TableField> fields;
  for (const qd_device_field& f : QD_DEVICE_FIELDS) fields.push_back({f.sym, f.attrlen, f.type});
  return tableHeader("DEVICE", fields);
}

// ---- Values ------------------------------------------------------------------------

std::string symbolOf(const qd_field& f) {
  return std::string(f.symbol, 4);
}

bool isNumber(int t) {
  return t == QD_GEWICHT || t == QD_GELD || t == QD_INTEGER || t == QD_INTBFDB || t == QD_INTBFEX ||
         t == QD_INTBFHX;
}

// What keeps a value out of its field: the input itself (a number that is
// none, a null byte, a field the converter can't fill), or a limit of the
// field that the table file's header sets (its width, its digits, its
// range), which differs from scale to scale.
enum class Fault { None, Input, Limit };

// A value checked against its field, ready to be written.
struct FieldValue {
  std::string text;  // a text field's bytes, or a number's text as given
  std::int64_t number = 0;
};

// Checks one value (Windows-1252 text) against a field of the table.
Fault checkValue(const qd_handle* h, const qd_field& f, std::string_view value, bool checkDigits,
                 FieldValue& out, std::string* why) {
  using Kind = converter::ValueReason::Kind;
  const int type = f.type();
  const i32 width = qd_field_width(h, f);
  converter::ValueReason reason;
  reason.field = symbolOf(f);
  const auto fault = [&](Kind kind, Fault fault) {
    reason.kind = kind;
    *why = converter::valueReasonText(reason);
    return fault;
  };
  out = FieldValue{};
  if (type == QD_STRING || type == QD_VARSTR) {
    out.text = std::string(value);
    if (value.find('\0') != std::string_view::npos) return fault(Kind::NullCharacter, Fault::Input);
    if (static_cast<i32>(value.size()) > width - 1) {
      reason.length = value.size();
      reason.most = width - 1;
      return fault(Kind::Length, Fault::Limit);
    }
    return Fault::None;
  }
  if (!isNumber(type)) {
    reason.type = type;
    return fault(Kind::FieldType, Fault::Input);
  }
  int digits = 0;
  const std::string t = trim(value);
  out.text = t;
  if (!t.empty() && !parseInteger(t, out.number, digits)) {
    reason.value = codepage::cp1252ToUtf8(t);
    return fault(Kind::NotANumber, Fault::Input);
  }
  // An empty text is no value: the field stays 0, as one the interface file
  // does not name, whatever range the template gives it (a deletion sends
  // its key alone). A key always needs its value.
  if (t.empty() && !f.key()) return Fault::None;
  const std::int64_t v = out.number;
  // A number the field cannot take is named as the text table gave it.
  const auto limit = [&](Kind kind) {
    reason.value = t;
    return fault(kind, Fault::Limit);
  };
  if (checkDigits && digits > f.length) {
    reason.most = f.length;
    return limit(Kind::Digits);
  }
  const std::int64_t lo = i64_value(f.min), hi = i64_value(f.max);
  if ((lo != 0 || hi != 0) && (v < lo || v > hi)) {
    reason.low = lo;
    reason.high = hi;
    return limit(Kind::Range);
  }
  if ((width == 2 && (v < -32768 || v > 65535)) ||
      (width == 4 && (v < INT32_MIN || v > static_cast<std::int64_t>(UINT32_MAX))))
    return limit(Kind::TooLarge);
  return Fault::None;
}

// Writes a checked value into the field of the current record.
bool storeValue(qd_handle* h, const qd_field& f, const FieldValue& value, std::string* why) {
  const std::string sym = symbolOf(f);
  const i32 width = qd_field_width(h, f);
  int rc = -1;
  if (f.type() == QD_STRING || f.type() == QD_VARSTR) {
    rc = qd_put_text(h, sym.c_str(), value.text.c_str());
  } else if (width == 2) {
    rc = qd_put_short(h, sym.c_str(), static_cast<i16>(static_cast<std::uint16_t>(value.number)));
  } else if (width == 4) {
    rc = qd_put_long(h, sym.c_str(), static_cast<i32>(static_cast<std::uint32_t>(value.number)));
  } else {
    const qdc_int64 x = i64_make(value.number);
    rc = qd_put_i64(h, sym.c_str(), &x);
  }
  if (rc != 0) {
    *why = sym + ": feil " + std::to_string(qd_error()) + " i tabellbiblioteket";
    return false;
  }
  return true;
}

// Puts one value into a field of the current record; any fault fails it.
bool putValue(qd_handle* h, const qd_field& f, std::string_view value, bool checkDigits, std::string* why) {
  FieldValue v;
  return checkValue(h, f, value, checkDigits, v, why) == Fault::None && storeValue(h, f, v, why);
}

const qd_field* fieldOf(qd_handle* h, std::string_view sym) {
  for (const qd_field& f : h->fields)
    if (std::string_view(f.symbol, 4) == sym) return &f;
  return nullptr;
}

// The temporary copy of a table that could not be made, written or opened:
// its name and the system's reason (a full disk, say), which is no fault of
// the template. Without a reason from the system, the table library's code.
std::string copyFault(const fs::path& copy, int error) {
  return copy.string() + ": kan ikke skrives (" +
         (error != 0 ? std::string(std::strerror(error)) : "feil " + std::to_string(qd_error())) + ")";
}

// A copy of the output file that replaces it only once the conversion has
// succeeded, so a failed conversion leaves the file as it was.
struct TempTable {
  fs::path target, temp;
  qd_handle* h = nullptr;
  ~TempTable() {
    if (h) qd_close(h);
    std::error_code ec;
    if (!temp.empty()) fs::remove(temp, ec);
  }
  // Starts a new record at the copy's end. The library's append writes the
  // record before it without saying whether that write failed: a disk that
  // fills is seen here, at the record it stopped, not only at the close.
  bool append(std::string* why) {
    if (qd_append(h) == 0 && !h->write_failed) return true;
    *why = copyFault(temp, h->write_failed ? qd_lib().write_errno : 0);
    return false;
  }
  bool commit(std::string* why) {
    const int rc = qd_close(h);
    h = nullptr;
    std::error_code ec;
    if (rc != 0) {
      *why = copyFault(temp, qd_lib().write_errno);
      return false;
    }
    fs::rename(temp, target, ec);
    if (ec) {
      *why = target.filename().string() + ": " + ec.message();
      return false;
    }
    temp.clear();
    return true;
  }
};

int deviceFile(const Interface& itf, const Args& a, std::string* why, std::string* summary) {
  std::string input;
  if (!readFile(existing(a.input), input)) {
    *why = a.input + ": kan ikke leses";
    return converter::kInput;
  }
  // The input record: the fields of $QUELLE side by side on the first line.
  std::string line = input.substr(0, input.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::pair<std::string, std::string>> source;
  std::size_t pos = 0;
  for (const SourceField& f : itf.quelle) {
    if (f.kind == 'H') continue;
    source.emplace_back(f.name,
                        trim(pos < line.size() ? line.substr(pos, static_cast<std::size_t>(f.width)) : ""));
    pos += static_cast<std::size_t>(f.width);
  }
  if (line.size() > pos) {
    *why = a.input + ": linjen har " + std::to_string(line.size()) + " tegn, posten tar høyst " +
           std::to_string(pos) + " (" +
           (itf.quelle.empty() ? std::string("ingen felt") : itf.quelle.front().name) + ")";
    return converter::kInput;
  }

  TempTable out;
  out.target = paths::fromWindows(a.output);
  out.temp = out.target.string() + ".zqa";
  if (const int error = writeNew(out.temp, deviceHeader()); error != 0) {
    *why = copyFault(out.temp, error);
    return converter::kOutput;
  }
  errno = 0;
  out.h = qd_open(out.temp.string());
  if (!out.h) {
    *why = copyFault(out.temp, errno);
    return converter::kOutput;
  }
  if (!out.append(why)) return converter::kOutput;
  for (const auto& [name, value] : source) {
    if (const qd_field* f = fieldOf(out.h, name)) {
      if (!putValue(out.h, *f, value, false, why)) return converter::kInput;
    }
  }
  for (const Assignment& as : itf.code) {
    const qd_field* f = fieldOf(out.h, as.symbol);
    if (!f) {
      *why = "Enhetsfilen har ikke feltet " + as.symbol;
      return converter::kInterfaceFile;
    }
    std::string value = as.constant;
    if (!as.source.empty()) {
      auto it =
          std::find_if(source.begin(), source.end(), [&](const auto& s) { return s.first == as.source; });
      if (it == source.end()) {
        *why = as.symbol + ": kildefeltet " + as.source + " finnes ikke";
        return converter::kInterfaceFile;
      }
      value = it->second;
    }
    if (!putValue(out.h, *f, value, false, why)) return converter::kInterfaceFile;
  }
  if (!out.commit(why)) return converter::kOutput;
  *summary = a.output + ": enhetsfil fra " + a.input;
  return converter::kOk;
}

}  // namespace

TextTableReader::TextTableReader(const Interface& itf, std::string name) : itf_(itf), name_(std::move(name)) {
  for (const SourceField& s : itf.quelle)
    if (s.kind != 'H') fields_.push_back(&s);
}

bool TextTableReader::read(std::string_view line, TextRecord& r, std::string* why) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  r.line = ++lineNo_;
  r.values.clear();
  r.fault.clear();
  if (line.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t sep = line.find(itf_.separator, start);
    r.values.emplace_back(
        line.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  const std::string where = name_ + " linje " + std::to_string(lineNo_);
  if (r.values.size() != fields_.size()) {
    *why = where + ": " + std::to_string(r.values.size()) + " felt, ventet " + std::to_string(fields_.size());
    failed_ = true;
    return false;
  }
  for (std::size_t i = 0; i < fields_.size() && r.fault.empty(); ++i) {
    const SourceField& f = *fields_[i];
    if (static_cast<int>(r.values[i].size()) > f.width) {
      converter::ValueReason why;
      why.kind = converter::ValueReason::Kind::Length;
      why.field = f.name;
      why.textTableField = true;
      why.length = r.values[i].size();
      why.most = f.width;
      r.fault = converter::valueReasonText(why);
    }
  }
  return true;
}

std::optional<std::vector<TextRecord>> readTextTable(const Interface& itf, std::string_view text,
                                                     const std::string& name, std::string* why) {
  TextTableReader reader(itf, name);
  std::vector<TextRecord> records;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    TextRecord r;
    if (reader.read(text.substr(start, end - start), r, why)) {
      if (!r.fault.empty()) {
        *why = name + " linje " + std::to_string(r.line) + ", " + r.fault;
        return std::nullopt;
      }
      records.push_back(std::move(r));
    }
    if (reader.failed()) return std::nullopt;
    start = end + 1;
  }
  return records;
}

namespace {

// Copies the whole of an open file into a new file at `to`, with the
// source's permissions.
// Copies the open file `from` to a new file `to`. 0, or the errno of the
// failure; `readFailed` tells a failed read of `from` from a failed create
// or write of `to`.
int copyNew(int from, const fs::path& to, bool& readFailed) {
  readFailed = true;
  struct stat st {};
  if (::fstat(from, &st) != 0 || ::lseek(from, 0, SEEK_SET) != 0) return errno;
  readFailed = false;
  const Fd out(createNew(to, st.st_mode & 07777));
  if (!out) return errno;
  char buf[65536];
  for (ssize_t n; (n = readSome(from, buf, sizeof buf)) != 0;) {
    readFailed = n < 0;
    if (n < 0 || !writeAll(out.fd, buf, static_cast<std::size_t>(n))) return errno;
  }
  return 0;
}

// A number field of the template whose smallest value lies above its
// greatest takes no value at all: the header is damaged, not the data.
std::optional<std::string> impossibleRange(const qd_handle* h) {
  for (const qd_field& f : h->fields) {
    const std::int64_t lo = i64_value(f.min), hi = i64_value(f.max);
    if (isNumber(f.type()) && lo > hi)
      return symbolOf(f) + " har grensene " + std::to_string(lo) + " til " + std::to_string(hi);
  }
  return std::nullopt;
}

// Opens the template at `target` into `templ`: it must be the table the
// interface file describes.
int openTemplateFile(const Interface& itf, const Args& a, const fs::path& target, Fd& templ,
                     std::string* why) {
  bool notRegular = false;
  templ.fd = openRegular(target, &notRegular);
  if (!templ) {
    *why = a.output + (notRegular ? ": malfilen er ikke en vanlig fil" : ": malfilen kan ikke leses");
    return converter::kTemplateUnusable;
  }
  char head[16] = {};
  const bool whole = ::pread(templ.fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
  std::string name(head + 2, 14);
  name = trim(name.substr(0, name.find('\0')));
  if (!whole || lower(name) != lower(itf.table)) {
    *why = a.output + ": malfilen gjelder tabell \"" + name + "\", ikke " + itf.table;
    return converter::kTemplateUnusable;
  }
  return converter::kOk;
}

// The output table of a conversion, open on its temporary copy: emptied from
// the template, or made afresh from the interface file's layout.
int openTemplate(const Interface& itf, const Args& a, bool fresh, TempTable& out, std::string* why) {
  // A table the interface file lays out is made afresh; any other needs its
  // template (fetched from the scale and emptied) in place.
  std::optional<fs::path> target = paths::findExisting(paths::fromWindows(a.output));
  if (fresh && !target) target = paths::fromWindows(a.output);
  if (!target) {
    *why = a.output + ": malfilen finnes ikke";
    return converter::kTemplateUnusable;
  }
  Fd templ;
  if (!fresh) {
    if (const int rc = openTemplateFile(itf, a, *target, templ, why); rc != converter::kOk) return rc;
  }
  out.target = *target;
  out.temp = target->string() + ".zqa";
  bool readFailed = false;
  const int copyError = fresh ? writeNew(out.temp, tableHeader(itf.table, layoutFields(itf.layout)))
                              : copyNew(templ.fd, out.temp, readFailed);
  if (copyError != 0) {
    *why = readFailed ? a.output + ": malfilen kan ikke brukes (feil 100)" : copyFault(out.temp, copyError);
    return converter::kOutput;
  }
  // A header the library refuses (a file cut short or zero-filled) makes the
  // template unusable; any other failure lies in writing the copy.
  errno = 0;
  if (!fresh && qd_zap(out.temp.string()) != 0) {
    if (qd_error() != QD_ERR_HEADER) {
      *why = copyFault(out.temp, errno);
      return converter::kOutput;
    }
    *why = a.output + ": malfilen kan ikke brukes (feil " + std::to_string(qd_error()) + ")";
    return converter::kTemplateUnusable;
  }
  errno = 0;
  out.h = qd_open(out.temp.string());
  if (!out.h) {
    if (qd_error() != QD_ERR_HEADER) {
      *why = copyFault(out.temp, errno);
      return converter::kOutput;
    }
    *why = a.output + ": malfilen kan ikke åpnes (feil " + std::to_string(qd_error()) + ")";
    return converter::kTemplateUnusable;
  }
  if (const auto impossible = impossibleRange(out.h)) {
    *why = a.output + ": malfilen kan ikke brukes (" + *impossible + ")";
    return converter::kTemplateUnusable;
  }
  return converter::kOk;
}

// Which target fields take which source field, checked once: the value's
// place in a record (the last source field of that name), or none for a
// constant.
struct Target {
  const qd_field* field;
  const Assignment* as;
  std::optional<std::size_t> source;
};

struct FieldPlan {
  std::vector<Target> targets;
  // The record's key in the template, which names a record left out.
  std::optional<std::size_t> key;
};

int planFields(const Interface& itf, const Args& a, bool fresh, qd_handle* h,
               const std::vector<const SourceField*>& fields, FieldPlan& plan, std::string* why) {
  for (const Assignment& as : itf.code) {
    const qd_field* f = fieldOf(h, as.symbol);
    if (!f) {
      // A template without the field is damaged (a header zeroed behind its
      // name); a table laid out here lacks it by its interface file.
      *why = itf.table + " har ikke feltet " + as.symbol;
      return fresh ? converter::kInterfaceFile : converter::kTemplateUnusable;
    }
    if (!shared::sourceKnown(itf, as)) {
      *why = as.symbol + ": kildefeltet " + as.source + " finnes ikke";
      return converter::kInterfaceFile;
    }
    // A field no text can fill, or a constant that does not fit its field,
    // would refuse every record: the interface file asks for what this
    // table cannot take.
    const int type = f->type();
    if (type != QD_STRING && type != QD_VARSTR && !isNumber(type)) {
      converter::ValueReason reason;
      reason.kind = converter::ValueReason::Kind::FieldType;
      reason.field = as.symbol;
      reason.type = type;
      *why = converter::valueReasonText(reason);
      return converter::kInterfaceFile;
    }
    FieldValue constant;
    std::string reason;
    if (as.source.empty() && checkValue(h, *f, as.constant, true, constant, &reason) != Fault::None) {
      *why = a.interfaceFile + ", konstanten passer ikke: " + reason;
      return converter::kInterfaceFile;
    }
    Target t{f, &as, std::nullopt};
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!as.source.empty() && fields[i]->name == as.source) t.source = i;
    if (f->key() && !plan.key) plan.key = plan.targets.size();
    plan.targets.push_back(t);
  }
  return converter::kOk;
}

// Every value of a record checked before the record is written, into
// `values`. Whatever keeps one record out (a value wider than its field, a
// number that is none, one that this scale's template cannot take) leaves it
// out alone, named by its line and key, so that one article does not keep the
// rest from the scale: the first such fault, or empty. A key that cannot be
// read names no record: nothing, with the reason in `why`; the table fails.
std::optional<std::string> checkRecord(const qd_handle* h, const FieldPlan& plan, const TextRecord& r,
                                       const Args& a, std::vector<FieldValue>& values, std::string* why) {
  std::string fault = r.fault;
  const auto check = [&](std::size_t i) {
    const Target& t = plan.targets[i];
    const std::string_view value = t.source ? std::string_view(r.values[*t.source]) : t.as->constant;
    std::string reason;
    const Fault f = checkValue(h, *t.field, value, true, values[i], &reason);
    if (f != Fault::None && fault.empty()) fault = reason;
    return std::pair{f, reason};
  };
  if (plan.key) {
    if (const auto [f, reason] = check(*plan.key); f == Fault::Input) {
      *why = a.input + " linje " + std::to_string(r.line) + ", " + reason;
      return std::nullopt;
    }
  }
  for (std::size_t i = 0; i < plan.targets.size(); ++i)
    if (i != plan.key) check(i);
  return fault;
}

// The error-file line of a record left out for `fault`.
std::string refusedRecord(const FieldPlan& plan, const TextRecord& r, const Args& a,
                          const std::vector<FieldValue>& values, const std::string& fault) {
  converter::RefusedRow row{a.input, r.line, {}, {}, fault};
  if (plan.key) {
    const qd_field& kf = *plan.targets[*plan.key].field;
    const FieldValue& kv = values[*plan.key];
    row.keySymbol = symbolOf(kf);
    row.key = isNumber(kf.type()) ? std::to_string(kv.number) : kv.text;
  }
  return converter::refusalLine(row);
}

// Appends a record of checked values to the output table.
int writeRecord(TempTable& out, const FieldPlan& plan, const TextRecord& r, const Args& a,
                const std::vector<FieldValue>& values, std::string* why) {
  if (!out.append(why)) return converter::kOutput;
  for (std::size_t i = 0; i < plan.targets.size(); ++i) {
    std::string reason;
    if (!storeValue(out.h, *plan.targets[i].field, values[i], &reason)) {
      *why = a.input + " linje " + std::to_string(r.line) + ", " + reason;
      return converter::kInput;
    }
  }
  return converter::kOk;
}

// Runs the records of the text table into the output table, a line at a
// time; `count` gets the records written, `refused` a line for each left out.
int runRecords(LineFile& input, TextTableReader& reader, const FieldPlan& plan, const Args& a, TempTable& out,
               std::size_t& count, std::vector<std::string>& refused, std::string* why) {
  TextRecord r;
  std::vector<FieldValue> values(plan.targets.size());
  for (std::string_view line; input.next(line);) {
    if (!reader.read(line, r, why)) {
      if (reader.failed()) return converter::kInput;
      continue;
    }
    const std::optional<std::string> fault = checkRecord(out.h, plan, r, a, values, why);
    if (!fault) return converter::kInput;
    if (!fault->empty()) {
      refused.push_back(refusedRecord(plan, r, a, values, *fault));
      continue;
    }
    if (const int rc = writeRecord(out, plan, r, a, values, why); rc != converter::kOk) return rc;
    ++count;
  }
  if (input.failed()) {
    *why = a.input + ": kan ikke leses";
    return converter::kInput;
  }
  return converter::kOk;
}

int table(const Interface& itf, const Args& a, std::string* why, std::string* summary,
          std::vector<std::string>& refused) {
  // The text table is read a line at a time and each record written as it
  // comes, so that no table, however long, is held whole in memory.
  LineFile input(existing(a.input));
  if (!input) {
    *why = a.input + ": kan ikke leses";
    return converter::kInput;
  }
  const bool fresh = !itf.layout.empty();
  TempTable out;
  if (const int rc = openTemplate(itf, a, fresh, out, why); rc != converter::kOk) return rc;
  TextTableReader reader(itf, a.input);
  FieldPlan plan;
  if (const int rc = planFields(itf, a, fresh, out.h, reader.fields(), plan, why); rc != converter::kOk)
    return rc;
  std::size_t count = 0;
  if (const int rc = runRecords(input, reader, plan, a, out, count, refused, why); rc != converter::kOk)
    return rc;
  if (!out.commit(why)) return converter::kOutput;
  *summary = a.output + ": " + std::to_string(count) + " poster fra " + a.input;
  if (refused.empty()) return converter::kOk;
  *summary += ", " + std::to_string(refused.size()) + " avvist";
  return converter::kRowsRefused;
}

std::string now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &tm);
  return buf;
}

// Appends one line to the log or the error file. What is no regular file
// there (a pipe would wait for a reader) is left alone, and standard error
// says so.
void append(const std::string& file, const std::string& line) {
  if (file.empty()) return;
  // Windows-1252, as every text file of the system. The device folder is
  // shared: a link or a pipe at the log's name is left alone, never followed
  // or waited on.
  const std::string p = paths::resolve(file).string();
  std::FILE* out = wholefile::openNoFollow(p, "ab");
  if (!out) {
    std::fprintf(stderr, "zqascii: %s er ikke en vanlig fil som kan skrives\n", p.c_str());
    return;
  }
  const std::string bytes = codepage::utf8ToCp1252(line) + "\r\n";
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0 || !written) std::fprintf(stderr, "zqascii: %s: %s\n", p.c_str(), std::strerror(errno));
}

}  // namespace

std::optional<Args> parseArgs(const std::vector<std::string>& args, std::string* why) {
  if (args.empty()) {
    *why = "bruk: zqascii [/log<logg>] [/err<feil>] /i<inn> /o<ut> <grensesnittfil>";
    return std::nullopt;
  }
  Args a;
  a.interfaceFile = args.back();
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    const std::string& s = args[i];
    const std::string l = lower(s);
    if (l == "/si") {
      a.si = true;
    } else if (l == "/t") {
      a.t = true;
    } else if (l.rfind("/log", 0) == 0) {
      a.log = s.substr(4);
    } else if (l.rfind("/err", 0) == 0) {
      a.err = s.substr(4);
    } else if (l.rfind("/i", 0) == 0) {
      a.input = s.substr(2);
    } else if (l.rfind("/o", 0) == 0) {
      a.output = s.substr(2);
    } else {
      *why = "ukjent valg: " + s;
      return std::nullopt;
    }
  }
  if (a.input.empty() || a.output.empty()) {
    *why = "/i og /o må oppgis med filnavn";
    return std::nullopt;
  }
  return a;
}

int convert(const Args& a, std::string* why, std::string* summary, std::vector<std::string>* refused) {
  std::string text;
  if (!readFile(existing(a.interfaceFile), text)) {
    *why = a.interfaceFile + ": kan ikke leses";
    return converter::kInterfaceFile;
  }
  std::string reason;
  const std::optional<Interface> itf = shared::parseInterface(text, &reason);
  if (!itf) {
    *why = a.interfaceFile + ", " + reason;
    return converter::kInterfaceFile;
  }
  qd_lib() = qd_library{};
  std::vector<std::string> left;
  if (!refused) refused = &left;
  return itf->table.empty() ? deviceFile(*itf, a, why, summary) : table(*itf, a, why, summary, *refused);
}

int run(const std::vector<std::string>& args) {
  std::string why;
  const std::optional<Args> a = parseArgs(args, &why);
  if (!a) {
    std::fprintf(stderr, "zqascii: %s\n", why.c_str());
    return converter::kUsage;
  }
  std::string summary;
  std::vector<std::string> refused;
  const int rc = convert(*a, &why, &summary, &refused);
  if (rc == converter::kRowsRefused) {
    // The table was made: the log has the run, the error file each record
    // left out.
    append(a->log, now() + " " + summary);
    for (const std::string& r : refused) {
      append(a->err, r);
      std::fprintf(stderr, "zqascii: %s\n", r.c_str());
    }
  } else if (rc != converter::kOk) {
    append(a->log, now() + " FEIL: " + why);
    append(a->err, why);
    std::fprintf(stderr, "zqascii: %s\n", why.c_str());
  } else {
    append(a->log, now() + " " + summary);
  }
  return rc;
}

}  // namespace korvell::zqascii
