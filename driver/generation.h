// Table generation: the exported articles become the records of the scale
// tables (PLST, ATST), the labeller rows (PVDATA) or the VARE elements of the
// XML output, appended to the run's output builders.
#pragma once

#include <string>
#include <string_view>

#include "XmlText.h"
#include "runstate.h"
#include "tablerows.h"

namespace korcom {

// genererData: every exported article into the builders by outputtype.
void genererData(DriverState& d);

// The procedures of one article, in the order lagTekstTabellRad calls them.
void lagTekstTabellRad(DriverState& d, Article& a);
void lagDeklarasjonTekst(DriverState& d, Article& a);
void lagPvRad(DriverState& d, const Article& a);
void lagEtikettTekst(DriverState& d, const Article& a);
void lagXMLVare(DriverState& d, Article& a);

// The PLST record of one article (with its CR LF).
std::string plstRecord(DriverState& d, const Article& a);

// The declaration length limit of an article, as the import computed it
// from the article's own name (declarationLengthLimit).
int declarationLimit(const DriverState& d, const Article& a);

using korvell::shared::xmlText;

}  // namespace korcom
