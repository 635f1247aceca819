// What korapp keeps while it runs, loaded from and written to its databases:
// the login's outcome, the chain name, the articles for the keyboard editor,
// the global label settings, the device list and the storage texts. Part of
// the program's one state object; a test makes a fresh one on its own folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "GlobalSettings.h"

namespace korvell::korapp {

// Columns of one device in g_Enheter. A new column is one more name here and
// one more line in kDeviceColumns.
enum DeviceColumn : int {
  kEnhetsID = 0,
  kEnhetAktiv = 1,
  kEnhetOpprinnelse = 2,
  kEnhetsNavn = 3,
  kEnhetsType = 4,
  kEnhetsIP = 5,
  kEnhetsTypeBetegnelse = 6,
  kEnhetsProgramversjon = 7,
  kEnhetIdent = 8,
  kEnhetOpprinnelseFisk = 9,
  kEnhetOnline = 10,
};

// How a column of g_Enheter is filled from its tblEnheter column: its text
// (a Null reads as ""), or a Yes/No column as "1"/"0"; a column of korapp's
// own has no database column and starts as `initial`.
enum class DeviceSource { Text, Flag, Own };
struct DeviceColumnSource {
  DeviceColumn column;
  const char* dbColumn;  // null for a column of korapp's own
  DeviceSource source;
  const char* initial = "";
};
// Every column of g_Enheter in column order: the device rows are read, and
// their width counted, from this one table.
inline constexpr DeviceColumnSource kDeviceColumns[] = {
    {kEnhetsID, "EnhetsID", DeviceSource::Text},
    {kEnhetAktiv, "EnhetAktiv", DeviceSource::Flag},
    {kEnhetOpprinnelse, "EnhetOpprinnelse", DeviceSource::Flag},
    {kEnhetsNavn, "EnhetsNavn", DeviceSource::Text},
    {kEnhetsType, "EnhetsType", DeviceSource::Text},
    {kEnhetsIP, "EnhetsIP", DeviceSource::Text},
    {kEnhetsTypeBetegnelse, "EnhetsTypeBetegnelse", DeviceSource::Text},
    {kEnhetsProgramversjon, "EnhetsProgramversjon", DeviceSource::Text},
    {kEnhetIdent, "EnhetIdent", DeviceSource::Text},
    {kEnhetOpprinnelseFisk, "EnhetOpprinnelseFisk", DeviceSource::Flag},
    {kEnhetOnline, nullptr, DeviceSource::Own, "0"},  // set by the online test
};
inline constexpr int kDeviceColumnCount = static_cast<int>(std::size(kDeviceColumns));
consteval bool deviceColumnsInOrder() {
  for (int c = 0; c < kDeviceColumnCount; ++c) {
    const DeviceColumnSource& s = kDeviceColumns[c];
    if (s.column != c || (s.dbColumn == nullptr) != (s.source == DeviceSource::Own)) return false;
  }
  return true;
}
static_assert(deviceColumnsInOrder(), "kDeviceColumns: one line per DeviceColumn, in its order");
static_assert(kDeviceColumnCount == kEnhetOnline + 1, "kDeviceColumns: a DeviceColumn without its line");
using DeviceEntry = std::array<std::string, kDeviceColumnCount>;

// One article of the keyboard editor's list: PLU, name and the mark "0".
using ArticleRow = std::array<std::string, 3>;

// The twenty storage-text slots: text and type ("1", "2", "3", "4" for the
// blank item of the type list, "0" or empty for none).
inline constexpr int kAntTekster = 20;
struct TextSlot {
  std::string tekst;
  std::string type;
};

struct KorAppData {
  // The program folder: databases, device folders and work folders lie below it.
  std::filesystem::path programFolder;

  // Login and command line.
  std::int16_t g_BrukerNivaa = 0;
  bool g_DashModus = false;
  bool g_IkkeLogginn = false;
  std::string g_Kjedenavn;
  std::string g_Brukernavn;
  std::string g_Passord;

  // Articles: rows 0 to n-1 and a spare empty row n after a load.
  std::vector<ArticleRow> g_Artikler;
  std::int32_t g_AntArtikler = 0;

  shared::GlobalSettings instillinger;

  // Devices in device order (position i + 1 is folder ENHET_nn): rows 0 to
  // n-1 and a spare empty row n after a load. The count is g_AntEnheter.
  std::vector<DeviceEntry> g_Enheter;
  std::int32_t g_AntEnheter = 0;

  std::array<TextSlot, kAntTekster> g_Tekster;

  // The address of the service page the remote window opens.
  std::string g_RemoteUrl;

  // Why the last database procedure that failed did so (empty after a
  // success): callers show it or pass it on.
  std::string dbFeil;
  // Its number (the database's result code), 0 when the failure had none.
  int dbFeilKode = 0;
};

}  // namespace korvell::korapp
