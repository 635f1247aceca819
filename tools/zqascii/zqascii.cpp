#include "zqascii.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include "codepage.h"
#include "paths.h"
#include "qd/qd.h"
#include "qd/qd_device.h"
#include "wholefile.h"

namespace korvell::zqascii {

namespace {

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

bool readFile(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return !in.bad();
}

fs::path existing(const std::string& name) {
  return paths::resolve(name);
}

// ---- The engine's device file ---------------------------------------------------

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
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

// Puts one value (Windows-1252 text) into a field of the current record.
bool putValue(qd_handle* h, const qd_field& f, std::string_view value, bool checkDigits, std::string* why) {
  const std::string sym = symbolOf(f);
  const int type = f.type();
  const i32 width = qd_field_width(h, f);
  if (type == QD_STRING || type == QD_VARSTR) {
    if (static_cast<i32>(value.size()) > width - 1) {
      *why = sym + ": teksten har " + std::to_string(value.size()) + " tegn, feltet tar høyst " +
             std::to_string(width - 1);
      return false;
    }
    if (value.find('\0') != std::string_view::npos) {
      *why = sym + ": teksten holder et nulltegn";
      return false;
    }
    if (qd_put_text(h, sym.c_str(), std::string(value).c_str()) != 0) {
      *why = sym + ": feil " + std::to_string(qd_error()) + " i tabellbiblioteket";
      return false;
    }
    return true;
  }
  if (!isNumber(type)) {
    *why = sym + ": felttype " + std::to_string(type) + " kan ikke fylles fra tekst";
    return false;
  }
  std::int64_t v = 0;
  int digits = 0;
  const std::string t = trim(value);
  if (!t.empty() && !parseInteger(t, v, digits)) {
    *why = sym + ": \"" + codepage::cp1252ToUtf8(t) + "\" er ikke et tall";
    return false;
  }
  if (checkDigits && digits > f.length) {
    *why = sym + ": " + t + " har flere enn " + std::to_string(f.length) + " sifre";
    return false;
  }
  const std::int64_t lo = i64_value(f.min), hi = i64_value(f.max);
  if ((lo != 0 || hi != 0) && (v < lo || v > hi)) {
    *why = sym + ": " + t + " ligger utenfor " + std::to_string(lo) + " til " + std::to_string(hi);
    return false;
  }
  int rc = -1;
  if (width == 2) {
    if (v < -32768 || v > 65535) {
      *why = sym + ": " + t + " får ikke plass i feltet";
      return false;
    }
    rc = qd_put_short(h, sym.c_str(), static_cast<i16>(static_cast<std::uint16_t>(v)));
  } else if (width == 4) {
    if (v < INT32_MIN || v > static_cast<std::int64_t>(UINT32_MAX)) {
      *why = sym + ": " + t + " får ikke plass i feltet";
      return false;
    }
    rc = qd_put_long(h, sym.c_str(), static_cast<i32>(static_cast<std::uint32_t>(v)));
  } else {
    const qdc_int64 x = i64_make(v);
    rc = qd_put_i64(h, sym.c_str(), &x);
  }
  if (rc != 0) {
    *why = sym + ": feil " + std::to_string(qd_error()) + " i tabellbiblioteket";
    return false;
  }
  return true;
}

const qd_field* fieldOf(qd_handle* h, std::string_view sym) {
  for (const qd_field& f : h->fields)
    if (std::string_view(f.symbol, 4) == sym) return &f;
  return nullptr;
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
  bool commit(std::string* why) {
    const int rc = qd_close(h);
    h = nullptr;
    std::error_code ec;
    if (rc != 0) {
      *why = target.filename().string() + ": kan ikke skrives (feil " + std::to_string(qd_error()) + ")";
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
    return kErrInput;
  }
  // The input record: the fields of $QUELLE side by side on the first line.
  const std::vector<std::string> ls = lines(input);
  const std::string line = ls.empty() ? std::string() : ls[0];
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
    return kErrInput;
  }

  TempTable out;
  out.target = paths::fromWindows(a.output);
  out.temp = out.target.string() + ".zqa";
  {
    const std::vector<std::uint8_t> head = deviceHeader();
    std::ofstream f(out.temp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    f.close();
    if (!f) {
      *why = a.output + ": kan ikke skrives";
      return kErrOutput;
    }
  }
  out.h = qd_open(out.temp.string());
  if (!out.h || qd_append(out.h) != 0) {
    *why = a.output + ": kan ikke skrives (feil " + std::to_string(qd_error()) + ")";
    return kErrOutput;
  }
  for (const auto& [name, value] : source) {
    if (const qd_field* f = fieldOf(out.h, name)) {
      if (!putValue(out.h, *f, value, false, why)) return kErrInput;
    }
  }
  for (const Assignment& as : itf.code) {
    const qd_field* f = fieldOf(out.h, as.symbol);
    if (!f) {
      *why = "Enhetsfilen har ikke feltet " + as.symbol;
      return kErrInterface;
    }
    std::string value = as.constant;
    if (!as.source.empty()) {
      auto it =
          std::find_if(source.begin(), source.end(), [&](const auto& s) { return s.first == as.source; });
      if (it == source.end()) {
        *why = as.symbol + ": kildefeltet " + as.source + " finnes ikke";
        return kErrInterface;
      }
      value = it->second;
    }
    if (!putValue(out.h, *f, value, false, why)) return kErrInterface;
  }
  if (!out.commit(why)) return kErrOutput;
  *summary = a.output + ": enhetsfil fra " + a.input;
  return kOk;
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
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const SourceField& f = *fields_[i];
    if (static_cast<int>(r.values[i].size()) > f.width) {
      *why = where + ", felt " + f.name + ": " + std::to_string(r.values[i].size()) + " tegn, høyst " +
             std::to_string(f.width);
      failed_ = true;
      return false;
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
    if (reader.read(text.substr(start, end - start), r, why)) records.push_back(std::move(r));
    if (reader.failed()) return std::nullopt;
    start = end + 1;
  }
  return records;
}

namespace {

int table(const Interface& itf, const Args& a, std::string* why, std::string* summary) {
  // The text table is read a line at a time and each record written as it
  // comes, so that no table, however long, is held whole in memory.
  std::ifstream input(existing(a.input), std::ios::binary);
  if (!input) {
    *why = a.input + ": kan ikke leses";
    return kErrInput;
  }
  // A table the interface file lays out is made afresh; any other needs its
  // template (fetched from the scale and emptied) in place.
  const bool fresh = !itf.layout.empty();
  std::optional<fs::path> target = paths::findExisting(paths::fromWindows(a.output));
  if (fresh && !target) target = paths::fromWindows(a.output);
  if (!target) {
    *why = a.output + ": malfilen finnes ikke";
    return kErrTemplate;
  }
  // The template must be the table the interface file describes.
  if (!fresh) {
    std::ifstream f(*target, std::ios::binary);
    char head[16] = {};
    f.read(head, sizeof head);
    std::string name(head + 2, 14);
    name = trim(name.substr(0, name.find('\0')));
    if (!f || lower(name) != lower(itf.table)) {
      *why = a.output + ": malfilen gjelder tabell \"" + name + "\", ikke " + itf.table;
      return kErrTemplate;
    }
  }
  TempTable out;
  out.target = *target;
  out.temp = target->string() + ".zqa";
  std::error_code ec;
  if (fresh) {
    const std::vector<std::uint8_t> head = tableHeader(itf.table, itf.layout);
    std::ofstream f(out.temp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    f.close();
    if (!f) ec = std::make_error_code(std::errc::io_error);
  } else {
    fs::copy_file(*target, out.temp, fs::copy_options::overwrite_existing, ec);
  }
  // A header the library refuses (a file cut short or zero-filled) makes the
  // template unusable; any other failure lies in writing the copy.
  const auto templateOrOutput = [] { return qd_error() == QD_ERR_HEADER ? kErrTemplate : kErrOutput; };
  if (ec) {
    *why = a.output + ": malfilen kan ikke brukes (feil 100)";
    return kErrOutput;
  }
  if (!fresh && qd_zap(out.temp.string()) != 0) {
    *why = a.output + ": malfilen kan ikke brukes (feil " + std::to_string(qd_error()) + ")";
    return templateOrOutput();
  }
  out.h = qd_open(out.temp.string());
  if (!out.h) {
    *why = a.output + ": malfilen kan ikke åpnes (feil " + std::to_string(qd_error()) + ")";
    return templateOrOutput();
  }
  // Which target fields take which source field, checked once: the value's
  // place in a record (the last source field of that name), or none for a
  // constant.
  TextTableReader reader(itf, a.input);
  const std::vector<const SourceField*>& fields = reader.fields();
  struct Target {
    const qd_field* field;
    const Assignment* as;
    std::optional<std::size_t> source;
  };
  std::vector<Target> plan;
  for (const Assignment& as : itf.code) {
    const qd_field* f = fieldOf(out.h, as.symbol);
    if (!f) {
      // A template without the field is damaged (a header zeroed behind its
      // name); a table laid out here lacks it by its interface file.
      *why = itf.table + " har ikke feltet " + as.symbol;
      return fresh ? kErrInterface : kErrTemplate;
    }
    if (!as.source.empty() && std::none_of(itf.quelle.begin(), itf.quelle.end(),
                                           [&](const SourceField& s) { return s.name == as.source; })) {
      *why = as.symbol + ": kildefeltet " + as.source + " finnes ikke";
      return kErrInterface;
    }
    Target t{f, &as, std::nullopt};
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!as.source.empty() && fields[i]->name == as.source) t.source = i;
    plan.push_back(t);
  }

  TextRecord r;
  std::size_t count = 0;
  for (std::string line; std::getline(input, line);) {
    if (!reader.read(line, r, why)) {
      if (reader.failed()) return kErrInput;
      continue;
    }
    if (qd_append(out.h) != 0) {
      *why = a.output + ": kan ikke skrives (feil " + std::to_string(qd_error()) + ")";
      return kErrOutput;
    }
    for (const Target& t : plan) {
      const std::string_view value = t.source ? std::string_view(r.values[*t.source]) : t.as->constant;
      std::string reason;
      if (!putValue(out.h, *t.field, value, true, &reason)) {
        *why = a.input + " linje " + std::to_string(r.line) + ", " + reason;
        return kErrInput;
      }
    }
    ++count;
  }
  if (input.bad()) {
    *why = a.input + ": kan ikke leses";
    return kErrInput;
  }
  if (!out.commit(why)) return kErrOutput;
  *summary = a.output + ": " + std::to_string(count) + " poster fra " + a.input;
  return kOk;
}

std::string now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &tm);
  return buf;
}

void append(const std::string& file, const std::string& line) {
  if (file.empty()) return;
  // Windows-1252, as every text file of the system. The device folder is
  // shared: a link or a pipe at the log's name is left alone, never followed
  // or waited on.
  std::FILE* out = wholefile::openNoFollow(paths::resolve(file).string(), "ab");
  if (!out) return;
  const std::string bytes = codepage::utf8ToCp1252(line) + "\r\n";
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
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

std::optional<Interface> parseInterface(std::string_view text, std::string* why) {
  Interface itf;
  enum Section { None, Quelle, Qdz, Code, Trenn, Felt } section = None;
  std::size_t lineNo = 0;
  for (const std::string& raw : lines(text)) {
    ++lineNo;
    const std::string line = trim(raw);
    if (line.empty() || line[0] == ';') continue;
    const std::string where = "linje " + std::to_string(lineNo) + ": ";
    const std::string l = lower(line);
    static constexpr std::pair<std::string_view, Section> kSections[] = {
        {"$quelle", Quelle}, {"$qdz", Qdz}, {"$code", Code}, {"$trenn", Trenn}, {"$felt", Felt}};
    const auto* head = std::find_if(std::begin(kSections), std::end(kSections),
                                    [&](const auto& sec) { return sec.first == l; });
    if (head != std::end(kSections)) {
      section = head->second;
      continue;
    }
    switch (section) {
      case None:
        *why = where + "tekst før $QUELLE";
        return std::nullopt;
      case Quelle: {
        const std::vector<std::string> parts = commaParts(line);
        if (parts.size() < 3 || parts[0].empty()) {
          *why = where + "feltet trenger navn, bredde og type";
          return std::nullopt;
        }
        SourceField f;
        f.name = parts[0];
        std::int64_t w = 0;
        int d = 0;
        if (!parseInteger(parts[1], w, d) || w < 1 || w > 65535) {
          *why = where + "ugyldig bredde " + parts[1];
          return std::nullopt;
        }
        f.width = static_cast<int>(w);
        const std::string k = lower(parts[2]);
        if (k != "c" && k != "n" && k != "h") {
          *why = where + "ukjent felttype " + parts[2];
          return std::nullopt;
        }
        f.kind = static_cast<char>(std::toupper(static_cast<unsigned char>(k[0])));
        itf.quelle.push_back(f);
        break;
      }
      case Qdz:
        if (!itf.table.empty() || line.size() > 6) {
          *why = where + "$QDZ tar ett tabellnavn på høyst seks tegn";
          return std::nullopt;
        }
        itf.table = line;
        break;
      case Trenn: {
        // One character, quoted; Windows-1252 in the file.
        if (line.size() != 3 || line.front() != '"' || line.back() != '"') {
          *why = where + "$TRENN tar ett tegn i anførselstegn";
          return std::nullopt;
        }
        itf.separator = line[1];
        break;
      }
      case Felt: {
        const std::vector<std::string> parts = commaParts(line);
        std::int64_t len = 0;
        int d = 0;
        const std::string k = parts.size() == 3 ? lower(parts[1]) : "";
        if (parts.size() != 3 || parts[0].size() != 4 || (k != "n" && k != "c") ||
            !parseInteger(parts[2], len, d) || len < 1 || len > (k == "n" ? 18 : 65535)) {
          *why = where + "$FELT tar symbol, N eller C og lengde";
          return std::nullopt;
        }
        itf.layout.push_back({parts[0], static_cast<std::uint16_t>(len),
                              static_cast<std::uint8_t>(k == "n" ? QD_INTEGER : QD_VARSTR)});
        break;
      }
      case Code: {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
          *why = where + "\"=\" mangler";
          return std::nullopt;
        }
        Assignment as;
        as.symbol = trim(line.substr(0, eq));
        const std::string v = trim(line.substr(eq + 1));
        if (as.symbol.size() != 4) {
          *why = where + "feltsymbolet må ha fire tegn: " + as.symbol;
          return std::nullopt;
        }
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
          as.constant = v.substr(1, v.size() - 2);
          as.quoted = true;
        } else if (!v.empty() && (std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '-')) {
          as.constant = v;
        } else if (!v.empty()) {
          as.source = v;
        } else {
          *why = where + "verdien mangler";
          return std::nullopt;
        }
        itf.code.push_back(as);
        break;
      }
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

int convert(const Args& a, std::string* why, std::string* summary) {
  std::string text;
  if (!readFile(existing(a.interfaceFile), text)) {
    *why = a.interfaceFile + ": kan ikke leses";
    return kErrInterface;
  }
  std::string reason;
  const std::optional<Interface> itf = parseInterface(text, &reason);
  if (!itf) {
    *why = a.interfaceFile + ", " + reason;
    return kErrInterface;
  }
  qd_lib() = qd_library{};
  return itf->table.empty() ? deviceFile(*itf, a, why, summary) : table(*itf, a, why, summary);
}

int run(const std::vector<std::string>& args) {
  std::string why;
  const std::optional<Args> a = parseArgs(args, &why);
  if (!a) {
    std::fprintf(stderr, "zqascii: %s\n", why.c_str());
    return kErrUsage;
  }
  std::string summary;
  const int rc = convert(*a, &why, &summary);
  if (rc != kOk) {
    append(a->log, now() + " FEIL: " + why);
    append(a->err, why);
    std::fprintf(stderr, "zqascii: %s\n", why.c_str());
  } else {
    append(a->log, now() + " " + summary);
  }
  return rc;
}

}  // namespace korvell::zqascii
