// The pure helpers of the transfer program: command-line tokens, the number
// and truth-value readers, the engine parameter file text, the result codes
// of the engine's error messages files, the scale identification and the
// model table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "ZqTransfer.h"
#include "codepage.h"
#include "wholefile.h"

namespace korvell::zq {

std::vector<std::string> splitTokens(std::string_view text) {
  std::vector<std::string> tokens;
  if (text.empty()) return tokens;
  std::size_t start = 0;
  while (true) {
    const std::size_t blank = text.find(' ', start);
    tokens.emplace_back(
        text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return tokens;
}

std::int32_t leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string num;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) num.push_back(text[i++]);
  bool digits = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    num.push_back(text[i++]);
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    num.push_back(text[i++]);
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      num.push_back(text[i++]);
      digits = true;
    }
  }
  if (!digits) return 0;
  const double v = std::nearbyint(std::strtod(num.c_str(), nullptr));  // half to even
  if (v >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::optional<bool> truthValue(std::string_view text) {
  std::string t;
  for (char c : text)
    if (c != ' ' && c != '\t') t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (t == "true") return true;
  if (t == "false") return false;
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || *end != '\0' || errno != 0) return std::nullopt;
  return v != 0.0;
}

std::string twoDigits(std::string_view enhet) {
  std::string e(enhet);
  if (e.size() < 2) e.insert(0, "0");
  return e;
}

std::string devtcpIfText(std::string_view enhet, std::string_view elog) {
  const std::string q = "\"";
  const std::vector<std::string> lines = {
      "$QUELLE",
      "DEVI,  20, C, 0, 1",
      "cr,     1, H, 0, 1, 13",
      "eol,    1, H, 0, 1, 10",
      "$QDZ",
      "$CODE",
      "BASE = 1025",
      "DDID = " + twoDigits(enhet),
      "INTL = 0",
      "DSTA = 0",
      "SRCA = 0",
      "DBIT = 0",
      "PARI = " + q + q,
      "STOP = 0",
      "BAUD = 0",
      "BCHK = 0",
      "PFTI = 0",
      "FRTI = 0",
      "RETR = 1",
      "WIND = 0",
      "SYNC = 0",
      "SYNT = 0",
      "IDLE = 0",
      "PROT = 1",
      "STYP = " + q + "S" + q,
      "PASS = 0",
      "IAKT = " + q + "N" + q,
      "IDNA = " + q + "UHR" + q,
      "MOTY = 0",
      "MOST = 4",
      "TELN = " + q + q,
      "RCMD = 0",
      "LOZE = 3",
      "ELOG = " + q + std::string(elog) + q,
      "INMO = 1",
      "MENU = 0",
      "AUSW = 100",
      "SOUT = 0",
      "TOUT = 0",
      "MTMO = 0",
      "FLOW = 0",
      "KENN = 0",
      "COMP = 0",
      "PACK = 0",
      "BLCK = 0",
  };
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

std::optional<std::string> noAnswerCode(std::string_view errorFileText) {
  std::size_t start = 0;
  while (start < errorFileText.size()) {
    std::size_t lineEnd = errorFileText.find('\n', start);
    if (lineEnd == std::string_view::npos) lineEnd = errorFileText.size();
    const auto kode = entryCode(errorFileText.substr(start, lineEnd - start));
    if (kode == "Q25212" || kode == "Q25069") return kode;
    start = lineEnd + 1;
  }
  return std::nullopt;
}

std::string statusText(std::string_view tekst) {
  std::string out;
  out.reserve(tekst.size());
  for (char c : tekst) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '#':
        out += "%23";
        break;
      case '@':
        out += "%40";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string deviceNameFromArgument(std::string_view value) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string navn;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '~') {
      navn.push_back(' ');
    } else if (c == '%' && i + 2 < value.size() && hex(value[i + 1]) >= 0 && hex(value[i + 2]) >= 0) {
      navn.push_back(static_cast<char>(hex(value[i + 1]) * 16 + hex(value[i + 2])));
      i += 2;
    } else {
      navn.push_back(c);
    }
  }
  return navn;
}

std::optional<std::string> entryCode(std::string_view line) {
  // The head line of an error entry as the engine writes it:
  //   "dd.mm.yy hh:mm:ss | S PLST   @  1 #M        10 #B         5 Q25093 L3"
  // Read by hand, not by a regular expression: the library's matcher recurses
  // once a character, and a long run of blanks or digits in a broken file
  // would overflow the stack.
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t at = line.find("#B"); at != std::string_view::npos; at = line.find("#B", at + 1)) {
    std::size_t i = at + 2;
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t digits = i;
    while (i < line.size() && digit(line[i])) ++i;
    if (i == digits || line.substr(i, 2) != " Q") continue;
    const std::size_t code = i + 1;
    i = code + 1;
    while (i < line.size() && i < code + 6 && (line[i] == ' ' || digit(line[i]))) ++i;
    if (i != code + 6 || line.substr(i, 2) != " L" || i + 2 >= line.size() || !digit(line[i + 2])) continue;
    return std::string(line.substr(code, 6));
  }
  return std::nullopt;
}

