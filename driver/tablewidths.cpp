#include "tablewidths.h"

#include <algorithm>

#include "InterfaceFields.h"
#include "decimals.h"
#include "log.h"
#include "paths.h"
#include "textlength.h"

namespace korcom {

namespace {

// The fields of the ATST line, by the names the installed interface files
// give them.
constexpr const char* kAtstFields[] = {"STATUS", "TEKSTNR", "TEKST"};
static_assert(std::size(kAtstFields) == kAtstFieldCount);

}  // namespace

Sources plstFieldSources(std::size_t field, const Article& a, const KorComState& s) {
  const PlstField& f = plstFields()[field];
  Sources out = f.sources;
  // A declaration longer than its limit adds the continuation text to the
  // label text, the last field.
  if (&f == &plstFields().back() && plstContinues(s.globals, a))
    out.push_back(sourcesOf({ArtikkelDeklarasjon}).front());
  return out;
}

namespace {

// A field too long for the widest active scale's field.
struct TooLong {
  std::string field;
  std::size_t length = 0;
  int width = 0;
  Sources sources;
  std::size_t elsewhere = 0;  // lengthRefusal's
};

std::vector<TooLong> tooLongFields(const KorComState& s, const Article& a) {
  std::vector<TooLong> out;
  const TableWidths& w = s.tableWidths;
  if (!w.plst.empty()) {
    // A run's PLST lines carry one of two declaration fonts: the longer counts.
    TableLine line;
    plstLine(line, {s.globals, longestDeclarationFont(s.globals), s.nesteetiketttxt, a});
    const std::span<const std::size_t> lengths = line.fieldLengths();
    for (std::size_t i = 0; i < lengths.size() && i < w.plst.size(); ++i) {
      if (lengths[i] > static_cast<std::size_t>(w.plst[i]))
        out.push_back({plstFields()[i].name, lengths[i], w.plst[i], plstFieldSources(i, a, s)});
    }
  }
  if (!w.atst.empty()) {
    // The sodium label of a run is the last article's: "Natrium" is the longer.
    const AtstTexts texts = atstTexts(s.globals, "5", a);
    for (const AtstText& t : texts) {
      TableLine line;
      atstLine(line, a, t);
      const std::span<const std::size_t> lengths = line.fieldLengths();
      for (std::size_t i = 0; i < lengths.size() && i < w.atst.size(); ++i) {
        if (lengths[i] <= static_cast<std::size_t>(w.atst[i])) continue;
        out.push_back({std::string(kAtstFields[i]) + " (tekst " + std::to_string(t.k) + ")", lengths[i],
                       w.atst[i], atstFieldSources(i, t.k, s),
                       i == 2 && t.k == 1 ? declarationInText2(texts) : 0});
      }
    }
  }
  return out;
}

std::string describe(const std::vector<TooLong>& faults, const Article& a) {
  std::string out;
  const bool priceTooLong =
      std::any_of(faults.begin(), faults.end(), [](const TooLong& f) { return f.field == "PRISINK"; });
  for (const TooLong& f : faults) {
    // Without tax the price is the same number: said once.
    if (f.field == "PRISEKS" && priceTooLong && a[ArtikkelPriseks] == a[ArtikkelPrisink]) continue;
    if (!out.empty()) out += "; ";
    out += lengthRefusal(f.sources, a, f.length, f.width, f.elsewhere, Refuser::ActiveScales);
  }
  return out;
}

// The widths of one table's fields in one scale's interface file, or nothing
// when it is left out (logged).
std::optional<std::vector<int>> scaleWidths(KorComState& s, const fs::path& file, std::size_t fieldCount,
                                            const char* table) {
  const korvell::shared::Interface* itf = scaleInterface(s, file);
  if (!itf) {
    skrivLogg(s, "Logg   : " + file.string() + " kan ikke brukes, feltbreddene tas ikke fra den");
    return std::nullopt;
  }
  std::vector<int> widths = korvell::shared::valueFieldWidths(itf->quelle);
  if (widths.size() != fieldCount) {
    skrivLogg(s, "Logg   : " + file.string() + " har " + std::to_string(widths.size()) + " felt, " + table +
                     " har " + std::to_string(fieldCount) + "; feltbreddene tas ikke fra den");
    return std::nullopt;
  }
  return widths;
}

void widen(std::vector<int>& widest, const std::vector<int>& widths) {
  if (widest.empty()) {
    widest = widths;
    return;
  }
  for (std::size_t i = 0; i < widest.size(); ++i) widest[i] = std::max(widest[i], widths[i]);
}

}  // namespace

fs::path deviceFolder(const fs::path& programFolder, int position) {
  const fs::path p = programFolder / ("ENHET_" + fyllNuller(std::to_string(position), 2));
  if (auto found = korvell::paths::findExisting(p)) return *found;
  return p;
}

const korvell::shared::Interface* scaleInterface(KorComState& s, const fs::path& file) {
  auto found = s.scaleInterfaces.find(file);
  if (found == s.scaleInterfaces.end()) {
    std::optional<korvell::shared::Interface> itf = korvell::shared::readInterface(file);
    if (itf && !korvell::shared::quelleFields(*itf)) itf.reset();
    found = s.scaleInterfaces.emplace(file, std::move(itf)).first;
  }
  return found->second ? &*found->second : nullptr;
}

void readTableWidths(KorComState& s) {
  s.tableWidths = {};
  s.scaleInterfaces.clear();
  for (std::size_t i = 0; i < s.devices.size(); ++i) {
    const DeviceRow& row = s.devices[i];
    // As the transfers start them: a flag that cannot be read counts as active.
    if (!readTruth(row[1]).value_or(true) || row[3] != "ZQ") continue;
    const fs::path folder = deviceFolder(s.programFolder, static_cast<int>(i) + 1);
    if (auto w = scaleWidths(s, folder / "PLST.IF", kPlstFieldCount, "PLST.TXT"))
      widen(s.tableWidths.plst, *w);
    if (auto w = scaleWidths(s, folder / "ATST.IF", kAtstFieldCount, "ATST.TXT"))
      widen(s.tableWidths.atst, *w);
  }
}

Sources atstFieldSources(std::size_t field, int k, const KorComState& s) {
  if (field == 0) return sourcesOf({ArtikkelStatus});
  if (field == 1) return sourcesOf({ArtikkelPLU});
  return atstTextSources(k, s.xmlVersjon);
}

std::size_t declarationInText2(const AtstTexts& texts) {
  // Text 2 is the declaration font and the declaration's parts after the first.
  for (const AtstText& t : texts) {
    if (t.k != 2) continue;
    TableLine line;
    line.safe(t.pieces, t.bold);
    line.endLine();
    const std::size_t n = line.fieldLengths()[0];
    return n > kTextDeclarationFont.size() ? n - kTextDeclarationFont.size() : 0;
  }
  return 0;
}

namespace {

// A field that holds one number of the article (the price without tax is
// one, made of two delivered elements).
bool isNumberField(const Sources& sources) {
  return !sources.empty() && std::all_of(sources.begin(), sources.end(), [&](const Source& src) {
    return slotInfo(src.slot).holds == Holds::Number && src.slot == sources.front().slot;
  });
}

bool isPrice(const Sources& sources) {
  return sources.front().slot == ArtikkelPrisink || sources.front().slot == ArtikkelPriseks;
}

// The delivered values of a number field, and what the driver made of them
// where the field holds no delivered value itself.
std::vector<DeliveredValue> numberValues(const Sources& sources, const Article& a, std::string& made) {
  made.clear();
  const Slot slot = sources.front().slot;
  if (slot == ArtikkelPriseks) {
    // The price without tax is the price less the tax.
    const auto price = scaledDecimal(a[ArtikkelPrisink], 0), excl = scaledDecimal(a[ArtikkelPriseks], 0);
    made = "pris uten mva. " + kroner(a[ArtikkelPriseks]);
    return {{std::string(elementName(Element::tradeItemPrice)), kroner(a[ArtikkelPrisink]), false},
            {std::string(elementName(Element::taxAmount)),
             price && excl ? kroner(std::to_string(*price - *excl)) : "", false}};
  }
  return {{sources.front().element, slot == ArtikkelPrisink ? kroner(a[slot]) : a[slot], false}};
}

// A text of the article as it was delivered, as far as the import kept it:
// of the allergen text, the phrase and what followed it, which the import
// wrote again with the phrase in bold and a blank after it.
std::string deliveredText(Slot slot, const std::string& value) {
  constexpr std::string_view kPhrase = "^b+Kan inneholde spor av:^b- ";
  if (slot != ArtikkelAllerg || !value.starts_with(kPhrase)) return value;
  return "Kan inneholde spor av:" + value.substr(kPhrase.size());
}

// A field unit in the delivery's form.
std::string deliveredNumber(long long v, bool price) {
  return price ? kroner(std::to_string(v)) : std::to_string(v);
}

}  // namespace

std::vector<DeliveredValue> deliveredValues(const Sources& sources, const Article& a) {
  if (isNumberField(sources)) {
    std::string made;
    return numberValues(sources, a, made);
  }
  Sources used;
  for (const Source& src : sources) {
    if (!a[src.slot].empty()) used.push_back(src);
  }
  if (used.empty()) used = sources;
  std::vector<DeliveredValue> out;
  for (const Source& src : used) {
    const std::string element = src.part ? std::string(src.element) + " (" + src.part + ")" : src.element;
    if (std::none_of(out.begin(), out.end(), [&](const DeliveredValue& v) { return v.element == element; }))
      out.push_back({element, deliveredText(src.slot, a[src.slot])});
  }
  return out;
}

std::string rangeRefusal(const Sources& sources, const Article& a, long long low, long long high,
                         Refuser who) {
  if (!isNumberField(sources)) return valueNotTaken(deliveredValues(sources, a), "utenfor feltets verdier");
  std::string made;
  const std::vector<DeliveredValue> values = numberValues(sources, a, made);
  const bool price = isPrice(sources);
  return numberOutOfRange(values, made, deliveredNumber(low, price), deliveredNumber(high, price),
                          price ? "kroner" : "", who);
}

std::string tooLargeRefusal(const Sources& sources, const Article& a, Refuser who) {
  std::string made;
  if (!isNumberField(sources)) return numberTooLarge(deliveredValues(sources, a), made, who);
  const std::vector<DeliveredValue> values = numberValues(sources, a, made);
  return numberTooLarge(values, made, who);
}

std::string lengthRefusal(const Sources& sources, const Article& a, std::size_t written, int width,
                          std::size_t elsewhere, Refuser who) {
  if (isNumberField(sources)) {
    // A number of `width` characters: its digits, or a sign and one fewer.
    const int digits = std::clamp(width, 1, 18);
    long long high = 1;
    for (int i = 0; i < digits; ++i) high *= 10;
    return rangeRefusal(sources, a, -(high / 10 - 1), high - 1, who);
  }
  // The label field holds the label texts; a declaration longer than the
  // label takes adds the continuation text there, not its own characters.
  Sources counted, cause;
  const bool label = std::any_of(sources.begin(), sources.end(),
                                 [](const Source& src) { return src.slot == norLabelText1; }) &&
                     std::none_of(sources.begin(), sources.end(),
                                  [](const Source& src) { return src.slot == ArtikkelAllerg; });
  for (const Source& src : sources)
    (label && src.slot == ArtikkelDeklarasjon ? cause : counted).push_back(src);
  const std::vector<DeliveredValue> values = deliveredValues(counted, a);
  std::size_t delivered = 0;
  for (const DeliveredValue& v : values) delivered += codePoints(v.value);
  // What the table line adds to the delivered texts (font codes, "<LF>"
  // marks) takes room the delivered characters do not get.
  const long long added = static_cast<long long>(written + elsewhere) - static_cast<long long>(delivered);
  std::string words = textTooLong(values, delivered, width - added, who);
  if (!cause.empty())
    words += " (etiketten får fortsettelsesteksten fordi " + namedValues(deliveredValues(cause, a)) +
             " er lengre enn etiketten tar)";
  return words;
}

std::string widthRefusal(const KorComState& s, const Article& a) {
  if (s.tableWidths.plst.empty() && s.tableWidths.atst.empty()) return "";
  return describe(tooLongFields(s, a), a);
}

std::vector<std::string> emptyTooLongValues(const KorComState& s, Article& a, std::string& refusal) {
  std::vector<std::string> emptied;
  refusal.clear();
  if (s.tableWidths.plst.empty() && s.tableWidths.atst.empty()) return emptied;
  while (true) {
    const std::vector<TooLong> faults = tooLongFields(s, a);
    if (faults.empty()) return emptied;
    bool changed = false;
    for (const TooLong& f : faults) {
      for (const Source& src : f.sources) {
        // The PLU and the status are what the deletion is.
        if (src.slot == ArtikkelPLU || src.slot == ArtikkelStatus || a[src.slot].empty()) continue;
        emptied.push_back(lengthRefusal({src}, a, f.length, f.width, f.elsewhere, Refuser::ActiveScales));
        a[src.slot].clear();
        changed = true;
      }
    }
    if (!changed) {
      refusal = describe(faults, a);
      return emptied;
    }
  }
}

}  // namespace korcom
