// Sending a keyboard layout to a scale, without a window: the sheet, the
// save, the work folder TASTATUR, the keyboard table text FUCO_TST.TXT, the
// device number that names the table file, and the runs of the converter and
// the engine. The editor calls it and gives its progress and status line.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <span>

#include "KorAppState.h"
#include "tastaturdata.h"

namespace korvell::korapp {

// The device whose keyboard the editor edits, as the device window shows it.
struct KeyboardDevice {
  QString id;       // EnhetsID, the key of its keyboard rows
  QString navn;     // the name, the sheet's heading
  QString adresse;  // IP address or DNS name
  QString ident;    // device number 1 to 32
  int pluKeyCount = 50;
};

// Device d of the program's device list (a negative d is the first device).
KeyboardDevice keyboardDevice(const KorAppData& data, int d);

inline const QString kFucoTst = QStringLiteral("FUCO_TST.TXT");
// The engine's error messages file that the work folder's DEVTCP.if names.
inline const QString kKeyboardLog = QStringLiteral("ERR_TAST.LOG");
inline const QString kKeyboardFailed =
    QStringLiteral("Overføring av tastatur feilet, sjekk at vekten er på og prøv igjen!");

// The steps of the progress bar during a send: six steps of fifteen, then full.
inline constexpr int kSendMax = 15;

// The two-digit device number of the table file ("3" gives "03"); nothing
// for a number outside 1 to 32, which no scale has.
std::optional<QString> tableNumber(const QString& enhetIdent);

// Writes FUCO_TST.TXT into `folder` for the PLU keys given, replacing it
// whole; false with the reason when it cannot be written.
bool writeFucoTst(const QString& folder, std::span<const SheetKey> pluTaster, QString* why);

// The converter's run that makes the table file FUCO.Wnn from FUCO_TST.TXT,
// with the work folder's own converter.
QStringList fucoTableLine(const QString& folder, const QString& nn);
// The engine's run that sends the table file as the scale's table FUCO. The
// device file is named as the converter wrote it: names differ by case here.
QStringList fucoSendLine(const QString& nn);

// The most characters of a key's PLU: the width of the PLU field of FUCO.if
// in the work folder. Nothing when the interface file does not tell.
std::optional<int> pluKeyWidth(const KorAppState& s);

// Saves keys 0 to 49 as the device's layout, the keys beyond the device's
// PLU keys only where nothing is stored for them yet; false with the status
// line's reason ("Tastaturet ble ikke lagret: ...") in `why`.
bool saveKeyboardLayout(KorAppData& d, const KeyboardDevice& enhet,
                        const std::array<SheetKey, kArkTaster>& taster, QString* why);

// What the editor does during a send.
struct KeyboardSendSteps {
  // After each step of the send (kSendMax of them at most).
  std::function<void()> step;
  // Shows a text in the status line.
  std::function<void(const QString&)> status;
  // Writes the template sheet and hands it to the viewer; false with the reason.
  std::function<bool(QString* why)> writeSheet;
  // The send's work is over; called before a failure is told.
  std::function<void()> finished;
};

// Writes the sheet, saves the layout (kept even when the scale cannot be
// reached), then makes the keyboard table from the device's PLU keys and
// sends it. A step that cannot be done stops the send, so that a later run
// never reports an earlier send's files as this one. Every failure is told in
// one "FEIL!" message at the end; true when nothing failed.
bool sendKeyboard(KorAppState& s, const KeyboardDevice& enhet, const std::array<SheetKey, kArkTaster>& taster,
                  const KeyboardSendSteps& steps);

}  // namespace korvell::korapp
