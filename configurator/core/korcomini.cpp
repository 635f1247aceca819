#include "korcomini.h"

#include <signal.h>

#include <QLocale>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>

#include "KorcomIni.h"
#include "codepage.h"
#include "paths.h"
#include "wholefile.h"

namespace korvell::korapp {

namespace fs = std::filesystem;
namespace ki = shared::korcomini;

namespace {

constexpr const char* kSection = ki::kSection;
// What a reader gets back at most: a buffer of 255 characters.
constexpr std::int32_t kReadBuffer = 255;

std::string_view trimBlanks(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Reads a whole file; false with `error` set when it cannot be read.
// Only a regular file is read: a pipe at the name is refused, never waited on.
bool readFile(const fs::path& file, std::string& bytes, std::string& error) {
  if (wholefile::readRegular(file.string(), bytes, wholefile::Links::Follow) == 0) return true;
  error = "can't read " + file.string();
  return false;
}

// The keys the layout holds, in lower case: the form's own and the hidden ones.
const std::set<std::string>& knownKeys() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> k;
    for (const KorcomIniKey& row : kKorcomIniKeys) k.insert(lower(row.key.name));
    return k;
  }();
  return keys;
}

// The layout's lines: the first three, the lines before each key and the keys.
consteval std::size_t layoutLines() {
  std::size_t n = 3;
  for (const KorcomIniKey& row : kKorcomIniKeys) {
    for (const char* line : row.before) n += line != nullptr;
    ++n;
  }
  return n;
}
static_assert(layoutLines() == 64, "korcom.ini's layout is 64 lines");

// A key with a member holds it in the member its kind names.
consteval bool membersMatchKinds() {
  for (const KorcomIniKey& row : kKorcomIniKeys) {
    const bool text = row.kind == IniKeyKind::Text || row.kind == IniKeyKind::Kept;
    if ((row.text != nullptr) != text || (row.number != nullptr) != (row.kind == IniKeyKind::Switch))
      return false;
  }
  return true;
}
static_assert(membersMatchKinds(), "kKorcomIniKeys: a key's member does not fit its kind");

// What follows the 64 lines: keys of [initial] the layout does not hold, then
// every other section, each line as it stood.
std::vector<std::string> keptLines(const profile::ProfileFile& existing) {
  using Kind = profile::ProfileFile::Entry::Kind;
  std::vector<std::string> ownKeys, otherSections;
  std::set<std::string> seen;
  enum { BeforeSections, InInitial, Elsewhere } where = BeforeSections;
  bool initialSeen = false;
  for (const auto& line : existing.lines()) {
    if (line.kind == Kind::Section) {
      // Readers take the first [initial]; a later one is kept as any other section.
      const bool first = !initialSeen && lower(line.name) == kSection;
      initialSeen = initialSeen || first;
      where = first ? InInitial : Elsewhere;
      if (where == InInitial) continue;
    }
    if (where == Elsewhere) {
      otherSections.push_back(line.text);
    } else if (where == InInitial && line.kind == Kind::Key) {
      // A second line of one key is never read, and stays away.
      const std::string key = lower(line.name);
      if (!knownKeys().contains(key) && seen.insert(key).second) ownKeys.push_back(line.text);
    }
  }
  if (!otherSections.empty() && !trimBlanks(otherSections.front()).empty()) ownKeys.emplace_back();
  ownKeys.insert(ownKeys.end(), otherSections.begin(), otherSections.end());
  return ownKeys;
}

// A field that must stay on its line and fit the file's code page.
std::optional<IniError> checkField(std::string_view key, const std::string& value) {
  bool lossy = false;
  codepage::utf8ToCp1252(value, '?', &lossy);
  if (value.find_first_of("\r\n") != std::string::npos)
    return IniError{kErrInvalidArgument, "Invalid procedure call or argument: " + std::string(key) +
                                             " holds a line break, which korcom.ini cannot hold"};
  if (lossy)
    return IniError{kErrInvalidArgument, "Invalid procedure call or argument: " + std::string(key) +
                                             " holds a character that korcom.ini (Windows-1252) cannot hold"};
  return std::nullopt;
}

}  // namespace

