// Helpers shared by the accessibility of our own controls.
#pragma once

#include <QAccessible>
#include <functional>

class QObject;

namespace korvell::ui {

// Runs `work` from the event loop, after the accessibility call that asked
// for it has returned. A press, toggle or jump that a screen reader (or any
// caller over the accessibility bus) asks for may open a modal window; run
// at once, the caller's call would wait until that window closed. Qt's own
// buttons queue their press in the same way. Nothing runs once `context` is
// gone.
void runAfterAction(QObject* context, std::function<void()> work);

// An item with no children of its own and a text that callers cannot set: a
// menu item, a tab, a grid cell.
class AccessibleLeaf : public QAccessibleInterface {
 public:
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  void setText(QAccessible::Text, const QString&) override {}
};

}  // namespace korvell::ui
