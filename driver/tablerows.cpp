#include "tablerows.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cctype>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "textlength.h"

namespace korcom {

std::string fyllNuller(std::string_view text, int length) {
  std::string r(text);
  // A negative number keeps its sign in front of the zeros ("-3450" in six
  // places is "-03450"): zeros before the sign make no number at all.
  const std::size_t at = !r.empty() && r[0] == '-' ? 1 : 0;
  if (static_cast<int>(r.size()) < length) r.insert(at, static_cast<std::size_t>(length) - r.size(), '0');
  return r;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to, bool ignoreCase) {
  if (from.empty()) return text;
  auto eq = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  // The leftmost occurrence at or after `at`, or npos.
  auto next = [&](std::size_t at) -> std::size_t {
    if (!ignoreCase) return text.find(from, at);
    const auto it =
        std::search(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), from.begin(), from.end(), eq);
    return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
  };
  std::size_t hit = next(0);
  // Most texts hold no occurrence: they go back as they came, uncopied.
  if (hit == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  do {
    out.append(text, done, hit - done);
    out += to;
    done = hit + from.size();
    hit = next(done);
  } while (hit != std::string::npos);
  out.append(text, done);
  return out;
}

std::string tableSafe(std::string_view value, std::string_view separator) {
  std::string t(value);
  if (t.find_first_of("\r\n") != std::string::npos) {
    t = replaceAll(std::move(t), "\r\n", "<LF>");
    t = replaceAll(std::move(t), "\n", "<LF>");
    t = replaceAll(std::move(t), "\r", "<LF>");
  }
  if (t.find(separator) != std::string::npos) t = replaceAll(std::move(t), separator, " ");
  return t;
}

// ---------------------------------------------------------------- pieces and lines

Pieces::Pieces(std::initializer_list<Piece> pieces) {
  for (const Piece& p : pieces) add(p);
}

void Pieces::full() {
  throw std::length_error("a table field of more pieces than it can hold");
}

Pieces Pieces::before(Place at) const {
  Pieces out;
  for (std::size_t i = 0; i < at.piece && i < count_; ++i) out.add(items_[i]);
  if (at.piece < count_) out.add({items_[at.piece].text.substr(0, at.offset), items_[at.piece].breaks});
  return out;
}

Pieces Pieces::from(Place at) const {
  Pieces out;
  if (at.piece < count_) out.add({items_[at.piece].text.substr(at.offset), items_[at.piece].breaks});
  for (std::size_t i = at.piece + 1; i < count_; ++i) out.add(items_[i]);
  return out;
}

namespace {

// What a line break of an article's text becomes in the scales' texts.
constexpr std::string_view kBreak = "<LF>^Al;";

// A fixed text of the table's own (Piece::code).
constexpr Piece fixed(std::string_view text) {
  return {text, false, true};
}

bool isBreak(char c) {
  return c == '\r' || c == '\n';
}

// Calls `byte` with each byte of the pieces as written before tableSafe
// (line breaks of a piece that `breaks` become kBreak) and the place in the
// pieces it stands at (for kBreak's bytes, their line break's).
template <class Byte>
void eachByte(const Pieces& pieces, Byte&& byte) {
  std::size_t index = 0;
  for (const Piece& p : pieces) {
    for (std::size_t i = 0; i < p.text.size(); ++i) {
      const Pieces::Place place{index, i};
      if (p.breaks && isBreak(p.text[i])) {
        for (char b : kBreak) byte(b, place);
      } else {
        byte(p.text[i], place);
      }
    }
    ++index;
  }
}

std::string bold(std::string t) {
  t = replaceAll(std::move(t), "<b>", "^b+", true);
  return replaceAll(std::move(t), "</b>", "^b-", true);
}

// The length of a text through tableSafe, byte by byte: in characters as
// written (one a character in Windows-1252) and in bytes. A CR LF becomes one
// "<LF>", a CR or LF alone one each; the separator becomes a blank.
struct SafeLength {
  std::size_t characters = 0, bytes = 0;
  unsigned char last = 0;
  void add(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    const unsigned char before = last;
    last = c;
    if (isBreak(ch)) {
      if (c != '\n' || before != '\r') characters += 4, bytes += 4;
      return;
    }
    if (beginsCodePoint(ch)) ++characters;
    ++bytes;
    if (c == 0xA4 && before == 0xC2) --bytes;  // "¤" becomes a blank
  }
};

// Counts the bold marks that become shorter: "</b>" in any letter case.
struct BoldEnds {
  int matched = 0;
  bool add(char c) {
    static constexpr std::string_view mark = "</b>";
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == mark[static_cast<std::size_t>(matched)]) {
      if (++matched < static_cast<int>(mark.size())) return false;
      matched = 0;
      return true;
    }
    matched = c == '<' ? 1 : 0;
    return false;
  }
};

using wordwise::kHighs;
using wordwise::kOnes;

// The high bit of each byte of `w` that equals `c`, and perhaps of some
// bytes after one that does (enough to tell whether any does).
std::uint64_t bytesEqual(std::uint64_t w, char c) {
  const std::uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
  return (x - kOnes) & ~x & kHighs;
}

// The place of the first byte at or after `from` that needs a closer look:
// with `breaks` a line break, with `bold` a "<" (the start of a bold mark),
// with `separator` the separator's last byte. The text's size when there is
// none. Eight bytes at a time.
std::size_t nextSpecial(std::string_view text, std::size_t from, bool breaks, bool bold,
                        bool separator = false) {
  for (std::size_t i = from; i < text.size(); i += 8) {
    const std::uint64_t w = wordwise::bytesAt(text, i);
    std::uint64_t found = 0;
    if (breaks) found |= bytesEqual(w, '\r') | bytesEqual(w, '\n');
    if (bold) found |= bytesEqual(w, '<');
    if (separator) found |= bytesEqual(w, kTableSeparator.back());
    // The lowest mark is a byte that matches: a false one only follows it.
    if (found) return i + static_cast<std::size_t>(std::countr_zero(found)) / 8;
  }
  return text.size();
}

bool hasBreak(std::string_view text) {
  return nextSpecial(text, 0, true, false) < text.size();
}

// A text's characters as written, when none of its bytes needs a closer
// look: a line break, with `bold` the start of a bold mark, with `separator`
// the separator's last byte. Else nothing. Eight bytes at a time: these
// texts are most of what the import reads of an article again.
std::optional<std::size_t> plainCharacters(std::string_view text, bool bold, bool separator = false) {
  std::size_t continuation = 0;
  if (text.size() < 8) {
    // Numbers and fonts, mostly: byte by byte is quicker, and printable ASCII
    // quicker still.
    bool printable = true;
    for (char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      printable &= c >= 0x20 && c < 0x7F && (!bold || c != '<');
    }
    if (printable) return text.size();
    for (char ch : text) {
      if (ch == '\r' || ch == '\n' || (bold && ch == '<') || (separator && ch == kTableSeparator.back()))
        return std::nullopt;
      continuation += !beginsCodePoint(ch);
    }
    return text.size() - continuation;
  }
  std::uint64_t special = 0;
  for (std::size_t i = 0; i < text.size(); i += 8) {
    const std::uint64_t w = wordwise::bytesAt(text, i);
    continuation += wordwise::continuationBytes(w);
    special |= bytesEqual(w, '\r') | bytesEqual(w, '\n');
    if (bold) special |= bytesEqual(w, '<');
    if (separator) special |= bytesEqual(w, kTableSeparator.back());
  }
  if (special) return std::nullopt;
  return text.size() - continuation;
}

// Appends a piece as written before tableSafe: the line breaks of a piece
// that `breaks` become kBreak.
void appendWritten(std::string& out, const Piece& p) {
  if (!p.breaks) {
    out += p.text;
    return;
  }
  std::size_t done = 0;
  for (std::size_t i = nextSpecial(p.text, 0, true, false); i < p.text.size();
       i = nextSpecial(p.text, done, true, false)) {
    out += p.text.substr(done, i - done);
    out += kBreak;
    done = i + 1;
  }
  out += p.text.substr(done);
}

std::string written(const Pieces& pieces) {
  std::string t;
  for (const Piece& p : pieces) appendWritten(t, p);
  return t;
}

// Whether tableSafe or the bold marks would change the pieces as written:
// a piece of the article's holds a line break it keeps, the separator's
// last byte or, with `bold`, a "<". A code never does (Piece::code).
bool changedWhenSafe(const Pieces& pieces, bool bold) {
  for (const Piece& p : pieces) {
    if (!p.code && nextSpecial(p.text, 0, !p.breaks, bold, true) < p.text.size()) return true;
  }
  return false;
}

// Whether tableSafe would change the value.
bool changedWhenSafe(std::string_view value) {
  return nextSpecial(value, 0, true, false, true) < value.size();
}

}  // namespace

