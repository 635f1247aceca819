// frmErrDisp: the error display, an error number and its description with
// the error picture; visFeilmelding shows it.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <cstdint>

namespace korvell::ui {
class ImageList;
}

namespace korvell::korapp {

class frmErrDisp : public QDialog {
  Q_OBJECT

 public:
  // `images`: the program's picture store, whose error picture the dialog
  // shows (none, no picture).
  explicit frmErrDisp(const ui::ImageList* images, QWidget* parent = nullptr);

  QLabel* Image_err;
  QLabel* Label_tittel;
  QLabel* Label_feilkode_tittel;
  QLabel* Label_feilkode;
  QLabel* Label_beskrivelse_tittel;
  QLabel* Label_fmtekst;
  QLabel* Label_kontakt;
  QPushButton* Command_errOk;

  void Command_errOk_Click();
  // Shows the description whole: a longer one than its place holds makes
  // the dialog taller, the lines under it moving down.
  void setDescription(const QString& description);

 protected:
  // The dialog has no cancel button: Esc does nothing.
  void keyPressEvent(QKeyEvent* e) override;
};

// Shows the number (in decimal) and the description modally, and returns
// when the user has pressed "Ok".
void visFeilmelding(std::int16_t number, const QString& description, const ui::ImageList* images);

}  // namespace korvell::korapp
