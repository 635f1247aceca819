// korapp's database procedures on KorCom.mdb and globinst.mdb.
//
// Each procedure opens its own connection and closes it before it returns;
// no connection stays open between procedures. Values go in through bound
// parameters only. A procedure that fails returns false (or says so in its
// result) with the reason in KorAppData::dbFeil and leaves the stored rows as
// they were; the rows of one change are written in one transaction.
//
// Row order: rows are read in the order they were made (rowid), which is the
// order korcom and zq_transfer read them in; a device's position in that
// order is its folder number.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "KorAppData.h"
#include "db.h"

namespace korvell::korapp {

// Opens the program folder's KorCom.mdb or globinst.mdb into `conn`; false
// with dbFeil set when the file is missing or cannot be opened.
bool aapneDB_ADO(KorAppData& d, db::Connection& conn);
bool aapneGlobinstDB_ADO(KorAppData& d, db::Connection& conn);

// Null as `fallback`, any other value as it is.
std::string nz(const db::Value& v, const std::string& fallback);

// A device id as the rows hold it ("17"): a whole number of up to 64 bits,
// blanks around it allowed; nothing for anything else.
std::optional<std::int64_t> deviceKey(const std::string& text);

// ------------------------------------------------------------ articles and settings

// The active articles (ArtikkelStatus "0") into g_Artikler with a spare empty
// row at the end, and their number into g_AntArtikler. With no active article
// g_AntArtikler is 0 and g_Artikler keeps what it held.
bool lastArtikler_ADO(KorAppData& d);

// The first settings row into d.instillinger; a Null column leaves its value
// as it was; an empty table sets the fonts to "" and the length to 0.
bool lastGlobaleInstillinger_ADO(KorAppData& d);
// Writes d.instillinger into the first settings row; never adds a row (an
// empty table is reported, not filled).
bool lagreGlobaleInstillinger_ADO(KorAppData& d);

// ------------------------------------------------------------ device rows

// The device grid's columns, left to right: what the device window lays out,
// what a device's grid row holds and what the edit panel reads back. A new
// column is one more line here.
enum class GridCell {
  Text,     // the field as it stands
  TickBox,  // a tick box, ticked when the field reads as true
  Picture,  // the online picture, set by the online test
};
enum class GridAlign { Default, LeftCenter, CenterCenter };
struct DeviceGridColumn {
  const char* header;
  int width;  // twips
  GridAlign align;
  DeviceColumn field;  // the field of the device row the column shows
  GridCell cell;
};
inline constexpr DeviceGridColumn kDeviceGridColumns[] = {
    {"Aktiv", 500, GridAlign::CenterCenter, kEnhetAktiv, GridCell::TickBox},
    {"Id", 500, GridAlign::CenterCenter, kEnhetIdent, GridCell::Text},
    {"Navn", 2482, GridAlign::Default, kEnhetsNavn, GridCell::Text},
    {"IP adresse/DNS navn", 3500, GridAlign::LeftCenter, kEnhetsIP, GridCell::Text},
    {"Type", 600, GridAlign::CenterCenter, kEnhetsType, GridCell::Text},
    {"Online", 750, GridAlign::Default, kEnhetOnline, GridCell::Picture},
};
inline constexpr int kDeviceGridColumnCount = static_cast<int>(std::size(kDeviceGridColumns));

// The grid column that shows `field`; -1 when none does.
constexpr int deviceGridColumn(DeviceColumn field) {
  for (int c = 0; c < kDeviceGridColumnCount; ++c)
    if (kDeviceGridColumns[c].field == field) return c;
  return -1;
}

// The header row: the headers joined by tabs.
std::string deviceGridHeader();
// A device's grid row as the grid adds it: each column's text joined by tabs,
// empty for a column that is no text, up to the last text column.
std::string deviceGridRow(const DeviceEntry& device);

// Where the device procedures put the rows they show: the device grid.
struct DeviceGridRows {
  // Appends one grid row (deviceGridRow).
  std::function<void(const std::string& rad)> addRow;
  // Ticks (or clears) the Aktiv cell of the grid's last row.
  std::function<void(bool avkrysset)> tickLastRow;
};

// Loads every device row into g_Enheter (spare empty row at the end) and
// g_AntEnheter; without arrayOnly also appends each device's grid row. An
// empty table sets the count to 0 and keeps the array as it was.
bool lastEnheter_ADO(KorAppData& d, bool arrayOnly, const DeviceGridRows* grid = nullptr);

// The values of a device as the edit panel gives them; the flags are the
// check boxes' "0" or "1".
struct DeviceValues {
  std::string navn, ip, type, aktiv, opprinnelse, opprinnelseFisk, ident;
};

// Adds the device row (model and program version "Null" until the device
// reports them) and, when it was stored, appends its grid row and sets its
// Aktiv cell. Returns the new EnhetsID.
// With `storedKeys` the row is added only while the stored devices are
// these, in this order (checked in the same transaction); otherwise nothing
// is stored and dbFeil says why.
std::optional<std::int64_t> nyEnhet_ADO(KorAppData& d, const DeviceValues& v,
                                        const DeviceGridRows* grid = nullptr,
                                        const std::vector<std::string>* storedKeys = nullptr);
// Sets EnhetNy in the settings row, so that korcom sends all articles next.
bool settEnhetNy_ADO(KorAppData& d);
// The fields of a device that the window shows (grid and edit panel). A
// stored row that differs from the row read in any of them was changed by
// someone else since.
bool sameShownFields(const DeviceEntry& a, const DeviceEntry& b);

// How a change of one device, found by its key, went.
enum class DeviceWrite {
  Done,
  Gone,     // the device's row is no longer stored (dbFeil says so)
  Changed,  // its stored row differs from the row read (dbFeil says so)
  Failed,   // the database failed or a value is no number (dbFeil)
};

// Stores the values in the row of the device `lest` (by its key) when that
// row still holds what was read in every shown field; model, program
// version, label texts and EnhetIdentAuth stay. Check and write are one
// transaction, so that another program cannot change the row in between.
// A device switched on, or given another address or type, asks korcom for
// a send of every article (EnhetNy) as an add does; when that cannot be
// asked nothing is stored (Failed, dbFeil says why).
DeviceWrite oppdaterEnhet_ADO(KorAppData& d, const DeviceEntry& lest, const DeviceValues& v);
// Deletes the device `lest` (by its key) and its keyboard rows in one
// transaction, under the same condition. `posisjon` gets the device's
// 1-based position in the stored order before the deletion (its folder
// number).
DeviceWrite slettEnhet_ADO(KorAppData& d, const DeviceEntry& lest, int* posisjon = nullptr);

// The stored device rows in device order, as lastEnheter_ADO reads them
// (without the spare row); nothing on failure, with dbFeil set.
std::optional<std::vector<DeviceEntry>> lesEnheter_ADO(KorAppData& d);
// The keys (EnhetsID) of `rows`, in their order.
std::vector<std::string> keysOf(const std::vector<DeviceEntry>& rows);

// ------------------------------------------------------------ keyboard rows

inline constexpr int kLagredeTaster = 50;
inline constexpr std::uint32_t kHvit = 16777215;
// The label text a key has before anything is put on it.
inline constexpr const char* kKnappDesignTekst = "Knapp 02";

// A key shows three lines of ten characters.
inline constexpr std::size_t kTastTegn = 30;
// The first 30 characters of a key text (UTF-8), its CR LF line breaks not
// counted, so that a full label read back loses nothing to the breaks.
std::string cutKeyText(const std::string& tekst);

struct KeyboardKey {
  std::string plu;
  std::string tekst;
  std::uint32_t farge = kHvit;
};

// Saves keys 0 to 49 as the device's rows, one per position. The first save
// of a device stores key 49 still labelled "Knapp 02" as "50" on white.
// Keys from `shownKeys` on, which the editor hides and so never loaded, keep
// their stored rows; only the first save, or a position without a row,
// stores what `taster` holds for them.
bool lagreTastatur_ADO(KorAppData& d, const std::string& id,
                       const std::array<KeyboardKey, kLagredeTaster>& taster, int shownKeys = kLagredeTaster);

enum class KeyboardLoad { Loaded, NoneStored, Failed };
// Loads the device's first pluKeyCount keys (by position) into `taster`;
// each label is cut by cutKeyText. Keys without a stored row,
// and all keys when the device has none, keep what they held.
KeyboardLoad lastTastatur_ADO(KorAppData& d, const std::string& id, int pluKeyCount,
                              std::span<KeyboardKey> taster);
// Deletes every key row of the device.
bool slettTastatur_ADO(KorAppData& d, const std::string& id);

// ------------------------------------------------------------ display, top and bottom, storage texts

// The device's stored display text; nothing when it has none (or on failure,
// with dbFeil set).
std::optional<std::string> lastDisplay_ADO(KorAppData& d, const std::string& id);
// Stores the display text in the device's row, adding the row at its first save.
bool lagreDisplay_ADO(KorAppData& d, const std::string& id, const std::string& tekst);

struct TopBottom {
  std::string topp, bunn;
};
// The device's top and bottom texts (Null as ""); nothing when the row is
// missing or cannot be read.
std::optional<TopBottom> lastToppBunn_ADO(KorAppData& d, const std::string& id);
// Stores both texts in the device's row, an empty text as Null.
bool lagreToppBunn_ADO(KorAppData& d, const std::string& id, const std::string& topp,
                       const std::string& bunn);

// The twenty storage-text slots into g_Tekster (all emptied first).
bool lastTekster_ADO(KorAppData& d);
// g_Tekster into the twenty slots; a type that is 4 or no number is stored
// as 0. A slot whose row is missing gets its row.
bool lagreTekster_ADO(KorAppData& d);

}  // namespace korvell::korapp
