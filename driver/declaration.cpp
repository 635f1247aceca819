// The scale texts of one article: the ATST records.
#include <vector>

#include "generation.h"
#include "import.h"

namespace korcom {

namespace {

constexpr std::string_view kSep = "¤";
constexpr std::size_t kPartLength = 1400;

std::string lineBreaks(std::string t) {
  t = replaceAll(std::move(t), "\n", "<LF>^Al;");
  return replaceAll(std::move(t), "\r", "<LF>^Al;");
}

// Divides the declaration text at blanks into parts of about 1400
// characters: the word at which the running piece reaches the length begins
// the next part. Every part is kept (the scale gets the second and later ones
// in text 2), and the division never looks for a marker inside the text.
std::vector<std::string> divide(const std::string& text) {
  std::vector<std::string> parts(1);
  std::size_t piece = 0;  // characters of the running piece
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    piece += textLength(word) + 1;
    if (piece < kPartLength) {
      parts.back() += word + " ";
    } else {
      parts.emplace_back(word + " ");
      piece = 0;
    }
    start = end + 1;
  }
  return parts;
}

std::string bold(std::string t) {
  t = replaceAll(std::move(t), "<b>", "^b+", true);
  return replaceAll(std::move(t), "</b>", "^b-", true);
}

}  // namespace

void lagDeklarasjonTekst(DriverState& d, Article& a) {
  const GlobalSettings& g = d.core.globals;
  // 1. From the first article on, the declaration font is "^04;".
  d.core.globals.EnhetFontDeklarasjonZQ = "^04;";

  // 2. Line breaks. The allergen text is treated like the others, so that a
  // line break in it cannot split its record.
  for (Slot k : {ArtikkelDeklarasjon, ArtikkelNorPrepare, ArtikkelNorServe, ArtikkelNorFree, norLabelText1,
                 norLabelText2, ArtikkelAllerg}) {
    a[k] = lineBreaks(std::move(a[k]));
  }

  // 3. Separators.
  if (!a[norLabelText2].empty()) a[norLabelText2] += "<LF><LF>^Al;";
  if (!a[ArtikkelNorPrepare].empty()) a[ArtikkelNorPrepare] += "<LF>^Al;";
  if (!a[ArtikkelNorServe].empty()) a[ArtikkelNorServe] += "<LF>^Al;";
  if (!a[ArtikkelAllerg].empty()) a[ArtikkelAllerg] = "^Al;<LF><LF>" + a[ArtikkelAllerg];

  // 4. and 5. The declaration text in parts.
  const std::string D = g.EnhetFontArtikkelZQ + a[norLabelText1] + "<LF>^05;" + a[norLabelText2] +
                        g.EnhetFontDeklarasjonZQ + "^Al;" + a[ArtikkelDeklarasjon] + a[ArtikkelAllerg] +
                        "<LF>";
  std::vector<std::string> parts = divide(D);
  std::string part1 = bold(parts[0]);
  std::string part2;
  for (std::size_t i = 1; i < parts.size(); ++i) part2 += bold(parts[i]);

  // 6. The nutrition table.
  const std::string& kj = a[ArtikkelEnergyInKCal];
  const std::string& kcal = a[ArtikkelEnergyInKJoule];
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
  std::string H, L1, V1, L2, V2;
  if (present) {
    const std::string E = keyhole ? " kJ/" : " kJ /";
    H = "Næringsinnhold pr.100 gram";
    L1 = "Energi:<LF>Fett:<LF>Hvorav mettede<LF>- fettsyrer:<LF>";
    V1 = "(" + kj + E + kcal + " kcal)^Ar;<LF>" + a[ArtikkelFett] + " g^Ar;<LF><LF>" +
         a[ArtikkelSaturatedFattyAcid] + " g^Ar;<LF>";
    if (keyhole) {
      L2 = d.core.xmlVersjon == "5"
               ? "Karbohydrater:<LF>Hvorav sukkerarter:<LF>Kostfiber:<LF>Protein:<LF>Natrium:<LF>"
               : "Karbohydrater:<LF>Hvorav sukkerarter:<LF>Kostfiber:<LF>Protein:<LF>Salt:<LF>";
      for (Slot k : {ArtikkelKarbo, ArtikkelSugar, ArtikkelFibres, ArtikkelProt, ArtikkelNatrium}) {
        V2 += a[k] + " g^Ar;<LF>";
      }
    } else {
      L2 = "Karbohydrater:<LF>Hvorav sukkerarter:<LF>Protein:<LF>Salt:<LF>";
      for (Slot k : {ArtikkelKarbo, ArtikkelSugar, ArtikkelProt, ArtikkelNatrium}) V2 += a[k] + " g^Ar;<LF>";
    }
  }

  auto& out = d.builders->byggerAtst;
  const std::string status = fyllNuller(tableSafe(a[ArtikkelStatus], kSep), 1);
  const std::string plu = tableSafe(a[ArtikkelPLU], kSep);
  auto record = [&](int k, const std::string& text) {
    out.Add(status);
    out.Add(kSep);
    out.Add(fyllNuller(std::to_string(k) + plu, 6));
    out.Add(kSep);
    out.Add(tableSafe(text, kSep));
    out.Add("\r\n");
    d.tableRows.atst.push_back({d.tableRows.article, static_cast<std::uint8_t>(k)});
  };
  const std::string& store = g.EnhetFontOppbevaringZQ;
  // 7. Texts 1 to 7.
  record(1, part1);
  record(2, "^04;" + part2);
  record(3, "^04;" + a[ArtikkelNorPrepare] + a[ArtikkelNorServe] + a[ArtikkelNorFree]);
  record(4, store + L1);
  record(5, "^Ar;" + store + V1);
  record(6, store + L2);
  record(7, "^Ar;" + store + V2);
  // 8. to 10.
  if (!a[norLabelText3].empty()) {
    a[norLabelText3] = lineBreaks(std::move(a[norLabelText3]));
    record(8, store + a[norLabelText3]);
  }
  if (!a[ArtikkelOkologi].empty()) record(9, g.EnhetFontArtikkelZQ + a[ArtikkelOkologi]);
  record(10, store + H);
}

}  // namespace korcom
