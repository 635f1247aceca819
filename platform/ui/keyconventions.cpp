#include "keyconventions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QVariant>

namespace korvell::ui {
namespace {

bool isReturn(const QKeyEvent* e) {
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

class KeyConventions : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Polish:
        // A dialog makes its first "auto default" button the default one, so
        // Return in any of its text fields would press it. Only a button the
        // form made the default keeps that; the others answer Return only
        // when they have the focus (below).
        if (auto* b = qobject_cast<QPushButton*>(watched); b && !b->isDefault()) b->setAutoDefault(false);
        break;
      case QEvent::Show:
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow())
          w->setAttribute(Qt::WA_KeyboardFocusChange);
        break;
      case QEvent::KeyPress: {
        auto* b = qobject_cast<QPushButton*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        if (b && b->hasFocus() && isReturn(key) && !key->isAutoRepeat()) {
          if (b->isEnabled()) b->click();
          return true;
        }
        break;
      }
      default:
        break;
    }
    return false;
  }
};

}  // namespace

void installKeyConventions(QApplication& app) {
  // Once per application object (a test program may make several in turn).
  constexpr char kInstalled[] = "korvell_keyConventions";
  if (app.property(kInstalled).toBool()) return;
  app.setProperty(kInstalled, true);
  app.installEventFilter(new KeyConventions(&app));
}

}  // namespace korvell::ui
