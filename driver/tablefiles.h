// The run's table files: written into the program folder, copied into the
// device folders by device type, and removed from the program folder again;
// or, with the XML output, one XML file.
#pragma once

#include <string>
#include <string_view>

#include "runstate.h"

namespace korcom {

inline constexpr std::string_view kPvDataHeader =
    "!DV05|DW01|GL19|GL1A|GW01|GW09|GL1F|GL20|GL21|GL22|GL23|GL64|GL65|GL66|GL67|GL68|GL50|GL4F|GL0A|GWB6|"
    "GD10|"
    "GD02|GL4A|GT31|GL24|GLB6|GLB7|GLB8|GLB9|LX02\r\n";
inline constexpr std::string_view kPvTextHeader = "!DV05|DW01|GL2F|GT00|LX02\r\n";

inline constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Korvell_xmlfile>\r\n";
inline constexpr std::string_view kXmlTail = "</Korvell_xmlfile>\r\n";

// Points the output builders at their files (by outputtype), so that
// generation writes each row as it makes it; lagreData ends the files.
void streamTables(DriverState& d);

// lagreData: writes the tables (or the XML file) and hands them to the
// device folders.
void lagreData(DriverState& d);

// mappeFinnes: whether the folder exists.
bool mappeFinnes(const fs::path& folder);

// Writes a UTF-8 text as Windows-1252 bytes, replacing the file. Returns
// false (with the pending error set) when it cannot be written.
bool writeCp1252(KorComState& s, const fs::path& file, std::string_view utf8);

}  // namespace korcom
