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
std::string deviceFolderName(int posisjon);
// The position of a folder name as deviceFolderName makes it; 0 for any other
// name ("ENHET_5", "XENHET_05", "enhet_01", "ENHET_01x").
int deviceFolderPosition(const std::string& navn);

// The names of the folder's sub-folders in the order the file system lists
// them; no "." or "..", no files.
std::vector<std::string> listUndermapper(const fs::path& folder);

// The device folders of the program folder in which a transfer program runs:
// a process started from a program file in one, or a transfer program
// (zq_transfer, pv_transfer) working in one. From /proc.
std::vector<std::string> runningTransfers(const fs::path& programFolder);

// Where each new position's table files come from: element i - 1 is the old
// position whose tables position i keeps, 0 for a position without tables.
using TableSources = std::vector<int>;
// After a device was added as the last of `antEnheter`.
TableSources sourcesAfterNewDevice(int antEnheter);
// After the device at `slettet` (1-based) was deleted; `antEnheter` is the
// new count. The devices after it move one position up with their tables.
TableSources sourcesAfterDeletion(int antEnheter, int slettet);

// Held while the device list or the device folders change, so that two
// programs on one program folder never rebuild at once: an flock on a file
// beside the folders, let go when its holder ends however it ends.
class RebuildLock {
 public:
  explicit RebuildLock(const fs::path& programFolder);
  ~RebuildLock();
  RebuildLock(const RebuildLock&) = delete;
  RebuildLock& operator=(const RebuildLock&) = delete;
  // False while another program holds it.
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A rebuild in two phases around the change of the device list, so that a
// crash at any point leaves the change whole or absent once
// repairDeviceFolders has run (the program does at its start):
//
//   1. stageDeviceFolders puts the new folders together in TEMP and notes
//      in TEMP the keys of the devices they are for, in order ("" for a
//      device not stored yet); nothing outside TEMP changes.
//   2. The caller stores the change of the device list.
//   3. swapInDeviceFolders replaces the old folders with the staged ones,
//      one by one, and removes TEMP.
//
// Between 1 and 3 TEMP may hold the only copy of a device's tables; a
// repair finishes the swap when the stored list is the one noted, and drops
// TEMP otherwise. All three need the RebuildLock held.

// Each staged folder gets the template archive's files and its source
// position's ATST.QD and PLST.QD. False, with `melding` saying why and TEMP
// removed, when it refused or failed: a transfer running, TEMP already
// there, a template archive missing, damaged, refused or too large, a table
// that cannot be kept. `pump` runs between the steps so that a window stays
// live.
bool stageDeviceFolders(const fs::path& programFolder, const TableSources& kilder,
                        const std::vector<std::string>& keys, std::string& melding,
                        const std::function<void()>& pump = {});
// Drops a staging whose change of the device list was not stored.
void dropStagedFolders(const fs::path& programFolder);
// False, with `melding`, when a staged folder could not be moved into place:
// TEMP then stays with it for the repair.
bool swapInDeviceFolders(const fs::path& programFolder, std::string& melding,
                         const std::function<void()>& pump = {});
// What an interrupted rebuild left: with TEMP noting the stored keys
// `storedKeys` the swap is finished; otherwise TEMP goes, after every stored
// device without its folder got one (the template, and its tables where
// TEMP kept them). False, with `melding`, when a folder could not be made
// (TEMP then stays).
bool repairDeviceFolders(const fs::path& programFolder, const std::vector<std::string>& storedKeys,
                         std::string& melding);
// True while TEMP is there: a rebuild runs or was interrupted.
bool rebuildLeftOver(const fs::path& programFolder);

// The three phases at once, for kilder.size() devices whose keys are not
// known here: under the lock, refused while TEMP is there.
bool regenererEnhetKataloger(const fs::path& programFolder, const TableSources& kilder, std::string& melding,
                             const std::function<void()>& pump = {});

}  // namespace korvell::korapp
