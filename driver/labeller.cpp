// The labeller rows of one article: its article row and its label-text rows
// of PVDATA.TXT.
#include "generation.h"
#include "log.h"

namespace korcom {

namespace {

constexpr std::string_view kSep = "|";

std::string safe(const std::string& v) {
  return tableSafe(v, kSep);
}

}  // namespace

void lagPvRad(DriverState& d, const Article& a) {
  const Settings& ini = d.ini;
  const std::string plu = safe(a[ArtikkelPLU]);
  auto ref = [&](int k, bool present) { return present ? std::to_string(k) + plu : std::string("-1"); };
  const bool energy = !a[ArtikkelEnergyInKCal].empty() || !a[ArtikkelEnergyInKJoule].empty();
  const std::string fields[31] = {
      "0",
      plu,
      "0",
      safe(ini.pvCountry),
      safe(a[ArtikkelVekttype]),
      ref(1, true),
      safe(a[ArtikkelTrykkTekst]),
      ref(3, energy),
      ref(4, !a[ArtikkelFett].empty()),
      ref(5, !a[ArtikkelProt].empty()),
      ref(6, !a[ArtikkelKarbo].empty()),
      "",
      "-1",
      safe(ini.pvTextFelt1),
      "21",
      safe(a[ArtikkelDatoTekstPV]),
      "9",
      safe(a[ArtikkelHoldb]),
      "0",
      safe(ini.pvCountry),
      safe(a[ArtikkelPrisink]),
      safe(a[ArtikkelVektTypePV]),
      "-3",
      "20",
      safe(ini.pvCodeStrukturFelt1),
      safe(ini.pvCodeSubstring1),
      "0",
      ref(15, !a[ArtikkelSugar].empty()),
      ref(16, !a[ArtikkelSaturatedFattyAcid].empty()),
      ref(17, !a[ArtikkelFibres].empty()),
      ref(18, !a[ArtikkelNatrium].empty()),
  };
  auto& out = d.builders->byggerPvData;
  for (int i = 0; i < 31; ++i) {
    if (i > 0) out.Add(kSep);
    out.Add(fields[i]);
  }
  out.Add("\r\n");
}

void lagEtikettTekst(DriverState& d, const Article& a) {
  KorComState& s = d.core;
  const GlobalSettings& g = s.globals;
  const std::string stars(46, '*');
  skrivLogg(s, stars);
  skrivLogg(s, "enhetsFontArtikkelPV= " + g.EnhetFontArtikkelPV);
  skrivLogg(s, "norLabelText1= " + a[norLabelText1]);
  skrivLogg(s, "norLabelText2= " + a[norLabelText2]);
  skrivLogg(s, "enhetsFontArtikkelPV= " + g.EnhetFontArtikkelPV);
  skrivLogg(s, "deklar= " + a[ArtikkelDeklarasjon]);

  std::string T = "^Ac;" + g.EnhetFontArtikkelPV + "^Ac;" + a[norLabelText1] + "@0A" + "^Ac;" +
                  a[norLabelText2] + "@0A" + g.EnhetFontDeklarasjonPV + "^Ac;" + a[ArtikkelDeklarasjon] +
                  "@0A" + g.EnhetFontDeklarasjonPV + a[ArtikkelAllerg];
  T = replaceAll(std::move(T), "<b>", "^b+", true);
  T = replaceAll(std::move(T), "</b>", "^b-", true);
  T = replaceAll(std::move(T), "<LF>", "", true);
  skrivLogg(s, "strAllLabelText= " + T);
  skrivLogg(s, stars);

  const std::string plu = a[ArtikkelPLU];
  auto& out = d.builders->byggerPvEtikett;
  auto row = [&](int k, const std::string& text) {
    out.Add("1");
    out.Add("|");
    out.Add(std::to_string(k) + safe(plu));
    out.Add("|");
    // The text is the row's last field: only a line break could break it.
    out.Add(tableSafe(text, "\r\n"));
    out.Add("\r\n");
  };
  const std::string& store = g.EnhetFontOppbevaringPV;
  row(1, T);
  if (!a[ArtikkelEnergyInKCal].empty() || !a[ArtikkelEnergyInKJoule].empty()) {
    row(3, store + "(" + a[ArtikkelEnergyInKCal] + " kJ/" + a[ArtikkelEnergyInKJoule] + " kcal)");
  }
  const std::pair<int, Slot> values[] = {{5, ArtikkelProt},
                                         {6, ArtikkelKarbo},
                                         {15, ArtikkelSugar},
                                         {4, ArtikkelFett},
                                         {16, ArtikkelSaturatedFattyAcid},
                                         {17, ArtikkelFibres},
                                         {18, ArtikkelNatrium}};
  for (const auto& [k, slot] : values) {
    if (!a[slot].empty()) row(k, store + a[slot]);
  }
}

}  // namespace korcom
