// Placing a form's control where the form puts it: its name (see
// setControlName) and its position and size in twips.
#pragma once

#include <QString>
#include <QWidget>

#include "ole.h"

namespace korvell::ui {

template <typename W>
W* place(W* w, const QString& name, int x, int y, int width, int height) {
  setControlName(w, name);
  w->setGeometry(twipsToPixels(x), twipsToPixels(y), twipsToPixels(width), twipsToPixels(height));
  return w;
}

}  // namespace korvell::ui
