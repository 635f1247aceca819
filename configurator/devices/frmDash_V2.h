// frmDash_V2: the start window of security level 2, three large buttons:
// the device window, the global settings, and leaving the program.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "KorAppState.h"

namespace korvell::korapp {

class frmDash_V2 : public QWidget {
  Q_OBJECT

 public:
  // What the buttons open: the device window (modeless), the settings form
  // (modal), and the exit procedure that closes every other window; and the
  // device window shown modally, for visHovedvinduModal and the old menu,
  // and the settings form shown modeless, for the old menu.
  struct DashActions {
    std::function<void()> showDevices;
    std::function<void()> showSettings;
    std::function<void()> avsluttProgram;
    std::function<void()> showDevicesModal;
    std::function<void()> showSettingsModeless;
  };

  frmDash_V2(KorAppState& state, DashActions handlinger, QWidget* parent = nullptr);

  QLabel* Picture1;
  QLabel* Label_version;
  QPushButton* bntEnheter;
  QPushButton* btnInstillinger;
  QPushButton* btnLukk;

  void Form_Load();
  void bntEnheter_Click();
  void btnInstillinger_Click();
  void btnLukk_Click();
  // The device window, modally; the remote list, modally and without filling
  // it.
  void visHovedvinduModal();
  void visRemoteModal();

 protected:
  // The close box leaves the program as "Avslutt programmet" does: without
  // it the device window could stay open with no way back.
  void closeEvent(QCloseEvent* e) override;

 private:
  KorAppState& state_;
  DashActions handlinger_;
  bool closing_ = false;
};

// What both start windows do as they load: the caption with the chain's
// name, the version label, the outer size in twips, the window centred.
void loadStartWindow(QWidget& form, QLabel& version, const KorAppState& state, int width, int height);

}  // namespace korvell::korapp
