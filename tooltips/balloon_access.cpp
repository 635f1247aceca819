// The balloon window as a screen reader sees it: a tooltip whose name is
// its text, one line per line of the balloon.
#include <QAccessible>
#include <QAccessibleWidget>

#include "balloon.h"
#include "tooltip.h"

namespace korvell::hoverly {
namespace {

class BalloonAccessible : public QAccessibleWidget {
 public:
  explicit BalloonAccessible(BalloonWindow* w) : QAccessibleWidget(w, QAccessible::ToolTip) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return textLines(static_cast<BalloonWindow*>(widget())->tip().Text());
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (auto* w = dynamic_cast<BalloonWindow*>(object)) return new BalloonAccessible(w);
  return nullptr;
}

}  // namespace

// The library stays loaded once a program has loaded it, so the factory
// stays valid for as long as Qt may call it.
void installBalloonAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}

}  // namespace korvell::hoverly
