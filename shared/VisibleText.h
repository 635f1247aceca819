// Text as a log entry shows it: delivered values and what outside programs
// report go into the logs of the driver and the transfer programs, and none
// of them may break an entry into lines or hide in it.
#pragma once

#include <string>
#include <string_view>

namespace korvell::shared {

// A text as an entry shows it: a line break (CR LF, LF or CR) as "<LF>", as
// the table lines write it, and every other control character by its ASCII
// name ("<HT>", "<ESC>", "<DEL>"), so that a delivered value can neither
// break an entry nor hide in it.
std::string visibleText(std::string_view text);

// Appends `text` to `out` as visibleText shows it.
void appendVisible(std::string& out, std::string_view text);
// Appends `text` to `out` as visibleText shows it, in Windows-1252 as
// codepage::utf8ToCp1252 converts it: a log entry made in one pass.
void appendVisibleCp1252(std::string& out, std::string_view text);

}  // namespace korvell::shared
