// frmTastatur: the keyboard editor of one scale. The keyboard picture with
// the device's PLU keys (label, PLU box and colour strip each), the article
// list with its two search boxes, and the actions: save and send, print the
// template sheet, leave.
//
// An article goes onto a key by dragging it from the list; the key takes the
// list's current row. A right click on a key opens a menu to edit its text,
// reset it or colour it. The window has no close box: only its actions end it,
// and "Avslutt Konfigurasjonen" asks first when keys were changed and not sent.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "ExplorerBar.h"
#include "FlexGrid.h"
#include "KorAppState.h"
#include "RichTextBox.h"
#include "cProgressBar.h"
#include "tastaturdata.h"
#include "tastatursend.h"

namespace korvell::ui {
class ImageList;
}

namespace korvell::korapp {

class KorComApp;

// Action keys of the editor's bar.
inline constexpr const char* kHandlingLagreOgSend = "HANDLING_LAGREOGSEND";
inline constexpr const char* kHandlingSkrivUtMal = "HANDLING_SKRIVUTMAL";
inline constexpr const char* kHandlingAvbrytTastatur = "HANDLING_AVBRYT";

class frmTastatur : public QDialog {
  Q_OBJECT

 public:
  explicit frmTastatur(KorAppState& state, QWidget* parent = nullptr);
  ~frmTastatur() override;

  // ---- controls, named as the form names them
  ui::ExplorerBar* vbalExpl_Vareliste;
  QWidget* varelistePanel;
  QLabel* Lbl_SoekPLU;
  QLineEdit* Txt_soekPLU;
  QLabel* Lbl_SoekVarenavn;
  QLineEdit* Txt_soekVarenavn;
  QPushButton* Command_SoekVarer;
  ui::FlexGrid* FG_Vareliste;
  QLabel* lbl_SoekStatusMsg;
  QLabel* Status;
  QLabel* Picture_TastBakgrunn;
  QWidget* Pic_progressTastatur;
  QLabel* Picture_Korvell;
  QLabel* Picture_Telmoran;
  QTimer* TimerProsent;
  std::array<ui::RichTextBox*, kAntKnapper> txt_tastKnapper{};
  std::array<QLineEdit*, kAntKnapper> Text_PLU{};
  std::array<QWidget*, kAntKnapper> RichTex_dummy{};
  QMenu* mnuTasterPopUp;
  QAction* mnuRedigerTest;
  QAction* mnuNullstill;
  QMenu* mnuVelgFarge;
  // The colour items in menu order: Hvit, Rød, Grønn, Blå, Turkis, Lilla, Gul.
  std::array<QAction*, 7> mnuFarger{};

  // ---- state
  // The key the popup menu was last opened on.
  std::int16_t g_ValgtTast = 0;
  // The PLU and name of each article the last search listed.
  std::vector<std::pair<QString, QString>> g_SoekTreff;
  const KeyboardDevice& device() const { return device_; }
  shared::cProgressBar& g_Fremdriftslinje() { return *fremdrift_; }

  // ---- preparation (the device window's keyboard action)
  // Builds the bar: the article panel, and the three actions; "Lagre og
  // send" cannot be clicked without articles.
  void buildActions(const ui::ImageList* images);
  // Fills the article list from the program's articles, sorted by PLU.
  void fillArticleList();
  // Shows the device's PLU keys, numbered and white, and loads its stored
  // layout over them.
  void showKeys(const KeyboardDevice& enhet);

  // ---- the keys as data
  SheetKey tast(int k) const;
  void setKey(int k, const SheetKey& t);
  std::array<SheetKey, kArkTaster> sheetKeys() const;

  // ---- event handlers
  void Command_SoekVarer_Click();
  void Txt_soekPLU_Change();
  void Txt_soekVarenavn_Change();
  void FG_Vareliste_GotFocus();
  void FG_Vareliste_MouseDown(int button, int shift, int x, int y);
  void FG_Vareliste_OLEStartDrag(QMimeData* data, int& allowedEffects);
  void txt_tastKnapper_OLEDragOver(int k, const QMimeData* data, int& effect);
  void txt_tastKnapper_OLEDragDrop(int k);
  void txt_tastKnapper_MouseUp(int k, int button);
  void keyMenuRequested(int k);
  void mnuRedigerTest_Click();
  void mnuNullstill_Click();
  void mnuFarge_Click(std::uint32_t farge);
  void TimerProsent_Timer();
  void vbalExpl_Vareliste_ItemClick(ui::ExplorerBarItem* item);

  // ---- actions
  // Writes the template sheet and hands it to the viewer; the status says
  // how it went, and later whether a viewer opened it.
  bool lagTastaturPdf();
  void skrivUtTastaturmal();
  void sendTastaturLayout();
  // Saves the layout of keys 0 to 49; false with the reason in Status.
  bool saveLayout();

  void reject() override;

  // Shows a text whole in Status; a longer one widens it, then wraps.
  void setStatus(const QString& tekst);
  // The whole text of Status.
  const QString& statusText() const { return statusText_; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void Form_Load();
  void buildKeys();
  void setKeyColour(int k, std::uint32_t farge);
  static void setCentredText(ui::RichTextBox* box, const QString& text);
  // Typing in a PLU box stops at the width of the keyboard table's PLU
  // field; a longer PLU put there (stored, or from the article list) stays
  // whole, so that it is refused by the send, never cut into another number.
  void setPlu(std::size_t i, const QString& plu);
  void lockPluKeys(bool laast);
  void showSearchHits();
  void keyTextChanged(int k);
  void closeEditor();
  // "Avslutt Konfigurasjonen": with keys changed since they were shown,
  // first asks whether to save and send them, drop them or stay.
  void avsluttKonfigurasjonen();
  // Makes the three actions clickable or not.
  void setActionsClickable(bool klikkbar);

  KorAppState& state_;
  KeyboardDevice device_;
  // The keys as shown after loading: what "Avslutt" compares with.
  std::array<SheetKey, kArkTaster> shownKeys_{};
  std::optional<int> pluWidth_;
  std::array<std::uint32_t, kAntKnapper> farger_{};
  std::unique_ptr<shared::cProgressBar> fremdrift_;
  bool soeker_ = false;
  QString statusText_;
  // The status shown when nothing has happened: why the send is closed, if it is.
  QString restingStatus() const;
  // Counts the sheets handed to a viewer, so that a late answer about an
  // earlier one does not change the status.
  int arkNummer_ = 0;
};

// The device window's keyboard action: prepares the editor for device d of
// the program's device list and shows it modally; returns when it has
// closed. Does nothing without devices.
void konfigTastatur(KorAppState& state, int d, const ui::ImageList* images = nullptr,
                    QWidget* parent = nullptr);

// Lets the device window's keyboard action open the editor for its selected
// device; when the editor has closed, the device grid has the focus again.
void connectKeyboardAction(KorComApp& window, KorAppState& state, const ui::ImageList* images);

}  // namespace korvell::korapp
