// frmLogginn: the login dialog, a user name and a password.
//
// Enter in the name box moves on to the password box; Enter in the password
// box logs in; Esc and the close box cancel. "Logg Inn" with an empty box
// says so and keeps the dialog open.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "login.h"

namespace korvell::korapp {

class frmLogginn : public QDialog {
  Q_OBJECT

 public:
  using ShowMessage = std::function<QString(const QString&, const QString&, const QString&, const QString&)>;
  explicit frmLogginn(ShowMessage visMelding, QWidget* parent = nullptr);

  QLabel* Label_brukernavn;
  QLineEdit* Text_brukernavn;
  QLabel* Label_passord;
  QLineEdit* Text_passord;
  QPushButton* Command_logginn;
  QPushButton* Command_Avbryt;
  QLabel* Label_version;

  // The caption of the button that ended the dialog.
  QString Response;

  void Form_Load();
  void Command_logginn_Click();
  void Command_Avbryt_Click();

  // Esc and the close box: "Avbryt".
  void reject() override;

 private:
  ShowMessage visMelding_;
};

// Shows a fresh login dialog modally once and returns its answer.
LoginAnswer visLogginn(const frmLogginn::ShowMessage& visMelding);

}  // namespace korvell::korapp
