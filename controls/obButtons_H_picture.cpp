// Pictures: their size on the button, the ready-to-draw bitmap with its key
// colour (and the outline of picture-shaped buttons), the colour-key copy and
// the embossed look of a disabled button; then the layout of caption and
// picture.
#include <QIcon>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "obButtons_H.h"

namespace korvell {

using obcolour::SysColorToRGB;

namespace {

// Grows a region by one pixel in each of the eight directions.
QRegion grownByOne(const QRegion& r) {
  const QRegion wide = r + r.translated(1, 0) + r.translated(-1, 0);
  return wide + wide.translated(0, 1) + wide.translated(0, -1);
}

bool near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
         std::abs(qBlue(a) - qBlue(b)) <= 3;
}

}  // namespace

void obButtons_H::ScaleToFit(std::int32_t boxWidth, std::int32_t boxHeight, std::int32_t& fitWidth,
                             std::int32_t& fitHeight) {
  if (s_.PicWidth <= 0 || s_.PicHeight <= 0) {
    fitWidth = fitHeight = 0;
    return;
  }
  scaleToFit(s_.PicWidth, s_.PicHeight, boxWidth, boxHeight, fitWidth, fitHeight);
}

void obButtons_H::PreparePicture(std::int32_t width, std::int32_t height, QRegion* region) {
  if (s_.Picture.isNull()) return;
  s_.PicBitmap = QImage();
  if (s_.PicIsIcon != 0) return;
  // A face smaller than its margins has no room for the picture.
  if (width <= 0 || height <= 0) return;
  QImage img = s_.Picture.image()
                   .scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                   .convertToFormat(QImage::Format_RGB32);
  const QRgb key = img.pixel(0, 0);
  // The runs of (near) key colour, one band per row, as a region.
  std::vector<QRect> runs;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    int x0 = -1;
    for (int x = 0; x <= width; ++x) {
      const bool transparent = x < width && near(line[x], key);
      if (transparent) {
        line[x] = key;
        if (x0 < 0) x0 = x;
      } else if (x0 >= 0) {
        runs.emplace_back(x0, y, x - x0, 1);
        x0 = -1;
      }
    }
  }
  if (region) {
    QRegion transparent;
    transparent.setRects(runs.data(), static_cast<int>(runs.size()));
    const QRegion grown1 = grownByOne(transparent);
    *region -= transparent;
    s_.InnerRgn1 = QRegion(0, 0, W(), H()) - grown1;
    s_.InnerRgn2 = QRegion(0, 0, W(), H()) - grownByOne(grown1);
  }
  s_.PicBitmap = img;
  s_.PicBitmapWidth = width;
  s_.PicBitmapHeight = height;
}

void obButtons_H::TransparentBlit(MemDC& dest, RECT& destRect, const QImage& bitmap, RECT& srcRect,
                                  std::int32_t& width, std::int32_t& height) {
  if (bitmap.isNull()) return;
  int srcW = srcRect.right - srcRect.left;
  if (srcRect.right == 0) srcW = srcRect.right = s_.PicBitmapWidth;
  int srcH = srcRect.bottom - srcRect.top;
  if (srcRect.bottom == 0) srcH = srcRect.bottom = s_.PicBitmapHeight;
  const int dW = destRect.right == 0 ? width : destRect.right - destRect.left;
  const int dH = destRect.bottom == 0 ? height : destRect.bottom - destRect.top;
  if (width > dW || height > dH) {
    const float s = std::min(static_cast<float>(dW) / static_cast<float>(width),
                             static_cast<float>(dH) / static_cast<float>(height));
    width = static_cast<int>(std::nearbyint(s * static_cast<float>(width)));
    height = static_cast<int>(std::nearbyint(s * static_cast<float>(height)));
  }
  if (srcW <= 0 || srcH <= 0 || width <= 0 || height <= 0 || dW <= 0 || dH <= 0) return;
  const QRgb key = bitmap.pixel(0, 0) | 0xFF000000u;
  // Mask and colour in one: key-coloured pixels become fully transparent.
  QImage part = bitmap.copy(srcRect.left, srcRect.top, srcW, srcH).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < part.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
    for (int x = 0; x < part.width(); ++x) {
      if ((line[x] | 0xFF000000u) == key) line[x] = 0;
    }
  }
  const QImage stretched = part.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  dest.drawImage(destRect.left, destRect.top,
                 stretched.copy(0, 0, std::min(width, dW), std::min(height, dH)));
}

