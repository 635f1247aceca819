// Status and message lines that show their whole text on the screen.
#pragma once

#include <QLabel>
#include <QSize>
#include <QString>

namespace korvell::ui {

// Shows `text` whole in a status or message line. The line keeps the size
// its form placed it with (`placed`) while the text fits there; a longer
// text first widens it to the right, up to `maxRight` (an x in its parent's
// pixels, where it ends), then wraps at word boundaries and makes it
// taller. A screen reader reads the same whole text.
void showWholeText(QLabel& line, const QString& text, QSize placed, int maxRight);

}  // namespace korvell::ui
