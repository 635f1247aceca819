// The back buffer of the image button and the few drawing operations its
// renderers use, with the pixel rules the forms' pictures are drawn to: a line
// leaves out its last point, a rectangle leaves out its right column and
// bottom row, nothing is smoothed. A buffer of zero width or height has no
// image, and every operation on it draws nothing.
#pragma once

#include <QFont>
#include <QImage>
#include <QRegion>
#include <QString>
#include <optional>

#include "obColours.h"

namespace korvell {

// A rectangle as left, top, right, bottom; right and bottom exclusive.
struct RECT {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  RECT moved(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  friend bool operator==(const RECT&, const RECT&) = default;
};

inline constexpr int kPenSolid = 0;
inline constexpr int kPenDot = 2;

class MemDC {
 public:
  using OleColor = obcolour::OleColor;

  // Makes the buffer w × h; its old pixels are dropped.
  void create(int w, int h);
  void discard() { image_ = QImage(); }
  bool exists() const { return !image_.isNull(); }
  const QImage& image() const { return image_; }
  QImage& image() { return image_; }

  // The selected tools. The pen is what the last selection left, also when
  // it came with a brush: an edge drawn without a pen change of its own uses it.
  void selectPen(OleColor rgb, int style = kPenSolid) { pen_ = rgb, penStyle_ = style; }
  void selectBrush(OleColor rgb) { brush_ = rgb; }
  OleColor pen() const { return pen_; }
  void setTextColour(OleColor rgb) { text_ = rgb; }
  void setFont(const QFont& f) { font_ = f; }
  const QFont& font() const { return font_; }

  // No region removes the clip.
  void clipTo(const std::optional<QRegion>& region) { clip_ = region; }

  // Rectangle (l, t, r, b) outlined with the pen and filled with the brush.
  void rectangle(int l, int t, int r, int b);
  void fill(const RECT& r, OleColor rgb);
  // From (x0, y0) towards (x1, y1) with the pen; (x1, y1) itself is not drawn.
  void line(int x0, int y0, int x1, int y1);
  void setPixel(int x, int y, OleColor rgb);
  OleColor pixel(int x, int y) const;
  // Frames a region one pixel wide: its pixels with a 4-neighbour outside it.
  void frameRegion(const QRegion& region, OleColor rgb);
  // Dotted focus rectangle drawn by inverting every other pixel of its border.
  void focusRect(const RECT& r);
  // Full ellipse inscribed in (l, t)-(r, b) with the pen.
  void ellipse(int l, int t, int r, int b);
  // Text in the text colour, transparent background, the given Qt flags.
  void drawText(const RECT& r, const QString& text, int flags);
  // Copies `src` to (x, y) through the clip.
  void drawImage(int x, int y, const QImage& src);
  // Copies a white-backed picture to (x, y) so that each pixel becomes
  // (source AND buffer) OR (NOT source AND pattern): white leaves the buffer
  // as it is, black becomes the pattern colour, other colours darken it.
  void emboss(int x, int y, const QImage& src, OleColor pattern);

 private:
  bool visible(int x, int y) const;
  void plot(int x, int y, OleColor rgb);

  QImage image_;
  OleColor pen_ = 0;
  int penStyle_ = kPenSolid;
  OleColor brush_ = 0;
  OleColor text_ = 0;
  QFont font_;
  std::optional<QRegion> clip_;
};

// The pixels of `region` that have a 4-neighbour outside it: its one-pixel rim.
QRegion regionRim(const QRegion& region);

}  // namespace korvell
