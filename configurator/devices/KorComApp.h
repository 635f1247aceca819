// KorComApp: the device window, korapp's main window. On the left an explorer
// bar with the device edit panel (level 2 only) and the actions on the
// selected device; on the right the device grid FG_Vekter.
//
// The window decides nothing the core can decide: the rows come from the
// device procedures, the folders from the folder rebuild, the echo from the
// online test's core. The selected device is offered through accessors, so
// that the editors never count grid rows.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "ExplorerBar.h"
#include "FlexGrid.h"
#include "ImageList.h"
#include "KorAppDb.h"
#include "KorAppState.h"
#include "hoverly.h"
#include "object.h"

namespace korvell::com {
class Registry;
}

namespace korvell::korapp {

// The action keys of the explorer bar, compared exactly.
inline constexpr const char* kHandlingSlettEnhet = "HANDLING_SLETTENHET";
inline constexpr const char* kHandlingKonfigTast = "HANDLING_KONFIGTAST";
inline constexpr const char* kHandlingKonfigDisp = "HANDLING_KONFIGDISP";
inline constexpr const char* kHandlingKonfigToppBunn = "HANDLING_KONFIGTOPPBUNN";
inline constexpr const char* kHandlingEtiketter = "HANDLING_ETIKETTER";
inline constexpr const char* kHandlingTestOnline = "HANDLING_TESTONLINE";
inline constexpr const char* kHandlingAvbryt = "HANDLING_AVBRYT";
inline constexpr const char* kHandlingOppbevaringstekster = "HANDLING_OPPBEVARINGSTEKSTER";

class KorComApp : public QWidget {
  Q_OBJECT

 public:
  // `appImageList`: the program's pictures for the bar (none: no icons);
  // `registry`: where the tooltip collection comes from (none: no tooltips).
  explicit KorComApp(KorAppState& state, const ui::ImageList* appImageList = nullptr,
                     com::Registry* registry = nullptr, QWidget* parent = nullptr);
  ~KorComApp() override;

  // ---- controls, named as the form names them
  ui::ExplorerBar* vbalExp_Main;
  ui::FlexGrid* FG_Vekter;
  QWidget* panelRediger;
  QWidget* panelRedBtns;
  QCheckBox* Check_vektaktiv;
  QCheckBox* Check_opprinnelse;
  QCheckBox* Check_opprinnelse_fisk;
  QLabel* Label_enhNavn;
  QLineEdit* Text_vektnavn;
  QLabel* Label_ip_dns;
  QLineEdit* Text_ip_dns;
  QLabel* Label_enhetstype;
  QComboBox* Combo_vekttype;
  QLabel* Label_ID;
  QComboBox* Combo_id;
  QPushButton* Command_nyvekt;
  QPushButton* Command_oppdaterenhet;
  std::unique_ptr<ui::ImageList> ImageList_online;

  // ---- the selected device: its index in the device list, or -1 when none
  // is selected; the others are empty then.
  int selectedDeviceIndex() const;
  // The selected device's entry, or null when none is selected.
  const DeviceEntry* selectedDevice() const;
  QString selectedDeviceName() const;
  QString selectedDeviceAddress() const;
  QString selectedDeviceType() const;
  QString selectedDeviceIdent() const;  // the device number 1 to 32
  QString selectedDeviceId() const;     // the row's key, EnhetsID
  // Selects device i (its grid row becomes current).
  void selectDevice(int index);

  // The window's tooltip collection while it is open.
  const com::Ptr<hoverly::ToolTips>& toolTips() const { return toolTips_; }

  // ---- event handlers and procedures
  void Form_Load();
  void Text_vektnavn_Change();
  void vbalExp_Main_ItemClick(ui::ExplorerBarItem* item);
  void settEnhetTooltips();
  void fyllIdListe();
  // Reads the device list and its grid rows; the device with key
  // `currentId` becomes current, else the one at `fallbackIndex` (the last
  // when the list is shorter). False, with dbFeil, when the list cannot be read.
  bool lastEnhetGrid(const std::string& currentId = {}, int fallbackIndex = 0);
  void Command_nyvekt_Click();
  void Command_oppdaterenhet_Click();
  void slettEnhet();
  void FG_Vekter_MouseDown(int button, int shift, int x, int y);
  void FG_Vekter_RowColChange();
  void FG_Vekter_Click();
  void FG_Vekter_DblClick();
  void testOnline();

  bool nyEnhetUtfylt() const;
  bool enhetUtfylt() const;
  // Tells the user when the address field holds no IPv4 address or host name.
  bool addressAccepted();
  // True when a device holds the number; the device with the key `exceptId`
  // (when given) is not looked at.
  bool enhetIdentFinnes(const QString& ident, const std::string& exceptId = {}) const;

 signals:
  // An action that another window carries out on the selected device
  // (keyboard, display, top and bottom texts, label layouts).
  void actionRequested(const QString& key);
  // "Avslutt Enhetskonfigurasjonen" below level 2: the program is to end.
  void exitRequested();
  // The online test ended (every device tested).
  void onlineTestFinished();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void buildPanels();
  void loadToolTips();
  void layoutGrid();
  // Where the device procedures append the grid's rows.
  DeviceGridRows gridRows();
  void buildBar();
  // visMelding with the program's message seam.
  QString melding(const QString& title, const QString& text, const QString& b1, const QString& b2);
  void feil(const QString& text);
  // Refuses (with a message) while a transfer program runs in a device folder.
  bool transferRunning();
  // False when a device other than the one with the key `ownId` holds the
  // number and the user answered "Nei" to using it again.
  bool identAccepted(const std::string& ownId);
  // Empties the edit panel: no device is shown.
  void clearFields();
  // Runs `work`, which moves the grid's current cell for the window's own
  // ends (cell formats, marks, a reload); the panel follows only the row
  // the work leaves current.
  template <typename Work>
  void gridWork(Work&& work);
  // The edit panel shows the device of the current row, unless it shows it
  // already (a move within the row keeps what the user typed).
  void followCurrentRow();
  // Fills the panel with `device`, or empties it for none.
  void showInPanel(const DeviceEntry* device);
  // Keyboard and display are no actions for a price labeller.
  void updateDeviceActions();
  // lastEnhetGrid on a grid laid out anew; the panel shows the current
  // device as stored.
  bool reloadDevices(const std::string& currentId, int fallbackIndex = 0);
  // The edit panel's values as a device row takes them.
  DeviceValues panelValues() const;
  // Tells the user that `lest` was deleted or changed elsewhere, so that
  // `what` ("oppdatert", "slettet") was not done, and shows the list anew.
  void refuseStale(DeviceWrite outcome, const DeviceEntry& lest, const QString& what);

  KorAppState& state_;
  const ui::ImageList* appImageList_;
  com::Registry* registry_;
  com::Ptr<hoverly::ToolTips> toolTips_;
  bool testRunning_ = false;
  // The device the edit panel shows, as the list read it: update and delete
  // act on this device, found by its key. None while the panel shows none.
  std::optional<DeviceEntry> shownDevice_;
  int gridWork_ = 0;
  bool closeWanted_ = false;
};

}  // namespace korvell::korapp
