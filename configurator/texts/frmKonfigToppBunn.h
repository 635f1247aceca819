// The form "Konfigurer Topp og Bunntekster": the selected device's top and
// bottom label texts and their send.
#pragma once

#include <QDialog>
#include <memory>

#include "KorAppState.h"
#include "textsends.h"

class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;
namespace korvell::shared {
class cProgressBar;
}

namespace korvell::korapp {

class frmKonfigToppBunn : public QDialog {
  Q_OBJECT
 public:
  frmKonfigToppBunn(KorAppState& s, SelectedDevice enhet, QWidget* parent = nullptr);
  ~frmKonfigToppBunn() override;

  QLineEdit* txt_Topptekst;
  QLineEdit* txt_bunnTekst;
  QPushButton* btnToppOgBunnSendToScale;
  QPushButton* btnToppOgBunnAvbryt;
  QWidget* PicProgress_toppbunn;
  QTimer* Timer_toppbunn;
  const shared::cProgressBar* progressBar() const { return bar_.get(); }

 protected:
  // Escape leaves like "Avbryt", but not while a send runs.
  void reject() override;

 private:
  void btnToppOgBunnSendToScale_Click();

  KorAppState& s_;
  SelectedDevice enhet_;
  std::unique_ptr<shared::cProgressBar> bar_;
  bool sending_ = false;
};

// Opens the form for the selected device with its stored texts, modally.
// Does nothing without a device.
void konfigToppBunn(KorAppState& s, const SelectedDevice& enhet, QWidget* parent = nullptr);

}  // namespace korvell::korapp
