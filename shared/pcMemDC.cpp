#include "pcMemDC.h"

#include <QPainter>

namespace korvell::shared {

void pcMemDC::Width(std::int32_t w) {
  if (w == width_) return;
  width_ = w;
  std::int32_t ww = width_, hh = height_;
  hDC(ww, hh);
}

void pcMemDC::Height(std::int32_t h) {
  if (h == height_) return;
  height_ = h;
  std::int32_t ww = width_, hh = height_;
  hDC(ww, hh);
}

QImage* pcMemDC::hDC(std::int32_t& wantedWidth, std::int32_t& wantedHeight) {
  if (!surface_) {
    if (wantedWidth > 0 && wantedHeight > 0) create(wantedWidth, wantedHeight);
  } else if (wantedWidth > width_ || wantedHeight > height_) {
    create(wantedWidth, wantedHeight);
  }
  return surface_.get();
}

void pcMemDC::create(std::int32_t w, std::int32_t h) {
  destroy();
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || std::int64_t(w) * h > kMaxPixels) return;
  auto image = std::make_unique<QImage>(w, h, QImage::Format_RGB32);
  if (image->isNull()) return;
  image->fill(Qt::black);  // a new display bitmap starts black
  surface_ = std::move(image);
  width_ = w;
  height_ = h;
}

void pcMemDC::destroy() {
  surface_.reset();
  width_ = 0;
  height_ = 0;
}

void pcMemDC::Draw(QPainter& target, std::int32_t srcX, std::int32_t srcY, std::int32_t width,
                   std::int32_t height, std::int32_t dstX, std::int32_t dstY) const {
  if (!surface_) return;
  if (width < 1) width = width_;
  if (height < 1) height = height_;
  const QPainter::CompositionMode mode = target.compositionMode();
  target.setCompositionMode(QPainter::CompositionMode_Source);
  target.drawImage(QPoint(dstX, dstY), *surface_, QRect(srcX, srcY, width, height));
  target.setCompositionMode(mode);
}

void pcMemDC::CreateFromPicture(const QImage& picture) {
  if (picture.isNull()) return;
  Width(picture.width());
  Height(picture.height());
  if (!surface_) return;
  QPainter p(surface_.get());
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPoint(0, 0), picture);
}

}  // namespace korvell::shared
