// KorComApp: the device window, korapp's main window. For now the empty
// window: caption, size and placement; the device list and its actions come
// in with the device rows.
#pragma once

#include <QWidget>

#include "KorAppState.h"

namespace korvell::korapp {

class KorComApp : public QWidget {
  Q_OBJECT

 public:
  explicit KorComApp(KorAppState& state, QWidget* parent = nullptr);

  void Form_Load();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  KorAppState& state_;
};

}  // namespace korvell::korapp
