// Every field an article fills in the scales' tables is held to the width the
// active scales' interface files give it (PLST.IF, ATST.IF in each device
// folder), counted in the characters of the table line as the generation
// writes it (font codes, "<LF>" marks and the recoding to Windows-1252
// included). The converter refuses a value longer than its field; the import
// refuses the article whole instead, texts with it, and never cuts a value.
#pragma once

#include <string>
#include <vector>

#include "tablerows.h"

namespace korcom {

// The folder ENHET_nn of a device position under the program folder.
fs::path deviceFolder(const fs::path& programFolder, int position);

// Reads the widths of PLST.TXT's and ATST.TXT's fields from the interface
// files of the active scales in the device array (for each field the widest
// of them) into `s.tableWidths`. A file that cannot be read, or that the
// driver's table lines do not fit field for field, is left out and logged.
void readTableWidths(KorComState& s);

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
