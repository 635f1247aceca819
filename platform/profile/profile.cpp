#include "profile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "codepage.h"
#include "paths.h"
#include "wholefile.h"

namespace korvell::profile {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Lower case of one Windows-1252 byte, for the letters that have two cases.
unsigned char fold(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  switch (c) {
    case 0x8A:
      return 0x9A;  // S caron
    case 0x8C:
      return 0x9C;  // OE
    case 0x8E:
      return 0x9E;  // Z caron
    case 0x9F:
      return 0xFF;  // Y diaeresis
    default:
      return c;
  }
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// One line of the file, without its line end.
struct Line {
  std::string_view text;
  std::string_view eol;
};

std::vector<Line> splitLines(std::string_view s) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t nl = s.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back({s.substr(pos), {}});
      break;
    }
    size_t end = nl;
    if (end > pos && s[end - 1] == '\r') --end;
    lines.push_back({s.substr(pos, end - pos), s.substr(end, nl + 1 - end)});
    pos = nl + 1;
  }
  return lines;
}

enum class Kind { Blank, Comment, Section, Key };

struct Parsed {
  Kind kind;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed
};

Parsed parseLine(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty()) return {Kind::Blank, {}, {}};
  if (t.front() == ';') return {Kind::Comment, {}, {}};
  if (t.front() == '[') {
    size_t close = t.rfind(']');
    if (close != std::string_view::npos) return {Kind::Section, trim(t.substr(1, close - 1)), {}};
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return {Kind::Key, t, {}};
  return {Kind::Key, trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
}

// Section and key names arrive as UTF-8; the file is compared in its code page.
std::string nameInFile(std::string_view utf8) {
  return codepage::utf8ToCp1252(trim(utf8));
}

// Index range [first, last) of the lines inside the first section called `section`,
// and the index of its header; header == npos when there is no such section.
struct SectionRange {
  size_t header = std::string_view::npos;
  size_t first = 0;
  size_t last = 0;
};

SectionRange findSection(const std::vector<Line>& lines, std::string_view section) {
  SectionRange r;
  for (size_t i = 0; i < lines.size(); ++i) {
    Parsed p = parseLine(lines[i].text);
    if (p.kind != Kind::Section) continue;
    if (r.header != std::string_view::npos) {
      r.last = i;
      return r;
    }
    if (sameName(p.name, section)) {
      r.header = i;
      r.first = i + 1;
    }
  }
  if (r.header != std::string_view::npos) r.last = lines.size();
  return r;
}

size_t findKey(const std::vector<Line>& lines, const SectionRange& r, std::string_view key) {
  for (size_t i = r.first; i < r.last; ++i) {
    Parsed p = parseLine(lines[i].text);
    if (p.kind == Kind::Key && sameName(p.name, key)) return i;
  }
  return std::string_view::npos;
}

bool readAll(const fs::path& file, std::string& out, std::error_code& ec) {
  // A pipe or device put at the settings' name must not hold the program up.
  if (const int e = wholefile::readRegular(file.string(), out, wholefile::Links::Follow); e != 0) {
    ec.assign(e, std::generic_category());  // EINVAL for a folder or a pipe
    return false;
  }
  return true;
}

// The file's text in its code page. A file with a UTF-8 byte-order mark is
// converted; `lossy` (when given) tells whether that lost characters.
std::string toFileText(std::string raw, bool* lossy = nullptr) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (lossy) *lossy = false;
  if (raw.compare(0, kBom.size(), kBom) == 0)
    return codepage::utf8ToCp1252(std::string_view(raw).substr(3), '?', lossy);
  return raw;
}

fs::path existingOrAsGiven(const fs::path& file) {
  if (auto found = paths::findExisting(file)) return *found;
  return file;
}

bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

bool hasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

ProfileFile ProfileFile::parse(std::string_view bytes) {
  ProfileFile p;
  p.text_ = toFileText(std::string(bytes));
  return p;
}

ProfileFile ProfileFile::load(const fs::path& file) {
  std::string raw;
  std::error_code ec;
  if (!readAll(existingOrAsGiven(file), raw, ec)) return ProfileFile{};
  return parse(raw);
}

std::optional<std::string> ProfileFile::value(std::string_view section, std::string_view key) const {
  const std::vector<Line> lines = splitLines(text_);
  const SectionRange r = findSection(lines, nameInFile(section));
  if (r.header == std::string_view::npos) return std::nullopt;
  const size_t k = findKey(lines, r, nameInFile(key));
  if (k == std::string_view::npos) return std::nullopt;
  std::string_view v = parseLine(lines[k].text).value;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return codepage::cp1252ToUtf8(v);
}

std::vector<ProfileFile::Entry> ProfileFile::lines() const {
  std::vector<Entry> out;
  for (const auto& l : splitLines(text_)) {
    const Parsed p = parseLine(l.text);
    Entry::Kind kind = Entry::Kind::Key;
    if (p.kind == Kind::Blank) kind = Entry::Kind::Blank;
    if (p.kind == Kind::Comment) kind = Entry::Kind::Comment;
    if (p.kind == Kind::Section) kind = Entry::Kind::Section;
    out.push_back({kind, codepage::cp1252ToUtf8(p.name), codepage::cp1252ToUtf8(l.text)});
  }
  return out;
}

