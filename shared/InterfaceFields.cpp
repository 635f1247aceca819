#include "InterfaceFields.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <sstream>

#include "paths.h"
#include "wholefile.h"

namespace korvell::shared {

namespace {

std::vector<std::string> commaParts(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream ss(line);
  for (std::string p; std::getline(ss, p, ',');) parts.push_back(trim(p));
  return parts;
}

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

// Each section's line, read into `itf`; false with the reason in `why`.
bool quelleLine(const std::string& line, Interface& itf, std::string* why) {
  const std::vector<std::string> parts = commaParts(line);
  if (parts.size() < 3 || parts[0].empty()) {
    *why = "feltet trenger navn, bredde og type";
    return false;
  }
  SourceField f;
  f.name = parts[0];
  std::int64_t w = 0;
  int d = 0;
  if (!parseInteger(parts[1], w, d) || w < 1 || w > 65535) {
    *why = "ugyldig bredde " + parts[1];
    return false;
  }
  f.width = static_cast<int>(w);
  const std::string k = lower(parts[2]);
  if (k != "c" && k != "n" && k != "h") {
    *why = "ukjent felttype " + parts[2];
    return false;
  }
  f.kind = static_cast<char>(std::toupper(static_cast<unsigned char>(k[0])));
  itf.quelle.push_back(f);
  return true;
}

bool qdzLine(const std::string& line, Interface& itf, std::string* why) {
  if (!itf.table.empty() || line.size() > 6) {
    *why = "$QDZ tar ett tabellnavn på høyst seks tegn";
    return false;
  }
  itf.table = line;
  return true;
}

bool trennLine(const std::string& line, Interface& itf, std::string* why) {
  // One character, quoted; Windows-1252 in the file.
  if (line.size() != 3 || line.front() != '"' || line.back() != '"') {
    *why = "$TRENN tar ett tegn i anførselstegn";
    return false;
  }
  itf.separator = line[1];
  return true;
}

bool feltLine(const std::string& line, Interface& itf, std::string* why) {
  const std::vector<std::string> parts = commaParts(line);
  std::int64_t len = 0;
  int d = 0;
  const std::string k = parts.size() == 3 ? lower(parts[1]) : "";
  if (parts.size() != 3 || parts[0].size() != 4 || (k != "n" && k != "c") ||
      !parseInteger(parts[2], len, d) || len < 1 || len > (k == "n" ? 18 : 65535)) {
    *why = "$FELT tar symbol, N eller C og lengde";
    return false;
  }
  itf.layout.push_back({parts[0], static_cast<std::uint16_t>(len), k == "n" ? 'N' : 'C'});
  return true;
}

bool codeLine(const std::string& line, Interface& itf, std::string* why) {
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) {
    *why = "\"=\" mangler";
    return false;
  }
  Assignment as;
  as.symbol = trim(line.substr(0, eq));
  const std::string v = trim(line.substr(eq + 1));
  if (as.symbol.size() != 4) {
    *why = "feltsymbolet må ha fire tegn: " + as.symbol;
    return false;
  }
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    as.constant = v.substr(1, v.size() - 2);
    as.quoted = true;
  } else if (!v.empty() && (std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '-')) {
    as.constant = v;
  } else if (!v.empty()) {
    as.source = v;
  } else {
    *why = "verdien mangler";
    return false;
  }
  itf.code.push_back(as);
  return true;
}

bool textBeforeQuelle(const std::string&, Interface&, std::string* why) {
  *why = "tekst før $QUELLE";
  return false;
}

}  // namespace

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

bool parseInteger(std::string_view s, std::int64_t& v, int& digits) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i == s.size()) return false;
  v = 0;
  digits = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    if (v > (INT64_MAX - 9) / 10) return false;
    v = v * 10 + (s[i] - '0');
    if (v != 0) ++digits;
  }
  if (neg) v = -v;
  return true;
}

std::optional<Interface> parseInterface(std::string_view text, std::string* why) {
  using LineReader = bool (*)(const std::string&, Interface&, std::string*);
  static constexpr std::pair<std::string_view, LineReader> kSections[] = {{"$quelle", quelleLine},
                                                                          {"$qdz", qdzLine},
                                                                          {"$code", codeLine},
                                                                          {"$trenn", trennLine},
                                                                          {"$felt", feltLine}};
  Interface itf;
  LineReader section = textBeforeQuelle;
  std::size_t lineNo = 0;
  for (const std::string& raw : lines(text)) {
    ++lineNo;
    const std::string line = trim(raw);
    if (line.empty() || line[0] == ';') continue;
    const std::string l = lower(line);
    const auto* head = std::find_if(std::begin(kSections), std::end(kSections),
                                    [&](const auto& sec) { return sec.first == l; });
    if (head != std::end(kSections)) {
      section = head->second;
      continue;
    }
    std::string reason;
    if (!section(line, itf, &reason)) {
      *why = "linje " + std::to_string(lineNo) + ": " + reason;
      return std::nullopt;
    }
  }
  if (itf.quelle.empty()) {
    *why = "$QUELLE mangler eller er tom";
    return std::nullopt;
  }
  if (!itf.layout.empty() && itf.table.empty()) {
    *why = "$FELT trenger et tabellnavn i $QDZ";
    return std::nullopt;
  }
  return itf;
}

bool sourceKnown(const Interface& itf, const Assignment& as) {
  return as.source.empty() || std::any_of(itf.quelle.begin(), itf.quelle.end(),
                                          [&](const SourceField& s) { return s.name == as.source; });
}

std::optional<Interface> readInterface(const std::filesystem::path& file) {
  const std::filesystem::path found = paths::findExisting(file).value_or(file);
  std::string bytes;
  if (wholefile::readRegular(found.string(), bytes, wholefile::Links::Follow) != 0) return std::nullopt;
  std::string why;
  return parseInterface(bytes, &why);
}

const std::vector<SourceField>* quelleFields(const Interface& itf) {
  const bool known = std::all_of(itf.code.begin(), itf.code.end(),
                                 [&](const Assignment& as) { return sourceKnown(itf, as); });
  return known ? &itf.quelle : nullptr;
}

std::optional<std::vector<SourceField>> readQuelleFields(const std::filesystem::path& file) {
  std::optional<Interface> itf = readInterface(file);
  if (!itf || !quelleFields(*itf)) return std::nullopt;
  return std::move(itf->quelle);
}

std::optional<std::string> codeSource(const Interface& itf, std::string_view symbol) {
  const std::string wanted = lower(symbol);
  for (const Assignment& as : itf.code) {
    if (lower(as.symbol) == wanted) {
      if (as.source.empty()) return std::nullopt;  // a constant
      return as.source;
    }
  }
  return std::nullopt;
}

std::vector<int> valueFieldWidths(const std::vector<SourceField>& fields) {
  std::vector<int> widths;
  for (const SourceField& f : fields) {
    if (f.kind != 'H') widths.push_back(f.width);
  }
  return widths;
}

}  // namespace korvell::shared
