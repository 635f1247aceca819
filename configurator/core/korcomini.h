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
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "profile.h"

namespace korvell::korapp {

// The settings form's fields: one per key it reads.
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
};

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
