#include "log.h"

#include <codepage.h>
#include <paths.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

// The log file of the run, searched for once per program folder.
const fs::path& runLogFile(KorComState& s) {
  if (s.logFile.empty() || s.logFileFolder.native() != s.programFolder.native()) {
    s.logFile = logFilePath(s);
    s.logFileFolder = s.programFolder;
  }
  return s.logFile;
}

}  // namespace

fs::path logFilePath(const KorComState& s) {
  const fs::path p = s.programFolder / kLogName;
  if (auto found = korvell::paths::findExisting(p)) return *found;
  return p;
}

void rotateLogs(KorComState& s) {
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
  // The log is searched for again: it starts afresh under its own name.
  s.logFile.clear();
}

std::string logDateTime(const std::tm& t) {
  char buf[96];
  if (t.tm_hour == 0 && t.tm_min == 0 && t.tm_sec == 0) {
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

// Appends the bytes with one open, one write and one close; a name that is
// no regular file is never waited on. 0 or the errno of the failure.
int appendBytes(const fs::path& p, const std::string& bytes) {
  const int fd = korvell::shared::openAppendNoFollow(p);
  if (fd < 0) return errno;
  int err = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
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
  appendBytes(other, korvell::codepage::utf8ToCp1252(logDateTime(t) + " korcom: " + text + "\r\n"));
}

// Steps 2 to 6 of one entry: under the switch, one open, one write, one
// close; any failure is dropped.
void writeEntry(KorComState& s, std::string_view text) {
  if (readTruth(s.AktiverLogging) == false) return;
  const std::tm t = s.now ? s.now() : localNow();
  std::string line = logDateTime(t);
  line += " -- ";
  line += text;
  line += "\r\n";
  const std::string bytes = korvell::codepage::utf8ToCp1252(line);
  const fs::path& p = runLogFile(s);
  // The program folder may be shared: a link at the log's name is not
  // followed, and a pipe there is left alone rather than waited on.
  const int err = appendBytes(p, bytes);
  if (err != 0 && noRegularFile(err) && !s.runLogRefusalTold) tellRunLogRefused(s, p);
}

}  // namespace

void skrivLogg(KorComState& s, std::string_view text) {
  if (s.err.number != 0) {
    const std::string e = "ERROR #100: " + s.err.description;
    s.err.clear();
    writeEntry(s, e);
  }
  writeEntry(s, text);
  s.err.clear();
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
