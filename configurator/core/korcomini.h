// korcom.ini, the settings file of the driver korcom, as korapp reads and
// writes it. korapp is the file's only writer; korcom reads it from the same
// folder at each run, zq_transfer from the folder above its device folder.
//
// The file is Windows-1252 text with CR LF line ends. korapp writes its one
// section [initial] in a fixed layout of 64 lines (keys, comments and empty
// lines in a fixed order). The keys the settings form does not show
// (maxtimeout, outputdst, the six further unit signs, AktiverLogging,
// AktiverDBkomp, AktiverPause) keep the values the file holds, and get the
// usual ones only when it has none; keys of [initial] that korapp does not
// know, and any other section, follow the 64 lines as they stood, so that a
// technician's hand edits survive a save.
#pragma once

#include <QDateTime>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "KorcomIni.h"
#include "profile.h"

namespace korvell::korapp {

// The settings form's fields: one per key it reads (see kKorcomIniKeys).
struct KorcomIni {
  std::string serverport;
  std::string outputdst;
  std::int16_t essEnable = 0;
  std::int16_t hasgui = 0;
  std::int16_t visvinduer = 0;
  std::int16_t debugmode = 0;
  std::string allergtxt;
  std::string naeringstegnfett;
  std::string naeringstegnkarbo;
  std::string naeringstegnenergi;
  std::string naeringstegnprotein;
  std::string outputtype;
  std::string pvTextFelt1;
  std::string pvCodeStrukturFelt1;
  std::string pvCodeSubstring1;
  std::string pvCountry;
  std::string nesteetiketttxt;

