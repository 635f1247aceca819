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
  // (modal), and the exit procedure that closes every other window.
  struct Handlinger {
    std::function<void()> visEnheter;
    std::function<void()> visInstillinger;
    std::function<void()> avsluttProgram;
  };

  frmDash_V2(KorAppState& state, Handlinger handlinger, QWidget* parent = nullptr);

  QLabel* Picture1;
  QLabel* Label_version;
  QPushButton* bntEnheter;
  QPushButton* btnInstillinger;
  QPushButton* btnLukk;

  void Form_Load();
  void bntEnheter_Click();
  void btnInstillinger_Click();
  void btnLukk_Click();

 protected:
  // The close box leaves the program as "Avslutt programmet" does: without
  // it the device window could stay open with no way back.
  void closeEvent(QCloseEvent* e) override;

 private:
  KorAppState& state_;
  Handlinger handlinger_;
  bool closing_ = false;
};

}  // namespace korvell::korapp
