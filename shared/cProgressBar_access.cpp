// The host a progress bar paints shows itself to a screen reader as a
// progress bar: its value and range read from the bar, the shown text (or
// the percentage) as its value text, and a value event on every change.
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <cmath>

#include "cProgressBar.h"

namespace korvell::shared {
namespace {

constexpr char kBarProperty[] = "korvell_cProgressBar";

cProgressBar* barOf(const QWidget* host) {
  return static_cast<cProgressBar*>(host->property(kBarProperty).value<QObject*>());
}

class ProgressHostAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit ProgressHostAccessible(QWidget* host) : QAccessibleWidget(host, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  QString text(QAccessible::Text t) const override {
    const cProgressBar* bar = barOf(widget());
    if (t == QAccessible::Value && bar) {
      if (bar->ShowText() && !bar->Text().isEmpty()) return bar->Text();
      return QString::number(std::lround(bar->Percent())) + QLatin1Char('%');
    }
    QString s = QAccessibleWidget::text(t);
    // Nameless, the bar reads as the progress of the window it stands in.
    if (t == QAccessible::Name && s.isEmpty()) s = widget()->window()->windowTitle();
    return s;
  }

  QVariant currentValue() const override {
    const cProgressBar* bar = barOf(widget());
    return bar ? bar->Value() : 0;
  }
  // The program alone moves its progress.
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override {
    const cProgressBar* bar = barOf(widget());
    return bar ? bar->Max() : 0;
  }
  QVariant minimumValue() const override {
    const cProgressBar* bar = barOf(widget());
    return bar ? bar->Min() : 0;
  }
  QVariant minimumStepSize() const override { return 0; }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  auto* w = static_cast<QWidget*>(object);
  return barOf(w) ? new ProgressHostAccessible(w) : nullptr;
}

}  // namespace

void cProgressBar::markHost(QWidget* host, bool mine) {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
  host->setProperty(kBarProperty, mine ? QVariant::fromValue(static_cast<QObject*>(this)) : QVariant());
  // An interface made before the host changed hands describes what it was.
  QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(host)));
}

void cProgressBar::announceValue() {
  if (!host_) return;
  QAccessibleValueChangeEvent ev(host_, value_);
  QAccessible::updateAccessibility(&ev);
}

}  // namespace korvell::shared
