// The display-text form "Endre Displaytekst": the text of the selected
// device, a preview strip where it runs from right to left, and its send.
#pragma once

#include <QDialog>
#include <memory>

#include "KorAppState.h"
#include "hoverly.h"
#include "registry.h"
#include "textsends.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;
namespace korvell::shared {
class cProgressBar;
}

namespace korvell::korapp {

// The preview's motion in twips: 25 to the left per tick; once the label lies
// wholly left of the strip (-width > left) it enters again at the right edge.
struct ScrollModel {
  int left = 0, width = 0, stripWidth = 7150;
  void tick() {
    left -= 25;
    if (-width > left) left = stripWidth;
  }
};

class frmDisplay : public QDialog {
  Q_OBJECT
 public:
  // `registry`: where the tooltip collection comes from (none: no tooltip).
  frmDisplay(KorAppState& s, SelectedDevice enhet, com::Registry* registry = nullptr,
             QWidget* parent = nullptr);
  ~frmDisplay() override;

  QLineEdit* txtDisplayText;
  QWidget* Picture_scroll;
  QLabel* lab_display;
  QPushButton* btnDisplaySendToScale;
  QPushButton* btnDisplayAvbryt;
  QWidget* PicProgress_display;
  QTimer* Timer_display;
  const ScrollModel& scroll() const { return scroll_; }
  // The form's balloon tooltips, while it is open.
  com::Ptr<hoverly::ToolTips> g_ToolTips;

 private:
  void txtDisplayText_Change();
  void Timer_display_Timer();
  void btnDisplaySendToScale_Click();
  void placeLabel();
  void settDisplayTooltip();
  void done(int r) override;

  KorAppState& s_;
  SelectedDevice enhet_;
  ScrollModel scroll_;
  std::unique_ptr<shared::cProgressBar> bar_;
  QTimer* Timer1;
  bool sending_ = false;
};

// Opens the form for the selected device with its stored text, modally. Does
// nothing without a device id.
void konfigDisplay(KorAppState& s, const SelectedDevice& enhet, com::Registry* registry = nullptr,
                   QWidget* parent = nullptr);

}  // namespace korvell::korapp
