// ImageList: numbered pictures of one size, the store that explorer bars,
// grids and dialogs borrow their icons from. It has no window of its own.
#pragma once

#include <QPixmap>
#include <map>

namespace korvell::ui {

class ImageList {
 public:
  // Every picture is kept at size x size pixels (32 for the program's list,
  // 16 for the grid's online pictures).
  explicit ImageList(int size = 32) : size_(size) {}

  int ImageWidth() const { return size_; }
  int ImageHeight() const { return size_; }
  int ListCount() const { return int(pictures_.size()); }

  // Stores a picture under a number, scaled to the list's size; a null
  // pixmap removes the number.
  void setPicture(int number, const QPixmap& picture);
  // The picture of a number, or a null pixmap when the list has none.
  QPixmap Picture(int number) const;
  bool has(int number) const { return pictures_.count(number) != 0; }
  void Clear() { pictures_.clear(); }

 private:
  int size_;
  std::map<int, QPixmap> pictures_;
};

}  // namespace korvell::ui
