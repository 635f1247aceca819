#include "RichTextBox.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

#include "windowfocus.h"

namespace korvell::ui {

RichTextBox::RichTextBox(QWidget* parent) : QTextEdit(parent) {
  installRichTextBoxAccessibility();
  setAcceptRichText(false);
  setTabChangesFocus(true);
  setAcceptDrops(false);
  // A right click belongs to the form (its own popup menu), not to a built-in
  // edit menu.
  setContextMenuPolicy(Qt::PreventContextMenu);
  // No scroll bars, as the forms' boxes had none; the text scrolls with the
  // caret.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setBackColor(backColor_);
}

QString RichTextBox::Text() const {
  // The document keeps one character per line break; the boundary gives
  // CR LF.
  QString t = toPlainText();
  t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return t;
}

void RichTextBox::setText(const QString& text) {
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // Keep the current character format and alignment, as a new text in the
  // same box does.
  const QTextCharFormat format = textCursor().charFormat();
  const Qt::Alignment align = alignment();
  setPlainText(t);
  QTextCursor c(document());
  c.select(QTextCursor::Document);
  c.mergeCharFormat(format);
  QTextBlockFormat bf;
  bf.setAlignment(align);
  c.mergeBlockFormat(bf);
}

void RichTextBox::setBackColor(OleColor c) {
  backColor_ = c;
  QPalette pal = palette();
  pal.setColor(QPalette::Base, oleColor(c, pal));
  setPalette(pal);
}

void RichTextBox::setLocked(bool on) {
  setReadOnly(on);
  // A locked box still shows a caret where the user clicks, as before.
  setTextInteractionFlags(on ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                             : Qt::TextEditorInteraction);
}

int RichTextBox::textLength() const {
  return document()->characterCount() - 1;
}

int RichTextBox::SelStart() const {
  return textCursor().selectionStart();
}

void RichTextBox::setSelStart(int position) {
  QTextCursor c = textCursor();
  c.setPosition(std::clamp(position, 0, textLength()));
  setTextCursor(c);
}

int RichTextBox::SelLength() const {
  return textCursor().selectionEnd() - textCursor().selectionStart();
}

void RichTextBox::setSelLength(int length) {
  QTextCursor c = textCursor();
  const int start = c.selectionStart();
  c.setPosition(start);
  c.setPosition(std::clamp(start + std::max(0, length), 0, textLength()), QTextCursor::KeepAnchor);
  setTextCursor(c);
}

QString RichTextBox::SelText() const {
  QString t = textCursor().selectedText();
  t.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  return t;
}

int RichTextBox::SelAlignment() const {
  const Qt::Alignment a = textCursor().blockFormat().alignment();
  if (a & Qt::AlignHCenter) return 2;
  if (a & Qt::AlignRight) return 1;
  return 0;
}

void RichTextBox::setSelAlignment(int alignment) {
  Qt::Alignment a = Qt::AlignLeft;
  if (alignment == 1) a = Qt::AlignRight;
  if (alignment == 2) a = Qt::AlignHCenter;
  if (alignment < 0 || alignment > 2) return;
  QTextCursor c = textCursor();
  QTextBlockFormat f;
  f.setAlignment(a);
  c.mergeBlockFormat(f);
}

void RichTextBox::setSelFontName(const QString& name) {
  QTextCharFormat f;
  f.setFontFamilies({formFont(name, 10).family()});
  mergeCurrentCharFormat(f);
}

void RichTextBox::setSelFontSize(double points) {
  if (points <= 0) return;
  QTextCharFormat f;
  f.setFontPointSize(points);
  mergeCurrentCharFormat(f);
}

void RichTextBox::setOLEDropMode(int mode) {
  if (mode < 0 || mode > 1) return;
  oleDropMode_ = mode;
  setAcceptDrops(mode == 1);
}

// Drops are the form's business: the box inserts nothing itself.
void RichTextBox::dragEnterEvent(QDragEnterEvent* e) {
  dragMoveEvent(e);
}

void RichTextBox::dragMoveEvent(QDragMoveEvent* e) {
  int effect = 0;
  emit OLEDragOver(e->mimeData(), effect);
  Qt::DropActions actions;
  if (effect & 1) actions |= Qt::CopyAction;
  if (effect & 2) actions |= Qt::MoveAction;
  if (actions & e->proposedAction()) {
    e->acceptProposedAction();
  } else if (actions) {
    e->setDropAction(actions & Qt::CopyAction ? Qt::CopyAction : Qt::MoveAction);
    e->accept();
  } else {
    e->ignore();
  }
}

void RichTextBox::dropEvent(QDropEvent* e) {
  emit OLEDragDrop(e->mimeData());
  e->acceptProposedAction();
}

bool RichTextBox::offersMenu() const {
  return isSignalConnected(QMetaMethod::fromSignal(&RichTextBox::MenuRequested));
}

// The right click's menu is the form's (MouseUp); the menu key's arrives as
// a context-menu event, which the policy above would drop.
// A box without a frame shows no focus of its own: the style's focus frame
// marks it while it has the keyboard focus.
void RichTextBox::paintEvent(QPaintEvent* e) {
  QTextEdit::paintEvent(e);
  if (!hasFocus()) return;
  QPainter p(viewport());
  drawFocusFrame(p, *this, viewport()->rect());
}

// The box repaints whole, not only its caret, so that the frame comes and
// goes with the focus.
void RichTextBox::focusInEvent(QFocusEvent* e) {
  QTextEdit::focusInEvent(e);
  viewport()->update();
}

void RichTextBox::focusOutEvent(QFocusEvent* e) {
  QTextEdit::focusOutEvent(e);
  viewport()->update();
}

bool RichTextBox::event(QEvent* e) {
  if (e->type() == QEvent::ContextMenu &&
      static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Keyboard) {
    e->accept();
    emit MenuRequested();
    return true;
  }
  return QTextEdit::event(e);
}

void RichTextBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F10 && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
    e->accept();
    emit MenuRequested();
    return;
  }
  QTextEdit::keyPressEvent(e);
}

void RichTextBox::mouseReleaseEvent(QMouseEvent* e) {
  QTextEdit::mouseReleaseEvent(e);
  const QPoint p = e->position().toPoint();
  emit MouseUp(mouseButtonCode(e->button()), shiftCode(e->modifiers()), pixelsToTwips(p.x()),
               pixelsToTwips(p.y()));
}

}  // namespace korvell::ui
