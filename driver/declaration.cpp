// The scale texts of one article: the ATST records.
#include "generation.h"

namespace korcom {

void lagDeklarasjonTekst(DriverState& d, Article& a) {
  textsBegun(d.core.globals);
  auto& out = d.builders->byggerAtst;
  // A deletion sends every text number the article gives, each emptied, so
  // that no text of it stays on a scale for a later article of its PLU.
  const bool deletion = isDeletion(a[ArtikkelStatus]);
  std::string record;
  for (const AtstText& t : atstTexts(d.core.globals, d.core.xmlVersjon, a)) {
    record.clear();
    TableLine line(record);
    atstLine(line, a, t);
    out.Add(deletion ? deletionLine(record) : record);
    d.lineOrigins.addAtst(d.lineOrigins.article, static_cast<std::uint8_t>(t.k));
  }
  // The labeller rows take the texts as the scale texts did.
  prepareTexts(a);
}

}  // namespace korcom
