// Every field an article fills in the scales' tables is held to the width the
// active scales' interface files give it (PLST.IF, ATST.IF in each device
// folder), counted in the characters of the table line as the generation
// writes it (font codes, "<LF>" marks and the recoding to Windows-1252
// included). The converter refuses a value longer than its field; the import
// refuses the article whole instead, texts with it, and never cuts a value.
#pragma once

#include <string>
#include <vector>

#include "refusalwords.h"
#include "tablerows.h"

namespace korcom {

// The fields of the ATST line (those of the PLST line: kPlstFieldCount).
inline constexpr std::size_t kAtstFieldCount = 3;

// The delivered elements field `field` (below kPlstFieldCount) of the
// article's PLST line is made of.
Sources plstFieldSources(std::size_t field, const Article& a, const KorComState& s);
// The same for field `field` of the ATST line of the article's text `k`.
Sources atstFieldSources(std::size_t field, int k, const KorComState& s);

// The words of a refusal of a field made of `sources` (refusalwords.h).
// Its value has `written` characters as written in the table line where
// `width` fit; `elsewhere` counts the characters its delivered elements
// fill in another text of the article (the declaration's part in text 2,
// for text 1). A number field is given its range in the delivery's form, a
// text field the delivered characters that would fit.
std::string lengthRefusal(const Sources& sources, const Article& a, std::size_t written, int width,
                          std::size_t elsewhere, Refuser who);
// A number field whose value lies outside `low` to `high`, in the units the
// table holds (hundredths for a price).
std::string rangeRefusal(const Sources& sources, const Article& a, long long low, long long high,
                         Refuser who);
// A number field too large for the scale, its range not known.
std::string tooLargeRefusal(const Sources& sources, const Article& a, Refuser who);
// The delivered elements with their values, for a refusal with no words of
// its own.
std::vector<DeliveredValue> deliveredValues(const Sources& sources, const Article& a);

// The characters the delivered texts of an article's text 1 fill in its
// text 2 (the declaration beyond the first part), as written.
std::size_t declarationInText2(const AtstTexts& texts);

// The folder ENHET_nn of a device position under the program folder.
fs::path deviceFolder(const fs::path& programFolder, int position);

// Reads the widths of PLST.TXT's and ATST.TXT's fields from the interface
// files of the active scales in the device array (for each field the widest
// of them) into `s.tableWidths`. A file that cannot be read, or that the
// driver's table lines do not fit field for field, is left out and logged.
// Begins the run's reading of the scales' interface files: what earlier runs
// read of them is forgotten.
void readTableWidths(KorComState& s);

// The scale's interface file `file` as this run read and parsed it: read
// the first time it is asked for, kept for the rest of the run. Null when
// the converter cannot use it: it cannot be read or parsed, or takes a value
// from a field its `$QUELLE` section lacks.
const korvell::shared::Interface* scaleInterface(KorComState& s, const fs::path& file);

// Why the article's rows do not fit the widest active scale's fields, naming
// each field, its length and width, and the delivered elements it is made
// of; "" when they fit (or no widths are known).
std::string widthRefusal(const KorComState& s, const Article& a);

// A deletion takes only its PLU: the values that make a field too long are
// emptied instead (the article is then stored and sent without them). Returns
// what was emptied, one text a value; `refusal` is set when a field is still
// too long without them (its PLU or a fixed text).
std::vector<std::string> emptyTooLongValues(const KorComState& s, Article& a, std::string& refusal);

}  // namespace korcom
