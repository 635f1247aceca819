// The values painting only reads (derived face colours, the buffer font, the
// picture's size) and the face painting every renderer runs first: solid,
// line-shaded or gradient faces, the rims and clips of round and picture
// shapes, and the one-pixel move of a custom-click button.
#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <vector>

#include "obButtons_H.h"

namespace korvell {

using obcolour::ShiftColor;
using obcolour::SysColorToRGB;

void obButtons_H::UpdateCache(const QString& what) {
  if (what.compare("Font", Qt::CaseInsensitive) == 0) {
    const QFont f = font();
    const double dpiY = logicalDpiY() > 0 ? logicalDpiY() : 96.0;
    const double twipsPerPixel = 1440.0 / dpiY;
    double points = f.pointSizeF();
    if (points <= 0) points = f.pixelSize() * 72.0 / dpiY;
    points = std::round(points * 10000.0) / 10000.0;
    QFont b(f.family());
    b.setPixelSize(std::max(1, static_cast<int>(std::nearbyint(20.0 * points / twipsPerPixel))));
    b.setWeight(f.weight());
    b.setItalic(f.italic());
    b.setUnderline(f.underline());
    b.setStrikeOut(f.strikeOut());
    // The buffer is drawn without smoothing, text included.
    b.setStyleStrategy(QFont::NoAntialias);
    bufferFont_ = b;
    memDC_.setFont(b);
    return;
  }
  if (what.compare("Picture", Qt::CaseInsensitive) == 0) {
    if (s_.Picture.isNull()) {
      s_.PicBitmap = QImage();
      s_.PicWidth = s_.PicHeight = 0;
      return;
    }
    s_.PicIsIcon = s_.Picture.isBitmap() ? 0 : 1;
    const QSize size = s_.Picture.naturalSize();
    s_.PicWidth = size.width();
    s_.PicHeight = size.height();
    return;
  }
  if (what.compare("BackColor", Qt::CaseInsensitive) != 0) return;
  const OleColor face = SysColorToRGB(s_.BackColor);
  const OleColor hover = SysColorToRGB(s_.HoverBackColor);
  s_.FaceColor = s_.DarkColor = face;
  s_.HoverFaceColor = hover;
  switch (s_.ButtonStyle) {
    case 2:
      s_.FaceColor = ShiftColor(face, 48, true);
      s_.DarkColor = ShiftColor(s_.FaceColor, -32, true);
      s_.HoverFaceColor = ShiftColor(hover, 48, true);
      s_.ValueFaceColor = ShiftColor(0xFFFFFF, -32, true);
      break;
    case 3:
      s_.DarkColor = ShiftColor(0x808080, 12);
      s_.ValueFaceColor = ShiftColor(s_.DarkColor, 31);
      break;
    case 7:
      s_.FaceColor = ShiftColor(face, 31);
      s_.DarkColor = ShiftColor(0x808080, -16);
      s_.HoverFaceColor = ShiftColor(hover, 31);
      s_.ValueFaceColor = ShiftColor(0x808080, 16, true);
      break;
    default:
      s_.ValueFaceColor = ShiftColor(0xFFFFFF, -32);
      break;
  }
}

void obButtons_H::DrawBackground(OleColor faceColour, std::int16_t& state, std::int16_t& present,
                                 OleColor& gradientTo, OleColor& hoverColour) {
  PrepareShapeClip(present);
  if (present == 0) return;
  state = pressed() ? 2 : defaultLook() ? 1 : 0;
  if (hoverColour < 0) hoverColour = faceColour;
  const bool hoverFill = s_.Hovering && ((s_.Mode == 0 && !pressed()) || (s_.Mode > 0 && !s_.Value));
  const OleColor fill = hoverFill ? hoverColour : faceColour;
  if (s_.GradientMode != 0 && !s_.Value && s_.ButtonShape < 7) {
    if (s_.Hovering && !pressed() && s_.GradientColor != s_.HoverBackColor) {
      DrawRect(memDC_, 0, 0, W(), H(), hoverColour, -1);
      return;
    }
    if (gradientTo < 0) gradientTo = faceColour;
    DrawGradient(faceColour, gradientTo);
    return;
  }
  if (s_.ButtonStyle == 2 && (isEnabled() || s_.Mode > 0)) {
    // Line shading: darker by 25 from top to bottom. A button without height
    // has no lines (the step would divide by zero).
    const int h = H();
    if (h <= 0) return;
    for (int y = 0; y <= h; ++y) {
      const int s =
          static_cast<int>(std::nearbyint(-(25.0f / static_cast<float>(h)) * static_cast<float>(y)));
      DrawRect(memDC_, 0, y, W(), y + 1, ShiftColor(fill, s, true), -1);
    }
    return;
  }
  DrawRect(memDC_, 0, 0, W(), H(), fill, -1);
}

void obButtons_H::PrepareShapeClip(std::int16_t& present) {
  std::int16_t moved = 0;
  CustomClickShift(moved);
  if (moved) {
    present = 0;
    return;
  }
  present = 1;
  if (s_.ButtonStyle == 5 && !s_.Hovering && !pressed() && !s_.Value) {
    memDC_.clipTo(std::nullopt);
    return;
  }
  const std::int32_t mode = s_.GradientMode;
  memDC_.clipTo(std::nullopt);
  const std::int32_t shape = s_.ButtonShape;
  if (s_.ButtonStyle == 5 && (s_.Value || (shape != 6 && shape != 7))) {
    s_.GradientMode = 3;
    DrawGradient(0xFFFFFF, 0x808080);
    memDC_.clipTo(s_.InnerRgn2);
    present = 4;
  }
  if ((pressed() || s_.Value) && shape != 6 && shape != 7) {
    memDC_.clipTo(s_.InnerRgn1);
    s_.GradientMode = 3;
    DrawGradient(0x808080, 0xFFFFFF);
    memDC_.clipTo(s_.InnerRgn2);
    present = 4;
  } else if (shape == 7 || (shape == 6 && s_.Hovering)) {
    const QRegion windowRegion = mask().isEmpty() ? QRegion(rect()) : mask();
    memDC_.frameRegion(windowRegion, shape == 6 ? 0x000000 : SysColorToRGB(s_.BackColor));
    memDC_.clipTo(s_.InnerRgn1);
    present = 3;
  } else if (shape != 6) {
    memDC_.clipTo(s_.InnerRgn1);
    present = 3;
  }
  s_.GradientMode = mode;
}

void obButtons_H::CustomClickShift(std::int16_t& moved) {
  moved = 0;
  if (s_.CustomClick == 0 || s_.Mode != 0) return;
  static const QPoint offsets[] = {{0, 0},  {0, -1}, {1, -1}, {-1, -1}, {1, 1},
                                   {-1, 1}, {1, 0},  {0, 1},  {-1, 0}};
  const QPoint offset = offsets[s_.CustomClick];
  if (pressed() && (s_.StateFlags & kFlagMoved) == 0) {
    move(pos() + offset);
    s_.StateFlags |= kFlagMoved;
    // The move shows the buffer as it was; the pressed look follows with the
    // next paint.
    ManageBackBuffer(false);
    update();
    moved = -1;
  } else if ((s_.StateFlags & kFlagMoved) != 0 && !pressed()) {
    move(pos() - offset);
    s_.StateFlags &= ~kFlagMoved;
  }
}

void obButtons_H::DrawGradient(OleColor fromColour, OleColor toColour) {
  // A button without width or height gets no bands.
  const bool across = s_.GradientMode < 3;
  const int size = across ? W() : H();
  if (size <= 0) return;
  int step = 1;
  int n = size;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const int screenSize = across ? screen->geometry().width() : screen->geometry().height();
    // A button wider (higher) than about a quarter of the screen gets
    // two-pixel bands.
    if (screenSize / size < 4) {
      n = size / 2;
      step = 2;
    }
  }
  if (n <= 0) return;
  std::vector<OleColor> c(static_cast<std::size_t>(n));
  obcolour::BlendColors(c, fromColour, toColour);
  RECT band = across ? RECT{0, 0, step, H()} : RECT{0, 0, W(), step};
  for (int i = 0; i < n; ++i) {
    const int k = (s_.GradientMode % 2 == 1) ? i : n - 1 - i;
    DrawRect(memDC_, band.left, band.top, band.right, band.bottom, c[static_cast<std::size_t>(k)], -1);
    band = across ? band.moved(step, 0) : band.moved(0, step);
  }
}

}  // namespace korvell
