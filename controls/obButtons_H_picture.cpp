// Pictures: their size on the button, the ready-to-draw bitmap with its key
// colour (and the outline of picture-shaped buttons), the colour-key copy and
// the embossed look of a disabled button; then the layout of caption and
// picture.
#include <QIcon>
#include <QPainter>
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

void obButtons_H::CalcLayout(bool preparePicture) {
  const int w = W(), h = H();
  const std::int32_t shape = s_.ButtonShape;
  int L = 0, R = w, Wf = s_.ContentRight;
  const int rightSlant = s_.ContentRight + (w - s_.ContentRight) / 3;
  switch (shape) {
    case 1:
      L = s_.ContentLeft - s_.ContentLeft / 3 + 3;
      Wf = w - L;
      break;
    case 2:
      R = rightSlant;
      Wf = R;
      break;
    case 3:
      L = s_.ContentLeft - s_.ContentLeft / 3 + 3;
      R = rightSlant;
      Wf = R - L;
      break;
    case 7:
    case 8:
      L = 3;
      R = s_.ContentRight - 3;
      Wf = s_.ContentRight - 3;
      break;
    default:
      break;
  }
  const bool hasPicture = s_.PicWidth + s_.PicHeight > 0;
  const int size = s_.PictureSizePixels;
  int PL = 0, PR = 0, PT = 0, PB = 0;
  if (hasPicture && size <= 32) {
    switch (s_.PictureAlign) {
      case 0:
      case 1:
        PL = size;
        break;
      case 2:
      case 3:
        PR = size;
        break;
      case 4:
        PT = size;
        break;
      case 5:
        PB = size;
        break;
      default:
        break;
    }
  }
  RECT C;
  int cw = 0, ch = 0;
  if (!s_.Caption.isEmpty()) {
    QString text = s_.Caption;
    text.replace("||", "\n");
    const QSize m =
        measureText(text, Wf - 8 - (PL + PR), h - 8 - (PT + PB), Qt::TextWordWrap | Qt::TextShowMnemonic);
    cw = m.width();
    ch = m.height();
    if (s_.CaptionStyle != 0) cw += 2, ch += 2;
    C = {0, 0, cw, ch};
    int dx = 0;
    switch (s_.CaptionAlign) {
      case 0:
        dx = L + 4 + PL + (PL > 0 ? 4 : 0);
        break;
      case 1:
        dx = R - 4 - PR - cw - (PR > 0 ? 4 : 0);
        break;
      case 2:
        if (s_.PictureAlign == 1 && PL > 0) {
          dx = (Wf - (cw + PL + 4)) / 2 + L + 4 + PL;
        } else if (s_.PictureAlign == 3 && PR > 0) {
          dx = (Wf - (cw + PR + 4)) / 2 + L;
        } else {
          dx = (Wf - PL - PR - cw) / 2 + L + PL;
        }
        break;
      default:
        break;
    }
    C = C.moved(dx, 0);
  }
  RECT P;
  if (hasPicture) {
    switch (s_.PictureAlign) {
      case 0:
        P.left = L + 4;
        break;
      case 1:
        P.left = s_.Caption.isEmpty() ? L + 4 : C.left - 4 - PL;
        break;
      case 2:
        P.left = R - 4 - PR;
        break;
      case 3:
        P.left = s_.Caption.isEmpty() ? R - 4 - PR : C.right + 4;
        break;
      case 4: {
        const int t = (h - (ch + PT)) / 2;
        P.top = t;
        C = C.moved(0, t + 2 + PT);
        break;
      }
      case 5: {
        const int t = (h - (ch + PB)) / 2;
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
      P.left = (Wf - size) / 2 + L;
    }
    P.right = P.left + size;
    P.bottom = P.top + size;
  } else {
    C = C.moved(0, (h - ch) / 2);
  }
  C.top = std::max(C.top, 4);
  C.left = std::max(C.left, L + 4);
  C.right = std::min(C.right, R - 4);
  C.bottom = std::min(C.bottom, h - 5);
  s_.CaptionRect = C;
  if (size <= 32) {
    P.top = std::max(P.top, 4);
    P.left = std::max(P.left, L + 4);
    P.right = std::min(P.right, R - 4);
    P.bottom = std::min(P.bottom, h - 5);
  }
  if (size == 40) {
    P = shape == 6 ? RECT{1, 1, w - 1, h - 1} : RECT{3, 3, w - 3, h - 3};
    preparePicture = true;
  } else if (size > 32 && shape >= 7) {
    P = {0, 0, w, h};
  } else if (size > 32 && hasPicture) {
    std::int32_t fw = 0, fh = 0;
    ScaleToFit(Wf - 12, h - 12, fw, fh);
    P.left = (Wf - fw) / 2 + L;
    P.top = (h - fh) / 2;
    P.right = P.left + fw;
    P.bottom = P.top + fh;
    preparePicture = true;
  }
  s_.PictureRect = P;
  if (preparePicture) PreparePicture(P.width(), P.height(), nullptr);
}

}  // namespace korvell