namespace {

// Opens a regular file for reading without waiting; -1 for anything else.
int openRegular(const fs::path& file) {
  return wholefile::openRegular(file.string(), O_RDONLY | O_NOCTTY, 0, wholefile::Links::Follow);
}

std::uint16_t get16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

ScaleId readScaleId(const fs::path& qdFile) {
  ScaleId id;
  const std::optional<std::string> bytes = readRegularFile(qdFile, 36);
  unsigned char head[36] = {};
  if (!bytes || bytes->size() < sizeof head) return id;
  std::memcpy(head, bytes->data(), sizeof head);
  const std::uint16_t size = get16(head);
  if (size != 1146 && size != 1346 && size != 2946) return id;
  std::string prog;
  for (int i = 24; i < 36 && head[i] != 0; ++i) prog.push_back(static_cast<char>(head[i]));
  prog = codepage::cp1252ToUtf8(prog);
  for (char c : prog) {
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u != 'V' && u != 'U') id.programName.push_back(u);
  }
  while (!id.programName.empty() && id.programName.back() == ' ') id.programName.pop_back();
  id.typeNumber = id.programName.substr(0, 6);
  const unsigned vers = get16(head + 16);
  const unsigned rev = get16(head + 18);
  if (vers != 0 || rev != 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%02u", vers, rev);
    id.versjon = buf;
  }
  return id;
}

std::optional<std::uint32_t> recordCount(const fs::path& qdFile) {
  const std::optional<std::string> bytes = readRegularFile(qdFile, 2946);
  if (!bytes || bytes->size() < 2) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes->data());
  const std::uint16_t size = get16(p);
  if ((size != 1146 && size != 1346 && size != 2946) || bytes->size() < size) return std::nullopt;
  return static_cast<std::uint32_t>(get16(p + size - 4) | (get16(p + size - 2) << 16));
}

std::string modelFromTable(std::string_view tekst, std::string_view typeNumber) {
  if (typeNumber.empty()) return {};
  std::size_t start = 0;
  while (start < tekst.size()) {
    std::size_t lineEnd = tekst.find('\n', start);
    if (lineEnd == std::string_view::npos) lineEnd = tekst.size();
    std::string_view line = tekst.substr(start, lineEnd - start);
    start = lineEnd + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    const std::size_t semi = line.find(';');
    if (semi == std::string_view::npos) continue;
    if (line.substr(0, semi) == typeNumber) return codepage::cp1252ToUtf8(line.substr(semi + 1));
  }
  return {};
}

std::string findModel(const fs::path& modelFile, std::string_view typeNumber) {
  if (typeNumber.empty()) return {};
  return modelFromTable(readRegularFile(modelFile).value_or(std::string()), typeNumber);
}

std::optional<std::string> readRegularFile(const fs::path& file, std::size_t limit) {
  const int fd = openRegular(file);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes(std::in_place);
  char buf[65536];
  while (bytes->size() < limit) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - bytes->size()));
    if (n > 0) {
      bytes->append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      bytes.reset();
      break;
    }
  }
  ::close(fd);
  return bytes;
}

namespace {

// A text's number is its number among the article's texts (1 to 10) and
// the PLU behind it: "32556" is text 3 of PLU 2556.
std::string textName(const std::string& key, std::string_view nextKey) {
  if (key.size() < 2 || key.find_first_not_of("0123456789") != std::string::npos || key[0] == '0')
    return "Tekst " + key;
  if (key.size() > 2 && key.compare(0, 2, "10") == 0 && nextKey != "2" + key.substr(1))
    return "PLU " + key.substr(2) + " (tekst 10)";
  return "PLU " + key.substr(1) + " (tekst " + key.substr(0, 1) + ")";
}

}  // namespace

std::string refusedRowText(const converter::RefusedRow& row, std::string_view nextKey) {
  // The store system knows an article by its PLU, and a text by its PLU and
  // its number among the article's texts, as the answer names them.
  const std::string which = row.keySymbol == "PNUM"   ? "PLU " + row.key
                            : row.keySymbol == "TNUM" ? textName(row.key, nextKey)
                            : row.keySymbol.empty()   ? "Linje " + std::to_string(row.line)
                                                      : row.keySymbol + " " + row.key;
  return converter::refusedText(which, row.reason);
}

std::string logLine(std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &t);
  return std::string(buf) + " " + std::string(text);
}

}  // namespace korvell::zq
