// pcMemDC: an off-screen drawing surface. The progress bar paints each frame
// into one and copies it to the window in one step, and keeps its pictures in
// further ones.
//
// The surface is an image; its "device context" is the image itself, painted
// with a QPainter. The surface only grows: a request for a size that fits the
// stored Width and Height keeps it.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>

class QPainter;

namespace korvell::shared {

class pcMemDC {
 public:
  // The largest surface made (sides and area), so that a bad size can't
  // exhaust memory; a larger request makes no surface.
  static constexpr std::int32_t kMaxSide = 32767;
  static constexpr std::int64_t kMaxPixels = std::int64_t(1) << 26;

  pcMemDC() = default;
  pcMemDC(const pcMemDC&) = delete;
  pcMemDC& operator=(const pcMemDC&) = delete;

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  // Stores a changed value, then requests the surface as hDC does with the stored
  // sizes: makes one on an object without a surface once both are above 0, but
  // never resizes an existing one.
  void Width(std::int32_t w);
  void Height(std::int32_t h);

  // The surface for at least wanted width × height, or nullptr when there is
  // none. Without a surface, makes one of exactly that size when both are above
  // 0; with one, replaces it by one of exactly the wanted size when either wanted
  // value exceeds the stored Width or Height.
  QImage* hDC(std::int32_t& wantedWidth, std::int32_t& wantedHeight);

  // Copies the rectangle (srcX, srcY, width, height) of the surface to (dstX,
  // dstY) of the target, replacing what was there. A width below 1 means Width,
  // a height below 1 means Height. Without a surface copies nothing.
  void Draw(QPainter& target, std::int32_t srcX = 0, std::int32_t srcY = 0, std::int32_t width = 0,
            std::int32_t height = 0, std::int32_t dstX = 0, std::int32_t dstY = 0) const;

  // Sets Width and Height to the picture's size (which makes the surface on a
  // fresh object) and copies the picture into the surface from its corner.
  void CreateFromPicture(const QImage& picture);

  // The current surface (nullptr when there is none).
  const QImage* surface() const { return surface_.get(); }

 private:
  void create(std::int32_t w, std::int32_t h);
  void destroy();

  std::unique_ptr<QImage> surface_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

}  // namespace korvell::shared
