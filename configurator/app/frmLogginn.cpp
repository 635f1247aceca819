#include "frmLogginn.h"

#include "ole.h"
#include "placecontrol.h"
#include "sCenterForm.h"
#include "version.h"

namespace korvell::korapp {

using ui::place;

frmLogginn::frmLogginn(ShowMessage visMelding, QWidget* parent)
    : QDialog(parent), visMelding_(std::move(visMelding)) {
  ui::setControlName(this, "frmLogginn");
  setFixedSize(ui::twipsToPixels(5475), ui::twipsToPixels(2730));
  setFont(ui::formFont(QStringLiteral("MS Sans Serif"), 8.25));
  Label_brukernavn =
      place(new QLabel(QStringLiteral("Brukernavn:"), this), "Label_brukernavn", 540, 570, 975, 285);
  Label_passord = place(new QLabel(QStringLiteral("Passord:"), this), "Label_passord", 780, 1050, 675, 255);
  Text_brukernavn = place(new QLineEdit(this), "Text_brukernavn", 1440, 540, 3225, 345);
  Text_passord = place(new QLineEdit(this), "Text_passord", 1440, 990, 3225, 345);
  Text_passord->setEchoMode(QLineEdit::Password);
  Text_passord->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  Label_brukernavn->setBuddy(Text_brukernavn);
  Label_passord->setBuddy(Text_passord);
  Command_logginn =
      place(new QPushButton(QStringLiteral("Logg Inn"), this), "Command_logginn", 1290, 1800, 1305, 585);
  Command_Avbryt =
      place(new QPushButton(QStringLiteral("Avbryt"), this), "Command_Avbryt", 3060, 1800, 1335, 585);
  // Enter belongs to the text boxes, not to a default button.
  Command_logginn->setAutoDefault(false);
  Command_Avbryt->setAutoDefault(false);
  Label_version = place(new QLabel(this), "Label_version", 4560, 2400, 735, 255);
  Label_version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setTabOrder(Text_brukernavn, Text_passord);
  setTabOrder(Text_passord, Command_logginn);
  setTabOrder(Command_logginn, Command_Avbryt);

  connect(Command_logginn, &QPushButton::clicked, this, &frmLogginn::Command_logginn_Click);
  connect(Command_Avbryt, &QPushButton::clicked, this, &frmLogginn::Command_Avbryt_Click);
  connect(Text_brukernavn, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
  connect(Text_passord, &QLineEdit::returnPressed, this, &frmLogginn::Command_logginn_Click);
  Form_Load();
}

void frmLogginn::Form_Load() {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ui::oleColor(ui::kDialogBackColor));
  setPalette(pal);
  setAutoFillBackground(true);
  Label_version->setText(QString::fromLatin1(kVersjon));
  sCenterForm(*this);
  Text_brukernavn->setFocus();
}

void frmLogginn::Command_logginn_Click() {
  if (!Text_brukernavn->text().isEmpty() && !Text_passord->text().isEmpty()) {
    Response = Command_logginn->text();
    hide();
    return;
  }
  visMelding_(QStringLiteral("Feil!"), QStringLiteral("Brukernavn/Passord må fylles ut"),
              QStringLiteral("OK"), QStringLiteral(" "));
  Text_brukernavn->setFocus();
}

void frmLogginn::Command_Avbryt_Click() {
  Response = Command_Avbryt->text();
  hide();
}

void frmLogginn::reject() {
  Command_Avbryt_Click();
}

LoginAnswer visLogginn(const frmLogginn::ShowMessage& visMelding) {
  frmLogginn dlg(visMelding);
  dlg.setWindowTitle(QStringLiteral("Skriv inn brukernavn og passord"));
  dlg.exec();
  return {dlg.Response, dlg.Text_brukernavn->text().toStdString(), dlg.Text_passord->text().toStdString()};
}

}  // namespace korvell::korapp
