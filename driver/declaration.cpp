// The scale texts of one article: the ATST records.
#include "generation.h"

namespace korcom {

void lagDeklarasjonTekst(DriverState& d, Article& a) {
  // From the first article on, the declaration font is "^04;".
  d.core.globals.EnhetFontDeklarasjonZQ = "^04;";
  auto& out = d.builders->byggerAtst;
  // A deletion sends every text number the article gives, each emptied, so
  // that no text of it stays on a scale for a later article of its PLU.
  const bool deletion = isDeletion(a[ArtikkelStatus]);
  for (const AtstText& t : atstTexts(d.core.globals, d.core.xmlVersjon, a)) {
    out.Add(deletion ? deletionLine(atstRecord(a, t)) : atstRecord(a, t));
    d.tableRows.atst.push_back({d.tableRows.article, static_cast<std::uint8_t>(t.k)});
  }
}

}  // namespace korcom
