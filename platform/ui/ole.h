// Units and colours as the forms give them, and the naming of form controls.
//
// Sizes on the forms are twips (1/1440 inch); at 96 dots per inch 15 twips
// are one pixel. Colours are OLE colours: 0x00BBGGRR for a colour of its own,
// and from 0x80000000 up the number of a system colour in the low bits, which
// here is read from the widget's palette when it is used.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <cstdint>

class QWidget;

namespace korvell::ui {

inline constexpr int kTwipsPerPixel = 15;

// Twips to pixels, rounded to the nearest pixel (halves away from zero).
int twipsToPixels(int twips);
int pixelsToTwips(int pixels);

using OleColor = std::uint32_t;

// System colour numbers the forms use.
inline constexpr OleColor kSysActiveCaption = 0x80000002;
inline constexpr OleColor kSysWindowText = 0x80000008;
inline constexpr OleColor kSysHighlight = 0x8000000D;
inline constexpr OleColor kSysHighlightText = 0x8000000E;
inline constexpr OleColor kSysButtonFace = 0x8000000F;

// The background colour of the program's own dialogs (red 214, green 227,
// blue 252).
inline constexpr OleColor kDialogBackColor = 16573398;

inline bool isSystemColor(OleColor c) {
  return (c & 0x80000000u) != 0;
}

// The colour an OLE colour stands for; a system colour is taken from `palette`
// (the application's palette when none is given). An unknown system colour
// number gives the palette's window colour.
QColor oleColor(OleColor c);
QColor oleColor(OleColor c, const QPalette& palette);
// The OLE colour (0x00BBGGRR) of a colour.
OleColor toOleColor(const QColor& c);

// Fills a window or control with a colour as its BackColor (0x00BBGGRR).
void setBackColor(QWidget* w, OleColor c);

// The forms' codes of a mouse button (1 left, 2 right, 4 middle) and of the
// shift keys held (1 Shift, 2 Ctrl, 4 Alt), as mouse events report them.
int mouseButtonCode(Qt::MouseButton button);
int shiftCode(Qt::KeyboardModifiers modifiers);

// The font a form names ("MS Sans Serif", 8.25 points, bold). The Windows
// families are drawn with metric-compatible families where the system has
// them (Liberation, else Nimbus), so texts fit the places the forms made
// for them.
QFont formFont(const QString& family, double points, bool bold = false);

// Gives a form control its name as the forms call it: the objectName, by
// which code and tests find it, and the accessible description, by which a
// screen reader or a check from outside the program finds it. The accessible
// name stays what a person sees.
void setControlName(QWidget* control, const QString& name);

}  // namespace korvell::ui