void TableLine::code(std::string_view text) {
  if (out_) {
    *out_ += text;
    return;
  }
  add(codePoints(text));
}

namespace {

// The length of pieces made table-safe together, and with `bold` their bold
// marks the scale's, piece by piece.
struct SafeMeasure {
  bool bold = false;
  SafeLength length;
  BoldEnds ends;
  std::size_t shorter = 0;

  void add(const Piece& p) {
    // Most pieces hold nothing tableSafe or the bold marks change, and are
    // counted whole; the others byte by byte.
    if (ends.matched == 0 && p.code) {
      assert(plainCharacters(p.text, false) == p.text.size() && p.text.find("</") == std::string_view::npos &&
             p.text.back() != '<');
      length.characters += p.text.size();
      length.last = static_cast<unsigned char>(p.text.back());
      return;
    }
    if (ends.matched == 0) {
      if (const auto n = plainCharacters(p.text, bold)) {
        length.characters += *n;
        length.last = static_cast<unsigned char>(p.text.back());
        return;
      }
    }
    auto byte = [&](char c) {
      length.add(c);
      if (bold && ends.add(c)) ++shorter;
    };
    // Byte by byte only where a line break or a bold mark may be; the runs
    // between them are counted whole.
    for (std::size_t i = 0; i < p.text.size(); ++i) {
      if (ends.matched == 0) {
        const std::size_t next = nextSpecial(p.text, i, true, bold);
        if (next > i) {
          length.characters += codePoints(p.text.substr(i, next - i));
          length.last = static_cast<unsigned char>(p.text[next - 1]);
          i = next;
          if (i == p.text.size()) break;
        }
      }
      const char c = p.text[i];
      if (p.breaks && isBreak(c)) {
        for (char b : kBreak) byte(b);
      } else {
        byte(c);
      }
    }
  }
  std::size_t characters() const { return length.characters - shorter; }
};

}  // namespace

