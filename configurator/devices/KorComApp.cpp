#include "KorComApp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <algorithm>
#include <cstdio>

#include "KorAppDb.h"
#include "WindowRole.h"
#include "appimages.h"
#include "basPing.h"
#include "devicechange.h"
#include "devicegrid.h"
#include "enhetsmapper.h"
#include "frmEnhetsInfo.h"
#include "ole.h"
#include "placecontrol.h"
#include "registry.h"
#include "sCenterForm.h"

namespace korvell::korapp {

using ui::place;

namespace {

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

const char* const kCrLf = "\r\n";

struct Handling {
  const char* key;
  const char* tekst;
  int bilde;
  const char* tooltip;  // nullptr: none
  bool bareNivaa2;
};

// The actions in the order the bar shows them.
const Handling kHandlinger[] = {
    {kHandlingSlettEnhet, "Slett aktiv enhet", kPicDelete,
     "Klikk her for å slette enheten som er aktiv i enhetslista", true},
    {kHandlingKonfigTast, "Konfigurer Tastatur", kPicKeyboard,
     "Klikk her for å konfigurere tastaturlayout på aktiv enhet", false},
    {kHandlingKonfigDisp, "Konfigurer Display", kPicDisplay,
     "Klikk her for å konfigurere displaytekst på aktiv enhet", false},
    {kHandlingKonfigToppBunn, "Konfigurer Topp og Bunntekst", kPicTopBottom,
     "Klikk her for å konfigurere topp og bunntekst på aktiv enhet", false},
    {kHandlingEtiketter, "Send Etikettlayout", kPicLabels, "Send etikettlayout til aktiv enhet", true},
    {kHandlingTestOnline, "Sjekk Onlinestatus på enheter", kPicOnline,
     "Kjør en test for å finne ut om enhetene er tilgjengelige", false},
    {kHandlingAvbryt, "Avslutt Enhetskonfigurasjonen", kPicLeave, nullptr, false},
};

// The wait cursor for as long as a long step runs.
struct WaitCursor {
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

}  // namespace

KorComApp::KorComApp(KorAppState& state, const ui::ImageList* appImageList, com::Registry* registry,
                     QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      state_(state),
      appImageList_(appImageList),
      registry_(registry) {
  ui::setControlName(this, "KorComApp");
  shared::markAsWindow(this);
  vbalExp_Main = place(new ui::ExplorerBar(this), "vbalExp_Main", 0, 0, 4335, 9825);
  FG_Vekter = place(new ui::FlexGrid(this), "FG_Vekter", 4320, 0, 8775, 9795);
  ImageList_online = makeOnlinePictures();
  buildPanels();
  connect(Text_vektnavn, &QLineEdit::textChanged, this, &KorComApp::Text_vektnavn_Change);
  connect(Command_nyvekt, &QPushButton::clicked, this, &KorComApp::Command_nyvekt_Click);
  connect(Command_oppdaterenhet, &QPushButton::clicked, this, &KorComApp::Command_oppdaterenhet_Click);
  connect(vbalExp_Main, &ui::ExplorerBar::ItemClick, this, &KorComApp::vbalExp_Main_ItemClick);
  connect(FG_Vekter, &ui::FlexGrid::MouseDown, this, &KorComApp::FG_Vekter_MouseDown);
  connect(FG_Vekter, &ui::FlexGrid::RowColChange, this, &KorComApp::FG_Vekter_RowColChange);
  connect(FG_Vekter, &ui::FlexGrid::Click, this, &KorComApp::FG_Vekter_Click);
  connect(FG_Vekter, &ui::FlexGrid::DblClick, this, &KorComApp::FG_Vekter_DblClick);
  // Below level 2 the device window is the program's only window and is
  // shown modally; at level 2 the start window stays usable beside it.
  if (!state_.data.g_DashModus) setWindowModality(Qt::ApplicationModal);
  Form_Load();
}

KorComApp::~KorComApp() {
  // The tooltips go with the window that owns them.
  toolTips_.reset();
}

void KorComApp::buildPanels() {
  panelRediger = place(new QWidget(this), "panelRediger", 13800, 240, 3615, 3405);
  panelRedBtns = place(new QWidget(this), "panelRedBtns", 14070, 8010, 3855, 615);
  QWidget* p = panelRediger;
  Check_vektaktiv = place(new QCheckBox(QStringLiteral("Aktiv"), p), "Check_vektaktiv", 120, 120, 1455, 255);
  Check_opprinnelse =
      place(new QCheckBox(QStringLiteral("Opprinnelse kjøtt"), p), "Check_opprinnelse", 120, 480, 1815, 255);
  Check_opprinnelse_fisk = place(new QCheckBox(QStringLiteral("Opprinnelse fisk"), p),
                                 "Check_opprinnelse_fisk", 120, 840, 1455, 255);
  Label_enhNavn = place(new QLabel(QStringLiteral("Enhetsnavn:"), p), "Label_enhNavn", 120, 1200, 975, 255);
  Text_vektnavn = place(new QLineEdit(p), "Text_vektnavn", 120, 1440, 3375, 375);
  Label_ip_dns =
      place(new QLabel(QStringLiteral("IP adresse / DNS navn:"), p), "Label_ip_dns", 120, 1920, 2175, 255);
  Text_ip_dns = place(new QLineEdit(p), "Text_ip_dns", 90, 2190, 3375, 375);
  Label_enhetstype =
      place(new QLabel(QStringLiteral("Enhetstype:"), p), "Label_enhetstype", 120, 2640, 1695, 255);
  Combo_vekttype = place(new QComboBox(p), "Combo_vekttype", 120, 2880, 1575, 315);
  Label_ID = place(new QLabel(QStringLiteral("Device ID:"), p), "Label_ID", 1980, 2640, 795, 195);
  Combo_id = place(new QComboBox(p), "Combo_id", 1980, 2880, 1515, 315);
  Label_enhNavn->setBuddy(Text_vektnavn);
  Label_ip_dns->setBuddy(Text_ip_dns);
  Label_enhetstype->setBuddy(Combo_vekttype);
  Label_ID->setBuddy(Combo_id);
  Command_nyvekt = place(new QPushButton(QStringLiteral("Lagre som Ny enhet"), panelRedBtns),
                         "Command_nyvekt", 120, 0, 1455, 495);
  Command_oppdaterenhet = place(new QPushButton(QStringLiteral("Oppdater Enhet"), panelRedBtns),
                                "Command_oppdaterenhet", 1800, 0, 1455, 495);
  // The buttons break their captions into two lines, as the form's buttons do.
  Command_nyvekt->setText(QStringLiteral("Lagre som\nNy enhet"));
  Command_oppdaterenhet->setText(QStringLiteral("Oppdater\nEnhet"));
  // The form's font, drawn in a family of the same widths, so that the
  // captions fit their places.
  for (QWidget* w : {panelRediger, panelRedBtns})
    w->setFont(ui::formFont(QStringLiteral("MS Sans Serif"), 8.25));
  // A caption a little wider than its place on the form is not cut off.
  for (QWidget* w :
       std::initializer_list<QWidget*>{Check_vektaktiv, Check_opprinnelse, Check_opprinnelse_fisk,
                                       Label_enhNavn, Label_ip_dns, Label_enhetstype, Label_ID}) {
    w->resize(std::max(w->width(), w->sizeHint().width()), w->height());
  }
  setTabOrder(Check_vektaktiv, Check_opprinnelse);
  setTabOrder(Check_opprinnelse, Text_vektnavn);
  setTabOrder(Text_vektnavn, Text_ip_dns);
  setTabOrder(Text_ip_dns, Combo_vekttype);
  setTabOrder(Combo_vekttype, Combo_id);
  setTabOrder(Combo_id, Command_nyvekt);
  setTabOrder(Command_nyvekt, Command_oppdaterenhet);
  setTabOrder(Command_oppdaterenhet, FG_Vekter);
  setTabOrder(FG_Vekter, Check_opprinnelse_fisk);
  // Outside level 2 the bar does not take them in: they stay hidden.
  panelRediger->hide();
  panelRedBtns->hide();
}

void KorComApp::loadToolTips() {
  toolTips_.reset();
  if (registry_) toolTips_ = registry_->create<hoverly::ToolTips>(hoverly::kToolTipsClass);
  if (toolTips_) {
    toolTips_->setFormhWnd(this);
    settEnhetTooltips();
  }
}

void KorComApp::Form_Load() {
  loadToolTips();
  resize(ui::twipsToPixels(12700), ui::twipsToPixels(9750));
  setWindowTitle(QStringLiteral("Enheter"));
  // No label stands over the grid: it reads as the window it fills, the list
  // of the devices.
  FG_Vekter->setAccessibleName(windowTitle());
  sCenterForm(*this);
  gridWork([&] {
    layoutGrid();
    Combo_vekttype->insertItem(0, QStringLiteral("ZQ"));
    Combo_vekttype->insertItem(1, QStringLiteral("PV"));
    Combo_vekttype->setCurrentIndex(-1);
    buildBar();
    // As the other loads while the program starts: a list that cannot be
    // read stays empty and the reason goes to standard error, so that the
    // window still opens on a folder without databases.
    if (!lastEnhetGrid()) std::fprintf(stderr, "korapp: enheter: %s\n", state_.data.dbFeil.c_str());
  });
}

void KorComApp::settEnhetTooltips() {
  const std::pair<QWidget*, QString> tips[] = {
      {Check_vektaktiv, QStringLiteral("Huk av denne for å gjøre\r\nvalgt enhet aktiv")},
      {Text_vektnavn, QStringLiteral("Skriv inn et beskrivende\r\nnavn på enheten her")},
      {Text_ip_dns, QStringLiteral("Oppgi enhetens IP adresse, eller\r\net fullt kvalifisert DNS navn")},
      {Combo_vekttype, QStringLiteral("Oppgi enhetens type:\r\n\r\nZQ=Vekt\r\nPV=Prismerker")},
  };
  for (const auto& [control, text] : tips) {
    // A tooltip that cannot be added leaves its control without one.
    try {
      toolTips_->Add(control, text);
    } catch (const com::Error&) {
    }
  }
}

void KorComApp::layoutGrid() {
  ui::FlexGrid& g = *FG_Vekter;
  g.setCols(kDeviceGridColumnCount);
  g.setFixedCols(0);
  g.setRows(0);
  g.AddItem(q(deviceGridHeader()));
  g.setRows(2);
  g.setFixedRows(1);
  for (int c = 0; c < kDeviceGridColumnCount; ++c) {
    const DeviceGridColumn& column = kDeviceGridColumns[c];
    g.setColWidth(c, column.width);
    switch (column.align) {
      case GridAlign::Default:
        break;
      case GridAlign::LeftCenter:
        g.setColAlignment(c, ui::FlexGrid::kLeftCenter);
        break;
      case GridAlign::CenterCenter:
        g.setColAlignment(c, ui::FlexGrid::kCenterCenter);
        break;
    }
  }
  g.setRowHeight(1, 0);
  g.setSelectionMode(1);
  g.setHighLight(2);
  g.setFocusRect(0);
  g.setFirstItemRow(2);
}

void KorComApp::buildBar() {
  ui::ExplorerBar& bar = *vbalExp_Main;
  bar.setRedraw(false);
  bar.Bars().Clear();
  bar.setImageList(appImageList_);
  bar.setBarTitleImageList(appImageList_);
  const bool nivaa2 = state_.data.g_DashModus;
  if (nivaa2) {
    ui::ExplorerBarBar* enhet = bar.Bars().Add(QStringLiteral("TITTEL1"), QStringLiteral("ENHET"));
    enhet->setTitleForeColor(ui::kSysWindowText);
    enhet->setTitleForeColorOver(ui::kSysWindowText);
    enhet->setIconIndex(kPicKeyboard);
    enhet->Items()
        .Add(QStringLiteral("REDIGERPANEL"), QString(), -1, ui::ExplorerBarItem::kControlPlaceholder)
        ->setControl(panelRediger);
    // The panel's captions take its background.
    for (QWidget* w :
         std::initializer_list<QWidget*>{Check_opprinnelse, Check_opprinnelse_fisk, Check_vektaktiv,
                                         Label_enhNavn, Label_ip_dns, Label_enhetstype, Label_ID}) {
      QPalette pal = w->palette();
      pal.setColor(QPalette::Window, panelRediger->palette().color(QPalette::Window));
      w->setPalette(pal);
    }
    enhet->Items()
        .Add(QStringLiteral("REDIGERBUTTONPANEL"), QString(), -1, ui::ExplorerBarItem::kControlPlaceholder)
        ->setControl(panelRedBtns);
  }
  ui::ExplorerBarBar* handlinger = bar.Bars().Add(QStringLiteral("TITTEL2"), QStringLiteral("HANDLINGER"));
  handlinger->setToolTipText(QStringLiteral(
      "Handlinger du kan utføre på enhetene. Handlingen du klikker på utføres på den enheten som "
      "er aktiv i enhetslista"));
  handlinger->setIconIndex(kPicActions);
  for (const Handling& h : kHandlinger) {
    if (h.bareNivaa2 && !nivaa2) continue;
    ui::ExplorerBarItem* item =
        handlinger->Items().Add(QString::fromLatin1(h.key), QString::fromUtf8(h.tekst), h.bilde);
    if (h.tooltip) item->setToolTipText(QString::fromUtf8(h.tooltip));
  }
  bar.setRedraw(true);
}

void KorComApp::fyllIdListe() {
  Combo_id->clear();
  for (int i = 1; i <= 32; ++i) Combo_id->addItem(QString::number(i));
  Combo_id->setCurrentIndex(-1);
}

DeviceGridRows KorComApp::gridRows() {
  ui::FlexGrid& g = *FG_Vekter;
  DeviceGridRows grid;
  grid.addRow = [&g](const std::string& rad) { g.AddItem(q(rad)); };
  grid.tickLastRow = [&g](bool on) { settEnhetCelle(g, g.Rows() - 1, kAktivColumn, on); };
  return grid;
}

bool KorComApp::lastEnhetGrid(const std::string& currentId, int fallbackIndex) {
  KorAppData& d = state_.data;
  ui::FlexGrid& g = *FG_Vekter;
  const DeviceGridRows grid = gridRows();
  const bool loaded = lastEnheter_ADO(d, false, &grid);
  for (int i = 0; i < d.g_AntEnheter; ++i) settEnhetCelle(g, i + 2, kAktivColumn, false);
  for (int i = 0; i < d.g_AntEnheter; ++i) settEnhetTekst(g, i + 2, isTrueFlag(d.g_Enheter[i][kEnhetAktiv]));
  for (int i = 0; i < d.g_AntEnheter; ++i) {
    g.setRow(i + 2);
    g.setCol(kOnlineColumn);
    g.setCellPictureAlignment(ui::FlexGrid::kCenterCenter);
  }
  if (d.g_AntEnheter > 0) {
    int current = std::clamp(fallbackIndex, 0, d.g_AntEnheter - 1);
    for (int i = 0; i < d.g_AntEnheter && !currentId.empty(); ++i) {
      if (d.g_Enheter[std::size_t(i)][kEnhetsID] == currentId) current = i;
    }
    const int row = g.rowOfItem(current);
    g.setRow(row);
    merkGridRad(g, row);
  }
  fyllIdListe();
  return loaded;
}

bool KorComApp::reloadDevices(const std::string& currentId, int fallbackIndex) {
  bool loaded = false;
  gridWork([&] {
    layoutGrid();
    loaded = lastEnhetGrid(currentId, fallbackIndex);
    // What is stored now, also when the key is the one shown before.
    shownDevice_.reset();
  });
  return loaded;
}

template <typename Work>
void KorComApp::gridWork(Work&& work) {
  ++gridWork_;
  work();
  if (--gridWork_ == 0) followCurrentRow();
}

void KorComApp::followCurrentRow() {
  if (gridWork_ > 0 || testRunning_) return;
  const DeviceEntry* device = selectedDevice();
  const bool same = shownDevice_ ? device && (*device)[kEnhetsID] == (*shownDevice_)[kEnhetsID] : !device;
  if (same) return;
  showInPanel(device);
  updateDeviceActions();
}

void KorComApp::showInPanel(const DeviceEntry* device) {
  if (!device) {
    shownDevice_.reset();
    clearFields();
    return;
  }
  shownDevice_ = *device;
  const DeviceEntry& row = *shownDevice_;
  Check_vektaktiv->setChecked(isTrueFlag(row[kEnhetAktiv]));
  Text_vektnavn->setText(q(row[kEnhetsNavn]));
  Text_ip_dns->setText(q(row[kEnhetsIP]));
  Combo_vekttype->setCurrentIndex(Combo_vekttype->findText(q(row[kEnhetsType])));
  Combo_id->setCurrentIndex(Combo_id->findText(q(row[kEnhetIdent])));
  Check_opprinnelse->setChecked(isTrueFlag(row[kEnhetOpprinnelse]));
  Check_opprinnelse_fisk->setChecked(isTrueFlag(row[kEnhetOpprinnelseFisk]));
}

void KorComApp::updateDeviceActions() {
  const int r = selectedDeviceIndex();
  if (r < 0) return;
  // The action bar is found by its key, whichever bars the level built
  // before it.
  ui::ExplorerBarBar* bar = vbalExp_Main->Bars().Item(QStringLiteral("TITTEL2"));
  if (!bar) return;
  const bool vekt = state_.data.g_Enheter[std::size_t(r)][kEnhetsType] != "PV";
  for (const char* key : {kHandlingKonfigTast, kHandlingKonfigDisp}) {
    if (ui::ExplorerBarItem* item = bar->Items().Item(QString::fromLatin1(key))) item->setCanClick(vekt);
  }
}

void KorComApp::refuseStale(DeviceWrite outcome, const DeviceEntry& lest, const QString& what) {
  const QString navn = q(lest[kEnhetsNavn]);
  feil(outcome == DeviceWrite::Gone
           ? QStringLiteral(
                 "Enheten \"%1\" finnes ikke lenger: den er slettet i et annet vindu eller program, "
                 "og ble ikke %2. Enhetslisten er lest inn på nytt.")
                 .arg(navn, what)
           : QStringLiteral(
                 "Enheten \"%1\" er endret i et annet vindu eller program etter at den ble lest inn, "
                 "og ble ikke %2. Enhetslisten er lest inn på nytt; se over verdiene og prøv igjen.")
                 .arg(navn, what));
  if (!reloadDevices(lest[kEnhetsID], selectedDeviceIndex()))
    feil(QStringLiteral("Enhetene kunne ikke leses: ") + q(state_.data.dbFeil));
}

// ------------------------------------------------------------ the selected device

int KorComApp::selectedDeviceIndex() const {
  const int i = FG_Vekter->currentItem();
  return i >= 0 && i < state_.data.g_AntEnheter && i < int(state_.data.g_Enheter.size()) ? i : -1;
}

const DeviceEntry* KorComApp::selectedDevice() const {
  const int r = selectedDeviceIndex();
  return r < 0 ? nullptr : &state_.data.g_Enheter[std::size_t(r)];
}

void KorComApp::selectDevice(int index) {
  FG_Vekter->setRow(FG_Vekter->rowOfItem(index));
}

#define SELECTED_FIELD(method, column)                                           \
  QString KorComApp::method() const {                                            \
    const int i = selectedDeviceIndex();                                         \
    return i < 0 ? QString() : q(state_.data.g_Enheter[std::size_t(i)][column]); \
  }
SELECTED_FIELD(selectedDeviceName, kEnhetsNavn)
SELECTED_FIELD(selectedDeviceAddress, kEnhetsIP)
SELECTED_FIELD(selectedDeviceType, kEnhetsType)
SELECTED_FIELD(selectedDeviceIdent, kEnhetIdent)
SELECTED_FIELD(selectedDeviceId, kEnhetsID)
#undef SELECTED_FIELD

// ------------------------------------------------------------ messages

QString KorComApp::melding(const QString& title, const QString& text, const QString& b1, const QString& b2) {
  return state_.messages.visMelding ? state_.messages.visMelding(title, text, b1, b2) : b1;
}

void KorComApp::feil(const QString& text) {
  melding(QStringLiteral("FEIL"), text, QStringLiteral("OK"), QStringLiteral(" "));
}

bool KorComApp::transferRunning() {
  const auto busy = runningTransfers(state_.data.programFolder);
  if (busy.empty()) return false;
  QString names;
  for (const std::string& b : busy) names += (names.isEmpty() ? "" : ", ") + q(b);
  feil(QStringLiteral("Et overføringsprogram kjører i ") + names +
       QStringLiteral(". Enheter kan ikke legges til eller slettes før overføringen er ferdig."));
  return true;
}

// ------------------------------------------------------------ edit panel

void KorComApp::Text_vektnavn_Change() {
  Command_nyvekt->setEnabled(!Text_vektnavn->text().isEmpty());
}

bool KorComApp::nyEnhetUtfylt() const {
  return enhetUtfylt() && !Combo_id->currentText().isEmpty();
}

bool KorComApp::enhetUtfylt() const {
  return !Combo_vekttype->currentText().isEmpty() && !Text_vektnavn->text().isEmpty() &&
         !Text_ip_dns->text().isEmpty();
}

bool KorComApp::enhetIdentFinnes(const QString& ident, const std::string& exceptId) const {
  const KorAppData& d = state_.data;
  for (int i = 0; i < d.g_AntEnheter && i < int(d.g_Enheter.size()); ++i) {
    const DeviceEntry& e = d.g_Enheter[std::size_t(i)];
    if (q(e[kEnhetIdent]) == ident && (exceptId.empty() || e[kEnhetsID] != exceptId)) return true;
  }
  return false;
}

bool KorComApp::addressAccepted() {
  // Every send writes the address into DEVTCP.TXT and onto command lines as
  // it stands: one the device cannot have would fail every transfer.
  if (validDeviceAddress(Text_ip_dns->text().toStdString())) return true;
  feil(QStringLiteral("Ugyldig IP adresse eller DNS navn: \"") + Text_ip_dns->text() + QStringLiteral("\""));
  // Back to the address to correct it, as the settings' refusals do; set
  // also while the window is not active yet (the message box just closed):
  // the field takes the focus when it is.
  Text_ip_dns->setFocus(Qt::OtherFocusReason);
  Text_ip_dns->selectAll();
  return false;
}

bool KorComApp::identAccepted(const std::string& ownId) {
  // A device keeping its own number shares it with no one: only another
  // device holding it is worth the question.
  return !enhetIdentFinnes(Combo_id->currentText(), ownId) ||
         melding(QStringLiteral("Device ID i bruk"),
                 QStringLiteral("Denne id er i bruk! Vil du benytte samme id på denne enheten også?"),
                 QStringLiteral("Ja"), QStringLiteral("Nei")) != QLatin1String("Nei");
}

DeviceValues KorComApp::panelValues() const {
  return {Text_vektnavn->text().toStdString(),         Text_ip_dns->text().toStdString(),
          Combo_vekttype->currentText().toStdString(), Check_vektaktiv->isChecked() ? "1" : "0",
          Check_opprinnelse->isChecked() ? "1" : "0",  Check_opprinnelse_fisk->isChecked() ? "1" : "0",
          Combo_id->currentText().toStdString()};
}

void KorComApp::Command_nyvekt_Click() {
  if (!nyEnhetUtfylt()) {
    feil(QStringLiteral("Alle felter må fylles ut..."));
    return;
  }
  const DeviceValues v = panelValues();
  if (!addressAccepted()) return;
  if (!identAccepted({})) {
    // The fields keep what was typed, so that another number can be chosen.
    melding(QStringLiteral("Enhet ikke lagret"),
            QStringLiteral("Enheten \"%1\" ble ikke lagret.").arg(Text_vektnavn->text()),
            QStringLiteral("OK"), QStringLiteral(" "));
    return;
  }
  if (transferRunning()) return;
  KorAppData& d = state_.data;
  DeviceChange added;
  {
    WaitCursor wait;
    added = addDevice(d, v, [] { QCoreApplication::processEvents(); });
  }
  if (!added.melding.empty()) feil(q(added.melding));
  if (added.outcome != DeviceWrite::Done) return;
  // The grid shows the list as stored, with what other windows added, so
  // that each row is the device of the same place in the list.
  if (!reloadDevices(std::to_string(added.id)))
    feil(QStringLiteral("Enhetene kunne ikke leses: ") + q(d.dbFeil));
}

void KorComApp::clearFields() {
  Check_vektaktiv->setChecked(false);
  Check_opprinnelse->setChecked(false);
  Text_vektnavn->clear();
  Combo_vekttype->setCurrentIndex(-1);
  Text_ip_dns->clear();
  Check_opprinnelse_fisk->setChecked(false);
  Combo_id->setCurrentIndex(-1);
  fyllIdListe();
}

void KorComApp::Command_oppdaterenhet_Click() {
  KorAppData& d = state_.data;
  // The device the panel shows is the one changed, found by its key; with
  // none shown there is nothing to write into.
  if (d.g_AntEnheter == 0 || !shownDevice_) return;
  // A device without a number could not be sent its keyboard.
  if (!nyEnhetUtfylt()) {
    feil(QStringLiteral("Alle felter må fylles ut..."));
    return;
  }
  // Taken before the questions: their dialogs let the panel move on.
  const DeviceEntry lest = *shownDevice_;
  const DeviceValues v = panelValues();
  if (!addressAccepted()) return;
  if (!identAccepted(lest[kEnhetsID])) {
    // Nothing was stored: the panel shows the device as it is, as the grid
    // does, rather than an edit that only looks kept.
    melding(QStringLiteral("Enhet ikke oppdatert"),
            QStringLiteral("Enheten \"%1\" ble ikke oppdatert. Feltene viser enheten slik den er lagret.")
                .arg(q(lest[kEnhetsNavn])),
            QStringLiteral("OK"), QStringLiteral(" "));
    showInPanel(selectedDevice());
    return;
  }
  const DeviceWrite outcome = oppdaterEnhet_ADO(d, lest, v);
  if (outcome == DeviceWrite::Gone || outcome == DeviceWrite::Changed) {
    refuseStale(outcome, lest, QStringLiteral("oppdatert"));
    return;
  }
  if (outcome == DeviceWrite::Failed) feil(QStringLiteral("Enheten ble ikke oppdatert: ") + q(d.dbFeil));
  // The list shows what is stored, the device stays current.
  if (!reloadDevices(lest[kEnhetsID], selectedDeviceIndex()))
    feil(QStringLiteral("Enhetene kunne ikke leses: ") + q(d.dbFeil));
}

void KorComApp::slettEnhet() {
  KorAppData& d = state_.data;
  if (d.g_AntEnheter == 0 || !shownDevice_) return;
  const DeviceEntry lest = *shownDevice_;
  const int gridIndex = selectedDeviceIndex();
  if (transferRunning()) return;
  const QString svar =
      melding(QStringLiteral("Slette enhet?"),
              QStringLiteral("Vil du virkelig slette\r\n") + q(lest[kEnhetsNavn]) + QStringLiteral("?"),
              QStringLiteral("Ja"), QStringLiteral("Nei"));
  if (svar != QLatin1String("Ja")) {
    // Nothing was deleted: the panel goes on showing the selected device,
    // as after every other step, so that the next update has its fields.
    showInPanel(selectedDevice());
  } else {
    DeviceChange deleted;
    {
      WaitCursor wait;
      deleted = deleteDevice(d, lest, [] { QCoreApplication::processEvents(); });
    }
    if (deleted.outcome == DeviceWrite::Gone || deleted.outcome == DeviceWrite::Changed) {
      refuseStale(deleted.outcome, lest, QStringLiteral("slettet"));
    } else {
      if (!deleted.melding.empty()) feil(q(deleted.melding));
      if (deleted.outcome == DeviceWrite::Done && !reloadDevices({}, gridIndex))
        feil(QStringLiteral("Enhetene kunne ikke leses: ") + q(d.dbFeil));
    }
  }
  FG_Vekter->SetFocus();
}

// ------------------------------------------------------------ grid events

void KorComApp::FG_Vekter_RowColChange() {
  if (gridWork_ > 0 || testRunning_) return;
  // The mark the load or a change painted showed the current device; it
  // moves with it, so that the marked row is always the device in the
  // panel, also while the grid has no focus to show its selection.
  gridWork([&] {
    nullstillGridFarger(*FG_Vekter);
    if (selectedDeviceIndex() >= 0) merkGridRad(*FG_Vekter, FG_Vekter->Row());
  });
}

void KorComApp::FG_Vekter_MouseDown(int button, int, int, int) {
  const DeviceEntry* device = selectedDevice();
  if (button != 1 || state_.data.g_AntEnheter == 0 || !device) return;
  // A press on the device already shown copies it in again.
  showInPanel(device);
}

void KorComApp::FG_Vekter_Click() {
  if (state_.data.g_AntEnheter < 1) return;
  gridWork([&] { nullstillGridFarger(*FG_Vekter); });
  updateDeviceActions();
}

void KorComApp::FG_Vekter_DblClick() {
  const KorAppData& d = state_.data;
  const int r = selectedDeviceIndex();
  if (d.g_AntEnheter < 1 || r < 0) return;
  frmEnhetsInfo info(this);
  info.fillFields(d.g_Enheter[std::size_t(r)]);
  info.exec();
}

// ------------------------------------------------------------ actions

void KorComApp::vbalExp_Main_ItemClick(ui::ExplorerBarItem* item) {
  if (!item || testRunning_) return;
  const QString key = item->Key();
  const bool ingenEnheter = state_.data.g_AntEnheter == 0;
  if (key == QLatin1String(kHandlingAvbryt)) {
    if (state_.data.g_DashModus) {
      close();
      // The start window is still open behind; it comes to the front.
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("frmDash_V2")) {
          w->show();
          w->raise();
          w->activateWindow();
        }
      }
    } else {
      close();
      emit exitRequested();
    }
    return;
  }
  if (ingenEnheter) return;
  if (key == QLatin1String(kHandlingSlettEnhet)) {
    slettEnhet();
  } else if (key == QLatin1String(kHandlingKonfigTast) || key == QLatin1String(kHandlingKonfigDisp) ||
             key == QLatin1String(kHandlingKonfigToppBunn) || key == QLatin1String(kHandlingEtiketter)) {
    emit actionRequested(key);
  } else if (key == QLatin1String(kHandlingTestOnline)) {
    testOnline();
  }
  // HANDLING_OPPBEVARINGSTEKSTER and unknown keys do nothing.
}

void KorComApp::testOnline() {
  KorAppData& d = state_.data;
  if (d.g_AntEnheter == 0 || testRunning_) return;
  // Where no echo can be sent at all, every device would show as not
  // answering: say why instead.
  if (availableEchoKind() == EchoKind::None) {
    feil(QStringLiteral(
        "Onlinestatus kan ikke sjekkes: programmet får ikke sende ICMP ekko fra denne maskinen "
        "(ingen ICMP-socket, ingen rå socket og intet ping-program)."));
    return;
  }
  ui::FlexGrid& g = *FG_Vekter;
  // A second test, or an edit, started from the events that run between
  // the echoes would work on a list that changes under this one.
  testRunning_ = true;
  // Disabling the actions takes the keyboard focus from the link that
  // started the test, and from the window: it goes back there afterwards.
  QPointer<QWidget> hadFocus = focusWidget();
  vbalExp_Main->setEnabled(false);
  panelRedBtns->setEnabled(false);
  QPointer<KorComApp> self(this);
  const auto pump = [] { QCoreApplication::processEvents(); };
  const int row = g.Row(), col = g.Col();
  for (int i = 0; i < d.g_AntEnheter; ++i) {
    g.setRow(i + 2);
    g.setCol(kOnlineColumn);
    g.setCellPicture(QPixmap());
  }
  pump();
  for (int i = 0; i < d.g_AntEnheter && self; ++i) {
    DeviceEntry& e = d.g_Enheter[std::size_t(i)];
    const bool online = erEnhetOnline(e[kEnhetsIP], 1000, pump);
    if (!self) return;
    // One character set in place: GCC 12 at -O2 warns falsely on assigning
    // a string literal here (-Wrestrict).
    e[kEnhetOnline].assign(1, online ? '1' : '2');
    settOnlineBilde(g, *ImageList_online, i + 2, online);
    pump();
  }
  g.setRow(row);
  g.setCol(col);
  merkGridRad(g, g.Row());
  vbalExp_Main->setEnabled(true);
  panelRedBtns->setEnabled(true);
  if (hadFocus && hadFocus->isEnabled() && !focusWidget()) hadFocus->setFocus(Qt::OtherFocusReason);
  testRunning_ = false;
  followCurrentRow();
  emit onlineTestFinished();
  if (closeWanted_) close();
}

// ------------------------------------------------------------ window

void KorComApp::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Shown again after a close: its tooltips come back with it.
  if (!toolTips_) loadToolTips();
  // The frame is known once the window is shown: the outer width is what
  // the window keeps.
  const int frame = frameGeometry().width() - width();
  if (frame > 0 && frameGeometry().width() != ui::twipsToPixels(12700)) {
    resize(ui::twipsToPixels(12700) - frame, height());
    sCenterForm(*this);
  }
}

void KorComApp::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  vbalExp_Main->resize(vbalExp_Main->width(), height());
  FG_Vekter->setGeometry(FG_Vekter->x(), 0, std::max(0, width() - FG_Vekter->x()), height());
}

void KorComApp::closeEvent(QCloseEvent* e) {
  if (testRunning_) {
    // The test ends first; the window closes when it has.
    closeWanted_ = true;
    e->ignore();
    return;
  }
  // Unloading releases the window's tooltips.
  toolTips_.reset();
  QWidget::closeEvent(e);
}

}  // namespace korvell::korapp
