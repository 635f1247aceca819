// What korapp keeps while it runs, loaded from and written to its databases:
// the login's outcome, the chain name, the articles for the keyboard editor,
// the global label settings, the device list and the storage texts. Part of
// the program's one state object; a test makes a fresh one on its own folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "GlobalSettings.h"

namespace korvell::korapp {

// Columns of one device in g_Enheter.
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
inline constexpr int kEnhetKolonner = 11;
using DeviceEntry = std::array<std::string, kEnhetKolonner>;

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