std::string ProfileFile::read(std::string_view section, std::string_view key, std::string_view defaultValue,
                              std::int32_t size) const {
  if (size < 1) return {};
  std::optional<std::string> v = value(section, key);
  // Cut in the file's code page, where one byte is one character.
  std::string bytes = codepage::utf8ToCp1252(v ? std::string_view(*v) : defaultValue);
  if (bytes.size() > static_cast<size_t>(size) - 1) bytes.resize(static_cast<size_t>(size) - 1);
  return codepage::cp1252ToUtf8(bytes);
}

std::string readString(const fs::path& file, std::string_view section, std::string_view key,
                       std::string_view defaultValue, std::int32_t size) {
  return ProfileFile::load(file).read(section, key, defaultValue, size);
}

bool writeString(const fs::path& fileGiven, std::string_view section, std::optional<std::string_view> key,
                 std::optional<std::string_view> value, std::string* error) {
  // Names and values must stay on their line and keep the line's meaning.
  const std::string_view sec = trim(section);
  if (hasLineBreak(sec) || sec.find(']') != std::string_view::npos) {
    return fail(error, "invalid section name: " + std::string(section));
  }
  if (key) {
    const std::string_view k = trim(*key);
    if (k.empty() || hasLineBreak(k) || k.find('=') != std::string_view::npos || k.front() == '[' ||
        k.front() == ';') {
      return fail(error, "invalid key name: " + std::string(*key));
    }
  }
  if (value && hasLineBreak(*value)) return fail(error, "a value can't hold a line break");

  bool lossy = false;
  const std::string secCp = codepage::utf8ToCp1252(sec, '?', &lossy);
  const std::string keyCp = key ? codepage::utf8ToCp1252(trim(*key), '?', &lossy) : std::string();
  const std::string valCp = value ? codepage::utf8ToCp1252(*value, '?', &lossy) : std::string();
  if (lossy) return fail(error, "text holds a character that Windows-1252 has not");

  const fs::path file = existingOrAsGiven(fileGiven);
  std::string raw;
  std::error_code ec;
  const bool existed = fs::exists(file, ec);
  if (existed && !readAll(file, raw, ec))
    return fail(error, "can't read " + file.string() + ": " + ec.message());
  bool lossyFile = false;
  std::string text = toFileText(std::move(raw), &lossyFile);
  // Writing the file back in its code page would turn such text into "?".
  if (lossyFile)
    return fail(error, file.string() + " holds UTF-8 text that Windows-1252 has not; it is left as it is");

  const std::vector<Line> lines = splitLines(text);
  const SectionRange r = findSection(lines, secCp);
  const std::string newLine = keyCp + "=" + valCp;

  // The new file: lines [0, cut) as they were, the replacement, lines [resume, end).
  std::vector<std::string> insert;
  size_t cut = lines.size(), resume = lines.size();
  if (!key) {
    if (r.header == std::string_view::npos) return true;
    cut = r.header;
    resume = r.last;
  } else if (r.header == std::string_view::npos) {
    if (!value) return true;
    insert = {"[" + secCp + "]", newLine};
  } else {
    const size_t k = findKey(lines, r, keyCp);
    if (k != std::string_view::npos) {
      cut = k;
      resume = k + 1;
      // Keep the key's spelling as the file has it.
      if (value) insert = {std::string(parseLine(lines[k].text).name) + "=" + valCp};
    } else {
      if (!value) return true;
      size_t after = r.header;
      for (size_t i = r.first; i < r.last; ++i) {
        if (parseLine(lines[i].text).kind != Kind::Blank) after = i;
      }
      cut = resume = after + 1;
      insert = {newLine};
    }
  }

  std::string out;
  out.reserve(text.size() + newLine.size() + secCp.size() + 8);
  for (size_t i = 0; i < cut; ++i) {
    out.append(lines[i].text);
    // A line that had no line end gets one when something follows it.
    out.append(lines[i].eol.empty() && (i + 1 < lines.size() || !insert.empty()) ? "\r\n" : lines[i].eol);
  }
  for (const std::string& l : insert) out.append(l).append("\r\n");
  for (size_t i = resume; i < lines.size(); ++i) out.append(lines[i].text).append(lines[i].eol);

  return replaceFile(file, out, error);
}

bool replaceFile(const fs::path& file, std::string_view bytes, std::string* error) {
  std::error_code ec;
  const bool existed = fs::exists(file, ec);
  fs::path tmp = file;
  tmp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    if (!o) return fail(error, "can't write " + tmp.string() + ": " + std::strerror(errno));
    o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    o.close();  // a write the buffer held back fails here
    if (!o) {
      const int err = errno;
      fs::remove(tmp, ec);
      return fail(error, "can't write " + tmp.string() + ": " + std::strerror(err));
    }
  }
  // The new file takes the old one's permissions (a private file stays private).
  if (existed) {
    const fs::file_status st = fs::status(file, ec);
    if (!ec) fs::permissions(tmp, st.permissions(), ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(tmp, ignored);
      return fail(error, "can't keep the permissions of " + file.string() + ": " + ec.message());
    }
  }
  fs::rename(tmp, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return fail(error, "can't replace " + file.string() + ": " + ec.message());
  }
  return true;
}

}  // namespace korvell::profile