WholeNumber toWholeNumber(std::string_view text, std::int64_t min, std::int64_t max) {
  std::string_view t = trimBlanks(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  const std::size_t point = t.find_first_of(".,");
  const std::string_view whole = t.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : t.substr(point + 1);
  const auto allDigits = [](std::string_view s) { return std::all_of(s.begin(), s.end(), isDigit); };
  if (whole.size() + fraction.size() == 0 || !allDigits(whole) || !allDigits(fraction))
    return {0, kErrTypeMismatch};
  const std::string_view digits = whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
  if (digits.size() > 18) return {0, kErrOverflow};
  std::int64_t v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  // Half to even: up past the half, and at the half only from an odd number.
  if (!fraction.empty()) {
    const bool half = fraction.front() == '5' && fraction.find_first_not_of('0', 1) == std::string_view::npos;
    if (fraction.front() > '5' || (fraction.front() == '5' && !half) || (half && v % 2 == 1)) ++v;
  }
  if (negative) v = -v;
  if (v < min || v > max) return {0, kErrOverflow};
  return {v, 0};
}

fs::path korcomIniPath(const fs::path& programFolder) {
  const fs::path file = programFolder / ki::kFileName;
  if (auto found = paths::findExisting(file)) return *found;
  return file;
}

std::optional<IniError> lesKorcomIni(const fs::path& programFolder, KorcomIni& f) {
  const fs::path file = korcomIniPath(programFolder);
  std::error_code ec;
  const bool missing = !fs::exists(file, ec);
  std::string bytes, error;
  if (!missing && !readFile(file, bytes, error))
    return IniError{kErrFileAccess, "Path/File access error: " + error};
  const profile::ProfileFile p = profile::ProfileFile::parse(bytes);
  const auto text = [&p](const ki::Key& key) { return p.read(kSection, key.name, "", kReadBuffer); };

  std::vector<std::string> mismatched, tooLarge;
  for (const KorcomIniKey& row : kKorcomIniKeys) {
    if (row.text) f.*row.text = text(row.key);
    if (row.number) {
      const WholeNumber n = toWholeNumber(text(row.key), -32768, 32767);
      f.*row.number = static_cast<std::int16_t>(n.value);
      if (n.error == kErrTypeMismatch) mismatched.push_back(row.key.name);
      if (n.error == kErrOverflow) tooLarge.push_back(row.key.name);
    }
  }

  if (missing) return IniError{kErrTypeMismatch, "Type mismatch: " + file.string() + " is missing"};
  if (mismatched.empty() && tooLarge.empty()) return std::nullopt;
  IniError e{mismatched.empty() ? kErrOverflow : kErrTypeMismatch,
             mismatched.empty() ? "Overflow: " : "Type mismatch: "};
  mismatched.insert(mismatched.end(), tooLarge.begin(), tooLarge.end());
  for (std::size_t i = 0; i < mismatched.size(); ++i) e.description += (i ? ", " : "") + mismatched[i];
  return e;
}

std::string korcomIniStamp(const QDateTime& now) {
  const QLocale locale = QLocale::system();
  // The long time format may end in the time zone, which the line never held.
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  timeFormat.remove(QLatin1Char('t'));
  return (locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
          locale.toString(now.time(), timeFormat.trimmed()))
      .toStdString();
}

std::optional<IniError> korcomIniBytes(const KorcomIni& f, std::string_view stamp,
                                       const profile::ProfileFile& existing, std::string& bytes) {
  for (const KorcomIniKey& row : kKorcomIniKeys) {
    if (row.kind != IniKeyKind::Text) continue;
    if (auto e = checkField(row.key.name, f.*row.text)) return e;
  }
  std::vector<std::string> lines = {";AUTOGENERERT AV KORAPP(" + std::string(stamp) + ")", "", "[initial]"};
  for (const KorcomIniKey& row : kKorcomIniKeys) {
    for (const char* line : row.before)
      if (line) lines.emplace_back(line);
    switch (row.kind) {
      case IniKeyKind::Text:
        lines.push_back(ki::line(row.key, f.*row.text));
        break;
      case IniKeyKind::Switch:
        lines.push_back(ki::line(row.key, std::to_string(f.*row.number)));
        break;
      case IniKeyKind::Kept:
      case IniKeyKind::Hidden:
        // A key the form does not edit keeps what the file holds, else it
        // gets the usual value.
        lines.push_back(ki::line(row.key, existing.value(kSection, row.key.name).value_or(row.key.usual)));
        break;
    }
  }
  std::string text;
  for (const std::string& l : lines) text.append(l).append("\r\n");
  for (const std::string& l : keptLines(existing)) text.append(l).append("\r\n");
  // Every kept text came from the file's own code page; the stamp is the
  // system's and may hold a character it has not, which then shows as "?".
  bytes = codepage::utf8ToCp1252(text);
  return std::nullopt;
}

std::optional<IniError> skrivKorcomIni(const fs::path& programFolder, const KorcomIni& fields,
                                       const QDateTime& now) {
  const fs::path file = korcomIniPath(programFolder);
  std::error_code ec;
  std::string old, error;
  if (fs::exists(file, ec) && !readFile(file, old, error))
    return IniError{kErrFileAccess, "Path/File access error: " + error};
  std::string bytes;
  if (auto e = korcomIniBytes(fields, korcomIniStamp(now), profile::ProfileFile::parse(old), bytes)) return e;
  if (!profile::replaceFile(file, bytes, &error))
    return IniError{kErrFileAccess, "Path/File access error: " + error};
  return std::nullopt;
}

void removeSaveLeftovers(const fs::path& programFolder) {
  const std::string prefix = korcomIniPath(programFolder).filename().string() + ".tmp";
  std::error_code ec;
  for (auto it = fs::directory_iterator(programFolder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 9)
      continue;
    const std::string pid = name.substr(prefix.size());
    if (!std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    // A process that still runs may be saving right now.
    if (::kill(static_cast<pid_t>(std::stol(pid)), 0) == 0 || errno == EPERM) continue;
    std::error_code e2;
    if (it->is_regular_file(e2)) fs::remove(it->path(), e2);
  }
}

}  // namespace korvell::korapp
