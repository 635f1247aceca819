// A window that shows every button style in every state, for a person to look
// at (and for the tests to grab).
#pragma once

#include <QWidget>

namespace korvell {

class DemoGrid : public QWidget {
 public:
  explicit DemoGrid(QWidget* parent = nullptr);
  static const QStringList& stateNames();
};

// A small picture with a key-coloured background: a red disc with a dark ring.
QImage demoPicture(int size);

}  // namespace korvell
