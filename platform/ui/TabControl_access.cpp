// The tabbed control as a screen reader sees it: a page-tab list named by the
// tab it shows, whose first children are its tabs (named by their captions, the shown one selected,
// each selectable through its press action) and then its pages with their
// controls.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <map>

#include "TabControl.h"
#include "access.h"

namespace korvell::ui {
namespace {

class TabAccessible : public AccessibleLeaf, public QAccessibleActionInterface {
 public:
  TabAccessible(TabControl* control, int index) : control_(control), index_(index) {}

  bool isValid() const override { return control_ && index_ < control_->Tabs(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return control_ ? control_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(control_); }
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  QString text(QAccessible::Text t) const override {
    return isValid() && t == QAccessible::Name ? control_->TabCaption(index_) : QString();
  }
  QRect rect() const override {
    if (!isValid()) return QRect();
    const QRect r = control_->tabRect(index_);
    return QRect(control_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::State state() const override {
    QAccessible::State st;
    if (!isValid()) return st;
    st.selectable = true;
    st.selected = control_->Tab() == index_;
    st.disabled = !control_->isEnabled();
    st.invisible = !control_->isVisible();
    return st;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override {
    return isValid() && control_->isEnabled() ? QStringList{pressAction()} : QStringList();
  }
  void doAction(const QString& name) override {
    if (name != pressAction() || !isValid() || !control_->isEnabled()) return;
    TabControl* control = control_;
    const int index = index_;
    runAfterAction(control, [control, index] {
      if (control->isEnabled() && index < control->Tabs()) control->setTab(index);
    });
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  int index() const { return index_; }

 private:
  QPointer<TabControl> control_;
  int index_;
};

class TabControlAccessible : public QAccessibleWidget {
 public:
  explicit TabControlAccessible(TabControl* c) : QAccessibleWidget(c, QAccessible::PageTabList) {}
  ~TabControlAccessible() override {
    for (const auto& [index, id] : tabs_) QAccessible::deleteAccessibleInterface(id);
  }
  TabControl* control() const { return static_cast<TabControl*>(object()); }

  // No label names the tab list: it reads as the tab it shows, where a person
  // sees the focus on it.
  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && s.isEmpty()) s = control()->TabCaption(control()->Tab());
    return s;
  }

  int childCount() const override { return control()->Tabs() + QAccessibleWidget::childCount(); }
  QAccessibleInterface* child(int index) const override {
    const int tabs = control()->Tabs();
    if (index < 0) return nullptr;
    if (index < tabs) return tab(index);
    return QAccessibleWidget::child(index - tabs);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    if (child->role() == QAccessible::PageTab && child->parent() == this) {
      for (const auto& [index, id] : tabs_)
        if (QAccessible::accessibleInterface(id) == child) return index;
      return -1;
    }
    const int i = QAccessibleWidget::indexOfChild(child);
    return i < 0 ? -1 : i + control()->Tabs();
  }

 private:
  QAccessibleInterface* tab(int index) const {
    const auto it = tabs_.find(index);
    if (it != tabs_.end()) {
      if (QAccessibleInterface* known = QAccessible::accessibleInterface(it->second)) return known;
    }
    auto* t = new TabAccessible(control(), index);
    tabs_[index] = QAccessible::registerAccessibleInterface(t);
    return t;
  }
  mutable std::map<int, QAccessible::Id> tabs_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
  if (auto* c = qobject_cast<TabControl*>(object)) return new TabControlAccessible(c);
  return nullptr;
}

}  // namespace

void installTabControlAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}

}  // namespace korvell::ui
