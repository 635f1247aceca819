// The sends of the display text (to the selected device) and of the twenty
// storage texts (to every device): their files, their runs and their
// messages, without a window. A form calls them and gives its progress.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "KorAppState.h"
#include "sendsteps.h"

namespace korvell::korapp {

// The device a send goes to, as the device window gives it.
struct SelectedDevice {
  std::string id, navn, adresse, type;
};

// Progress of a send: `begin` with the number of steps, then `step` after
// each (the form adds one to its bar and lets its events run).
struct SendProgress {
  std::function<void(int max)> begin;
  std::function<void()> step;
};

inline const QString kFeilTittel = QStringLiteral("FEIL!");
inline const QString kDisplayFeilet =
    QStringLiteral("Overføring av displaytekst feilet, sjekk at enheten er på og prøv igjen!");
inline const QString kIngenEnheter = QStringLiteral("Ingen enheter å overføre til, opprett enheter først!");
// The engine's error messages file in OPPBEVARING: the installed DEVTCP.if
// names it, so that the storage send can tell a device that got nothing.
inline const QString kOppbevaringLogg = QStringLiteral("ERR_OPPB.LOG");
inline constexpr int kDisplaySteg = 5;

// The "FEIL!" message of a send, with its one "OK" button.
void showSendError(KorAppState& s, const QString& text);
// True when `text` holds any of `marks` (a device file's separators).
bool holdsAny(const std::string& text, std::initializer_list<std::string_view> marks);

// LAST.TXT (UTF-8): one record, "0¤000001¤" and the text, no line end.
std::string lastTxt(const std::string& tekst);

// The slots a storage send writes into a labeller's first group as texts:
// those of type "1" or "3".
std::set<int> firstGroupSlots(const std::array<TextSlot, kAntTekster>& tekster);

// The three files of the storage send (UTF-8): the scale tables ATST_ZQ.TXT
// and STST.TXT, and the labeller's ATST_PV.TXT. The scale tables and the
// labeller's date group hold all twenty slots, those the type does not put
// there with an empty text. The labeller's first group shares its numbers
// with the top and bottom texts and the articles' label texts: it holds the
// slots of type "1" or "3", and an empty record only for a slot of `held`
// (what that labeller holds there of this system's texts) that left them.
struct StorageSendFiles {
  std::string atstZq, stst, atstPv;
};
StorageSendFiles buildStorageFiles(const std::array<TextSlot, kAntTekster>& tekster,
                                   const std::string& pvFont, const std::set<int>& held = {});

// Saves the display text of the device, then sends it; a failure shows the
// "FEIL!" message. True when the device got it. A text holding the record's
// separator "¤" or a line break is refused before anything is saved or sent:
// it would put further fields or records into the device's table.
bool sendDisplay(KorAppState& s, const SelectedDevice& enhet, const std::string& tekst,
                 const SendProgress& progress = {});

// The most characters a storage text or the display text may have: the
// width of the text field in the interface files its send converts with
// (in the work folders). Nothing when no interface file tells.
std::optional<int> storageTextWidth(const KorAppState& s);
std::optional<int> displayTextWidth(const KorAppState& s);

// The first mark in a storage text that its send cannot carry: the scales'
// field separator ";", the labeller's "|", or a line break ("\r" or "\n");
// empty when it holds none. The save refuses such a text, and the send a
// stored one.
std::string storageTextMark(const std::string& tekst);

// Sends the saved storage texts to every device of the database; devices that
// did not get them are named in one "FEIL!" message at the end. False when
// nothing was sent (no device, a text or file that cannot be written, a
// record that cannot be read) or a device failed, or the record of what a
// labeller got could not be written. The record, OPPBEVARING/ATST_PV_SENT.TXT,
// names which slots each labeller holds in its first group as texts.
bool sendStorageTexts(KorAppState& s, const SendProgress& progress = {});

}  // namespace korvell::korapp
