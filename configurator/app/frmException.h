// frmException: the crash dialog, which reports a fatal error (the report in
// txtException) and offers "Avslutt". It is shown by the crash helper, a
// process of its own, since the program that failed can run no dialog.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <functional>

namespace korvell::korapp {

class frmException : public QDialog {
  Q_OBJECT

 public:
  explicit frmException(QWidget* parent = nullptr);

  QLabel* lblException;
  QLabel* Label1;
  QLabel* Image1;
  QFrame* Frame1;
  QLabel* Label2;
  QLabel* Label4;
  QPlainTextEdit* txtException;
  QLabel* Label3;
  QPushButton* cmdExit;
  QPushButton* cmdContinue;

  // True when the user chose "Fortsett..". The failed program cannot go on
  // after a fatal signal, so the button is shown disabled and this stays
  // false; it is kept for the dialog's callers.
  bool bContinue() const { return bContinue_; }

  // The report as the filter builds it (lines joined by CR LF).
  void setReport(const QString& rapport);

  void cmdContinue_Click();
  void cmdExit_Click();

 protected:
  // Esc would press the cancel button, "Fortsett..", which cannot be chosen.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool bContinue_ = false;
};

// The crash helper: shows the report of the code and address on the command
// line (after the --crash-report switch), prints it to standard error with
// the code, and returns the exit code (0 for "Avslutt", 1 for "Fortsett..",
// 2 for a command line it cannot read). `shown`, when given, is called with
// the dialog once it shows (tests answer it there).
int showExceptionReport(const QStringList& args, const std::function<void(frmException&)>& shown = {});

}  // namespace korvell::korapp