void TableLine::safe(const Pieces& pieces, bool boldMarks) {
  if (out_) {
    // Most fields are written straight into the line; only those the rules
    // change are made whole first.
    if (!changedWhenSafe(pieces, boldMarks)) {
      for (const Piece& p : pieces) appendWritten(*out_, p);
      return;
    }
    std::string t = written(pieces);
    if (boldMarks) t = bold(std::move(t));
    *out_ += tableSafe(t, kTableSeparator);
    return;
  }
  SafeMeasure m;
  m.bold = boldMarks;
  for (const Piece& p : pieces) m.add(p);
  add(m.characters());
}

void TableLine::safe(std::string_view value) {
  if (out_) {
    if (changedWhenSafe(value))
      *out_ += tableSafe(value, kTableSeparator);
    else
      *out_ += value;
    return;
  }
  if (value.empty()) return;
  SafeMeasure m;
  m.add({value});
  add(m.characters());
}

void TableLine::zeroFilled(std::string_view prefix, std::string_view value, int length) {
  if (out_) {
    // A number without a sign goes straight into the line behind its zeros.
    const bool sign = (prefix.empty() ? value : prefix).starts_with('-');
    if (sign || changedWhenSafe(value)) {
      *out_ += fyllNuller(std::string(prefix) + tableSafe(value, kTableSeparator), length);
      return;
    }
    const std::size_t bytes = prefix.size() + value.size();
    if (length > 0 && bytes < static_cast<std::size_t>(length))
      out_->append(static_cast<std::size_t>(length) - bytes, '0');
    *out_ += prefix;
    *out_ += value;
    return;
  }
  SafeLength safe;
  if (const auto n = plainCharacters(value, false, true)) {
    safe.characters = *n;
    safe.bytes = value.size();
  } else {
    for (char c : value) safe.add(c);
  }
  const std::size_t bytes = prefix.size() + safe.bytes;
  const std::size_t zeros = static_cast<std::size_t>(std::max(length, 0));
  add(prefix.size() + safe.characters + (bytes < zeros ? zeros - bytes : 0));
}

