// drawartwork FOLDER: writes the keyboard sheet's pictures (tastatur.bmp,
// qa_logo_pdf.bmp, kor_logo_pdf.bmp) into FOLDER as 24-bit bitmaps, the
// form the sheet's bitmap reader takes. Run by the build; korsetup installs
// the result into the program folder's img/.
#include <QGuiApplication>
#include <cstdio>

#include "artwork.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: drawartwork FOLDER\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  QString error;
  if (!korvell::artwork::writeSheetPictures(QString::fromLocal8Bit(argv[1]), &error)) {
    std::fprintf(stderr, "drawartwork: %s\n", qPrintable(error));
    return 1;
  }
  return 0;
}
