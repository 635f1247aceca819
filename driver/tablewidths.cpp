#include "tablewidths.h"

#include <algorithm>

#include "InterfaceFields.h"
#include "log.h"
#include "paths.h"
#include "textlength.h"

namespace korcom {

namespace {

// The fields of the ATST line, by the names the installed interface files
// give them.
constexpr const char* kAtstFields[] = {"STATUS", "TEKSTNR", "TEKST"};

// The element the sodium or salt value came from: the import sets
// xmlVersjon by each article before its rows are measured.
const char* sodiumElement(const KorComState& s) {
  return s.xmlVersjon == "5" ? "norNutritionNatrium" : "norNutritionSalt";
}

Sources plstSources(const PlstField& field, const Article& a, const KorComState& s) {
  Sources out = field.sources;
  // A declaration longer than its limit adds the continuation text to the
  // label text, the last field.
  if (&field == &plstFields().back() && plstContinues(s.globals, a))
    out.push_back({ArtikkelDeklarasjon, "norDeclarationOfContent"});
  return out;
}

Sources atstTextSources(int k, const KorComState& s) {
  const Sources energyAndFat = {{ArtikkelEnergyInKCal, "norNutritionEnergyInKJoule"},
                                {ArtikkelEnergyInKJoule, "norNutritionEnergyInKCal"},
                                {ArtikkelFett, "norNutritionFat"},
                                {ArtikkelSaturatedFattyAcid, "norNutritionSaturatedFattyAcid"}};
  const Sources carbsAndRest = {{ArtikkelKarbo, "norNutritionCarbo"},
                                {ArtikkelSugar, "norNutritionSugar"},
                                {ArtikkelFibres, "norNutritionFibres"},
                                {ArtikkelProt, "norNutritionProtein"},
                                {ArtikkelNatrium, sodiumElement(s)}};
  switch (k) {
    case 1:
    case 2:
      return {{norLabelText1, "norLabelInfo", "hylletekst 1"},
              {norLabelText2, "norLabelInfo", "hylletekst 2"},
              {ArtikkelDeklarasjon, "norDeclarationOfContent"},
              {ArtikkelAllerg, "norContain"}};
    case 3:
      return {{ArtikkelNorPrepare, "norPrepareText"},
              {ArtikkelNorServe, "norServeText"},
              {ArtikkelNorFree, "norFreeText"}};
    case 4:
    case 5:
      return energyAndFat;
    case 6:
    case 7:
      return carbsAndRest;
    case 8:
      return {{norLabelText3, "norLabelInfo", "hylletekst 3"}};
    case 9:
      return {{ArtikkelOkologi, "norWholeGrainPercentage"}};
    default: {
      Sources all = energyAndFat;
      all.insert(all.end(), carbsAndRest.begin(), carbsAndRest.end());
      return all;
    }
  }
}

// A field too long for the widest active scale's field.
struct TooLong {
  std::string field;
  std::size_t length = 0;
  int width = 0;
  Sources sources;
};

std::vector<TooLong> tooLongFields(const KorComState& s, const Article& a) {
  std::vector<TooLong> out;
  const TableWidths& w = s.tableWidths;
  if (!w.plst.empty()) {
    // A run's PLST lines carry one of two declaration fonts: the longer counts.
    TableLine line;
    plstLine(line, {s.globals, longestDeclarationFont(s.globals), s.nesteetiketttxt, a});
    const std::span<const std::size_t> lengths = line.fieldLengths();
    const std::span<const PlstField> fields = plstFields();
    for (std::size_t i = 0; i < lengths.size() && i < w.plst.size(); ++i) {
      if (lengths[i] > static_cast<std::size_t>(w.plst[i]))
        out.push_back({fields[i].name, lengths[i], w.plst[i], plstSources(fields[i], a, s)});
    }
  }
  if (!w.atst.empty()) {
    // The sodium label of a run is the last article's: "Natrium" is the longer.
    for (const AtstText& t : atstTexts(s.globals, "5", a)) {
      TableLine line;
      atstLine(line, a, t);
      const std::span<const std::size_t> lengths = line.fieldLengths();
      for (std::size_t i = 0; i < lengths.size() && i < w.atst.size(); ++i) {
        if (lengths[i] <= static_cast<std::size_t>(w.atst[i])) continue;
        const Sources sources = i == 0   ? Sources{{ArtikkelStatus, "documentCommandHeader"}}
                                : i == 1 ? Sources{{ArtikkelPLU, "norPLU"}}
                                         : atstTextSources(t.k, s);
        out.push_back({std::string(kAtstFields[i]) + " (tekst " + std::to_string(t.k) + ")", lengths[i],
                       w.atst[i], sources});
      }
    }
  }
  return out;
}

// The delivered elements a field is made of: those that hold a value (all of
// them when none does), each once, with the texts of it that count
// ("norLabelInfo (hylletekst 1 og 2)").
std::string elementsOf(const Sources& sources, const Article& a) {
  Sources used;
  for (const Source& src : sources) {
    if (!a[src.slot].empty()) used.push_back(src);
  }
  if (used.empty()) used = sources;
  std::vector<std::pair<std::string, std::vector<std::string>>> elements;
  for (const Source& src : used) {
    auto it =
        std::find_if(elements.begin(), elements.end(), [&](const auto& e) { return e.first == src.element; });
    if (it == elements.end()) it = elements.emplace(elements.end(), src.element, std::vector<std::string>{});
    if (src.part && std::find(it->second.begin(), it->second.end(), src.part) == it->second.end())
      it->second.push_back(src.part);
  }
  std::string out;
  for (const auto& [element, parts] : elements) {
    if (!out.empty()) out += ", ";
    out += element;
    if (parts.empty()) continue;
    out += " (";
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // "hylletekst 1 og 2": the word once, the numbers joined.
      std::string p = parts[i];
      if (i > 0) {
        out += i + 1 == parts.size() ? " og " : ", ";
        if (const auto blank = p.rfind(' '); blank != std::string::npos) p = p.substr(blank + 1);
      }
      out += p;
    }
    out += ")";
  }
  return out;
}

std::string describe(const std::vector<TooLong>& faults, const Article& a) {
  std::string out;
  for (const TooLong& f : faults) {
    if (!out.empty()) out += "; ";
    out += f.field + " er for lang (" + std::to_string(f.length) + " tegn, høyst " + std::to_string(f.width) +
           "): " + elementsOf(f.sources, a);
  }
  return out;
}

// The widths of one table's fields in one scale's interface file, or nothing
// when it is left out (logged).
std::optional<std::vector<int>> scaleWidths(KorComState& s, const fs::path& file, std::size_t fieldCount,
                                            const char* table) {
  const auto fields = korvell::shared::readQuelleFields(file);
  if (!fields) {
    skrivLogg(s, "Logg   : " + file.string() + " kan ikke brukes, feltbreddene tas ikke fra den");
    return std::nullopt;
  }
  std::vector<int> widths = korvell::shared::valueFieldWidths(*fields);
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

void readTableWidths(KorComState& s) {
  s.tableWidths = {};
  for (std::size_t i = 0; i < s.devices.size(); ++i) {
    const DeviceRow& row = s.devices[i];
    // As the transfers start them: a flag that cannot be read counts as active.
    if (!readTruth(row[1]).value_or(true) || row[3] != "ZQ") continue;
    const fs::path folder = deviceFolder(s.programFolder, static_cast<int>(i) + 1);
    if (auto w = scaleWidths(s, folder / "PLST.IF", plstFields().size(), "PLST.TXT"))
      widen(s.tableWidths.plst, *w);
    if (auto w = scaleWidths(s, folder / "ATST.IF", std::size(kAtstFields), "ATST.TXT"))
      widen(s.tableWidths.atst, *w);
  }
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
        emptied.push_back(f.field + " er for lang (" + std::to_string(f.length) + " tegn, høyst " +
                          std::to_string(f.width) + "): " + src.element +
                          (src.part ? std::string(" (") + src.part + ")" : ""));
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
