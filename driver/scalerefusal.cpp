#include "scalerefusal.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>

#include "InterfaceFields.h"
#include "tablewidths.h"

namespace korcom {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The field of the driver's table line that a converter's reason is about,
// found through the scale's interface file: "felt <name>: ..." names the
// text table's field, "<symbol>: ..." the table file's, which the file's
// `$CODE` section ties to a text table field. Its position among the
// `$QUELLE` fields that carry a value is its place in the line.
struct ReasonField {
  std::size_t field = 0;
  std::string rest;  // the reason after the field
};
std::optional<ReasonField> reasonField(const fs::path& interfaceFile, std::string_view reason) {
  const std::size_t colon = reason.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<std::string> text = korvell::shared::readInterfaceText(interfaceFile);
  if (!text) return std::nullopt;
  const std::optional<std::vector<korvell::shared::SourceField>> fields =
      korvell::shared::quelleFields(*text);
  if (!fields) return std::nullopt;
  std::string name;
  if (reason.substr(0, 5) == "felt ") {
    name = std::string(reason.substr(5, colon - 5));
  } else if (auto source = korvell::shared::codeSource(*text, reason.substr(0, colon))) {
    name = *source;
  } else {
    return std::nullopt;
  }
  std::size_t position = 0;
  for (const korvell::shared::SourceField& f : *fields) {
    if (f.kind == 'H') continue;
    if (sameName(f.name, name)) return ReasonField{position, std::string(reason.substr(colon + 2))};
    ++position;
  }
  return std::nullopt;
}

long long tenTo(long long digits) {
  long long v = 1;
  for (long long i = 0; i < std::min(digits, 18LL); ++i) v *= 10;
  return v;
}

// A converter's reason read from the front, each character once: its
// words and numbers are taken one after the other. A broken transfer
// program may hand over a reason of any length.
struct ReasonReader {
  std::string_view t;

  bool word(std::string_view w) {
    if (!t.starts_with(w)) return false;
    t.remove_prefix(w.size());
    return true;
  }
  // A number's digits ("-" first where `sign` allows one); nothing, and
  // nothing taken, when the reason goes on with none.
  std::optional<std::string_view> number(bool sign) {
    const std::size_t minus = sign && t.starts_with('-') ? 1 : 0;
    const std::size_t end = std::min(t.find_first_not_of("0123456789", minus), t.size());
    if (end == minus) return std::nullopt;
    const std::string_view n = t.substr(0, end);
    t.remove_prefix(end);
    return n;
  }
  bool atEnd() const { return t.empty(); }
};

// The value of a number's digits, or nothing when it lies beyond T: such a
// reason is no reason the driver has words for.
template <class T>
std::optional<T> valueOf(std::optional<std::string_view> digits) {
  T v{};
  if (!digits) return std::nullopt;
  const auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), v);
  if (ec != std::errc() || end != digits->data() + digits->size()) return std::nullopt;
  return v;
}

// "[teksten har ]<n> tegn, [feltet tar ]høyst <most>": the length and the limit.
std::optional<std::pair<unsigned long long, int>> lengthReason(std::string_view reason) {
  ReasonReader r{reason};
  r.word("teksten har ");
  const std::optional<std::string_view> length = r.number(false);
  if (!length || !r.word(" tegn, ")) return std::nullopt;
  r.word("feltet tar ");
  if (!r.word("høyst ")) return std::nullopt;
  const std::optional<std::string_view> most = r.number(false);
  if (!most || !r.atEnd()) return std::nullopt;
  const std::optional<unsigned long long> l = valueOf<unsigned long long>(length);
  const std::optional<int> m = valueOf<int>(most);
  if (!l || !m) return std::nullopt;
  return std::pair{*l, *m};
}

