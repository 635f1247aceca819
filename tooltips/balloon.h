// The balloon: what a style says, reduced to plain values at one paint; the
// size of the window and the places of balloon, shadows and text; where the
// window goes next to the cursor; and the painting itself.
#pragma once

#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

#include "hoverly.h"

namespace korvell::hoverly {

// Window sizes, offsets and margins are kept within what a window system can
// hold, so that any value a client puts in a style gives a sane window.
inline constexpr int kMaxExtent = 32767;
// The largest character cell a font gets, in pixels.
inline constexpr int kMaxFontSize = 4096;
// The one-pixel outline of every balloon.
inline const QColor kFrameColor(64, 64, 64);

struct ShadowLook {
  ColorRef color = 0;
  int offsetX = 0;
  int offsetY = 0;
  bool visible = false;
};

struct BalloonLook {
  QString wavFile;
  ColorRef textColor = 0;
  QString font;
  int fontSize = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int leftMargin = 0;
  int rightMargin = 0;
  int topMargin = 0;
  int bottomMargin = 0;
  ShadowLook textShadow;
  ColorRef balloonColor = 0;
  QPixmap image;
  int curveIndex = 0;
  ShadowLook balloonShadow;
};

// The values of `style` now.
BalloonLook readLook(const ToolTipStyle& style);

QColor toQColor(ColorRef color);

// The font of a face name (at most 31 characters are taken), a character cell
// height in pixels (0 the default 13, below 0 the height of the characters
// alone), bold, italic and underline.
QFont MakeFont(const QString& face, int size, bool bold, bool italic, bool underline);

// The text as it is measured and drawn: every CR LF (and a lone CR or LF)
// starts a new line; nothing wraps.
QString textLines(const QString& text);

// Width of the longest line and height of all lines of `text` in the look's font.
QSize GetTextSize(const QString& text, const BalloonLook& look);

struct BalloonLayout {
  QSize window;       // the whole tooltip window
  QRect balloon;      // the balloon, in window coordinates
  QRect shadow;       // the balloon's shadow; null when it has none
  QPoint text;        // top left of the text
  QPoint textShadow;  // top left of the text's shadow (where it is visible)
};

// The balloon for a text of `textSize`: the text plus the margins, grown by the
// offsets of each visible shadow; the balloon and its shadow are the same size,
// the shadow `offset` pixels right of (or down from) the balloon, left (or up)
// for a negative offset.
BalloonLayout balloonLayout(QSize textSize, const BalloonLook& look);

// Where a window of `size` goes for the cursor at `cursor`: 12 pixels right of
// and 20 below it; where that leaves `screen`, left of or above the cursor
// instead, and never outside the screen.
QPoint balloonPosition(QSize size, QPoint cursor, const QRect& screen);

// The pixels of a rectangle whose corners are rounded by an ellipse of
// `curve` by `curve` pixels; a plain rectangle for a curve below 1.
QRegion CreateRegion(const QRect& rect, int curve);

// The pixels of `region` that touch its outside: its one-pixel outline.
QRegion FrameRegion(const QRegion& region);

// Paints the balloon of `text` in `look` into a window of the layout's size:
// the tooltip background, the balloon's shadow, the balloon (picture or
// colour), its outline, the text's shadow and the text.
void DrawToolTip(QPainter& painter, const QString& text, const BalloonLook& look);

}  // namespace korvell::hoverly
