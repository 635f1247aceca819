#include "PopupMenus.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QMenu>
#include <QVariant>

namespace korvell::ui {
namespace {

constexpr char kProperty[] = "korvell_listsOpenMenus";

class MenuOwnerAccessible : public QAccessibleWidget {
 public:
  explicit MenuOwnerAccessible(QWidget* w)
      : QAccessibleWidget(w, qobject_cast<QDialog*>(w) ? QAccessible::Dialog : QAccessible::Window) {}

  int childCount() const override { return QAccessibleWidget::childCount() + int(openMenus().size()); }
  QAccessibleInterface* child(int index) const override {
    const int own = QAccessibleWidget::childCount();
    if (index < own) return QAccessibleWidget::child(index);
    const QList<QMenu*> menus = openMenus();
    return index - own < menus.size() ? QAccessible::queryAccessibleInterface(menus.at(index - own))
                                      : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (auto* menu = child ? qobject_cast<QMenu*>(child->object()) : nullptr) {
      const int i = int(openMenus().indexOf(menu));
      if (i >= 0) return QAccessibleWidget::childCount() + i;
    }
    return QAccessibleWidget::indexOfChild(child);
  }

 private:
  QList<QMenu*> openMenus() const {
    QList<QMenu*> out;
    for (QMenu* m : widget()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
      if (m->isVisible()) out << m;
    return out;
  }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType() || !object->property(kProperty).toBool()) return nullptr;
  return new MenuOwnerAccessible(static_cast<QWidget*>(object));
}

}  // namespace

void listOpenPopupMenus(QWidget* window) {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
  window->setProperty(kProperty, true);
  // An interface made before knows nothing of the menus.
  QAccessible::deleteAccessibleInterface(
      QAccessible::uniqueId(QAccessible::queryAccessibleInterface(window)));
}

}  // namespace korvell::ui
