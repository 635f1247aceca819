#include "frmInstillinger.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>

#include "ole.h"
#include "placecontrol.h"
#include "registry.h"
#include "sCenterForm.h"
#include "sstab_style.h"
#include "textsends.h"

namespace korvell::korapp {

using ui::place;

namespace {

QLabel* label(QWidget* parent, const QString& name, const QString& caption, int x, int y, int width) {
  return place(new QLabel(caption, parent), name, x, y, width, 255);
}

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

std::string s(const QString& q) {
  return q.toStdString();
}

// A box shows 0 clear, 1 ticked and 2 greyed; it refuses any other value
// and stays clear.
void showSwitch(QCheckBox* box, std::int16_t value) {
  box->setTristate(value == 2);
  box->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

// Twips of the layout.
constexpr int kRowFont = 555;
constexpr int kRowKorcom = 375;
constexpr int kRowTekst = 345;

}  // namespace

frmInstillinger::frmInstillinger(KorAppState& state, com::Registry* registry, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      state_(state),
      registry_(registry) {
  ui::setControlName(this, QStringLiteral("frmInstillinger"));
  setFont(ui::formFont(QStringLiteral("MS Sans Serif"), 8.25));
  setWindowTitle(QStringLiteral("Globale Instillinger"));
  setFixedSize(ui::twipsToPixels(9345), ui::twipsToPixels(5595));

  SSTab_instillinger =
      place(new ui::TabControl(this), QStringLiteral("SSTab_instillinger"), 0, 0, 9345, 4935);
  SSTab_instillinger->setTabs(3);
  SSTab_instillinger->setTabCaption(0, QStringLiteral("Font og tekst"));
  SSTab_instillinger->setTabCaption(1, QStringLiteral("KorCom Instillinger"));
  SSTab_instillinger->setTabCaption(2, QStringLiteral("Tekster"));
  buildFontTab(SSTab_instillinger->page(0));
  buildKorcomTab(SSTab_instillinger->page(1));
  buildTextsTab(SSTab_instillinger->page(2));

  Command_lagre = place(new QPushButton(QStringLiteral("Lagre (*)"), this), QStringLiteral("Command_lagre"),
                        5460, 4965, 1815, 585);
  Command_lukk = place(new QPushButton(QStringLiteral("Lukk"), this), QStringLiteral("Command_lukk"), 7410,
                       4965, 1815, 585);
  Command_lagre->setAutoDefault(false);
  Command_lukk->setAutoDefault(false);
  connect(Command_lagre, &QPushButton::clicked, this, &frmInstillinger::Command_lagre_Click);
  connect(Command_lukk, &QPushButton::clicked, this, &frmInstillinger::Command_lukk_Click);
  connect(Command_sendoppb, &QPushButton::clicked, this, &frmInstillinger::Command_sendoppb_Click);
  Form_Load();
}

frmInstillinger::~frmInstillinger() {
  Form_Unload();
}

void frmInstillinger::buildFontTab(QWidget* page) {
  for (int i = 0; i < kFontSettings; ++i) {
    // Left column: the scale's six and the labeller's header; right: the rest.
    const bool left = i < 7;
    const int x = left ? 240 : 4800;
    const int y = 240 + (left ? i : i - 7) * kRowFont;
    const QString name = QLatin1String(kFontSetting[size_t(i)].name);
    lbl_EnhetFont[size_t(i)] = label(page, QStringLiteral("lbl_") + name, name, x, y + 30, 2400);
    auto* combo = place(new QComboBox(page), QStringLiteral("Combo_") + name, x + 2460, y, 1155, 315);
    Combo_EnhetFont[size_t(i)] = combo;
    lbl_EnhetFont[size_t(i)]->setBuddy(combo);
    connect(combo, &QComboBox::currentIndexChanged, this, &frmInstillinger::fontChanged);
  }
  const int y = 240 + 5 * kRowFont;
  Label_makstekstlengeetikett = label(page, QStringLiteral("Label_makstekstlengeetikett"),
                                      QStringLiteral("Maks tekstlengde etikett 1"), 4800, y + 30, 2400);
  Text_makstekstlengeetikett =
      place(new QLineEdit(page), QStringLiteral("Text_makstekstlengeetikett"), 7260, y, 1155, 315);
  Label_makstekstlengeetikett->setBuddy(Text_makstekstlengeetikett);
  connect(Text_makstekstlengeetikett, &QLineEdit::textChanged, this, &frmInstillinger::fontChanged);
}

void frmInstillinger::buildKorcomTab(QWidget* page) {
  panelKorcominst = place(new QWidget(page), QStringLiteral("panelKorcominst"), 0, 0, 9255, 4530);
  QWidget* p = panelKorcominst;
  const auto text = [this, p](QLabel*& l, QLineEdit*& t, const char* lname, const char* tname,
                              const QString& caption, int x, int y, int lw, int tx, int ty, int tw) {
    l = label(p, QLatin1String(lname), caption, x, y, lw);
    t = place(new QLineEdit(p), QLatin1String(tname), tx, ty, tw, 315);
    l->setBuddy(t);
    connect(t, &QLineEdit::textChanged, this, &frmInstillinger::iniChanged);
  };
  // Left column.
  text(label_serverport, Text_serverport, "label_serverport", "Text_serverport", QStringLiteral("Serverport"),
       240, 120, 1800, 240, 375, 1500);
  Label_outputtype =
      label(p, QStringLiteral("Label_outputtype"), QStringLiteral("Utdatatype"), 240, 810, 1800);
  Combo_outputtype = place(new QComboBox(p), QStringLiteral("Combo_outputtype"), 240, 1065, 1500, 315);
  Combo_outputtype->setEditable(true);
  Label_outputtype->setBuddy(Combo_outputtype);
  connect(Combo_outputtype, &QComboBox::editTextChanged, this, &frmInstillinger::iniChanged);
  const auto check = [this, p](const char* name, const QString& caption, int y) {
    auto* box = place(new QCheckBox(caption, p), QLatin1String(name), 240, y, 3900, 300);
    connect(box, &QCheckBox::stateChanged, this, &frmInstillinger::iniChanged);
    return box;
  };
  Check_debugmode = check("Check_debugmode", QStringLiteral("Debug modus?"), 1560);
  Check_hasgui = check("Check_hasgui", QStringLiteral("GUI synlig?"), 1920);
  Check_visvinduer = check("Check_visvinduer", QStringLiteral("Vis zqascii og qdcwin statusvinduer"), 2280);
  Check_ESS = check("Check_ESS", QStringLiteral("Aktiver ESS"), 2640);

  // Right column.
  text(Label_allergtekst, Text_allergtekst, "Label_allergtekst", "Text_allergtekst",
       QStringLiteral("Standard allergenertekst"), 4440, 120, 3000, 4440, 375, 4650);
  struct Row {
    QLabel** l;
    QLineEdit** t;
    const char* lname;
    const char* tname;
    const char* caption;
  };
  const Row rows[] = {
      {&Label_naeringstegnfett, &Text_naeringstegnfett, "Label_naeringstegnfett", "Text_naeringstegnfett",
       "Næringstegn Fett"},
      {&Label_naeringstegnprotein, &Text_naeringstegnprotein, "Label_naeringstegnprotein",
       "Text_naeringstegnprotein", "Næringstegn Protein"},
      {&Label_naeringstegnenergi, &Text_naeringstegnenergi, "Label_naeringstegnenergi",
       "Text_naeringstegnenergi", "Næringstegn Energi"},
      {&Label_naeringstegnkarbo, &Text_naeringstegnkarbo, "Label_naeringstegnkarbo", "Text_naeringstegnkarbo",
       "Næringstegn Karbo"},
      {&Label_pvCodeSubstring1, &Text_pvCodeSubstring1, "Label_pvCodeSubstring1", "Text_pvCodeSubstring1",
       "pvCodeSubstring1"},
      {&Label_pvCodeStrukturFelt1, &Text_pvCodeStrukturFelt1, "Label_pvCodeStrukturFelt1",
       "Text_pvCodeStrukturFelt1", "pvCodeStrukturFelt1"},
      {&Label_pvCountry, &Text_pvCountry, "Label_pvCountry", "Text_pvCountry", "pvCountry"},
      {&Label_pvTextFelt1, &Text_pvTextFelt1, "Label_pvTextFelt1", "Text_pvTextFelt1",
       "pvTextFelt1(Topptekst)"},
  };
  int y = 780;
  for (const Row& r : rows) {
    text(*r.l, *r.t, r.lname, r.tname, QString::fromUtf8(r.caption), 4440, y + 30, 2400, 6900, y, 1500);
    y += kRowKorcom;
  }
  text(Label_nesteetikett, Text_NesteEtikett, "Label_nesteetikett", "Text_NesteEtikett",
       QStringLiteral("Standard neste etikett tekst ved lange dekl."), 4440, y + 30, 4650, 4440, y + 285,
       4650);
}

void frmInstillinger::buildTextsTab(QWidget* page) {
  Frame_ZQ =
      place(new QGroupBox(QStringLiteral("Tekster"), page), QStringLiteral("Frame_ZQ"), 120, 30, 9015, 3960);
  for (int column = 0; column < 2; ++column) {
    const int x = 120 + column * 4470;
    auto* head = new QLabel(QStringLiteral("Tekst"), Frame_ZQ);
    head->setObjectName(QStringLiteral("headTekst%1").arg(column + 1));
    head->setGeometry(ui::twipsToPixels(x + 390), ui::twipsToPixels(240), 100, ui::twipsToPixels(255));
    head = new QLabel(QStringLiteral("Type"), Frame_ZQ);
    head->setObjectName(QStringLiteral("headType%1").arg(column + 1));
    head->setGeometry(ui::twipsToPixels(x + 2550), ui::twipsToPixels(240), 100, ui::twipsToPixels(255));
  }
  for (int i = 0; i < kAntTekster; ++i) {
    const int x = 120 + (i / 10) * 4470;
    const int y = 510 + (i % 10) * kRowTekst;
    const QString nn = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    Label_zq[size_t(i)] = place(new QLabel(QString::number(i + 1), Frame_ZQ),
                                QStringLiteral("Label_zq_") + nn, x, y + 30, 330, 255);
    Text_zq[size_t(i)] =
        place(new QLineEdit(Frame_ZQ), QStringLiteral("Text_zq_") + nn, x + 390, y, 2100, 315);
    Combo_teksttype[size_t(i)] =
        place(new QComboBox(Frame_ZQ), QStringLiteral("Combo_teksttype(%1)").arg(i), x + 2550, y, 1800, 315);
    Label_zq[size_t(i)]->setBuddy(Text_zq[size_t(i)]);
    // Each list has a label of its own with its slot's number, as a sighted
    // user finds the slot by its row: a list's accessible name is its value
    // here, so a screen reader tells the twenty apart by the label it says
    // first (else all would share the frame's "Tekster"), also once a type is
    // chosen. The row's number already shows, so the label is not drawn.
    typeLabel[size_t(i)] = new QLabel(QStringLiteral("Type %1").arg(i + 1), Frame_ZQ);
    ui::setControlName(typeLabel[size_t(i)], QStringLiteral("typeLabel(%1)").arg(i));
    typeLabel[size_t(i)]->setBuddy(Combo_teksttype[size_t(i)]);
    typeLabel[size_t(i)]->hide();
    connect(Text_zq[size_t(i)], &QLineEdit::textChanged, this, &frmInstillinger::textsChanged);
    connect(Combo_teksttype[size_t(i)], &QComboBox::currentIndexChanged, this,
            &frmInstillinger::textsChanged);
  }
  Command_sendoppb = place(new QPushButton(QStringLiteral("Send til enheter"), page),
                           QStringLiteral("Command_sendoppb"), 120, 4080, 2100, 420);
  Command_sendoppb->setAutoDefault(false);
  Pic_progress_oppbevaring =
      place(new QProgressBar(page), QStringLiteral("Pic_progress_oppbevaring"), 2400, 4140, 6735, 300);
  // The bar reads as the button beside it whose send it shows.
  Pic_progress_oppbevaring->setAccessibleName(Command_sendoppb->text());
  Pic_progress_oppbevaring->setRange(0, 100);
  Pic_progress_oppbevaring->setValue(0);
}

void frmInstillinger::Form_Load() {
  loading_ = true;
  // 1. and 2. The form's own tooltip collection.
  g_ToolTips.reset();
  if (registry_) g_ToolTips = registry_->create<hoverly::ToolTips>(hoverly::kToolTipsClass);
  if (g_ToolTips) {
    g_ToolTips->setFormhWnd(this);
    settTooltips();
  }
  // 3. to 7. The flags, the stores and the lists.
  fontEndret = iniEndret = teksterEndret = false;
  loadSettings(state_, ini_);
  fyllFontLister();
  // 8. to 11.
  SSTab_instillinger->setTab(0);
  Text_makstekstlengeetikett->setText(QString::number(state_.data.instillinger.EnhetMaxTegnEtikett));
  showIni();
  // 12. to 14. The background, the tab control's included.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ui::oleColor(ui::kDialogBackColor));
  setPalette(pal);
  ui::SetTabStyle(SSTab_instillinger, 0);
  ui::SetTabSolidColor(SSTab_instillinger, ui::kDialogBackColor);
  ui::HookTab(SSTab_instillinger);
  SSTab_instillinger->update();
  // 15. and 16.
  showTexts();
  Command_sendoppb->setEnabled(true);
  Command_lagre->setEnabled(false);
  // 17. and 18.: no close command (see the window flags and closeEvent).
  sCenterForm(*this);
  loading_ = false;
}

void frmInstillinger::settTooltips() {
  const std::pair<QWidget*, QString> tips[] = {
      {Text_serverport,
       QStringLiteral("Porten som zq_tranfer og pv_transfer\r\nkommuniserer med korcom via")},
      {Combo_outputtype, QString()},
      {Check_debugmode,
       QStringLiteral("Aktiver denne hvis du ønsker\r\nat korcom skal kjøres i debug modus")},
      {Check_hasgui, QStringLiteral("Hvis denne er deaktivert vil ikke \r\nkorcom vises på skjermen, \r\n"
                                    "kun som et ikon i systemlinjen")},
      {Check_visvinduer,
       QStringLiteral("Aktiver denne for å se utdata\r\nfra de forskjellige kommunkasjons\r\n"
                      "programmene\r\nAdvarsel: ved mange enheter blir\r\ndet mange åpne vinduer")},
      {Check_ESS,
       QStringLiteral("Med ESS aktivert vil korcom sjekke\r\nom produktene allerede fins\r\n"
                      "i databasen, og bare oppdatere de\r\nproduktene som er endret siden sist\r\n\r\n"
                      "Deaktiver ESS for alltid å oppdatere\r\nalle produkter")},
  };
  for (const auto& [control, text] : tips) {
    // A tooltip that cannot be added leaves its control without one.
    try {
      g_ToolTips->Add(control, text);
    } catch (const com::Error&) {
    }
  }
}

void frmInstillinger::fyllFontLister() {
  for (int i = 0; i < kFontSettings; ++i) {
    const FontSetting& setting = kFontSetting[size_t(i)];
    const FontChoice c = fontChoice(setting, state_.data.instillinger.*setting.value);
    QComboBox* combo = Combo_EnhetFont[size_t(i)];
    combo->clear();
    for (const std::string& item : c.items) combo->addItem(q(item));
    combo->setCurrentIndex(c.index);
  }
}

void frmInstillinger::showIni() {
  Text_serverport->setText(q(ini_.serverport));
  Combo_outputtype->setEditText(q(ini_.outputtype));
  showSwitch(Check_ESS, ini_.essEnable);
  showSwitch(Check_debugmode, ini_.debugmode);
  showSwitch(Check_hasgui, ini_.hasgui);
  showSwitch(Check_visvinduer, ini_.visvinduer);
  rememberSwitches();
  Text_allergtekst->setText(q(ini_.allergtxt));
  Text_naeringstegnfett->setText(q(ini_.naeringstegnfett));
  Text_naeringstegnenergi->setText(q(ini_.naeringstegnenergi));
  Text_naeringstegnkarbo->setText(q(ini_.naeringstegnkarbo));
  Text_naeringstegnprotein->setText(q(ini_.naeringstegnprotein));
  Text_pvTextFelt1->setText(q(ini_.pvTextFelt1));
  Text_pvCodeStrukturFelt1->setText(q(ini_.pvCodeStrukturFelt1));
  Text_pvCodeSubstring1->setText(q(ini_.pvCodeSubstring1));
  Text_pvCountry->setText(q(ini_.pvCountry));
  Text_NesteEtikett->setText(q(ini_.nesteetiketttxt));
}

void frmInstillinger::showTexts() {
  for (int i = 0; i < kAntTekster; ++i) {
    QComboBox* combo = Combo_teksttype[size_t(i)];
    combo->clear();
    for (const char* item : kTextTypes) combo->addItem(QString::fromUtf8(item));
    combo->setCurrentIndex(textTypeIndex(state_.data.g_Tekster[size_t(i)].type));
  }
  const std::optional<int> width = storageTextWidth(state_);
  for (int i = 0; i < kAntTekster; ++i) {
    Text_zq[size_t(i)]->setText(q(state_.data.g_Tekster[size_t(i)].tekst));
    Text_zq[size_t(i)]->setMaxLength(textBoxLimit(width, Text_zq[size_t(i)]->text()));
  }
  QPalette pal = Pic_progress_oppbevaring->palette();
  pal.setColor(QPalette::Window, ui::oleColor(ui::kDialogBackColor));
  Pic_progress_oppbevaring->setPalette(pal);
}

std::array<QCheckBox*, 4> frmInstillinger::switches() const {
  return {Check_ESS, Check_hasgui, Check_visvinduer, Check_debugmode};
}

void frmInstillinger::rememberSwitches() {
  for (size_t i = 0; i < 4; ++i) shownSwitches_[i] = switches()[i]->checkState();
}

std::int16_t frmInstillinger::switchValue(int index) const {
  const std::int16_t read[] = {ini_.essEnable, ini_.hasgui, ini_.visvinduer, ini_.debugmode};
  const Qt::CheckState now = switches()[size_t(index)]->checkState();
  if (now == shownSwitches_[size_t(index)]) return read[index];
  return now == Qt::Checked ? 1 : now == Qt::PartiallyChecked ? 2 : 0;
}

void frmInstillinger::fontChanged() {
  if (loading_) return;
  Command_lagre->setEnabled(true);
  fontEndret = true;
}

void frmInstillinger::iniChanged() {
  if (loading_) return;
  Command_lagre->setEnabled(true);
  iniEndret = true;
}

void frmInstillinger::textsChanged() {
  if (loading_) return;
  Command_lagre->setEnabled(true);
  Command_sendoppb->setEnabled(false);
  teksterEndret = true;
}

// Sends the saved storage texts to every device, one progress step a device.
// The form cannot be closed and the send not started twice while it runs.
void frmInstillinger::Command_sendoppb_Click() {
  // The send writes and reads the files in OPPBEVARING between window
  // events: a second send, a save or an edit of the texts would change them
  // under it, so they wait for its end.
  if (sending_) return;
  sending_ = true;
  const bool lagreEnabled = Command_lagre->isEnabled();
  // Disabled, the button (or a text field of the frame) passes the keyboard
  // focus on to the next control, the tab list, and a message box at the end
  // gives it back there. It returns to the control that had it once that is
  // enabled again, unless the user put it elsewhere meanwhile.
  const QPointer<QWidget> hadFocus = focusWidget();
  Command_lukk->setEnabled(false);
  Command_sendoppb->setEnabled(false);
  Command_lagre->setEnabled(false);
  Frame_ZQ->setEnabled(false);
  const QPointer<QWidget> focusDuringSend = focusWidget();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  SendProgress progress;
  progress.begin = [this](int max) {
    Pic_progress_oppbevaring->setRange(0, max);
    Pic_progress_oppbevaring->setValue(0);
  };
  progress.step = [this] {
    Pic_progress_oppbevaring->setValue(Pic_progress_oppbevaring->value() + 1);
    QCoreApplication::processEvents();
  };
  const bool sent = sendStorageTexts(state_, progress);
  QApplication::restoreOverrideCursor();
  sending_ = false;
  Frame_ZQ->setEnabled(true);
  Command_lagre->setEnabled(lagreEnabled);
  Command_lukk->setEnabled(true);
  if (sent || state_.data.g_AntEnheter >= 1) {
    Pic_progress_oppbevaring->setValue(Pic_progress_oppbevaring->maximum());
    Command_sendoppb->setEnabled(true);
  }
  // Set also while the window is not active (a message box just closed, the
  // window manager not told yet): the control takes the focus when it is.
  if (hadFocus && hadFocus->isEnabled() && hadFocus->isVisible() && focusWidget() == focusDuringSend)
    hadFocus->setFocus(Qt::OtherFocusReason);
}

void frmInstillinger::Command_lagre_Click() {
  if (sending_) return;
  SettingsValues v;
  for (int i = 0; i < kFontSettings; ++i) v.fonts[size_t(i)] = s(Combo_EnhetFont[size_t(i)]->currentText());
  v.maksTekstlengde = s(Text_makstekstlengeetikett->text());
  v.ini = ini_;
  v.ini.serverport = s(Text_serverport->text());
  v.ini.hasgui = switchValue(1);
  v.ini.essEnable = switchValue(0);
  v.ini.visvinduer = switchValue(2);
  v.ini.debugmode = switchValue(3);
  v.ini.allergtxt = s(Text_allergtekst->text());
  v.ini.nesteetiketttxt = s(Text_NesteEtikett->text());
  v.ini.naeringstegnfett = s(Text_naeringstegnfett->text());
  v.ini.naeringstegnkarbo = s(Text_naeringstegnkarbo->text());
  v.ini.naeringstegnenergi = s(Text_naeringstegnenergi->text());
  v.ini.naeringstegnprotein = s(Text_naeringstegnprotein->text());
  v.ini.outputtype = s(Combo_outputtype->currentText());
  v.ini.pvTextFelt1 = s(Text_pvTextFelt1->text());
  v.ini.pvCodeStrukturFelt1 = s(Text_pvCodeStrukturFelt1->text());
  v.ini.pvCodeSubstring1 = s(Text_pvCodeSubstring1->text());
  v.ini.pvCountry = s(Text_pvCountry->text());
  for (int i = 0; i < kAntTekster; ++i) {
    v.tekster[size_t(i)].tekst = s(Text_zq[size_t(i)]->text());
    v.tekster[size_t(i)].type = textTypeValue(Combo_teksttype[size_t(i)]->currentIndex());
  }

  ChangedStores endret{fontEndret, iniEndret, teksterEndret};
  if (const auto refused = saveSettings(state_, v, endret)) {
    // Back to the field to correct, on its tab; nothing was saved.
    if (auto* field = findChild<QWidget*>(QString::fromStdString(refused->control))) {
      for (int tab = 0; tab < SSTab_instillinger->Tabs(); ++tab)
        if (SSTab_instillinger->page(tab)->isAncestorOf(field)) SSTab_instillinger->setTab(tab);
      field->setFocus(Qt::OtherFocusReason);
      if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
    }
    return;
  }
  if (iniEndret && !endret.ini) {
    // Saved: show the values as written (the port and type tidied), and take
    // them as the new start for the switches.
    ini_ = v.ini;
    loading_ = true;
    Text_serverport->setText(q(ini_.serverport));
    Combo_outputtype->setEditText(q(ini_.outputtype));
    rememberSwitches();
    loading_ = false;
  }
  fontEndret = endret.font;
  iniEndret = endret.ini;
  teksterEndret = endret.tekster;
  Command_sendoppb->setEnabled(!teksterEndret);
  Command_lagre->setEnabled(endret.any());
}

void frmInstillinger::Command_lukk_Click() {
  if (sending_) return;
  // What staff typed or chose is not dropped without a word: with unsaved
  // changes they choose to save them, drop them or stay in the window.
  QStringList tabs;
  if (fontEndret) tabs << SSTab_instillinger->TabCaption(0);
  if (iniEndret) tabs << SSTab_instillinger->TabCaption(1);
  if (teksterEndret) tabs << SSTab_instillinger->TabCaption(2);
  if (!tabs.isEmpty()) {
    const UnsavedChoice choice = askUnsaved(
        state_.messages, QStringLiteral("Endringer som ikke er lagret: %1.\r\nVil du lagre dem før vinduet lukkes?")
                             .arg(tabs.join(QStringLiteral(", "))));
    if (choice == UnsavedChoice::Save) {
      Command_lagre_Click();
      // A refused value, or a store that could not be written, keeps the
      // window open on what was typed.
      if (fontEndret || iniEndret || teksterEndret) return;
    } else if (choice == UnsavedChoice::Stay) {
      return;
    }
  }
  closing_ = true;
  Form_Unload();
  accept();
}

void frmInstillinger::Form_Unload() {
  g_ToolTips.reset();
}

void frmInstillinger::reject() {}

void frmInstillinger::closeEvent(QCloseEvent* e) {
  if (closing_) {
    QDialog::closeEvent(e);
  } else {
    e->ignore();
  }
}

}  // namespace korvell::korapp
