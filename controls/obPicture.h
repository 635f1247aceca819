// The picture a button shows: a bitmap (also a decoded JPEG) or an icon. The
// value is implicitly shared, as a counted reference.
#pragma once

#include <QIcon>
#include <QImage>
#include <QMetaType>
#include <QSize>
#include <QString>

namespace korvell {

class StdPicture {
 public:
  StdPicture() = default;
  static StdPicture fromImage(const QImage& image);
  static StdPicture fromIcon(const QIcon& icon);
  // .ico and .cur files become icons, every other readable file a bitmap; a
  // file that cannot be read gives no picture.
  static StdPicture fromFile(const QString& path);

  bool isNull() const { return image_.isNull() && icon_.isNull(); }
  // What the picture's description reads: a bitmap with pixels, or an icon.
  bool isBitmap() const { return !image_.isNull(); }
  bool isIcon() const { return image_.isNull() && !icon_.isNull(); }
  const QImage& image() const { return image_; }
  const QIcon& icon() const { return icon_; }
  // Natural size in pixels: the bitmap's, or the icon's largest image; 0 × 0
  // when neither can be read.
  QSize naturalSize() const;

  friend bool operator==(const StdPicture& a, const StdPicture& b) {
    return a.image_ == b.image_ && a.icon_.cacheKey() == b.icon_.cacheKey();
  }

 private:
  QImage image_;
  QIcon icon_;
};

// The natural size (picW × picH, both above 0) scaled by one factor to the
// largest size that fits boxW × boxH; pictures grow as well as shrink.
void scaleToFit(int picW, int picH, int boxW, int boxH, int& fitW, int& fitH);

}  // namespace korvell

Q_DECLARE_METATYPE(korvell::StdPicture)
