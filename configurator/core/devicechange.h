// Adding and deleting a device whole: the device row and the device folders
// change together, under the rebuild lock, so that a crash at any point
// leaves the change done or not done once repairProgramFolder has run (the
// program runs it at its start).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "KorAppDb.h"

namespace korvell::korapp {

struct DeviceChange {
  DeviceWrite outcome = DeviceWrite::Failed;
  // What the user is to be told (empty when all went well). A change that
  // was stored may still carry a message: its folders could not be
  // finished, or korcom could not be told to send everything.
  std::string melding;
  // The new device's key after an add.
  std::int64_t id = 0;
};

// Stages the folders for one more device, tells korcom to send every
// article on its next run, stores the row and swaps the folders in.
// Refused (nothing stored, no folder touched) while another program
// rebuilds, a transfer runs, or the template cannot be unpacked. `pump`
// runs between the steps so that a window stays live.
DeviceChange addDevice(KorAppData& d, const DeviceValues& v, const std::function<void()>& pump = {});

// Deletes the device `lest` (by its key) with its keyboard rows when its
// stored row still holds what was read (Gone or Changed otherwise), and
// rebuilds the folders from its stored position.
DeviceChange deleteDevice(KorAppData& d, const DeviceEntry& lest, const std::function<void()>& pump = {});

// Mends what a killed program left in the program folder: an interrupted
// rebuild of the device folders (finished from TEMP when its change was
// stored, else dropped, every stored device keeping a folder) and the
// temporary files of an interrupted settings save. False, with `melding`,
// when something could not be mended. Does nothing while another program
// holds the rebuild lock.
bool repairProgramFolder(KorAppData& d, std::string& melding);

}  // namespace korvell::korapp
