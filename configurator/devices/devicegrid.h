// The device grid's cell helpers: the Aktiv tick box, the online pictures and
// the row marks, on any FlexGrid laid out as the device window lays out
// FG_Vekter (device i in row i + 2, the columns of kDeviceGridColumns).
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "FlexGrid.h"
#include "ImageList.h"
#include "KorAppDb.h"

namespace korvell::korapp {

// The tick box's two faces: a ticked and an empty box, drawn in a font that
// has both.
inline const QString kTicked = QStringLiteral("\u2611");
inline const QString kUnticked = QStringLiteral("\u2610");
inline constexpr const char* kTickFont = "DejaVu Sans";
inline constexpr double kTickFontSize = 14;
inline constexpr int kAktivColumn = deviceGridColumn(kEnhetAktiv);
inline constexpr int kOnlineColumn = deviceGridColumn(kEnhetOnline);

// The numbers of ImageList_online's pictures.
enum OnlinePicture { kNotAnswering = 1, kWarning = 2, kAnswering = 3 };
// The three 16 x 16 online pictures: red disc with a white cross, yellow
// warning triangle (unused), green disc with a white tick.
std::unique_ptr<ui::ImageList> makeOnlinePictures();

// True for a flag text that means yes, as korcom reads the device flags: a
// non-zero whole number or "True" in any letter case. Anything else is no.
bool isTrueFlag(const std::string& flagg);

// Makes (row, column) a tick-box cell and sets it; the current cell moves there.
void settEnhetCelle(ui::FlexGrid& g, int rad, int kolonne, bool avkrysset);
// Sets the tick box of the Aktiv column in a row already made a tick-box cell; the
// current cell stays.
void settEnhetTekst(ui::FlexGrid& g, int rad, bool avkrysset);
// Puts the online or the offline picture into the Online column of the row; the
// current cell moves there.
void settOnlineBilde(ui::FlexGrid& g, const ui::ImageList& bilder, int rad, bool online);
// Paints every ordinary cell in the grid's own colours; current cell,
// selection and fill style stay.
void nullstillGridFarger(ui::FlexGrid& g);
// Paints one row in the highlight colours; an earlier mark stays.
void merkGridRad(ui::FlexGrid& g, int rad);

}  // namespace korvell::korapp
