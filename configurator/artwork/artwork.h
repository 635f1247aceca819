// korapp's own artwork, drawn with QPainter so that every picture can be made
// again from this code: the keyboard sheet's three bitmaps (written to files
// by drawartwork and installed into img/), the article-list bar's picture and
// the top/bottom form's two fixed pictures.
#pragma once

#include <QImage>
#include <QString>

namespace korvell::artwork {

// The keyboard sheet's picture of the keyboard: 16 x 16 cm on the page, from
// x 2.5 to 18.5 and y 9 to 25 cm above the page's lower edge, at `pxPerCm`.
// Its 6 x 9 key seats lie under the sheet's key boxes, so that a white key
// box shows on the keyboard's dark body.
QImage keyboardPicture(int pxPerCm = 30);

// The word mark of the system with a scale, on white (the sheet's lower left
// logo, 4 x 1 cm, and the top/bottom form's logo strip).
QImage korvellLogo(int width, int height);

// The sheet's lower right logo (4.5 x 1.2 cm): a checked seal and "QA".
QImage qaLogo(int width, int height);

// The article list's bar picture: a sheet of article rows with a price tag.
QImage articleListIcon(int size = 32);

// The top/bottom form's strip beside its buttons: a label roll running into
// a printed label.
QImage labelStrip(int width, int height);

// Writes the keyboard sheet's three pictures into `folder` (made when
// missing) as the 24-bit bitmaps the sheet reads: tastatur.bmp,
// qa_logo_pdf.bmp and kor_logo_pdf.bmp. False with the reason in `error`.
bool writeSheetPictures(const QString& folder, QString* error = nullptr);

}  // namespace korvell::artwork