// "<value> ligger utenfor <low> til <high>": the limits.
std::optional<std::pair<long long, long long>> rangeReason(std::string_view reason) {
  ReasonReader r{reason};
  if (!r.number(true) || !r.word(" ligger utenfor ")) return std::nullopt;
  const std::optional<std::string_view> low = r.number(true);
  if (!low || !r.word(" til ")) return std::nullopt;
  const std::optional<std::string_view> high = r.number(true);
  if (!high || !r.atEnd()) return std::nullopt;
  const std::optional<long long> lo = valueOf<long long>(low), hi = valueOf<long long>(high);
  if (!lo || !hi) return std::nullopt;
  return std::pair{*lo, *hi};
}

// "<value> har flere enn <n> sifre": the number of digits.
std::optional<long long> digitsReason(std::string_view reason) {
  ReasonReader r{reason};
  if (!r.number(true) || !r.word(" har flere enn ")) return std::nullopt;
  const std::optional<std::string_view> digits = r.number(false);
  if (!digits || !r.word(" sifre") || !r.atEnd()) return std::nullopt;
  return valueOf<long long>(digits);
}

// "<value> får ikke plass i feltet".
bool tooLargeReason(std::string_view reason) {
  ReasonReader r{reason};
  return r.number(true) && r.word(" får ikke plass i feltet") && r.atEnd();
}

// The words of a reason about one field of the line, or nothing for a
// reason of another kind.
std::optional<std::string> fieldWords(const DriverState& d, const Sources& sources, const Article& a,
                                      int text, std::size_t field, const std::string& rest) {
  if (const auto length = lengthReason(rest)) {
    std::size_t elsewhere = 0;
    if (text == 1 && field == 2) {
      // Text 1 holds the declaration's first part; the rest is in text 2.
      elsewhere = declarationInText2(atstTexts(d.core.globals, d.core.xmlVersjon, a));
    }
    return lengthRefusal(sources, a, length->first, length->second, elsewhere, Refuser::ThisScale);
  }
  if (const auto range = rangeReason(rest))
    return rangeRefusal(sources, a, range->first, range->second, Refuser::ThisScale);
  if (const auto digits = digitsReason(rest)) {
    const long long high = tenTo(*digits) - 1;
    return rangeRefusal(sources, a, -high, high, Refuser::ThisScale);
  }
  if (tooLargeReason(rest)) return tooLargeRefusal(sources, a, Refuser::ThisScale);
  return std::nullopt;
}

// What of the article beside its text `text` reached the scale, for that
// text's refusal.
std::string restOfArticle(const DriverState& d, const Article& a, int text, const LeftOut& leftOut) {
  const bool onlyThisText = !leftOut.record && std::all_of(leftOut.texts.begin(), leftOut.texts.end(),
                                                           [&](int k) { return k == text; });
  if (onlyThisText) return restOfArticleWent();
  std::vector<int> taken;
  for (const AtstText& t : atstTexts(d.core.globals, d.core.xmlVersjon, a)) {
    if (t.k != text && !leftOut.texts.contains(t.k)) taken.push_back(t.k);
  }
  return partOfArticleWent(!leftOut.record, taken);
}

}  // namespace

std::string scaleRefusal(const DriverState& d, const fs::path& folder, std::string_view table,
                         const Article& a, int text, std::string_view reason, const LeftOut& leftOut) {
  const bool texts = table == "ATST";
  std::string words;
  const std::optional<ReasonField> f = reasonField(folder / (std::string(table) + ".IF"), reason);
  if (f && f->field < (texts ? kAtstFieldCount : kPlstFieldCount)) {
    const Sources sources =
        texts ? atstFieldSources(f->field, text, d.core) : plstFieldSources(f->field, a, d.core);
    words = fieldWords(d, sources, a, text, f->field, f->rest)
                .value_or(valueNotTaken(deliveredValues(sources, a), reason));
  } else {
    // The field is not known: the elements of the whole record.
    words = texts ? valueNotTaken(deliveredValues(atstFieldSources(2, text, d.core), a), reason)
                  : "varen tas ikke av denne vekten (" + std::string(reason) + ")";
  }
  if (texts) words += restOfArticle(d, a, text, leftOut);
  return words;
}

}  // namespace korcom
