#include "log.h"

#include <codepage.h>
#include <paths.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "VisibleText.h"
#include "WholeFile.h"
#include "schema.h"

namespace korcom {

fs::path defaultProgramFolder() {
  return korvell::db::defaultProgramFolder();
}

std::optional<bool> readTruth(std::string_view text) {
  std::string t;
  for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Blanks around the value are allowed: a hand-edited setting may carry them.
  const auto first = t.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  t = t.substr(first, t.find_last_not_of(' ') - first + 1);
  if (t == "true") return true;
  if (t == "false") return false;
  const char* b = t.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(b, &end);
  if (end == b || *end != '\0' || errno == ERANGE) return std::nullopt;
  // strtod also takes "inf", "nan" and hexadecimal; a truth text is decimal.
  for (char c : t) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' && c != 'e') {
      return std::nullopt;
    }
  }
  return v != 0.0;
}

namespace {

constexpr const char* kLogName = "korcom_always.log";
constexpr const char* kTransferLogName = "korcom_ZQ.log";

}  // namespace

RunLogFile& RunLogFile::operator=(RunLogFile&& o) noexcept {
  if (this != &o) {
    close();
    path = std::move(o.path);
    folder = std::move(o.folder);
    fd = std::exchange(o.fd, -1);
    device = o.device;
    inode = o.inode;
    checkedAt = std::move(o.checkedAt);
  }
  return *this;
}

void RunLogFile::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  checkedAt.clear();
}

void RunLogFile::forget() {
  close();
  path.clear();
  folder.clear();
}

fs::path logFilePath(const KorComState& s) {
  const fs::path p = s.programFolder / kLogName;
  if (auto found = korvell::paths::findExisting(p)) return *found;
  return p;
}

void rotateLogs(KorComState& s) {
  // An entry written before the rotation must not keep the old file open.
  s.logFile.forget();
  for (const char* name : {kLogName, kTransferLogName}) {
    const auto found = korvell::paths::findExisting(s.programFolder / name);
    if (!found) continue;
    std::error_code ec;
    // A link at the log's name is never written through, so it never grows.
    if (!fs::is_regular_file(fs::symlink_status(*found, ec))) continue;
    const std::uintmax_t size = fs::file_size(*found, ec);
    if (ec || size <= kLogRotationSize) continue;
    fs::path older = *found;
    older += ".1";
    fs::rename(*found, older, ec);
  }
}

namespace {

// The stamp as logDateTime writes it, when each of its numbers takes no
// more places than it is given; else nothing. Every entry of the log begins
// with a stamp, and printf costs it more than the rest of a short entry.
std::optional<std::string> plainStamp(const std::tm& t, bool midnight) {
  const long fields[] = {t.tm_mday, t.tm_mon + 1L, t.tm_hour, t.tm_min, t.tm_sec};
  const long year = t.tm_year + 1900L;
  for (long v : fields) {
    if (v < 0 || v > 99) return std::nullopt;
  }
  if (year < 0 || year > 9999) return std::nullopt;
  auto digit = [](long v) { return static_cast<char>('0' + v % 10); };
  std::string out = {digit(fields[0] / 10),
                     digit(fields[0]),
                     '.',
                     digit(fields[1] / 10),
                     digit(fields[1]),
                     '.',
                     digit(year / 1000),
                     digit(year / 100),
                     digit(year / 10),
                     digit(year)};
  if (midnight) return out;
  for (std::size_t k = 2; k < 5; ++k) {
    out += k == 2 ? ' ' : ':';
    out += digit(fields[k] / 10);
    out += digit(fields[k]);
  }
  return out;
}

}  // namespace

std::string logDateTime(const std::tm& t) {
  const bool midnight = t.tm_hour == 0 && t.tm_min == 0 && t.tm_sec == 0;
  if (auto stamp = plainStamp(t, midnight)) return std::move(*stamp);
  char buf[96];
  if (midnight) {
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
  } else {
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec);
  }
  return buf;
}

