// The window "Sender etikettlayout": only a progress bar. It sends the label
// layouts to the selected device once it shows, and closes itself.
#pragma once

#include <QDialog>
#include <memory>

#include "KorAppState.h"
#include "textsends.h"

class QTimer;
class QWidget;
namespace korvell::shared {
class cProgressBar;
}

namespace korvell::korapp {

class frmEtikett : public QDialog {
  Q_OBJECT
 public:
  frmEtikett(KorAppState& s, SelectedDevice enhet, QWidget* parent = nullptr);
  ~frmEtikett() override;

  QWidget* Picprogress_etikett;
  QTimer* Timer1;
  const shared::cProgressBar* progressBar() const { return bar_.get(); }
  // How many transfers this window has started (never more than one).
  int transfers() const { return transfers_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void reject() override;

 private:
  void Form_Activate();

  KorAppState& s_;
  SelectedDevice enhet_;
  std::unique_ptr<shared::cProgressBar> bar_;
  // Showing again (a message box over it closing) must not send again.
  bool started_ = false, done_ = false;
  int transfers_ = 0;
};

// Shows the window modally for the selected device when there is one.
void showLabelLayouts(KorAppState& s, const SelectedDevice& enhet, QWidget* parent = nullptr);

}  // namespace korvell::korapp
