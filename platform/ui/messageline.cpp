#include "messageline.h"

#include <algorithm>

namespace korvell::ui {

void showWholeText(QLabel& line, const QString& text, QSize placed, int maxRight) {
  line.ensurePolished();
  line.setWordWrap(false);
  line.setText(text);
  const int room = std::max(placed.width(), maxRight - line.x());
  const int wanted = line.sizeHint().width();
  const int width = std::clamp(wanted, placed.width(), room);
  if (wanted > width) line.setWordWrap(true);
  const int needed = line.wordWrap() ? line.heightForWidth(width) : line.sizeHint().height();
  line.resize(width, std::max(placed.height(), needed));
}

}  // namespace korvell::ui