void obButtons_H::DrawPicture(RECT& rect) {
  if (s_.PicWidth + s_.PicHeight == 0) return;
  if (s_.PicBitmap.isNull()) PreparePicture(rect.width(), rect.height(), nullptr);
  if (s_.ButtonShape >= 7) {
    rect = {0, 0, W(), H()};
    if (pressed()) rect = {1, 1, W() - 1, H() - 1};
  }
  const int w = rect.width();
  const int h = rect.height();
  if (w <= 0 || h <= 0) return;
  RECT d = rect;
  const bool enabled = isEnabled();
  MemDC scratch;
  MemDC* target = &memDC_;
  if (!enabled) {
    scratch.create(w, h);
    scratch.image().fill(Qt::white);
    target = &scratch;
    d = {0, 0, w, h};
  }
  if (s_.PicIsIcon == 1) {
    const QPixmap pm = s_.Picture.icon().pixmap(QSize(w, h));
    target->drawImage(d.left, d.top,
                      pm.toImage().scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  } else {
    RECT src;
    std::int32_t ww = w, hh = h;
    TransparentBlit(*target, d, s_.PicBitmap, src, ww, hh);
  }
  if (!enabled) memDC_.emboss(rect.left, rect.top, scratch.image(), 0x808080);
}

namespace {

// The part of the face that holds caption and picture: from `left` to
// `right`, `width` wide. Slanted sides (shapes 1 to 3) and picture-shaped
// buttons (7, 8) leave less of it.
struct Face {
  int left, right, width;
};

Face contentFace(std::int32_t shape, int w, int contentLeft, int contentRight) {
  Face f{0, w, contentRight};
  const int rightSlant = contentRight + (w - contentRight) / 3;
  const int leftSlant = contentLeft - contentLeft / 3 + 3;
  switch (shape) {
    case 1:
      f.left = leftSlant;
      f.width = w - f.left;
      break;
    case 2:
      f.right = rightSlant;
      f.width = f.right;
      break;
    case 3:
      f.left = leftSlant;
      f.right = rightSlant;
      f.width = f.right - f.left;
      break;
    case 7:
    case 8:
      f.left = 3;
      f.right = contentRight - 3;
      f.width = contentRight - 3;
      break;
    default:
      break;
  }
  return f;
}

// The room a small picture (32 pixels or less) takes beside the caption, on
// the side its alignment names.
struct PictureRoom {
  int left = 0, right = 0, top = 0, bottom = 0;
};

PictureRoom pictureRoom(bool hasPicture, int size, std::int32_t pictureAlign) {
  PictureRoom p;
  if (!hasPicture || size > 32) return p;
  switch (pictureAlign) {
    case 0:
    case 1:
      p.left = size;
      break;
    case 2:
    case 3:
      p.right = size;
      break;
    case 4:
      p.top = size;
      break;
    case 5:
      p.bottom = size;
      break;
    default:
      break;
  }
  return p;
}

// Where a caption `cw` wide starts, by the caption's alignment, next to the
// picture's room.
int captionLeft(std::int32_t captionAlign, std::int32_t pictureAlign, const Face& f, const PictureRoom& p,
                int cw) {
  switch (captionAlign) {
    case 0:
      return f.left + 4 + p.left + (p.left > 0 ? 4 : 0);
    case 1:
      return f.right - 4 - p.right - cw - (p.right > 0 ? 4 : 0);
    case 2:
      if (pictureAlign == 1 && p.left > 0) return (f.width - (cw + p.left + 4)) / 2 + f.left + 4 + p.left;
      if (pictureAlign == 3 && p.right > 0) return (f.width - (cw + p.right + 4)) / 2 + f.left;
      return (f.width - p.left - p.right - cw) / 2 + f.left + p.left;
    default:
      return 0;
  }
}

// Keeps a rectangle inside the face's margins.
void keepInside(RECT& r, const Face& f, int h) {
  r.top = std::max(r.top, 4);
  r.left = std::max(r.left, f.left + 4);
  r.right = std::min(r.right, f.right - 4);
  r.bottom = std::min(r.bottom, h - 5);
}

}  // namespace

void obButtons_H::CalcLayout(bool preparePicture) {
  const int w = W(), h = H();
  const std::int32_t shape = s_.ButtonShape;
  const Face f = contentFace(shape, w, s_.ContentLeft, s_.ContentRight);
  const bool hasPicture = s_.PicWidth + s_.PicHeight > 0;
  const int size = s_.PictureSizePixels;
  const PictureRoom room = pictureRoom(hasPicture, size, s_.PictureAlign);
  RECT C;
  int ch = 0;
  if (!s_.Caption.isEmpty()) {
    QString text = s_.Caption;
    text.replace("||", "\n");
    const QSize m = measureText(text, f.width - 8 - (room.left + room.right),
                                h - 8 - (room.top + room.bottom), Qt::TextWordWrap | Qt::TextShowMnemonic);
    int cw = m.width();
    ch = m.height();
    if (s_.CaptionStyle != 0) cw += 2, ch += 2;
    C = RECT{0, 0, cw, ch}.moved(captionLeft(s_.CaptionAlign, s_.PictureAlign, f, room, cw), 0);
  }
  RECT P;
  if (hasPicture) {
    switch (s_.PictureAlign) {
      case 0:
        P.left = f.left + 4;
        break;
      case 1:
        P.left = s_.Caption.isEmpty() ? f.left + 4 : C.left - 4 - room.left;
        break;
      case 2:
        P.left = f.right - 4 - room.right;
        break;
      case 3:
        P.left = s_.Caption.isEmpty() ? f.right - 4 - room.right : C.right + 4;
        break;
      case 4: {
        const int t = (h - (ch + room.top)) / 2;
        P.top = t;
        C = C.moved(0, t + 2 + room.top);
        break;
      }
      case 5: {
        const int t = (h - (ch + room.bottom)) / 2;
        P.top = t + ch + 4;
        C = C.moved(0, t + 2);
        break;
      }
      default:
        break;
    }
    if (s_.PictureAlign <= 3) {
      C = C.moved(0, (h - ch) / 2);
      P.top = (h - size) / 2;
    } else {
      P.left = (f.width - size) / 2 + f.left;
    }
    P.right = P.left + size;
    P.bottom = P.top + size;
  } else {
    C = C.moved(0, (h - ch) / 2);
  }
  keepInside(C, f, h);
  s_.CaptionRect = C;
  if (size <= 32) keepInside(P, f, h);
  if (size == 40) {
    P = shape == 6 ? RECT{1, 1, w - 1, h - 1} : RECT{3, 3, w - 3, h - 3};
    preparePicture = true;
  } else if (size > 32 && shape >= 7) {
    P = {0, 0, w, h};
  } else if (size > 32 && hasPicture) {
    std::int32_t fw = 0, fh = 0;
    ScaleToFit(f.width - 12, h - 12, fw, fh);
    P.left = (f.width - fw) / 2 + f.left;
    P.top = (h - fh) / 2;
    P.right = P.left + fw;
    P.bottom = P.top + fh;
    preparePicture = true;
  }
  s_.PictureRect = P;
  if (preparePicture) PreparePicture(P.width(), P.height(), nullptr);
}

}  // namespace korvell
