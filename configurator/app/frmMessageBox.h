// frmMessageBox: korapp's own message box, a text and one, two or three
// buttons whose captions the caller chooses; visMelding (one or two) and
// visSporsmal (three) show it and return the caption of the button pressed.
//
// A message longer than two lines makes it taller, up to the screen's
// height, so that the whole text shows.
//
// It has no close box and ignores Esc and any request to close: only a
// button ends it. No button is the default: Enter presses the button that
// has the focus, and the last button shown has it (the second of two, the
// third of three: the answer that changes least).
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QTextEdit>

namespace korvell::korapp {

class frmMessageBox : public QDialog {
  Q_OBJECT

 public:
  explicit frmMessageBox(QWidget* parent = nullptr);

  QTextEdit* txt_msg;
  QPushButton* btnRespons1;
  QPushButton* btnRespons2;
  // Shown only for a question of three answers, to the right of the others;
  // the box is wider by one button then.
  QPushButton* btnRespons3;

  // The caption of the button that ended the dialog.
  QString Response;

  // Fills the dialog as visMelding does, without showing it.
  void prepare(const QString& title, const QString& text, const QString& button1, const QString& button2,
               const QString& button3 = QString());

  void btnRespons1_Click();
  void btnRespons2_Click();
  void btnRespons3_Click();

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void fitText();
};

// Shows the message modally and returns the caption of the pressed button.
// A button2 that is empty or only blanks shows one button, centred. Line
// breaks in the text are CR LF.
QString visMelding(const QString& title, const QString& text, const QString& button1, const QString& button2);

// A question of three answers (such as save, drop, stay): the three buttons
// from left to right, the third focused.
QString visSporsmal(const QString& title, const QString& text, const QString& button1, const QString& button2,
                    const QString& button3);

}  // namespace korvell::korapp
