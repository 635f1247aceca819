// The rich text box as a screen reader sees it: an editable multi-line text
// (read-only while Locked) with its text, caret and selection, and, where
// the form shows a menu for it, the menu action that opens that menu after
// the call has returned (the menu key does the same).
#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "RichTextBox.h"
#include "access.h"

namespace korvell::ui {
namespace {

class RichTextBoxAccessible : public QAccessibleWidget,
                              public QAccessibleTextInterface,
                              public QAccessibleEditableTextInterface {
 public:
  explicit RichTextBoxAccessible(RichTextBox* b) : QAccessibleWidget(b, QAccessible::EditableText) {}

  RichTextBox* box() const { return static_cast<RichTextBox*>(widget()); }

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface && !box()->isReadOnly())
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return box()->toPlainText();
    return QAccessibleWidget::text(t);
  }
  void setText(QAccessible::Text t, const QString& text) override {
    if (t == QAccessible::Value && !box()->isReadOnly()) box()->setText(text);
  }
  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    st.editable = !box()->isReadOnly();
    st.readOnly = box()->isReadOnly();
    st.multiLine = true;
    st.selectableText = true;
    return st;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (box()->isEnabled() && box()->offersMenu()) names << showMenuAction();
    return names + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == showMenuAction()) {
      RichTextBox* b = box();
      if (b->isEnabled() && b->offersMenu()) runAfterAction(b, [b] { emit b->MenuRequested(); });
      return;
    }
    QAccessibleWidget::doAction(name);
  }

  // ---- text
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    const QTextCursor c = box()->textCursor();
    if (index == 0 && c.hasSelection()) {
      *start = c.selectionStart();
      *end = c.selectionEnd();
    }
  }
  int selectionCount() const override { return box()->textCursor().hasSelection() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index != 0) return;
    QTextCursor c = box()->textCursor();
    c.clearSelection();
    box()->setTextCursor(c);
  }
  void setSelection(int index, int start, int end) override {
    if (index != 0) return;
    box()->setTextCursor(cursor(start, end));
  }
  int cursorPosition() const override { return box()->textCursor().position(); }
  void setCursorPosition(int position) override { box()->setTextCursor(cursor(position, position)); }
  QString text(int start, int end) const override {
    const QString all = box()->toPlainText();
    start = clamp(start);
    return all.mid(start, std::max(0, clamp(end) - start));
  }
  int characterCount() const override { return int(box()->toPlainText().size()); }
  QRect characterRect(int offset) const override {
    const QRect r = box()->cursorRect(cursor(offset, offset));
    const QString c = text(offset, offset + 1);
    const int width = c.isEmpty() ? 1 : box()->fontMetrics().horizontalAdvance(c);
    return QRect(box()->viewport()->mapToGlobal(r.topLeft()), QSize(width, r.height()));
  }
  int offsetAtPoint(const QPoint& point) const override {
    return box()->cursorForPosition(box()->viewport()->mapFromGlobal(point)).position();
  }
  void scrollToSubstring(int start, int) override {
    setCursorPosition(start);
    box()->ensureCursorVisible();
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = clamp(offset);
    return QString();
  }

  // ---- editing
  void deleteText(int start, int end) override { cursor(start, end).removeSelectedText(); }
  void insertText(int offset, const QString& text) override { cursor(offset, offset).insertText(text); }
  void replaceText(int start, int end, const QString& text) override { cursor(start, end).insertText(text); }

 private:
  int clamp(int offset) const { return std::clamp(offset, 0, characterCount()); }
  QTextCursor cursor(int anchor, int position) const {
    QTextCursor c(box()->document());
    c.setPosition(clamp(anchor));
    c.setPosition(clamp(position), QTextCursor::KeepAnchor);
    return c;
  }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
  if (auto* b = qobject_cast<RichTextBox*>(object)) return new RichTextBoxAccessible(b);
  return nullptr;
}

}  // namespace

void installRichTextBoxAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}

}  // namespace korvell::ui
