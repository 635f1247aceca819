// RichTextBox: a multi-line text box whose text, background, alignment and
// fonts the forms set, and which takes drops for the form to handle.
//
// At its boundary lines end in CR LF, as the forms' texts hold them: Text()
// gives "a\r\nb" for two lines, and setText() takes CR LF (or a lone CR or
// LF) as a line break. Selection positions count a line break as one
// character; a selection that runs past the end stops at the end, so
// SelStart 0 and SelLength Len(Text) select everything.
#pragma once

#include <QTextEdit>

#include "ole.h"

class QMimeData;

namespace korvell::ui {

void installRichTextBoxAccessibility();

class RichTextBox : public QTextEdit {
  Q_OBJECT

 public:
  explicit RichTextBox(QWidget* parent = nullptr);

  QString Text() const;
  void setText(const QString& text);

  OleColor BackColor() const { return backColor_; }
  void setBackColor(OleColor c);
  // Locked: the user cannot change the text; the program still can.
  bool Locked() const { return isReadOnly(); }
  void setLocked(bool on);

  int SelStart() const;
  void setSelStart(int position);
  int SelLength() const;
  void setSelLength(int length);
  QString SelText() const;
  // 0 left, 1 right, 2 centre: the alignment of the paragraphs the selection
  // touches.
  int SelAlignment() const;
  void setSelAlignment(int alignment);
  // The font of the selected text; with nothing selected, of what is typed
  // next at the cursor.
  void setSelFontName(const QString& name);
  void setSelFontSize(double points);

  // 0: takes no drops; 1: drops are reported through OLEDragOver and
  // OLEDragDrop and the form decides what they do.
  int OLEDropMode() const { return oleDropMode_; }
  void setOLEDropMode(int mode);

  // Whether the form shows a menu on MenuRequested.
  bool offersMenu() const;

 signals:
  // `effect` starts as 0 (none); the handler sets 1 copy, 2 move or 3 both.
  void OLEDragOver(const QMimeData* data, int& effect);
  void OLEDragDrop(const QMimeData* data);
  void MouseUp(int button, int shift, int x, int y);
  // The menu key or Shift+F10, or a screen reader's menu action: the form
  // shows for the keyboard what a right click shows for the mouse.
  void MenuRequested();

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  int textLength() const;
  OleColor backColor_ = 0x80000005;
  int oleDropMode_ = 0;
};

}  // namespace korvell::ui
