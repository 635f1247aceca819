#include "PopupMenus.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QVariant>

#include "access.h"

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

// An item of a popup menu (not one that opens a submenu): Qt's own item runs
// its command inside the accessibility call, so a command that opens a
// modal window held the caller until that window closed. This one closes
// the menu and runs the command after the call has returned, as a click on
// the item does.
class MenuItemAccessible : public AccessibleLeaf, public QAccessibleActionInterface {
 public:
  MenuItemAccessible(QMenu* menu, QAction* action) : menu_(menu), action_(action) {}

  bool isValid() const override { return menu_ && action_; }
  QObject* object() const override { return action_; }
  QWindow* window() const override { return menu_ ? menu_->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu_); }
  QAccessible::Role role() const override {
    return action_ && action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
  }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return QString();
    if (t == QAccessible::Name) return QString(action_->text()).remove(QLatin1Char('&'));
    if (t == QAccessible::Accelerator) return action_->shortcut().toString(QKeySequence::NativeText);
    return QString();
  }
  QRect rect() const override {
    if (!isValid()) return QRect();
    const QRect r = menu_->actionGeometry(action_);
    return QRect(menu_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::State state() const override {
    QAccessible::State st;
    if (!isValid()) return st;
    st.focusable = true;
    st.focused = menu_->activeAction() == action_;
    st.disabled = !action_->isEnabled();
    st.invisible = !action_->isVisible() || !menu_->isVisible();
    st.checkable = action_->isCheckable();
    st.checked = action_->isChecked();
    return st;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override {
    return isValid() && action_->isEnabled() ? QStringList{pressAction()} : QStringList();
  }
  void doAction(const QString& name) override {
    if (name != pressAction() || !isValid() || !action_->isEnabled()) return;
    QPointer<QMenu> menu = menu_;
    QAction* action = action_;
    runAfterAction(action, [menu, action] {
      if (!action->isEnabled()) return;
      // The whole chain of open menus closes, as after a click.
      for (QMenu* m = menu; m; m = qobject_cast<QMenu*>(m->parentWidget())) m->hide();
      action->trigger();
    });
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QMenu> menu_;
  QPointer<QAction> action_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
  if (auto* action = qobject_cast<QAction*>(object)) {
    auto* menu = qobject_cast<QMenu*>(action->parent());
    if (!menu || action->menu() || !menu->actions().contains(action)) return nullptr;
    return new MenuItemAccessible(menu, action);
  }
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
