// frmMessageBox: korapp's own message box, a text and one or two buttons
// whose captions the caller chooses; visMelding shows it and returns the
// caption of the button pressed.
//
// A message longer than two lines makes it taller, up to the screen's
// height, so that the whole text shows.
//
// It has no close box and ignores Esc and any request to close: only a
// button ends it. Neither button is the default: Enter presses the button
// that has the focus, and the second button has it when both are shown.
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

  // The caption of the button that ended the dialog.
  QString Response;

  // Fills the dialog as visMelding does, without showing it.
  void prepare(const QString& title, const QString& text, const QString& button1, const QString& button2);

  void btnRespons1_Click();
  void btnRespons2_Click();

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

}  // namespace korvell::korapp