void TableLine::tooManyFields() {
  throw std::length_error("a table line of more fields than it can hold");
}

// ---------------------------------------------------------------- sources

Sources sourcesOf(std::initializer_list<Slot> slots, std::string_view xmlVersjon) {
  Sources out;
  for (const Slot slot : slots) {
    const SlotInfo& info = slotInfo(slot);
    if (!info.element) throw std::logic_error("a value the delivery does not give");
    const Element element = xmlVersjon == "5" && info.inVersion5 ? *info.inVersion5 : *info.element;
    out.push_back({slot, elementInfo(element).name, info.part});
    if (info.also) out.push_back({slot, elementInfo(*info.also).name, info.part});
  }
  return out;
}

// ---------------------------------------------------------------- PLST

void textsBegun(GlobalSettings& g) {
  g.EnhetFontDeklarasjonZQ = kTextDeclarationFont;
}

std::string_view longestDeclarationFont(const GlobalSettings& g) {
  auto length = [](std::string_view font) {
    TableLine line;
    line.safe(font);
    line.endLine();
    return line.fieldLengths()[0];
  };
  return length(kTextDeclarationFont) > length(g.EnhetFontDeklarasjonZQ) ? kTextDeclarationFont
                                                                         : g.EnhetFontDeklarasjonZQ;
}

bool plstContinues(const GlobalSettings& g, const Article& a) {
  // A text is no longer in UTF-16 units than in bytes, and the limit is at
  // least EnhetMaxTegnEtikett + 50.
  if (static_cast<long long>(a[ArtikkelDeklarasjon].size()) <=
      static_cast<long long>(g.EnhetMaxTegnEtikett) + 50)
    return false;
  return static_cast<long long>(utf16Units(a[ArtikkelDeklarasjon])) >
         declarationLengthLimit(g.EnhetMaxTegnEtikett, a[ArtikkelNavn]);
}

