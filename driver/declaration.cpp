// The scale texts of one article: the ATST records.
#include "generation.h"

namespace korcom {

void lagDeklarasjonTekst(DriverState& d, Article& a) {
  // From the first article on, the declaration font is "^04;".
  d.core.globals.EnhetFontDeklarasjonZQ = "^04;";
  auto& out = d.builders->byggerAtst;
  for (const AtstText& t : atstTexts(d.core.globals, d.core.xmlVersjon, a)) {
    out.Add(atstRecord(a, t));
    d.lineOrigins.atst.push_back({d.lineOrigins.article, static_cast<std::uint8_t>(t.k)});
  }
}

}  // namespace korcom
