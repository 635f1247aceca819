// The files and command lines of sending a keyboard layout to a scale,
// without a window: the work folder TASTATUR, the keyboard table text
// FUCO_TST.TXT, the device number that names the table file, and the runs
// of the converter and the engine.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <span>

#include "tastaturdata.h"

namespace korvell::korapp {

inline const QString kFucoTst = QStringLiteral("FUCO_TST.TXT");
// The engine's error messages file that the work folder's DEVTCP.if names.
inline const QString kTastaturLogg = QStringLiteral("ERR_TAST.LOG");
inline const QString kTastaturFeilet =
    QStringLiteral("Overføring av tastatur feilet, sjekk at vekten er på og prøv igjen!");

// The steps of the progress bar during a send: six steps of fifteen, then full.
inline constexpr int kSendMax = 15;

// The two-digit device number of the table file ("3" gives "03"); nothing
// for a number outside 1 to 32, which no scale has.
std::optional<QString> tabellNummer(const QString& enhetIdent);

// Writes FUCO_TST.TXT into `folder` for the PLU keys given, replacing it
// whole; false with the reason when it cannot be written.
bool skrivFucoTst(const QString& folder, std::span<const Tast> pluTaster, QString* why);

// The converter's run that makes the table file FUCO.Wnn from FUCO_TST.TXT,
// with the work folder's own converter.
QStringList fucoTabellLinje(const QString& folder, const QString& nn);
// The engine's run that sends the table file as the scale's table FUCO. The
// device file is named as the converter wrote it: names differ by case here.
QStringList fucoSendLinje(const QString& nn);

}  // namespace korvell::korapp