namespace {

// The text reference list: the numbers of the article's texts.
void textReferences(TableLine& line, const PlstValues& v) {
  const std::string& plu = v.a[ArtikkelPLU];
  line.zeroFilled("1", plu, 6);
  line.zeroFilled("", v.a[ArtikkelTrykkTekst], 6);
  for (const char* k : {"3", "4", "5", "6", "7", "8"}) line.zeroFilled(k, plu, 6);
  if (v.a[ArtikkelOkologi] != "0")
    line.zeroFilled("9", plu, 6);
  else
    line.zeroFilled("", "0", 6);
  line.zeroFilled("10", plu, 6);
}

void logos(TableLine& line, const PlstValues& v) {
  for (Slot k : {ArtikkelDebio, ArtikkelNokkelhull, ArtikkelGenmod}) line.zeroFilled("", v.a[k], 1);
}

// Field 13: the label text, and the continuation text after a declaration
// longer than its limit.
void labelText(TableLine& line, const PlstValues& v) {
  line.safe(v.g.EnhetFontArtikkelZQ);
  line.safe({{v.a[norLabelText1]}, fixed("<LF>^04;"), {v.a[norLabelText2]}});
  if (plstContinues(v.g, v.a)) {
    line.code("<LF><LF>^Ac;");
    line.safe(v.declarationFont);
    line.safe(v.nesteetiketttxt);
  }
}

// clang-format off
const PlstField kPlstFields[] = {
    {"STATUS",   ArtikkelStatus,     0, nullptr,        sourcesOf({ArtikkelStatus})},
    {"PLU",      ArtikkelPLU,        4, nullptr,        sourcesOf({ArtikkelPLU})},
    {"PRISINK",  ArtikkelPrisink,    6, nullptr,        sourcesOf({ArtikkelPrisink})},
    {"PRISEKS",  ArtikkelPriseks,    6, nullptr,        sourcesOf({ArtikkelPriseks})},
    {"TARA",     ArtikkelTara,       6, nullptr,        sourcesOf({ArtikkelTara})},
    {"HOLDB",    ArtikkelHoldb,      3, nullptr,        sourcesOf({ArtikkelHoldb})},
    {"VEKTTYPE", ArtikkelVekttype,   1, nullptr,        sourcesOf({ArtikkelVekttype})},
    {"OPPR",     ArtikkelOppr,       1, nullptr,        sourcesOf({ArtikkelOppr})},
    {"OPPRLAY",  ArtikkelOpprLayout, 1, nullptr,        sourcesOf({ArtikkelOpprLayout})},
    {"TRYKK",    ArtikkelTrykk,      6, nullptr,        sourcesOf({ArtikkelTrykk})},
    {"TEKSTREF", ArtikkelPLU,        0, textReferences, sourcesOf({ArtikkelPLU, ArtikkelTrykkTekst})},
    {"LOGO",     ArtikkelDebio,      0, logos,          sourcesOf({ArtikkelDebio, ArtikkelNokkelhull, ArtikkelGenmod})},
    {"ETIKETT",  norLabelText1,      0, labelText,      sourcesOf({norLabelText1, norLabelText2})},
};
// clang-format on

}  // namespace

std::span<const PlstField, kPlstFieldCount> plstFields() {
  return kPlstFields;
}

void plstLine(TableLine& line, const PlstValues& v) {
  bool first = true;
  for (const PlstField& f : kPlstFields) {
    if (!first) line.endField();
    first = false;
    if (f.write)
      f.write(line, v);
    else
      line.zeroFilled("", v.a[f.slot], f.zeros);
  }
  line.endLine();
}

std::string plstRecord(const GlobalSettings& g, std::string_view nesteetiketttxt, const Article& a) {
  std::string r;
  TableLine line(r);
  plstLine(line, {g, g.EnhetFontDeklarasjonZQ, nesteetiketttxt, a});
  return r;
}

// ---------------------------------------------------------------- ATST

