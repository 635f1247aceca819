// frmEnhetsInfo: the device information dialog, every field of one device in
// a two-column grid, closed with "OK".
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "FlexGrid.h"
#include "KorAppData.h"

namespace korvell::korapp {

class frmEnhetsInfo : public QDialog {
  Q_OBJECT

 public:
  explicit frmEnhetsInfo(QWidget* parent = nullptr);

  QLabel* llblInfoOmEnhet;
  ui::FlexGrid* fg_EnhetsInfo;
  QPushButton* Command_enhetsinfoOK;

  void Form_Load();
  // Lays out the grid and fills its nine rows from the device.
  void fillFields(const DeviceEntry& enhet);
  void Command_enhetsinfoOK_Click();
};

}  // namespace korvell::korapp
