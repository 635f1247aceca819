// frmInstillinger: the settings that apply to all devices ("Globale
// Instillinger"), on three tabs: the device fonts and the maximum label text
// length (the global settings row), korcom.ini, and the twenty storage texts
// with their types. One flag per store; "Lagre (*)" writes the stores whose
// flag is set. The dialog closes only through "Lukk", which first asks
// whether unsaved changes are to be saved ("Ja"), dropped ("Nei") or kept in
// the open window ("Avbryt"); Esc and the title bar do not close it.
//
// Filling the controls while loading sets no flag: only the user's changes
// do, so opening and closing writes nothing and a save writes only what the
// user changed.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <array>

#include "KorAppState.h"
#include "TabControl.h"
#include "hoverly.h"
#include "instillinger.h"
#include "korcomini.h"

namespace korvell::com {
class Registry;
}

namespace korvell::korapp {

class frmInstillinger : public QDialog {
  Q_OBJECT

 public:
  // `registry`: where the form's tooltip collection comes from (none: no
  // tooltips).
  frmInstillinger(KorAppState& state, com::Registry* registry, QWidget* parent = nullptr);
  ~frmInstillinger() override;

  ui::TabControl* SSTab_instillinger;
  QPushButton* Command_lagre;
  QPushButton* Command_lukk;

  // "Font og tekst", in the order of kFontSetting.
  std::array<QLabel*, kFontSettings> lbl_EnhetFont;
  std::array<QComboBox*, kFontSettings> Combo_EnhetFont;
  QLabel* Label_makstekstlengeetikett;
  QLineEdit* Text_makstekstlengeetikett;

  // "KorCom Instillinger".
  QWidget* panelKorcominst;
  QLabel* label_serverport;
  QLineEdit* Text_serverport;
  QLabel* Label_outputtype;
  QComboBox* Combo_outputtype;
  QCheckBox* Check_debugmode;
  QCheckBox* Check_hasgui;
  QCheckBox* Check_visvinduer;
  QCheckBox* Check_ESS;
  QLabel* Label_allergtekst;
  QLineEdit* Text_allergtekst;
  QLabel* Label_naeringstegnfett;
  QLineEdit* Text_naeringstegnfett;
  QLabel* Label_naeringstegnprotein;
  QLineEdit* Text_naeringstegnprotein;
  QLabel* Label_naeringstegnenergi;
  QLineEdit* Text_naeringstegnenergi;
  QLabel* Label_naeringstegnkarbo;
  QLineEdit* Text_naeringstegnkarbo;
  QLabel* Label_pvCodeSubstring1;
  QLineEdit* Text_pvCodeSubstring1;
  QLabel* Label_pvCodeStrukturFelt1;
  QLineEdit* Text_pvCodeStrukturFelt1;
  QLabel* Label_pvCountry;
  QLineEdit* Text_pvCountry;
  QLabel* Label_pvTextFelt1;
  QLineEdit* Text_pvTextFelt1;
  QLabel* Label_nesteetikett;
  QLineEdit* Text_NesteEtikett;

  // "Tekster": slot n is element n - 1.
  QGroupBox* Frame_ZQ;
  std::array<QLabel*, kAntTekster> Label_zq;
  std::array<QLineEdit*, kAntTekster> Text_zq;
  std::array<QComboBox*, kAntTekster> Combo_teksttype;
  // Each type list's own label, "Type" and its slot's number (not drawn).
  std::array<QLabel*, kAntTekster> typeLabel;
  // The send to the devices is not part of the program yet: the button keeps
  // its enabled state (ready to send after loading and saving, not after an
  // edit) but is connected to nothing.
  QPushButton* Command_sendoppb;
  QProgressBar* Pic_progress_oppbevaring;

  // Which stores the user changed since the load or the last save.
  bool fontEndret = false;
  bool iniEndret = false;
  bool teksterEndret = false;

  // The form's tooltip collection, from its load to its close.
  com::Ptr<hoverly::ToolTips> g_ToolTips;

  void Form_Load();
  void settTooltips();
  void fyllFontLister();
  void Command_lagre_Click();
  void Command_lukk_Click();
  void Command_sendoppb_Click();
  void Form_Unload();

  // The change handlers, one per store.
  void fontChanged();
  void iniChanged();
  void textsChanged();

  // Esc does not close the dialog.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void buildFontTab(QWidget* page);
  void buildKorcomTab(QWidget* page);
  void buildTextsTab(QWidget* page);
  void showIni();
  void showTexts();
  // The switches' boxes in the order essEnable, hasgui, visvinduer, debugmode.
  std::array<QCheckBox*, 4> switches() const;
  std::int16_t switchValue(int index) const;
  void rememberSwitches();

  KorAppState& state_;
  com::Registry* registry_;
  // The fields of korcom.ini as read, and the switches' boxes as shown then:
  // a box the user leaves as it is keeps the value read, even one the box
  // cannot show.
  KorcomIni ini_;
  std::array<Qt::CheckState, 4> shownSwitches_{};
  bool loading_ = false;
  bool closing_ = false;
  bool sending_ = false;  // a storage-text send runs
};

}  // namespace korvell::korapp
