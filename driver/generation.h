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

// Whether an article of this status goes to the scales as a deletion.
bool isDeletion(std::string_view status);
// A table line (with its CR LF) as a deletion writes it: its first two
// fields (status and key) as they are, every other field empty. A scale
// deletes by the key alone, so no other value can refuse a deletion there.
std::string deletionLine(std::string_view line);

// The declaration length limit of an article, as the import computed it
// from the article's own name (declarationLengthLimit).
int declarationLimit(const DriverState& d, const Article& a);

using korvell::shared::xmlText;

}  // namespace korcom
