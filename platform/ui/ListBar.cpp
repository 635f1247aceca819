#include "ListBar.h"

#include "ImageList.h"
#include "ole.h"

namespace korvell::ui {

ListBar::ListBar(QWidget* parent) : QToolBox(parent) {}

QListWidget* ListBar::addGroup(const QString& key, const QString& caption) {
  auto* list = new QListWidget(this);
  setControlName(list, key);
  list->setViewMode(QListView::IconMode);
  list->setFlow(QListView::TopToBottom);
  list->setWrapping(false);
  list->setMovement(QListView::Static);
  list->setIconSize(QSize(32, 32));
  list->setSpacing(6);
  list->setAccessibleName(caption);
  connect(list, &QListWidget::itemClicked, this, &ListBar::clickItem);
  QToolBox::addItem(list, caption);
  return list;
}

QListWidget* ListBar::group(const QString& key) const {
  for (int i = 0; i < count(); ++i) {
    auto* list = qobject_cast<QListWidget*>(widget(i));
    if (list && list->objectName() == key) return list;
  }
  return nullptr;
}

QListWidgetItem* ListBar::addItem(QListWidget* group, const QString& key, const QString& caption, int image) {
  auto* item = new QListWidgetItem(caption, group);
  item->setData(Qt::UserRole, key);
  item->setTextAlignment(Qt::AlignHCenter);
  if (images_ && images_->has(image)) item->setIcon(QIcon(images_->Picture(image)));
  return item;
}

QListWidgetItem* ListBar::item(const QString& key) const {
  for (int i = 0; i < count(); ++i) {
    auto* list = qobject_cast<QListWidget*>(widget(i));
    if (!list) continue;
    for (int row = 0; row < list->count(); ++row)
      if (ListBar::key(list->item(row)) == key) return list->item(row);
  }
  return nullptr;
}

QString ListBar::key(const QListWidgetItem* item) {
  return item ? item->data(Qt::UserRole).toString() : QString();
}

void ListBar::clickItem(QListWidgetItem* item) {
  if (item) emit ItemClick(item);
}

}  // namespace korvell::ui
