#include "devicechange.h"

#include "enhetsmapper.h"
#include "korcomini.h"

namespace korvell::korapp {

namespace {

const char* const kBusy = "Enhetslisten endres av et annet program akkurat nå. Prøv igjen om litt.";

// Under the lock: the stored rows, after what an interrupted rebuild left
// was mended; nothing (with `melding`) when the list cannot be read or TEMP
// cannot be mended.
std::optional<std::vector<DeviceEntry>> mendedRows(KorAppData& d, std::string& melding) {
  auto rows = lesEnheter_ADO(d);
  if (!rows) {
    melding = "Enhetene kunne ikke leses: " + d.dbFeil;
    return std::nullopt;
  }
  if (!repairDeviceFolders(d.programFolder, keysOf(*rows), melding)) return std::nullopt;
  return rows;
}

// Runs `change` on the stored rows under the rebuild lock, after what an
// interrupted rebuild left was mended.
template <typename Change>
DeviceChange lockedChange(KorAppData& d, Change&& change) {
  DeviceChange result;
  RebuildLock lock(d.programFolder);
  if (!lock.held()) {
    result.melding = kBusy;
    return result;
  }
  if (const auto rows = mendedRows(d, result.melding)) change(*rows, result);
  return result;
}

void step(const std::function<void()>& pump) {
  if (pump) pump();
}

}  // namespace

DeviceChange addDevice(KorAppData& d, const DeviceValues& v, const std::function<void()>& pump) {
  return lockedChange(d, [&](const std::vector<DeviceEntry>& rows, DeviceChange& result) {
    std::vector<std::string> keys = keysOf(rows);
    const TableSources kilder = sourcesAfterNewDevice(static_cast<int>(keys.size()) + 1);
    std::vector<std::string> noted = keys;
    noted.push_back({});  // the new device, whose key the row gets
    if (!stageDeviceFolders(d.programFolder, kilder, noted, result.melding, pump)) return;
    // korcom sends every article to the devices on its next run. Set first:
    // a flag left set by an add that then failed costs one full send, one
    // missing would leave the new device without its articles.
    std::string flagFailure;
    if (!settEnhetNy_ADO(d)) flagFailure = "korcom ble ikke bedt om å sende alle artikler: " + d.dbFeil;
    step(pump);
    const auto id = nyEnhet_ADO(d, v, nullptr, &keys);
    if (!id) {
      dropStagedFolders(d.programFolder);
      result.melding = "Enheten ble ikke lagret: " + d.dbFeil;
      return;
    }
    result.outcome = DeviceWrite::Done;
    result.id = *id;
    step(pump);
    swapInDeviceFolders(d.programFolder, result.melding, pump);
    if (!flagFailure.empty())
      result.melding += (result.melding.empty() ? "Enheten er lagret, men " : " ") + flagFailure;
  });
}

DeviceChange deleteDevice(KorAppData& d, const DeviceEntry& lest, const std::function<void()>& pump) {
  return lockedChange(d, [&](const std::vector<DeviceEntry>& rows, DeviceChange& result) {
    // The folders follow the stored order, where the device may stand
    // elsewhere than in the caller's list.
    std::vector<std::string> keys;
    int posisjon = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i][kEnhetsID] == lest[kEnhetsID])
        posisjon = static_cast<int>(i) + 1;
      else
        keys.push_back(rows[i][kEnhetsID]);
    }
    if (posisjon > 0) {
      const TableSources kilder = sourcesAfterDeletion(static_cast<int>(keys.size()), posisjon);
      if (!stageDeviceFolders(d.programFolder, kilder, keys, result.melding, pump)) return;
      step(pump);
    }
    // Checked again in the deletion's own transaction: gone or changed, the
    // staging is dropped and nothing is deleted. Under the lock no other
    // program adds or deletes meanwhile, so the position stays.
    result.outcome = slettEnhet_ADO(d, lest);
    if (result.outcome != DeviceWrite::Done) {
      if (posisjon > 0) dropStagedFolders(d.programFolder);
      if (result.outcome == DeviceWrite::Failed) result.melding = "Enheten ble ikke slettet: " + d.dbFeil;
      return;
    }
    step(pump);
    swapInDeviceFolders(d.programFolder, result.melding, pump);
  });
}

bool repairProgramFolder(KorAppData& d, std::string& melding) {
  melding.clear();
  removeSaveLeftovers(d.programFolder);
  RebuildLock lock(d.programFolder);
  // Another program is changing the devices: what is there is its work.
  // Without a rebuild left over there is nothing to read the list for (a
  // fresh folder may have no list yet).
  if (!lock.held() || !rebuildLeftOver(d.programFolder)) return true;
  return mendedRows(d, melding).has_value();
}

}  // namespace korvell::korapp
