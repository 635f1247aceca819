// The one schema of the system's four databases, their file names under the
// program folder, and the set-up step that creates them with the rows an
// installation ships.
//
//   database/KorCom.mdb           devices, articles, label layouts, keyboards,
//                                 display texts, storage texts, users
//   database/globinst.mdb         the global settings row
//   database/FeilLogg.mdb         transfer errors (written by the transfer programs)
//   database/StatusMeldinger.mdb  texts of the engine's result codes
//
// The files are SQLite databases under their old names. Yes/No columns are
// declared BOOLEAN and hold 0/1.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db.h"

namespace korvell::db {

enum class Database { KorCom, Globinst, FeilLogg, StatusMeldinger };

inline constexpr std::array<Database, 4> kAllDatabases = {Database::KorCom, Database::Globinst,
                                                          Database::FeilLogg, Database::StatusMeldinger};

// "KorCom.mdb", "globinst.mdb", "FeilLogg.mdb", "StatusMeldinger.mdb".
std::string_view fileName(Database d);

// The compaction target beside KorCom.mdb.
inline constexpr std::string_view kTempFileName = "Temp.mdb";

// The folder "database" of a program folder (an existing folder whose name
// differs only in letter case is used as it is).
fs::path databaseFolder(const fs::path& programFolder);
fs::path databasePath(const fs::path& programFolder, Database d);

// The program folder the driver and the transfer programs use:
// C:\Programfiler\Korvell\KorApp below the drive root (see platform/paths).
fs::path defaultProgramFolder();

// The 40 article columns of tblArtikkelMaster in their fixed order: slot k of
// an article is stored in column k. TransferStatus follows them.
inline constexpr std::array<std::string_view, 40> kArticleColumns = {
    "ArtikkelStatus",         "ArtikkelPLU",
    "ArtikkelTrykk",          "ArtikkelTrykkTekst",
    "ArtikkelNavn",           "ArtikkelVekttype",
    "ArtikkelVektTypePV",     "ArtikkelPrisink",
    "ArtikkelPriseks",        "ArtikkelTara",
    "ArtikkelHoldb",          "ArtikkelOppr",
    "ArtikkelKarbo",          "ArtikkelProt",
    "ArtikkelFett",           "ArtikkelEnergi",
    "ArtikkelOkologi",        "ArtikkelGenmod",
    "ArtikkelDatoTekstPV",    "ArtikkelDeklarasjon",
    "ArtikkelAllerg",         "ArtikkelOpprLayout",
    "ArtikkelEnergyInKJoule", "ArtikkelEnergyInKCal",
    "ArtikkelSugar",          "ArtikkelSaturatedFattyAcid",
    "ArtikkelFibres",         "ArtikkelNatrium",
    "ArtikkelNokkelhull",     "ArtikkelDebio",
    "ArtikkelNorPrepare",     "ArtikkelNorServe",
    "ArtikkelNorFree",        "additionalPartyIdentificationValue",
    "nameOfManufacturer",     "unitOfMeasureValue",
    "unitOfMeasure",          "norLabelText1",
    "norLabelText2",          "norLabelText3",
};

// An article's key in tblArtikkelMaster: its PLU as a number, as the scales
// key it, so that "0042" and "42" are one article while each row keeps the
// text it was stored with. A stored text that is no plain number (a row
// edited by hand: blanks, a sign, letters, more digits than a whole number
// holds) is its own key, kept apart as text, so that it is never taken for
// another article. pluKeySql gives the key of a column as SQL; it is the
// unique index's expression, and a lookup that writes it the same way (with
// "ArtikkelPLU") is served by that index.
std::optional<std::int64_t> pluNumber(std::string_view plu);
Param pluKey(std::string_view plu);
std::string pluKeySql(std::string_view column = "ArtikkelPLU");
// The name of the unique index on the key, and its CREATE statement.
inline constexpr std::string_view kArticleKeyIndex = "uxArtikkelPLU";
std::string articleKeyIndexSql();

// Result codes of the transfer program and the driver themselves, beside the
// engine's, with their rows in tblStatusMeldinger: the answer file gives
// every table and article that did not reach a scale "Q" and five digits.
inline constexpr int kStatusIkkeSendt = 29001;   // a table that never reached the engine's send
inline constexpr int kStatusVareAvvist = 29002;  // an article the import refused
// "Q" and the five digits of a result code.
std::string resultCode(int status);

// The driver's own record of its sends of every article, in KorCom.mdb
// (part of its schema; the driver also creates it in a database made before
// it existed): the keys of deleted articles that a device switched off at the
// deletion may still hold, each with such a device, and the settings every
// article's lines carry as the last complete send of every article had them.
// No other program writes these tables.
extern const std::string_view kSendRecordSql;

// The CREATE statements of one database (idempotent: IF NOT EXISTS).
std::string schemaSql(Database d);
// The rows an installation ships for one database.
std::string seedSql(Database d);

// Creates the tables of `d` on an open connection; with `seed`, also the
// installation rows.
bool createSchema(Connection& c, Database d, bool seed);

// Creates the folder database/ of a program folder and every one of the four
// databases that is missing there, each with its tables and installation
// rows. Existing files keep their rows; StatusMeldinger.mdb only gains the
// texts of result codes it has no row for. A new file is built under a
// temporary name and renamed into place, so a failed set-up never leaves a
// half-made database. Returns false with a message in `error`.
bool setupProgramFolder(const fs::path& programFolder, std::string* error = nullptr);

}  // namespace korvell::db
