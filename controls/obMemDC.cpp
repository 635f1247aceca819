#include "obMemDC.h"

#include <QPainter>
#include <cstdlib>

namespace korvell {

namespace {

QRgb qrgb(obcolour::OleColor rgb) {
  return qRgb(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

}  // namespace

void MemDC::create(int w, int h) {
  image_ = (w > 0 && h > 0) ? QImage(w, h, QImage::Format_RGB32) : QImage();
  if (!image_.isNull()) image_.fill(Qt::black);
}

bool MemDC::visible(int x, int y) const {
  if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return false;
  return !clip_ || clip_->contains(QPoint(x, y));
}

void MemDC::plot(int x, int y, OleColor rgb) {
  if (visible(x, y)) image_.setPixel(x, y, qrgb(rgb));
}

void MemDC::setPixel(int x, int y, OleColor rgb) {
  plot(x, y, rgb);
}

MemDC::OleColor MemDC::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return -1;
  return obcolour::fromQRgb(image_.pixel(x, y));
}

void MemDC::fill(const RECT& r, OleColor rgb) {
  if (!exists() || r.right <= r.left || r.bottom <= r.top) return;
  QPainter p(&image_);
  if (clip_) p.setClipRegion(*clip_);
  p.fillRect(QRect(r.left, r.top, r.width(), r.height()), QColor::fromRgb(qrgb(rgb)));
}

void MemDC::rectangle(int l, int t, int r, int b) {
  fill({l, t, r, b}, brush_);
  if (r - l < 1 || b - t < 1) return;
  // The outline runs on the rectangle's own edge pixels.
  line(l, t, r - 1, t);
  line(r - 1, t, r - 1, b - 1);
  line(r - 1, b - 1, l, b - 1);
  line(l, b - 1, l, t);
}

void MemDC::line(int x0, int y0, int x1, int y1) {
  if (!exists()) return;
  // Bresenham, the end point left out; a dotted pen draws every other pixel.
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int n = 0;
  while (x0 != x1 || y0 != y1) {
    if (penStyle_ != kPenDot || n % 2 == 0) plot(x0, y0, pen_);
    ++n;
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

QRegion regionRim(const QRegion& region) {
  const QRegion inner = region.intersected(region.translated(1, 0))
                            .intersected(region.translated(-1, 0))
                            .intersected(region.translated(0, 1))
                            .intersected(region.translated(0, -1));
  return region.subtracted(inner);
}

void MemDC::frameRegion(const QRegion& region, OleColor rgb) {
  if (!exists()) return;
  QPainter p(&image_);
  if (clip_) p.setClipRegion(*clip_);
  for (const QRect& r : regionRim(region)) p.fillRect(r, QColor::fromRgb(qrgb(rgb)));
}

void MemDC::focusRect(const RECT& r) {
  if (!exists() || r.right <= r.left || r.bottom <= r.top) return;
  auto invert = [&](int x, int y) {
    if ((x + y) % 2 != 0 || !visible(x, y)) return;
    image_.setPixel(x, y, image_.pixel(x, y) ^ 0x00FFFFFFu);
  };
  for (int x = r.left; x < r.right; ++x) {
    invert(x, r.top);
    if (r.bottom - 1 != r.top) invert(x, r.bottom - 1);
  }
  for (int y = r.top + 1; y < r.bottom - 1; ++y) {
    invert(r.left, y);
    if (r.right - 1 != r.left) invert(r.right - 1, y);
  }
}

void MemDC::ellipse(int l, int t, int r, int b) {
  if (!exists()) return;
  QPainter p(&image_);
  if (clip_) p.setClipRegion(*clip_);
  QPen pen(QColor::fromRgb(qrgb(pen_)), 0, penStyle_ == kPenDot ? Qt::DotLine : Qt::SolidLine, Qt::FlatCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
}

void MemDC::drawText(const RECT& r, const QString& text, int flags) {
  if (!exists()) return;
  QPainter p(&image_);
  if (clip_) p.setClipRegion(*clip_);
  p.setFont(font_);
  p.setPen(QColor::fromRgb(qrgb(text_)));
  p.drawText(QRect(r.left, r.top, r.width(), r.height()), flags, text);
}

void MemDC::drawImage(int x, int y, const QImage& src) {
  if (!exists() || src.isNull()) return;
  QPainter p(&image_);
  if (clip_) p.setClipRegion(*clip_);
  p.drawImage(x, y, src);
}

void MemDC::emboss(int x, int y, const QImage& src, OleColor pattern) {
  if (!exists() || src.isNull()) return;
  const QRgb pat = qrgb(pattern) & 0x00FFFFFFu;
  for (int sy = 0; sy < src.height(); ++sy) {
    for (int sx = 0; sx < src.width(); ++sx) {
      const int dx = x + sx, dy = y + sy;
      if (!visible(dx, dy)) continue;
      const QRgb s = src.pixel(sx, sy) & 0x00FFFFFFu;
      const QRgb d = image_.pixel(dx, dy) & 0x00FFFFFFu;
      image_.setPixel(dx, dy, 0xFF000000u | (s & d) | (~s & pat & 0x00FFFFFFu));
    }
  }
}

}  // namespace korvell
