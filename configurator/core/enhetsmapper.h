// The device folders ENHET_nn under the program folder: one per device, named
// by the device's position in the device list, rebuilt from the template
// archive ressurs/enhet.zip whenever a device is added or deleted.
//
// A rebuild keeps each device's own table files (ATST.QD and PLST.QD) with
// the device, also when the device moves to another position because one
// before it was deleted. It touches only folders whose names it makes itself
// (ENHET_01 ... ENHET_09, ENHET_10 ...), and it refuses to start while a
// transfer program runs in one of them.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace korvell::korapp {

namespace fs = std::filesystem;

// "ENHET_01" to "ENHET_09", then "ENHET_10", ..., "ENHET_100".
std::string enhetMappeNavn(int posisjon);
// The position of a folder name as enhetMappeNavn makes it; 0 for any other
// name ("ENHET_5", "XENHET_05", "enhet_01", "ENHET_01x").
int enhetMappePosisjon(const std::string& navn);

// The names of the folder's sub-folders in the order the file system lists
// them; no "." or "..", no files.
std::vector<std::string> listUndermapper(const fs::path& folder);

// The device folders of the program folder in which a transfer program runs:
// a process started from a program file in one, or a transfer program
// (zq_transfer, pv_transfer) working in one. From /proc.
std::vector<std::string> runningTransfers(const fs::path& programFolder);

// Where each new position's table files come from: element i - 1 is the old
// position whose tables position i keeps, 0 for a position without tables.
using TabellKilder = std::vector<int>;
// After a device was added as the last of `antEnheter`.
TabellKilder sourcesAfterNewDevice(int antEnheter);
// After the device at `slettet` (1-based) was deleted; `antEnheter` is the
// new count. The devices after it move one position up with their tables.
TabellKilder sourcesAfterDeletion(int antEnheter, int slettet);

// Rebuilds the device folders for kilder.size() devices: each new folder
// gets the template archive's files and its source position's ATST.QD and
// PLST.QD; the old folders' other files go. Everything new is made in
// programFolder/TEMP first, so a failure before the swap changes nothing.
//
// Returns false, with `melding` saying why, when it refused or failed before
// any old folder was touched (a transfer running, TEMP left from an
// interrupted rebuild, a template archive that is missing, damaged or
// refused by the zip reader, a table that cannot be kept), or when a
// finished folder could not be moved into place (TEMP then stays with it and
// the tables, and the message names it). Returns true, with `melding`
// empty, when the folders were rebuilt.
// `pump` runs between the phases so that a window stays live.
bool regenererEnhetKataloger(const fs::path& programFolder, const TabellKilder& kilder, std::string& melding,
                             const std::function<void()>& pump = {});

}  // namespace korvell::korapp
