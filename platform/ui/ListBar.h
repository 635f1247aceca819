// ListBar: the list bar of the old start menu. Groups stand one above the
// other, each a header that opens its page (Qt's tool box); a page lists its
// items as large pictures from an ImageList with their captions under them.
// Items carry a key, which is what a click reports.
#pragma once

#include <QListWidget>
#include <QString>
#include <QToolBox>

namespace korvell::ui {

class ImageList;

class ListBar : public QToolBox {
  Q_OBJECT

 public:
  explicit ListBar(QWidget* parent = nullptr);

  // Where the items' pictures come from; set before items are added.
  void setImageList(const ImageList* images) { images_ = images; }
  // Adds a group (its page is a list of items) and returns that list.
  QListWidget* addGroup(const QString& key, const QString& caption);
  // The list of the group with this key, or nullptr.
  QListWidget* group(const QString& key) const;
  // Adds an item with picture `image` of the image list to a group.
  QListWidgetItem* addItem(QListWidget* group, const QString& key, const QString& caption, int image);
  // The item with this key in any group, or nullptr.
  QListWidgetItem* item(const QString& key) const;
  static QString key(const QListWidgetItem* item);
  // Acts as a click on the item.
  void clickItem(QListWidgetItem* item);

 signals:
  void ItemClick(QListWidgetItem* item);

 private:
  const ImageList* images_ = nullptr;
};

}  // namespace korvell::ui
