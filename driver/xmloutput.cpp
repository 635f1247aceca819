// The VARE element of one article for the XML output.
#include "generation.h"

namespace korcom {

void lagXMLVare(DriverState& d, Article& a) {
  auto& out = d.builders->byggerVarer;
  auto element = [&](std::string_view name, const std::string& value) {
    out.Add("<" + std::string(name) + ">");
    out.Add(xmlText(value));
    out.Add("</" + std::string(name) + ">");
    out.Add("\r\n");
  };
  const std::string& plu = a[ArtikkelPLU];
  out.Add("<VARE>");
  out.Add("\r\n");
  element("WALO", a[ArtikkelStatus]);
  element("PNUM", plu);
  element("PLTE", a[ArtikkelNavn]);
  element("DECLERATION", a[ArtikkelDeklarasjon]);
  element("ALLERGENER", a[ArtikkelAllerg]);
  element("ECTR", a[ArtikkelTrykk]);
  element("ALT1", a[ArtikkelTrykkTekst]);
  element("ALT2", "2" + plu);
  element("ALT3", "");
  element("ALT4", "");
  std::string tfzu;
  for (const char* k : {"5", "6", "7", "8"}) tfzu += fyllNuller(k + plu, 6);
  element("TFZU", tfzu);
  element("VEKTTYPE", a[ArtikkelVekttype]);
  element("GPR1", a[ArtikkelPrisink]);
  element("EXPR", a[ArtikkelPriseks]);
  element("TARA", a[ArtikkelTara]);
  element("HBA1", a[ArtikkelHoldb]);
  element("HKDR", a[ArtikkelOppr]);
  element("KARBOHYDRATER", a[ArtikkelKarbo]);
  element("PROTEINER", a[ArtikkelProt]);
  element("FETT", a[ArtikkelFett]);
  element("ENERGI", a[ArtikkelEnergi]);
  out.Add("</VARE>");
  out.Add("\r\n");
}

}  // namespace korcom
