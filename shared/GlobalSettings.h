// The global settings row of globinst.mdb (tblGlobaleInstillinger): the
// devices' label fonts, the longest label text, and the two flags the driver
// keeps there between runs. korapp's settings form edits the fonts and the
// text length; korcom reads the whole row at each run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace korvell::shared {

struct GlobalSettings {
  std::string EnhetFontHeaderZQ, EnhetFontArtikkelZQ, EnhetFontDeklarasjonZQ, EnhetFontOppbevaringZQ,
      EnhetFontDatoZQ, EnhetFontFooterZQ;
  std::string EnhetFontHeaderPV, EnhetFontArtikkelPV, EnhetFontDeklarasjonPV, EnhetFontOppbevaringPV,
      EnhetFontDatoPV, EnhetFontFooterPV;
  std::int32_t EnhetMaxTegnEtikett = 0;
  // A device was added (or switched on, or moved): the next delivery sends everything.
  bool EnhetNy = false;
  // The last transfer failed, or a device was added since the last run in
  // which every transfer succeeded: the next delivery sends everything.
  bool ESSdisable = false;
};

// The longest label text staff may store: at least one character, and at
// most so many that the driver's declaration limit of an article (this
// length + 100 for a short name) is still a 32-bit whole number.
inline constexpr std::int32_t kEnhetMaxTegnEtikettMin = 1;
inline constexpr std::int32_t kEnhetMaxTegnEtikettMax = INT32_MAX - 100;

// One of the twelve font columns: its name in the row, and where it lives.
struct GlobalFontColumn {
  const char* name;
  std::string GlobalSettings::*value;
};

// In the order of the row: the scale's six, then the labeller's six, each
// family Header, Artikkel, Deklarasjon, Oppbevaring, Dato, Footer.
inline constexpr std::array<GlobalFontColumn, 12> kGlobalFontColumns = {{
    {"EnhetFontHeaderZQ", &GlobalSettings::EnhetFontHeaderZQ},
    {"EnhetFontArtikkelZQ", &GlobalSettings::EnhetFontArtikkelZQ},
    {"EnhetFontDeklarasjonZQ", &GlobalSettings::EnhetFontDeklarasjonZQ},
    {"EnhetFontOppbevaringZQ", &GlobalSettings::EnhetFontOppbevaringZQ},
    {"EnhetFontDatoZQ", &GlobalSettings::EnhetFontDatoZQ},
    {"EnhetFontFooterZQ", &GlobalSettings::EnhetFontFooterZQ},
    {"EnhetFontHeaderPV", &GlobalSettings::EnhetFontHeaderPV},
    {"EnhetFontArtikkelPV", &GlobalSettings::EnhetFontArtikkelPV},
    {"EnhetFontDeklarasjonPV", &GlobalSettings::EnhetFontDeklarasjonPV},
    {"EnhetFontOppbevaringPV", &GlobalSettings::EnhetFontOppbevaringPV},
    {"EnhetFontDatoPV", &GlobalSettings::EnhetFontDatoPV},
    {"EnhetFontFooterPV", &GlobalSettings::EnhetFontFooterPV},
}};

}  // namespace korvell::shared
