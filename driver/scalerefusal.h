// A scale's refusal in the delivery's words. The scale's converter names the
// record it left out by its table line and says why in its own terms: the
// table file's field ("GPR1: -03450 ligger utenfor 0 til 999999999") or the
// text table's field ("felt ETIKETT: 417 tegn, høyst 100"). The driver knows
// which delivered elements fill each field of the lines it wrote, and says
// the refusal again with those elements, their values and the limit in the
// delivery's form (refusalwords.h).
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "InterfaceFields.h"
#include "runstate.h"
#include "tablerows.h"

namespace korcom {

// What one scale's converter left out of one article in a run: the
// article's record, and the numbers of its texts.
struct LeftOut {
  bool record = false;
  std::set<int> texts;
};

// The refusal of the record of article `a` in `table` ("PLST" or "ATST";
// `text` the text's number among the article's texts, 0 for the article's
// record) by a scale, from its converter's `reason`. The scale's interface
// file of that table, `itf` (scaleInterface; null when it cannot be used), ties the
// converter's field to the field of the line the driver wrote; a reason with
// no words of our own keeps the converter's words beside the delivered
// elements. For a text, says what of the rest of the article reached the
// scale: all of it but what `leftOut` (everything the scale left out of the
// article) names.
std::string scaleRefusal(const DriverState& d, const korvell::shared::Interface* itf, std::string_view table,
                         const Article& a, int text, std::string_view reason, const LeftOut& leftOut);

}  // namespace korcom
