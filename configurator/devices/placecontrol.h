// Placing a form's control where the form puts it: its name (see
// ui::setControlName) and its position and size in twips.
#pragma once

#include <QString>
#include <QWidget>

#include "ole.h"

namespace korvell::korapp {

template <typename W>
W* place(W* w, const char* name, int x, int y, int width, int height) {
  ui::setControlName(w, QString::fromLatin1(name));
  w->setGeometry(ui::twipsToPixels(x), ui::twipsToPixels(y), ui::twipsToPixels(width),
                 ui::twipsToPixels(height));
  return w;
}

}  // namespace korvell::korapp
