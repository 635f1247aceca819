#include "scalerefusal.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "ConverterResult.h"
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
// found through the scale's interface file: the reason names the text
// table's field or the table file's, which the file's `$CODE` section ties to
// a text table field. Its position among the `$QUELLE` fields that carry a
// value is its place in the line.
std::optional<std::size_t> reasonField(const korvell::shared::Interface* itf,
                                       const korvell::converter::ValueReason& reason) {
  if (!itf) return std::nullopt;
  std::string name;
  if (reason.textTableField) {
    name = reason.field;
  } else if (auto source = korvell::shared::codeSource(*itf, reason.field)) {
    name = std::move(*source);
  } else {
    return std::nullopt;
  }
  std::size_t position = 0;
  for (const korvell::shared::SourceField& f : itf->quelle) {
    if (f.kind == 'H') continue;
    if (sameName(f.name, name)) return position;
    ++position;
  }
  return std::nullopt;
}

long long tenTo(long long digits) {
  long long v = 1;
  for (long long i = 0; i < std::min(digits, 18LL); ++i) v *= 10;
  return v;
}

// The words of a reason about one field of the line, or nothing for a
// reason of another kind.
std::optional<std::string> fieldWords(const DriverState& d, const Sources& sources, const Article& a,
                                      int text, std::size_t field,
                                      const korvell::converter::ValueReason& reason) {
  using Kind = korvell::converter::ValueReason::Kind;
  switch (reason.kind) {
    case Kind::Length: {
      std::size_t elsewhere = 0;
      if (text == 1 && field == 2) {
        // Text 1 holds the declaration's first part; the rest is in text 2.
        elsewhere = declarationInText2(atstTexts(d.core.globals, d.core.xmlVersjon, a));
      }
      return lengthRefusal(sources, a, reason.length, reason.most, elsewhere, Refuser::ThisScale);
    }
    case Kind::Range:
      return rangeRefusal(sources, a, reason.low, reason.high, Refuser::ThisScale);
    case Kind::Digits: {
      const long long high = tenTo(reason.most) - 1;
      return rangeRefusal(sources, a, -high, high, Refuser::ThisScale);
    }
    case Kind::TooLarge:
      return tooLargeRefusal(sources, a, Refuser::ThisScale);
    case Kind::NullCharacter:
    case Kind::NotANumber:
    case Kind::FieldType:
    case Kind::Other:
      return std::nullopt;
  }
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

std::string scaleRefusal(const DriverState& d, const korvell::shared::Interface* itf, std::string_view table,
                         const Article& a, int text, std::string_view reason, const LeftOut& leftOut) {
  const bool texts = table == "ATST";
  std::string words;
  const std::optional<korvell::converter::ValueReason> r = korvell::converter::parseValueReason(reason);
  const std::optional<std::size_t> field = r ? reasonField(itf, *r) : std::nullopt;
  if (field && *field < (texts ? kAtstFieldCount : kPlstFieldCount)) {
    const Sources sources =
        texts ? atstFieldSources(*field, text, d.core) : plstFieldSources(*field, a, d.core);
    words = fieldWords(d, sources, a, text, *field, *r)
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