namespace {

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

// Writes the bytes with one write (a regular file takes them whole; only a
// full disk or a signal cuts it short). 0 or the errno of the failure.
int writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Appends the bytes with one open, one write and one close; a name that is
// no regular file is never waited on. 0 or the errno of the failure.
int appendOnce(const fs::path& p, std::string_view bytes) {
  const int fd = korvell::shared::openAppendNoFollow(p);
  if (fd < 0) return errno;
  const int err = writeAll(fd, bytes);
  ::close(fd);
  return err;
}

// A failed open that found something other than a regular file at the
// name: a named pipe, a socket, a folder or a link.
bool noRegularFile(int err) {
  return err == EINVAL || err == ELOOP;
}

std::string refusalText(const fs::path& log, const char* whose) {
  return log.string() + " er ikke en vanlig fil, " + whose + " blir ikke skrevet i denne kjøringen";
}

// The driver's own log cannot be written: the transfer programs' log and
// the error stream say so.
void tellRunLogRefused(KorComState& s, const fs::path& log) {
  s.runLogRefusalTold = true;
  const std::string text = refusalText(log, "korcom-loggen");
  std::fprintf(stderr, "korcom: %s\n", text.c_str());
  const std::tm t = s.now ? s.now() : localNow();
  fs::path other = s.programFolder / kTransferLogName;
  if (auto found = korvell::paths::findExisting(other)) other = *found;
  appendOnce(other, korvell::codepage::utf8ToCp1252(logDateTime(t) + " korcom: " + text + "\r\n"));
}

// Whether the name of the open log still holds the file the writer has open.
bool stillAtItsName(const RunLogFile& log) {
  struct stat st {};
  return ::lstat(log.path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == log.device &&
         static_cast<std::uint64_t>(st.st_ino) == log.inode;
}

// The descriptor an entry stamped `stamp` is appended to, or -1. The file is
// opened once and kept open (the program folder may be shared: a link at the
// name is not followed, and a pipe there is left alone rather than waited
// on). Once a second of the entries' clock, the name is looked at again: a
// log moved away, removed or replaced meanwhile is left to whoever did that,
// and the name gets an open of its own, under the same rules.
int runLogDescriptor(KorComState& s, const std::string& stamp) {
  RunLogFile& log = s.logFile;
  if (log.folder.native() != s.programFolder.native()) log.forget();
  if (log.fd >= 0) {
    if (stamp == log.checkedAt) return log.fd;
    log.checkedAt = stamp;
    if (stillAtItsName(log)) return log.fd;
    log.close();
  }
  if (log.path.empty()) {
    log.path = logFilePath(s);
    log.folder = s.programFolder;
  }
  const int fd = korvell::shared::openAppendNoFollow(log.path);
  if (fd < 0) {
    if (noRegularFile(errno)) tellRunLogRefused(s, log.path);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return -1;
  }
  log.fd = fd;
  log.device = static_cast<std::uint64_t>(st.st_dev);
  log.inode = static_cast<std::uint64_t>(st.st_ino);
  log.checkedAt = stamp;
  return fd;
}

// Steps 2 to 6 of one entry: under the switch, one write to the open log;
// any failure is dropped. A log found to be no regular file is not written
// for the rest of the run, as its refusal says. Only the line ends between
// `lines` break the entry.
template <class Lines>
void writeEntry(KorComState& s, const Lines& lines) {
  if (readTruth(s.AktiverLogging) == false || s.runLogRefusalTold) return;
  const std::tm t = s.now ? s.now() : localNow();
  const std::string stamp = logDateTime(t);
  // One allocation for the entry, written in Windows-1252 as it is made:
  // the stamp and the separators are ASCII, the same in both, and only an
  // escaped character makes the line grow.
  std::size_t size = stamp.size() + 4;
  for (const auto& text : lines) size += std::string_view(text).size() + 2;
  std::string line;
  line.reserve(size);
  line += stamp;
  line += " -- ";
  bool first = true;
  for (const auto& text : lines) {
    if (!first) line += "\r\n";
    first = false;
    korvell::shared::appendVisibleCp1252(line, text);
  }
  line += "\r\n";
  const int fd = runLogDescriptor(s, stamp);
  if (fd >= 0) writeAll(fd, line);
}

template <class Lines>
void writePending(KorComState& s, const Lines& lines) {
  if (s.err.number != 0) {
    const std::string e[] = {"ERROR #100: " + s.err.description};
    s.err.clear();
    writeEntry(s, e);
  }
  writeEntry(s, lines);
  s.err.clear();
}

}  // namespace

void skrivLogg(KorComState& s, std::string_view text) {
  const std::string_view one[] = {text};
  writePending(s, one);
}

void writeLogLines(KorComState& s, const std::vector<std::string>& lines) {
  writePending(s, lines);
}

void checkTransferLog(KorComState& s) {
  if (s.transferLogRefusalTold || readTruth(s.AktiverLogging) == false) return;
  fs::path log = s.programFolder / kTransferLogName;
  if (auto found = korvell::paths::findExisting(log)) log = *found;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(log, ec);
  if (ec || !fs::exists(st) || fs::is_regular_file(st)) return;
  s.transferLogRefusalTold = true;
  const std::string text = refusalText(log, "overføringsprogrammenes logg");
  std::fprintf(stderr, "korcom: %s\n", text.c_str());
  skrivLogg(s, "Logg   : " + text);
}

std::string withError(const KorComState& s, std::string_view name) {
  std::string r(name);
  r += ' ';
  r += s.err.description;
  r += " #";
  r += std::to_string(s.err.number);
  return r;
}

}  // namespace korcom
