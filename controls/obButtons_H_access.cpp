// How an image button shows itself to a screen reader and to checks from
// outside the program: a push button, check box or option button (by its
// mode) named by its caption, with its pressed, checked and disabled states
// and a press action that clicks it as its access key does.
#include <QAccessible>
#include <QAccessibleWidget>

#include "access.h"
#include "obButtons_H.h"

namespace korvell {
namespace {

// The caption as read aloud: access-key marks dropped, "&&" read as "&".
QString withoutAccessMarks(QString s) {
  for (qsizetype i = 0; i < s.size(); ++i)
    if (s[i] == u'&') s.remove(i, 1);
  return s;
}

class obButtonsAccessible : public QAccessibleWidget {
 public:
  explicit obButtonsAccessible(obButtons_H* b) : QAccessibleWidget(b, QAccessible::Button) {}

  obButtons_H* button() const { return static_cast<obButtons_H*>(object()); }

  QAccessible::Role role() const override {
    switch (button()->Mode()) {
      case 1:
        return QAccessible::CheckBox;
      case 2:
        return QAccessible::RadioButton;
      default:
        return QAccessible::Button;
    }
  }

  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && s.isEmpty()) s = withoutAccessMarks(button()->Caption());
    return s;
  }

  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    const obButtonsState& s = button()->state();
    const bool held = (s.StateFlags & kFlagHeld) != 0 || s.HeldDown;
    if (button()->Mode() == 0) {
      st.pressed = held;
    } else {
      st.checkable = true;
      st.checked = s.Value;
      st.pressed = held;
    }
    return st;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (button()->isEnabled()) names << (button()->Mode() == 0 ? pressAction() : toggleAction());
    return names + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& name) override {
    if (!button()->isEnabled()) return;
    if (name == pressAction() || name == toggleAction()) {
      obButtons_H* b = button();
      ui::runAfterAction(b, [b] {
        if (!b->isEnabled()) return;
        std::int16_t key = ' ';
        b->UserControl_AccessKeyPress(key);
      });
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
  if (auto* b = qobject_cast<obButtons_H*>(object)) return new obButtonsAccessible(b);
  return nullptr;
}

}  // namespace

void installButtonAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}

}  // namespace korvell
