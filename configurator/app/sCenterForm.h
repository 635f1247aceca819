// Centring a window on the screen, as nearly every window of korapp does
// while it loads.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace korvell::korapp {

// The top left corner that centres a window of this outer size on the
// screen: half of each difference, the remainder dropped toward zero, so a
// window larger than the screen gets a negative position.
QPoint centredPosition(const QRect& screen, const QSize& window);

// Moves the window (its outer frame) to the middle of its screen; its size
// stays.
void sCenterForm(QWidget& window);

}  // namespace korvell::korapp
