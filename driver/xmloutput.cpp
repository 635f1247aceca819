// The VARE element of one article for the XML output.
#include "codepage.h"
#include "generation.h"

namespace korcom {

std::string xmlText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        default:
          // Control characters other than tab and line ends are not allowed in XML.
          if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += '?';
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // Decode one UTF-8 sequence; a broken one becomes "?".
    int len = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 0;
    if (len == 0 || i + static_cast<std::size_t>(len) > utf8.size()) {
      out += '?';
      ++i;
      continue;
    }
    char32_t cp = c & (0xFF >> (len + 1));
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    if (cp <= 0xFF && cp >= 0xA0) {
      out.append(utf8.substr(i, static_cast<std::size_t>(len)));  // Latin-1: stays a character
    } else {
      out += "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";";
    }
    i += static_cast<std::size_t>(len);
  }
  return out;
}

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