  bool operator==(const KorcomIni&) const = default;
};

// How korapp holds a key of the layout.
enum class IniKeyKind {
  Text,    // read into its text member, checked and written from it
  Switch,  // a 16-bit whole number member: one that is no such number reads as 0 and is named
  Kept,    // read into its text member, but written as the file holds it (the form shows it not)
  Hidden,  // no member: written as the file holds it, else with its usual value
};

// One key of korcom.ini as korapp reads, checks and writes it, with the lines
// of the layout before it (comments and empty lines; at most five).
struct KorcomIniKey {
  shared::korcomini::Key key;
  IniKeyKind kind;
  std::string KorcomIni::*text = nullptr;     // Text and Kept
  std::int16_t KorcomIni::*number = nullptr;  // Switch
  std::array<const char*, 5> before{};
};

// The layout of the file's section [initial], key by key in file order: the
// one table that reading, checking and writing loop over. To add a key, add
// its line here (its Key in shared/KorcomIni.h when korcom, zq_transfer or
// korsetup read it too) and, unless it is Hidden, its member in KorcomIni;
// nothing else names it.
namespace ki = shared::korcomini;
// clang-format off
inline constexpr KorcomIniKey kKorcomIniKeys[] = {
    {ki::serverport, IniKeyKind::Text, &KorcomIni::serverport},
    {ki::maxtimeout, IniKeyKind::Hidden, {}, {},
     {"", "; Max timeout før app killes hvis korcom ikke lever (verdi er i minutter)"}},
    {ki::outputdst, IniKeyKind::Kept, &KorcomIni::outputdst, {},
     {"", ";outputdst - fornavnet på produkt filen som skal genereres"}},
    {ki::essEnable, IniKeyKind::Switch, {}, &KorcomIni::essEnable,
     {"", ";0=nei 1=ja"}},
    {ki::hasgui, IniKeyKind::Switch, {}, &KorcomIni::hasgui,
     {"",
      "; hasgui     - (0=ingen gui vises, 1=vis kun statusdialog)",
      "; visvinduer - Vis zqascii og qdcwin statusvinduer (0=Nei, 1=JA.)",
      "; debugmode  - Vis debug informasjon (0-nei, 1-ja)"}},
    {ki::visvinduer, IniKeyKind::Switch, {}, &KorcomIni::visvinduer},
    {ki::debugmode, IniKeyKind::Switch, {}, &KorcomIni::debugmode},
    {ki::allergtxt, IniKeyKind::Text, &KorcomIni::allergtxt, {},
     {"", ";allergtxt - standard allergenertekst"}},
    {ki::naeringstegnfett, IniKeyKind::Text, &KorcomIni::naeringstegnfett, {},
     {"", ";naeringstegn - Tegn etter næringsinnhold ."}},
    {ki::naeringstegnkarbo, IniKeyKind::Text, &KorcomIni::naeringstegnkarbo},
    {ki::naeringstegnenergi, IniKeyKind::Text, &KorcomIni::naeringstegnenergi},
    {ki::naeringstegnprotein, IniKeyKind::Text, &KorcomIni::naeringstegnprotein},
    {ki::naeringstegnEnergyInKCal, IniKeyKind::Hidden, {}, {},
     {""}},
    {ki::naeringstegnEnergyInKJoule, IniKeyKind::Hidden},
    {ki::naeringstegnSugar, IniKeyKind::Hidden},
    {ki::naeringstegnSaturatedFattyAcid, IniKeyKind::Hidden},
    {ki::naeringstegnFibres, IniKeyKind::Hidden},
    {ki::naeringstegnNatrium, IniKeyKind::Hidden},
    {ki::outputtype, IniKeyKind::Text, &KorcomIni::outputtype, {},
     {"", "; outputtype - xml eller txt"}},
    // Text, number and text, each with a blank of its own: two blanks on
    // each side of the number.
    {ki::pvTextFelt1, IniKeyKind::Text, &KorcomIni::pvTextFelt1, {},
     {"", ";TextFelt1 =  100  '0 er default GL1F"}},
    {ki::pvCodeStrukturFelt1, IniKeyKind::Text, &KorcomIni::pvCodeStrukturFelt1, {},
     {"", ";CodeStrukturFelt1 =  20  '0 er default GL4A KODE"}},
    {ki::pvCodeSubstring1, IniKeyKind::Text, &KorcomIni::pvCodeSubstring1, {},
     {"", ";pvCodeSubstring1 =  8085  'Default er 0 GT31 KODEINNHOLD"}},
    {ki::pvCountry, IniKeyKind::Text, &KorcomIni::pvCountry, {},
     {"", ";pvCountry = '19' GW01 NO=21 SE=19"}},
    {ki::nesteetiketttxt, IniKeyKind::Text, &KorcomIni::nesteetiketttxt, {},
     {"",
      ";-------------------",
      ";standard allergenertekst",
      ";-------------------"}},
    {ki::AktiverLogging, IniKeyKind::Hidden, {}, {},
     {"",
      ";--------------------------",
      ";Aktivering (0-nei, 1-ja)",
      ";Logging, komprimering av database",
      ";--------------------------"}},
    {ki::AktiverDBkomp, IniKeyKind::Hidden},
    {ki::AktiverPause, IniKeyKind::Hidden},
};
// clang-format on

// An error as the error display shows it: a run-time error number and its
// description.
struct IniError {
  std::int16_t number = 0;
  std::string description;
};

// Run-time error numbers the settings use.
inline constexpr std::int16_t kErrInvalidArgument = 5;
inline constexpr std::int16_t kErrOverflow = 6;
inline constexpr std::int16_t kErrTypeMismatch = 13;
inline constexpr std::int16_t kErrFileAccess = 75;

// A text as a whole number from `min` to `max`, as the forms convert one:
// blanks around it are allowed, a decimal fraction (after "." or ",") is
// rounded half to even. Gives the number, or error 13 for a text that is no
// number (the empty one included) and 6 for one outside the range.
struct WholeNumber {
  std::int64_t value = 0;
  std::int16_t error = 0;
};
WholeNumber toWholeNumber(std::string_view text, std::int64_t min, std::int64_t max);

// The program folder's korcom.ini, whatever the letter case of an existing one.
std::filesystem::path korcomIniPath(const std::filesystem::path& programFolder);

// lesKorcomIni: reads the 17 keys into `fields` as the drivers' readers do
// (at most 254 characters of a value). Every key is read: a switch that is no
// 16-bit whole number reads as 0 and is named in the error returned
// (13, or 6 when each bad switch only is too large). A missing file reads
// as empty fields and gives error 13; nothing is created by reading.
std::optional<IniError> lesKorcomIni(const std::filesystem::path& programFolder, KorcomIni& fields);

// The first line's moment: the date in the system's short format and the
// time with seconds.
std::string korcomIniStamp(const QDateTime& now);

// The file's bytes (Windows-1252, CR LF) from the fields, with `stamp` in the
// first line; the hidden keys, unknown keys and other sections come from
// `existing` (the file as it stands). Error 5 when a field holds a line break
// or a character that Windows-1252 has not.
std::optional<IniError> korcomIniBytes(const KorcomIni& fields, std::string_view stamp,
                                       const profile::ProfileFile& existing, std::string& bytes);

// skrivKorcomIni: rewrites korcom.ini from the fields. The new file is written
// beside the old one and renamed over it, so a failure (error 75) leaves the
// old file whole; a field that cannot be written (error 5) leaves it
// untouched too.
std::optional<IniError> skrivKorcomIni(const std::filesystem::path& programFolder, const KorcomIni& fields,
                                       const QDateTime& now);

// Removes what a save killed midway left beside korcom.ini: the new file
// written under the name with ".tmp" and the saving process's id, when that
// process no longer runs (a save under way in a running program is left
// alone). The file itself is whole: the rename had not happened.
void removeSaveLeftovers(const std::filesystem::path& programFolder);

}  // namespace korvell::korapp
