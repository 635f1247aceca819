#include "ImageList.h"

namespace korvell::ui {

void ImageList::setPicture(int number, const QPixmap& picture) {
  if (picture.isNull()) {
    pictures_.erase(number);
    return;
  }
  pictures_[number] = picture.size() == QSize(size_, size_)
                          ? picture
                          : picture.scaled(size_, size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QPixmap ImageList::Picture(int number) const {
  auto it = pictures_.find(number);
  return it == pictures_.end() ? QPixmap() : it->second;
}

}  // namespace korvell::ui