namespace {

constexpr std::size_t kPartLength = 1400;

// Where the declaration text divides into texts 1 and 2, by its words (at
// blanks): the word at which the running length reaches about 1400
// characters begins text 2. Nothing when the whole text fits text 1.
std::optional<Pieces::Place> declarationDivision(const Pieces& d) {
  // The running length never exceeds the text's bytes as written, and a
  // line break is written in eight: only a piece that holds one can grow.
  std::size_t most = 1;
  for (const Piece& p : d) most += p.text.size() * (p.breaks && hasBreak(p.text) ? kBreak.size() : 1);
  if (most < kPartLength) return std::nullopt;
  std::size_t running = 0, word = 0;
  Pieces::Place start;
  std::optional<Pieces::Place> at;
  eachByte(d, [&](char ch, Pieces::Place place) {
    if (at) return;
    if (ch != ' ') {
      word += utf16UnitsOf(ch);
      return;
    }
    running += word + 1;
    if (running >= kPartLength) at = start;
    word = 0;
    start = {place.piece, place.offset + 1};
  });
  if (!at && running + word + 1 >= kPartLength) at = start;
  return at;
}

// An article's text as the texts take it: its line breaks the scale's, and
// the fixed text that sets it off from the next when it holds any.
struct Prepared {
  Slot slot;
  std::string_view before, after;
};
constexpr Prepared kPrepared[] = {
    {ArtikkelDeklarasjon, "", ""},
    {ArtikkelNorPrepare, "", "<LF>^Al;"},
    {ArtikkelNorServe, "", "<LF>^Al;"},
    {ArtikkelNorFree, "", ""},
    {norLabelText1, "", ""},
    {norLabelText2, "", "<LF><LF>^Al;"},
    {ArtikkelAllerg, "^Al;<LF><LF>", ""},
    {norLabelText3, "", ""},
};

void addPrepared(Pieces& out, const Article& a, Slot slot) {
  for (const Prepared& p : kPrepared) {
    if (p.slot != slot) continue;
    if (a[slot].empty()) return;
    out.add(fixed(p.before));
    out.add({a[slot], true});
    out.add(fixed(p.after));
    return;
  }
  throw std::logic_error("a text the texts do not prepare");
}

// Texts 4 to 7, the nutrition table: its labels and values in two columns
// each. Whether the article gives any nutrition value.
bool nutritionTexts(AtstTexts& texts, const GlobalSettings& g, std::string_view xmlVersjon,
                    const Article& a) {
  const bool keyhole = a[ArtikkelNokkelhull] == "2";
  bool present = false;
  if (keyhole) {
    for (Slot k : {ArtikkelEnergyInKCal, ArtikkelEnergyInKJoule, ArtikkelProt, ArtikkelKarbo, ArtikkelSugar,
                   ArtikkelFett, ArtikkelSaturatedFattyAcid, ArtikkelFibres, ArtikkelNatrium}) {
      present = present || a[k] != "0";
    }
  } else {
    for (Slot k : {ArtikkelEnergyInKCal, ArtikkelEnergyInKJoule, ArtikkelProt, ArtikkelKarbo, ArtikkelFett}) {
      present = present || a[k] != "0";
    }
  }
  const std::string& store = g.EnhetFontOppbevaringZQ;
  Pieces& L1 = texts.add(4);
  L1.add({store});
  Pieces& V1 = texts.add(5);
  V1.add(fixed("^Ar;"));
  V1.add({store});
  Pieces& L2 = texts.add(6);
  L2.add({store});
  Pieces& V2 = texts.add(7);
  V2.add(fixed("^Ar;"));
  V2.add({store});
  if (present) {
    L1.add(fixed("Energi:<LF>Fett:<LF>Hvorav mettede<LF>- fettsyrer:<LF>"));
    // The kJ value is in the slot named for kilocalories, and the other way round.
    for (const Piece& p :
         {fixed("("), Piece{a[ArtikkelEnergyInKCal]}, fixed(keyhole ? " kJ/" : " kJ /"),
          Piece{a[ArtikkelEnergyInKJoule]}, fixed(" kcal)^Ar;<LF>"), Piece{a[ArtikkelFett]},
          fixed(" g^Ar;<LF><LF>"), Piece{a[ArtikkelSaturatedFattyAcid]}, fixed(" g^Ar;<LF>")})
      V1.add(p);
    if (keyhole) {
      L2.add(fixed(xmlVersjon == "5"
                       ? "Karbohydrater:<LF>Hvorav sukkerarter:<LF>Kostfiber:<LF>Protein:<LF>Natrium:<LF>"
                       : "Karbohydrater:<LF>Hvorav sukkerarter:<LF>Kostfiber:<LF>Protein:<LF>Salt:<LF>"));
      for (Slot k : {ArtikkelKarbo, ArtikkelSugar, ArtikkelFibres, ArtikkelProt, ArtikkelNatrium}) {
        V2.add({a[k]});
        V2.add(fixed(" g^Ar;<LF>"));
      }
    } else {
      L2.add(fixed("Karbohydrater:<LF>Hvorav sukkerarter:<LF>Protein:<LF>Salt:<LF>"));
      for (Slot k : {ArtikkelKarbo, ArtikkelSugar, ArtikkelProt, ArtikkelNatrium}) {
        V2.add({a[k]});
        V2.add(fixed(" g^Ar;<LF>"));
      }
    }
  }
  return present;
}

}  // namespace

void prepareTexts(Article& a) {
  for (const Prepared& p : kPrepared) {
    if (a[p.slot].empty()) continue;
    std::string t(p.before);
    appendWritten(t, {a[p.slot], true});
    t += p.after;
    a[p.slot] = std::move(t);
  }
}

