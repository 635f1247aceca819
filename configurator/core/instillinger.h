// What the global settings form decides, without its widgets: the device
// font lists, the storage-text types of its lists, loading its three stores
// (the global settings row, korcom.ini, the storage texts) and saving the
// ones that changed.
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "KorAppData.h"
#include "KorAppState.h"
#include "korcomini.h"

namespace korvell::korapp {

// One of the twelve device font settings: its column name, which is also
// its label's caption, and its value in the global settings row; in the
// order of the row.
using FontSetting = shared::GlobalFontColumn;
inline constexpr const auto& kFontSetting = shared::kGlobalFontColumns;
inline constexpr int kFontSettings = static_cast<int>(kFontSetting.size());

// The codes a setting's list offers, in list order.
std::vector<std::string> fontCodes(const FontSetting& setting);

// A setting's list as the form shows it, and the item that shows the stored
// code (-1: none). A code the list lacks is added at its end, so that it is
// shown and kept rather than lost at the next save; an empty one selects
// nothing.
struct FontChoice {
  std::vector<std::string> items;
  int index = -1;
};
FontChoice fontChoice(const FontSetting& setting, const std::string& stored);

// The storage-text type lists: their items, the item a stored type selects
// (types 1 to 4; anything else selects none, -1), and the type an item
// stands for ("0" for none).
extern const std::array<const char*, 4> kTextTypes;
int textTypeIndex(const std::string& type);
std::string textTypeValue(int index);

// The form's contents when "Lagre (*)" is pressed.
struct SettingsValues {
  std::array<std::string, kFontSettings> fonts;  // kFontSetting order; "" when none is chosen
  std::string maksTekstlengde;                   // the text of the maximum-length box
  KorcomIni ini;
  std::array<TextSlot, kAntTekster> tekster;
};

// Which stores changed since the form loaded or last saved.
struct ChangedStores {
  bool font = false;
  bool ini = false;
  bool tekster = false;
  bool any() const { return font || ini || tekster; }
};

// Loads the three stores: the settings row into state.data.instillinger,
// the storage texts into state.data.g_Tekster, korcom.ini into `ini`. Each
// failure is shown through the error display; the others load anyway.
void loadSettings(KorAppState& state, KorcomIni& ini);

// A value staff typed that cannot be saved: the name of the control that
// holds it, and the message that says so, quoting the value.
struct SettingsRefusal {
  std::string control;
  QString melding;
};

// Command_lagre_Click's work. First every changed value is checked: the
// maximum length (a whole number from kEnhetMaxTegnEtikettMin to
// kEnhetMaxTegnEtikettMax), the server port (1 to 65535), the output type
// ("txt" or "xml", whatever its case and blanks; written in lower case), the
// korcom.ini texts (one line, Windows-1252) and the storage texts (as their
// send takes them: no ";", "|" or line break, each character one the
// devices can show). One that
// fails is refused: a "FEIL" message, nothing at all saved, and the refusal
// returned so that the form can put the focus on that field. Then each
// changed store is written in the order fonts, korcom.ini, texts; a store
// written clears its flag, one that fails is shown through the error display
// and keeps it, and the others are written anyway. `v` receives the values as
// written.
std::optional<SettingsRefusal> saveSettings(KorAppState& state, SettingsValues& v, ChangedStores& endret);

}  // namespace korvell::korapp
