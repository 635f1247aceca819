#include "TabControl.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace korvell::ui {

namespace {

// The tab list reads as the tab it shows (TabControl_access.cpp): a screen
// reader hears when that changes.
void nameChanged(TabControl* control) {
  QAccessibleEvent e(control, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&e);
}

}  // namespace

TabControl::TabControl(QWidget* parent) : QWidget(parent) {
  installTabControlAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  setBackgroundRole(QPalette::Button);
  setTabs(3);
}

void TabControl::setTabs(int n) {
  if (n < 1) return;
  while (Tabs() < n) {
    auto* w = new QWidget(this);
    w->setAutoFillBackground(false);
    w->setVisible(Tabs() == current_);
    pages_.push_back({QStringLiteral("Tab %1").arg(Tabs()), w});
  }
  while (Tabs() > n) {
    delete pages_.back().widget;
    pages_.pop_back();
  }
  if (current_ >= n) setTab(n - 1);
  layoutPages();
  update();
}

QString TabControl::TabCaption(int index) const {
  return index >= 0 && index < Tabs() ? pages_[size_t(index)].caption : QString();
}

void TabControl::setTabCaption(int index, const QString& caption) {
  if (index < 0 || index >= Tabs()) return;
  pages_[size_t(index)].caption = caption;
  update();
  if (index == current_) nameChanged(this);
}

void TabControl::setTab(int index) {
  if (index < 0 || index >= Tabs() || index == current_) return;
  const int previous = current_;
  pages_[size_t(current_)].widget->hide();
  current_ = index;
  pages_[size_t(current_)].widget->show();
  update();
  nameChanged(this);
  emit Click(previous);
}

QWidget* TabControl::page(int index) const {
  return index >= 0 && index < Tabs() ? pages_[size_t(index)].widget : nullptr;
}

int TabControl::tabHeight() const {
  return fontMetrics().height() + 10;
}

QRect TabControl::tabRect(int index) const {
  const int w = width() / std::max(1, Tabs());
  const int left = index * w;
  // The last tab takes what the division leaves.
  const int right = index == Tabs() - 1 ? width() : left + w;
  return QRect(left, 0, right - left, tabHeight());
}

void TabControl::layoutPages() {
  const QRect pane = rect().adjusted(3, tabHeight() + 3, -3, -3);
  for (const Page& p : pages_) p.widget->setGeometry(pane);
}

void TabControl::resizeEvent(QResizeEvent*) {
  layoutPages();
}

void TabControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintControl(p);
}

void TabControl::paintControl(QPainter& p) {
  const QPalette& pal = palette();
  const QColor face = pal.color(QPalette::Button), light = pal.color(QPalette::Light),
               shadow = pal.color(QPalette::Mid), dark = pal.color(QPalette::Shadow);
  p.fillRect(rect(), face);
  // Pane: raised 3D border below the tab row.
  const QRect pane = rect().adjusted(0, tabHeight() - 2, -1, -1);
  p.setPen(light);
  p.drawLine(pane.topLeft(), pane.bottomLeft());
  p.drawLine(pane.topLeft(), pane.topRight());
  p.setPen(dark);
  p.drawLine(pane.bottomLeft(), pane.bottomRight());
  p.drawLine(pane.topRight(), pane.bottomRight());
  p.setPen(shadow);
  p.drawLine(pane.bottomLeft() + QPoint(1, -1), pane.bottomRight() + QPoint(-1, -1));
  p.drawLine(pane.topRight() + QPoint(-1, 1), pane.bottomRight() + QPoint(-1, -1));
  for (int i = 0; i < Tabs(); ++i) {
    const bool cur = i == current_;
    QRect r = tabRect(i).adjusted(0, cur ? 0 : 2, -1, 0);
    p.fillRect(r.adjusted(1, 1, -1, cur ? 1 : -1), face);
    p.setPen(light);
    p.drawLine(r.bottomLeft(), r.topLeft() + QPoint(0, 2));
    p.drawLine(r.topLeft() + QPoint(2, 0), r.topRight() + QPoint(-2, 0));
    p.drawPoint(r.topLeft() + QPoint(1, 1));
    p.setPen(dark);
    p.drawLine(r.topRight() + QPoint(0, 2), r.bottomRight() - QPoint(0, cur ? 0 : 2));
    p.drawPoint(r.topRight() + QPoint(-1, 1));
    p.setPen(shadow);
    p.drawLine(r.topRight() + QPoint(-1, 2), r.bottomRight() - QPoint(1, cur ? 0 : 2));
    QFont f = font();
    f.setBold(cur);
    p.setFont(f);
    p.setPen(pal.color(QPalette::ButtonText));
    p.drawText(r, Qt::AlignCenter, pages_[size_t(i)].caption);
    if (cur && hasFocus()) {
      p.setPen(QPen(pal.color(QPalette::ButtonText), 1, Qt::DotLine));
      p.drawRect(r.adjusted(4, 4, -5, -3));
    }
  }
}

void TabControl::mousePressEvent(QMouseEvent* e) {
  for (int i = 0; i < Tabs(); ++i) {
    if (tabRect(i).contains(e->position().toPoint())) {
      setFocus(Qt::MouseFocusReason);
      setTab(i);
      return;
    }
  }
}

void TabControl::keyPressEvent(QKeyEvent* e) {
  const bool ctrlTab = e->key() == Qt::Key_Tab && (e->modifiers() & Qt::ControlModifier);
  if (e->key() == Qt::Key_Right || ctrlTab) {
    setTab((current_ + 1) % Tabs());
  } else if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Backtab) {
    setTab((current_ + Tabs() - 1) % Tabs());
  } else {
    QWidget::keyPressEvent(e);
  }
}

void TabControl::focusInEvent(QFocusEvent*) {
  update();
}
void TabControl::focusOutEvent(QFocusEvent*) {
  update();
}

}  // namespace korvell::ui
