#include "scalerefusal.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <regex>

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

// The words of a reason about one field of the line, or nothing for a
// reason of another kind.
std::optional<std::string> fieldWords(const DriverState& d, const Sources& sources, const Article& a,
                                      int text, std::size_t field, const std::string& rest) {
  static const std::regex length("^(?:teksten har )?([0-9]+) tegn, (?:feltet tar )?høyst ([0-9]+)$");
  static const std::regex range("^-?[0-9]+ ligger utenfor (-?[0-9]+) til (-?[0-9]+)$");
  static const std::regex digits("^-?[0-9]+ har flere enn ([0-9]+) sifre$");
  static const std::regex tooLarge("^-?[0-9]+ får ikke plass i feltet$");
  std::smatch m;
  if (std::regex_match(rest, m, length)) {
    std::size_t elsewhere = 0;
    if (text == 1 && field == 2) {
      // Text 1 holds the declaration's first part; the rest is in text 2.
      elsewhere = declarationInText2(atstTexts(d.core.globals, d.core.xmlVersjon, a));
    }
    return lengthRefusal(sources, a, std::stoull(m[1].str()), std::stoi(m[2].str()), elsewhere,
                         Refuser::ThisScale);
  }
  if (std::regex_match(rest, m, range))
    return rangeRefusal(sources, a, std::stoll(m[1].str()), std::stoll(m[2].str()), Refuser::ThisScale);
  if (std::regex_match(rest, m, digits)) {
    const long long high = tenTo(std::stoll(m[1].str())) - 1;
    return rangeRefusal(sources, a, -high, high, Refuser::ThisScale);
  }
  if (std::regex_match(rest, tooLarge)) return tooLargeRefusal(sources, a, Refuser::ThisScale);
  return std::nullopt;
}

}  // namespace

std::string scaleRefusal(const DriverState& d, const fs::path& folder, std::string_view table,
                         const Article& a, int text, std::string_view reason) {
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
  if (texts) words += restOfArticleWent();
  return words;
}

}  // namespace korcom
