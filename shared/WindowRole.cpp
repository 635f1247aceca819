#include "WindowRole.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace korvell::shared {
namespace {

constexpr char kWindowProperty[] = "korvell_windowRole";

QAccessibleInterface* factory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType() || !object->property(kWindowProperty).toBool()) return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

}  // namespace

void markAsWindow(QWidget* window) {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
  window->setProperty(kWindowProperty, true);
  // An interface made before (setting a name makes one) knows no window.
  QAccessible::deleteAccessibleInterface(
      QAccessible::uniqueId(QAccessible::queryAccessibleInterface(window)));
}

}  // namespace korvell::shared
