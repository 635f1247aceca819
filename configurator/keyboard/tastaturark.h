// The keyboard template sheet: a one-page A4 PDF of a scale's keyboard as the
// editor holds it (the device's name, the keyboard picture, one box per key
// in its colour with its lines and PLU, the names of the fixed function
// keys, two logos), written to <program folder>/pdf/Korvell_Tastatur_54.pdf.
#pragma once

#include <QString>
#include <array>
#include <functional>

#include "tastaturdata.h"

namespace korvell::korapp {

// The sheet's file below the program folder; the same for every device.
QString keyboardSheetFile(const QString& programFolder);

// Writes the sheet of keys 0 to 49 for the device `enhetsNavn`. The file
// appears only complete: a failure (no "pdf" folder, a full disk) leaves an
// earlier sheet as it was and returns false with the reason in `feil`. A
// picture of the "img" folder that cannot be read is left off the page.
bool lagTastaturPdf(const QString& programFolder, const QString& enhetsNavn,
                    const std::array<SheetKey, kArkTaster>& taster, QString* feil = nullptr);

}  // namespace korvell::korapp
