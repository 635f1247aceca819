// The driver's one window, frmMain: the status line, the article count, the
// progress bar, the status list and the close button; plus the tray icon that
// stands for the driver when the window is not shown, and the two window
// placements.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cProgressBar.h"
#include "runstate.h"

class QSystemTrayIcon;

namespace korcom {

// Twips per pixel, the forms' unit at 96 dots per inch.
inline constexpr int kTwipsPerPixel = 15;
inline int twips(int t) {
  return t / kTwipsPerPixel;
}

class frmMain : public QWidget {
 public:
  explicit frmMain(DriverState& d);
  ~frmMain() override;

  QLabel* Lbl_progresjon;
  QLabel* lbl_statusMsg;
  QLabel* lbl_antprodukter;
  QLabel* lbl_showAntprod;
  QWidget* picProgress;
  QPushButton* btn_lukkprogram;
  QLabel* Label_max;
  QLabel* Label_value;
  QLabel* lbl_enhetStatusDisp;
  QListWidget* lst_enhetStatusDisp;
  QTimer* Timer_updateprogress;

  korvell::shared::cProgressBar showProgress;

  // Brings the controls up to the run state (new status lines, captions,
  // progress figures); the timer calls it every 20 ms.
  void syncFromState();
  void Timer_updateprogress_Timer();
  void lst_enhetStatusDisp_DblClick();

  // Called when the close button is pressed (the run unloads the window).
  std::function<void()> onClose;

  // The window's own close command is removed: only the button closes it.
  bool allowClose = false;

  // Size in twips, as the forms give it (resizable).
  void setSizeTwips(int width, int height);
  // The window outside debug mode: a fixed client area of 7095 x 1305 twips
  // that shows the status line, the bar, the figures and the article count.
  void setNormalLayout();
  // The debug window: large enough for the status list.
  void setDebugLayout();
  // The light blue background and the bar's look for a run.
  void applyRunLook();

  static constexpr int kNormalWidth = 7095, kNormalHeight = 1305;
  // The strip under the bar: 1095 to 1305 twips.
  static constexpr int kFigureTop = 1095, kFigureHeight = 210, kFigurePixels = 11;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  DriverState& d_;
  std::size_t shownLines_ = 0;
};

// The tray icon of a run without window (none where the platform has no
// tray, as under the offscreen platform).
class SysTray {
 public:
  SysTray();
  ~SysTray();
  void initSysTray(DriverState& d, QWidget& form);
  void visBalongTips(DriverState& d, const std::string& title, const std::string& text);
  void removeSysTray(DriverState& d);
  bool present() const { return icon_ != nullptr; }

  // What the icon carries, whether or not the platform can show it: added
  // between initSysTray and removeSysTray, and every balloon it was given
  // then (title and text as cut to the icon's fields).
  struct Balloon {
    std::string title, text;
    int timeoutMs;
  };
  bool added() const { return added_; }
  const std::vector<Balloon>& balloons() const { return balloons_; }

 private:
  std::unique_ptr<QSystemTrayIcon> icon_;
  bool added_ = false;
  std::vector<Balloon> balloons_;
};

// Window placement: centred on the screen, or in the bottom right corner of
// the work area (the screen without the task bar).
void sCenterForm(DriverState& d, QWidget& form);
void formNedeHoyre(DriverState& d, QWidget& form);
// The arithmetic of both, in pixels, for a given screen or work area.
QPoint centredPosition(const QRect& screen, const QSize& form);
QPoint bottomRightPosition(const QRect& workArea, const QSize& form);

// Whether message boxes and the tray can reach a user on this platform
// (not under the offscreen or minimal platforms of tests and servers).
bool interactivePlatform();

}  // namespace korcom
