#include "obPicture.h"

#include <QFileInfo>
#include <cmath>

namespace korvell {

StdPicture StdPicture::fromImage(const QImage& image) {
  StdPicture p;
  if (!image.isNull()) p.image_ = image.convertToFormat(QImage::Format_RGB32);
  return p;
}

StdPicture StdPicture::fromIcon(const QIcon& icon) {
  StdPicture p;
  p.icon_ = icon;
  return p;
}

StdPicture StdPicture::fromFile(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == "ico" || suffix == "cur") {
    QIcon icon(path);
    return icon.availableSizes().isEmpty() ? StdPicture() : fromIcon(icon);
  }
  return fromImage(QImage(path));
}

QSize StdPicture::naturalSize() const {
  if (!image_.isNull()) return image_.size();
  QSize best(0, 0);
  for (const QSize& s : icon_.availableSizes()) {
    if (s.width() * s.height() > best.width() * best.height()) best = s;
  }
  return best;
}

void scaleToFit(int picW, int picH, int boxW, int boxH, int& fitW, int& fitH) {
  const double rx = static_cast<double>(boxW) / picW;
  const double ry = static_cast<double>(boxH) / picH;
  const double r = ry < rx ? ry : rx;
  fitW = static_cast<int>(std::nearbyint(picW * r));
  fitH = static_cast<int>(std::nearbyint(picH * r));
}

}  // namespace korvell
