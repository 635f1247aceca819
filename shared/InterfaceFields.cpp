#include "InterfaceFields.h"

#include <cctype>

#include "paths.h"
#include "wholefile.h"

namespace korvell::shared {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// A width as the converter reads it: an optional sign, then digits.
std::optional<int> width(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  long long v = 0;
  for (char c : t) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > 65535) return std::nullopt;
  }
  if (v < 1) return std::nullopt;
  return static_cast<int>(v);
}

// The next line from `start` of an interface file's text that says
// anything, trimmed: empty lines and comments (";") are passed over. False
// at the end of the text.
bool nextLine(std::string_view text, std::size_t& start, std::string_view& line) {
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    line = trimmed(text.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line.front() != ';') return true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<QuelleField>> quelleFields(std::string_view text) {
  static constexpr std::string_view kSections[] = {"$QUELLE", "$QDZ", "$CODE", "$TRENN", "$FELT"};
  std::vector<QuelleField> fields;
  bool inSection = false, inQuelle = false;
  std::size_t start = 0;
  std::string_view line;
  while (nextLine(text, start, line)) {
    bool head = false;
    for (std::string_view s : kSections) {
      if (equalsNoCase(line, s)) {
        head = inSection = true;
        inQuelle = s == "$QUELLE";
      }
    }
    // The converter takes no text before the first section.
    if (!inSection) return std::nullopt;
    if (head || !inQuelle) continue;
    // "<name>, <width>, <kind>[, ...]"
    std::vector<std::string_view> parts;
    for (std::size_t p = 0;;) {
      const std::size_t comma = line.find(',', p);
      parts.push_back(trimmed(line.substr(p, comma == std::string_view::npos ? comma : comma - p)));
      if (comma == std::string_view::npos) break;
      p = comma + 1;
    }
    if (parts.size() < 3 || parts[0].empty() || parts[2].size() != 1) return std::nullopt;
    const std::optional<int> w = width(parts[1]);
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[2][0])));
    if (!w || (kind != 'C' && kind != 'N' && kind != 'H')) return std::nullopt;
    fields.push_back({std::string(parts[0]), *w, kind});
  }
  if (fields.empty()) return std::nullopt;
  return fields;
}

std::optional<std::string> readInterfaceText(const std::filesystem::path& file) {
  const std::filesystem::path found = paths::findExisting(file).value_or(file);
  std::string bytes;
  if (wholefile::readRegular(found.string(), bytes, wholefile::Links::Follow) != 0) return std::nullopt;
  return bytes;
}

std::optional<std::vector<QuelleField>> readQuelleFields(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = readInterfaceText(file);
  if (!bytes) return std::nullopt;
  return quelleFields(*bytes);
}

std::optional<std::string> codeSource(std::string_view text, std::string_view symbol) {
  bool inCode = false;
  std::size_t start = 0;
  std::string_view line;
  while (nextLine(text, start, line)) {
    if (line.front() == '$') {
      inCode = equalsNoCase(line, "$CODE");
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!inCode || eq == std::string_view::npos || !equalsNoCase(trimmed(line.substr(0, eq)), symbol))
      continue;
    const std::string_view source = trimmed(line.substr(eq + 1));
    // A quoted text or a number is a constant, no field of the text table.
    if (source.empty() || source.front() == '"' || source.front() == '-' ||
        std::isdigit(static_cast<unsigned char>(source.front())))
      return std::nullopt;
    return std::string(source);
  }
  return std::nullopt;
}

std::vector<int> valueFieldWidths(const std::vector<QuelleField>& fields) {
  std::vector<int> widths;
  for (const QuelleField& f : fields) {
    if (f.kind != 'H') widths.push_back(f.width);
  }
  return widths;
}

}  // namespace korvell::shared