AtstTexts atstTexts(const GlobalSettings& g, std::string_view xmlVersjon, const Article& a) {
  AtstTexts texts;
  // The declaration text, divided into texts 1 and 2.
  Pieces& d = texts.add(1, true);
  d.add({g.EnhetFontArtikkelZQ});
  addPrepared(d, a, norLabelText1);
  d.add(fixed("<LF>^05;"));
  addPrepared(d, a, norLabelText2);
  d.add(fixed(kTextDeclarationFont));
  d.add(fixed("^Al;"));
  addPrepared(d, a, ArtikkelDeklarasjon);
  addPrepared(d, a, ArtikkelAllerg);
  d.add(fixed("<LF>"));
  // Each word keeps a blank after it, the last one too.
  Pieces& part2 = texts.add(2, true);
  part2.add(fixed(kTextDeclarationFont));
  if (const auto at = declarationDivision(d)) {
    for (const Piece& p : d.from(*at)) part2.add(p);
    part2.add(fixed(" "));
    d = d.before(*at);
  } else {
    d.add(fixed(" "));
  }

  Pieces& serving = texts.add(3);
  serving.add(fixed("^04;"));
  for (Slot k : {ArtikkelNorPrepare, ArtikkelNorServe, ArtikkelNorFree}) addPrepared(serving, a, k);

  const bool present = nutritionTexts(texts, g, xmlVersjon, a);
  const std::string& store = g.EnhetFontOppbevaringZQ;

  // 8 to 10.
  // Text 8 goes whenever the article record refers to it: emptied, it
  // holds the font code alone, so the scale keeps no third label text the
  // article no longer has.
  Pieces& label3 = texts.add(8);
  label3.add({store});
  addPrepared(label3, a, norLabelText3);
  if (!a[ArtikkelOkologi].empty()) {
    Pieces& grain = texts.add(9);
    grain.add({g.EnhetFontArtikkelZQ});
    grain.add({a[ArtikkelOkologi]});
  }
  Pieces& heading = texts.add(10);
  heading.add({store});
  if (present) heading.add({"Næringsinnhold pr.100 gram"});
  return texts;
}

Sources atstTextSources(int k, std::string_view xmlVersjon) {
  const Sources energyAndFat =
      sourcesOf({ArtikkelEnergyInKCal, ArtikkelEnergyInKJoule, ArtikkelFett, ArtikkelSaturatedFattyAcid});
  const Sources carbsAndRest =
      sourcesOf({ArtikkelKarbo, ArtikkelSugar, ArtikkelFibres, ArtikkelProt, ArtikkelNatrium}, xmlVersjon);
  switch (k) {
    case 1:
    case 2:
      return sourcesOf({norLabelText1, norLabelText2, ArtikkelDeklarasjon, ArtikkelAllerg});
    case 3:
      return sourcesOf({ArtikkelNorPrepare, ArtikkelNorServe, ArtikkelNorFree});
    case 4:
    case 5:
      return energyAndFat;
    case 6:
    case 7:
      return carbsAndRest;
    case 8:
      return sourcesOf({norLabelText3});
    case 9:
      return sourcesOf({ArtikkelOkologi});
    default: {
      // The heading is there for the whole nutrition table.
      Sources all = energyAndFat;
      all.insert(all.end(), carbsAndRest.begin(), carbsAndRest.end());
      return all;
    }
  }
}

void atstLine(TableLine& line, const Article& a, const AtstText& t) {
  line.zeroFilled("", a[ArtikkelStatus], 1);
  line.endField();
  static constexpr std::string_view kNumbers[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  line.zeroFilled(kNumbers[static_cast<std::size_t>(t.k)], a[ArtikkelPLU], 6);
  line.endField();
  line.safe(t.pieces, t.bold);
  line.endLine();
}

std::string atstRecord(const Article& a, const AtstText& t) {
  std::string r;
  TableLine line(r);
  atstLine(line, a, t);
  return r;
}

}  // namespace korcom
