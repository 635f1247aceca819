#include "frmTastatur.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "ImageList.h"
#include "KorAppDb.h"
#include "KorComApp.h"
#include "PopupMenus.h"
#include "appimages.h"
#include "messageline.h"
#include "ole.h"
#include "sCenterForm.h"
#include "sendsteps.h"
#include "tastaturark.h"
#include "tastatursend.h"

namespace korvell::korapp {

namespace {

using ui::twipsToPixels;

constexpr ui::OleColor kFormFarge = ui::kDialogBackColor;
// The form's width after loading, in twips.
constexpr int kFormBredde = 15300;
const char* const kArtikkelFormat = "application/x-korvell-article";

// The key grid on the keyboard picture, in twips: key i lies in row i / 9
// and column i % 9.
constexpr std::array<int, 9> kKolVenstre = {420, 1650, 2850, 4080, 5310, 6510, 7740, 8940, 10170};
constexpr std::array<int, 9> kKolBredde = {1005, 975, 1005, 1005, 975, 1005, 975, 1005, 1005};
constexpr std::array<int, 6> kStripeTopp = {810, 2400, 3960, 5550, 7110, 8700};
constexpr std::array<int, 6> kEtikettTopp = {990, 2580, 4140, 5730, 7290, 8850};
constexpr std::array<int, 6> kPluTopp = {1590, 3180, 4740, 6330, 7890, 9480};

struct KeyColour {
  const char* navn;
  const char* tekst;
  std::uint32_t verdi;
};
constexpr std::array<KeyColour, 7> kKeyColours = {{
    {"mnuFargeHvit", "Hvit(Standard)", 0xFFFFFF},
    {"mnuFargeRed", "Rød", 0x0000FF},
    {"mnuFargeGreen", "Grønn", 0x00FF00},
    {"mnuFargeBlue", "Blå", 0xFF0000},
    {"mnuFargeCyan", "Turkis", 0xFFFF00},
    {"mnuFargeMagenta", "Lilla", 0xFF00FF},
    {"mnuFargeGul", "Gul", 0x00FFFF},
}};

QRect twips(int left, int top, int width, int height) {
  return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

template <class W>
W* named(W* w, const QString& name) {
  ui::setControlName(w, name);
  return w;
}

void fill(QWidget* w, ui::OleColor c) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, ui::oleColor(c));
  p.setColor(QPalette::Base, ui::oleColor(c));
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

// The status line as the form places it; a longer text makes it grow.
QRect statusPlass() {
  return twips(3810, 60, 6225, 240);
}

// The keyboard of the scale: a dark body with a well under each key place.
// The picture runs past the form's right edge; the body ends `visible`
// pixels in, inside the form, so that its rounded side shows.
QPixmap keyboardBody(QSize size, int visible) {
  QPixmap pm(size);
  pm.fill(QColor(0xE8, 0xE8, 0xE8));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x3A, 0x3F, 0x47));
  p.setPen(Qt::NoPen);
  const QRectF body(0, 0, std::min(size.width(), visible), size.height());
  p.drawRoundedRect(body.adjusted(4, 4, -4, -4), 18, 18);
  p.setBrush(QColor(0x55, 0x5B, 0x66));
  for (int i = 0; i < kAntKnapper; ++i) {
    const auto r = static_cast<std::size_t>(i / 9), c = static_cast<std::size_t>(i % 9);
    const QRect well =
        twips(kKolVenstre[c], kStripeTopp[r], kKolBredde[c], kPluTopp[r] + 195 - kStripeTopp[r]);
    p.drawRoundedRect(QRectF(well).adjusted(-4, -4, 4, 4), 5, 5);
  }
  return pm;
}

QPixmap logo(QSize size, const QString& text, QColor colour) {
  QPixmap pm(size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(colour);
  // The tall box reaches up beside the status line, so its name stands at
  // the box's foot, where the status text does not run.
  const bool tall = size.height() > 30;
  p.setFont(ui::formFont("Arial", tall ? 20 : 9, true));
  p.drawText(pm.rect(), Qt::AlignLeft | (tall ? Qt::AlignBottom : Qt::AlignVCenter), text);
  return pm;
}

}  // namespace

frmTastatur::frmTastatur(KorAppState& state, QWidget* parent)
    : QDialog(parent), state_(state), fremdrift_(std::make_unique<shared::cProgressBar>()) {
  setObjectName(QStringLiteral("frmTastatur"));
  setWindowTitle(QStringLiteral("Konfigurer Tastaturlayout"));
  // No close box: only the editor's own actions end it.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  vbalExpl_Vareliste = named(new ui::ExplorerBar(this), "vbalExpl_Vareliste");
  vbalExpl_Vareliste->setGeometry(twips(-30, 0, 4365, 10845));

  varelistePanel = named(new QWidget(this), "varelistePanel");
  varelistePanel->setFixedSize(twipsToPixels(3615), twipsToPixels(6480));
  fill(varelistePanel, 0xFFFFFF);
  Lbl_SoekPLU = named(new QLabel(QStringLiteral("PLU"), varelistePanel), "Lbl_SoekPLU");
  Lbl_SoekPLU->setGeometry(twips(0, 360, 1035, 255));
  Txt_soekPLU = named(new QLineEdit(varelistePanel), "Txt_soekPLU");
  Txt_soekPLU->setGeometry(twips(0, 600, 1125, 285));
  Lbl_SoekPLU->setBuddy(Txt_soekPLU);
  Lbl_SoekVarenavn = named(new QLabel(QStringLiteral("Varenavn"), varelistePanel), "Lbl_SoekVarenavn");
  Lbl_SoekVarenavn->setGeometry(twips(1290, 360, 1035, 255));
  Txt_soekVarenavn = named(new QLineEdit(varelistePanel), "Txt_soekVarenavn");
  Txt_soekVarenavn->setGeometry(twips(1290, 600, 2325, 285));
  Lbl_SoekVarenavn->setBuddy(Txt_soekVarenavn);
  Command_SoekVarer = named(new QPushButton(QStringLiteral("Søk"), varelistePanel), "Command_SoekVarer");
  Command_SoekVarer->setGeometry(twips(2820, 240, 795, 315));
  FG_Vareliste = named(new ui::FlexGrid(varelistePanel), "FG_Vareliste");
  FG_Vareliste->setGeometry(twips(0, 1080, 3585, 5115));
  lbl_SoekStatusMsg = named(new QLabel(varelistePanel), "lbl_SoekStatusMsg");
  lbl_SoekStatusMsg->setGeometry(twips(0, 6210, 3585, 225));
  for (QLabel* red : {lbl_SoekStatusMsg}) {
    red->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
  }

  Status = named(new QLabel(this), "Status");
  Status->setGeometry(statusPlass());
  Status->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));

  Picture_TastBakgrunn = named(new QLabel(this), "Picture_TastBakgrunn");
  Picture_TastBakgrunn->setGeometry(twips(3960, 270, 11625, 10155));
  Picture_TastBakgrunn->setPixmap(
      keyboardBody(Picture_TastBakgrunn->size(), twipsToPixels(kFormBredde) - Picture_TastBakgrunn->x()));

  Pic_progressTastatur = named(new QWidget(this), "Pic_progressTastatur");
  Pic_progressTastatur->setGeometry(twips(7470, 10170, 7605, 495));
  Picture_Korvell = named(new QLabel(this), "Picture_Korvell");
  Picture_Korvell->setGeometry(twips(4380, -30, 3000, 750));
  Picture_Korvell->setPixmap(
      logo(Picture_Korvell->size(), QStringLiteral("KORVELL"), QColor(0xC8, 0x1E, 0x1E)));
  Picture_Telmoran = named(new QLabel(this), "Picture_Telmoran");
  Picture_Telmoran->setGeometry(twips(4410, 10140, 3000, 315));
  // It lies on the keyboard's dark frame: a light blue reads there.
  Picture_Telmoran->setPixmap(
      logo(Picture_Telmoran->size(), QStringLiteral("butikkvekter"), QColor(0x9C, 0xC3, 0xFF)));
  // The status line's lowest pixels lie on the keyboard's frame; above it,
  // an underscore in a file name stays visible.
  Status->raise();
  // The logo sits over the keyboard picture's top edge.
  Picture_Korvell->raise();

  TimerProsent = new QTimer(this);
  TimerProsent->setObjectName(QStringLiteral("TimerProsent"));
  TimerProsent->setInterval(20);

  mnuTasterPopUp = new QMenu(QStringLiteral("PopMeny"), this);
  mnuTasterPopUp->setObjectName(QStringLiteral("mnuTasterPopUp"));
  mnuRedigerTest = mnuTasterPopUp->addAction(QStringLiteral("Rediger Tekst"));
  mnuRedigerTest->setObjectName(QStringLiteral("mnuRedigerTest"));
  mnuNullstill = mnuTasterPopUp->addAction(QStringLiteral("Nullstill Felt"));
  mnuNullstill->setObjectName(QStringLiteral("mnuNullstill"));
  mnuVelgFarge = mnuTasterPopUp->addMenu(QStringLiteral("Velg Farge"));
  mnuVelgFarge->setObjectName(QStringLiteral("mnuVelgFarge"));
  for (std::size_t i = 0; i < kKeyColours.size(); ++i) {
    mnuFarger[i] = mnuVelgFarge->addAction(QString::fromUtf8(kKeyColours[i].tekst));
    mnuFarger[i]->setObjectName(QString::fromLatin1(kKeyColours[i].navn));
    const std::uint32_t c = kKeyColours[i].verdi;
    connect(mnuFarger[i], &QAction::triggered, this, [this, c] { mnuFarge_Click(c); });
  }
  ui::listOpenPopupMenus(this);
  connect(mnuRedigerTest, &QAction::triggered, this, &frmTastatur::mnuRedigerTest_Click);
  connect(mnuNullstill, &QAction::triggered, this, &frmTastatur::mnuNullstill_Click);

  buildKeys();

  connect(Command_SoekVarer, &QPushButton::clicked, this, &frmTastatur::Command_SoekVarer_Click);
  connect(Txt_soekPLU, &QLineEdit::textChanged, this, &frmTastatur::Txt_soekPLU_Change);
  connect(Txt_soekVarenavn, &QLineEdit::textChanged, this, &frmTastatur::Txt_soekVarenavn_Change);
  connect(FG_Vareliste, &ui::FlexGrid::GotFocus, this, &frmTastatur::FG_Vareliste_GotFocus);
  connect(FG_Vareliste, &ui::FlexGrid::MouseDown, this, &frmTastatur::FG_Vareliste_MouseDown);
  connect(FG_Vareliste, &ui::FlexGrid::OLEStartDrag, this, &frmTastatur::FG_Vareliste_OLEStartDrag);
  connect(TimerProsent, &QTimer::timeout, this, &frmTastatur::TimerProsent_Timer);
  connect(vbalExpl_Vareliste, &ui::ExplorerBar::ItemClick, this, &frmTastatur::vbalExpl_Vareliste_ItemClick);

  Form_Load();
}

frmTastatur::~frmTastatur() = default;

void frmTastatur::buildKeys() {
  const QFont etikettFont = ui::formFont(QStringLiteral("Arial"), 7);
  const QFont pluFont = ui::formFont(QStringLiteral("MS Sans Serif"), 8.25, true);
  for (int i = 0; i < kAntKnapper; ++i) {
    const auto r = static_cast<std::size_t>(i / 9), c = static_cast<std::size_t>(i % 9);
    const auto k = static_cast<std::size_t>(i);
    auto* stripe = named(new QWidget(Picture_TastBakgrunn), QStringLiteral("RichTex_dummy(%1)").arg(i));
    stripe->setGeometry(twips(kKolVenstre[c], kStripeTopp[r], kKolBredde[c], r == 5 ? 165 : 195));
    RichTex_dummy[k] = stripe;

    auto* label =
        named(new ui::RichTextBox(Picture_TastBakgrunn), QStringLiteral("txt_tastKnapper(%1)").arg(i));
    label->setGeometry(twips(kKolVenstre[c], kEtikettTopp[r], kKolBredde[c], 615));
    label->setFont(etikettFont);
    label->setFrameShape(QFrame::NoFrame);
    label->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    label->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    label->document()->setDocumentMargin(1);
    label->setText(kKnappDesign);
    txt_tastKnapper[k] = label;

    auto* plu = named(new QLineEdit(QStringLiteral("0000"), Picture_TastBakgrunn),
                      QStringLiteral("Text_PLU(%1)").arg(i));
    plu->setGeometry(twips(kKolVenstre[c], kPluTopp[r], kKolBredde[c], 195 + 60));
    plu->setAlignment(Qt::AlignCenter);
    plu->setFont(pluFont);
    plu->setFrame(false);
    plu->setTextMargins(0, 0, 0, 0);
    Text_PLU[k] = plu;
    // A screen reader knows a key by its number, as a sighted user by place.
    label->setAccessibleName(QStringLiteral("Tast %1 tekst").arg(i + 1));
    plu->setAccessibleName(QStringLiteral("Tast %1 PLU").arg(i + 1));

    setKeyColour(i, kFargeHvit);
    connect(label, &ui::RichTextBox::OLEDragOver, this,
            [this, i](const QMimeData* d, int& effect) { txt_tastKnapper_OLEDragOver(i, d, effect); });
    connect(label, &ui::RichTextBox::OLEDragDrop, this,
            [this, i](const QMimeData*) { txt_tastKnapper_OLEDragDrop(i); });
    connect(label, &ui::RichTextBox::MouseUp, this,
            [this, i](int button, int, int, int) { txt_tastKnapper_MouseUp(i, button); });
    connect(label, &ui::RichTextBox::MenuRequested, this, [this, i] { keyMenuRequested(i); });
    connect(label, &QTextEdit::textChanged, this, [this, i] { keyTextChanged(i); });
  }
}

void frmTastatur::Form_Load() {
  fill(this, kFormFarge);
  fill(Pic_progressTastatur, kFormFarge);
  fill(Status, kFormFarge);
  resize(twipsToPixels(kFormBredde), twipsToPixels(10845));

  // The article list: the header row "PLU", "Varenavn" over one hidden row.
  FG_Vareliste->setCols(2);
  FG_Vareliste->setFixedCols(0);
  FG_Vareliste->setRows(0);
  FG_Vareliste->AddItem(QStringLiteral("PLU\tVarenavn"));
  FG_Vareliste->setRows(2);
  FG_Vareliste->setFixedRows(1);
  const int w = FG_Vareliste->Width() - 320;
  FG_Vareliste->setColWidth(0, static_cast<int>(std::lround(w / 3.0)));
  FG_Vareliste->setColWidth(1, w);
  FG_Vareliste->setRowHeight(1, 0);
  FG_Vareliste->setColAlignment(0, ui::FlexGrid::kCenterCenter);
  FG_Vareliste->setSelectionMode(1);
  FG_Vareliste->setHighLight(2);
  FG_Vareliste->setFocusRect(0);

  setStatus({});
  TimerProsent->start();
  sCenterForm(*this);
}

void frmTastatur::setKeyColour(int k, std::uint32_t farge) {
  const auto i = static_cast<std::size_t>(k);
  farger_[i] = farge;
  txt_tastKnapper[i]->setBackColor(farge);
  fill(Text_PLU[i], farge);
  fill(RichTex_dummy[i], farge);
}

SheetKey frmTastatur::tast(int k) const {
  const auto i = static_cast<std::size_t>(k);
  return {txt_tastKnapper[i]->Text(), farger_[i], Text_PLU[i]->text()};
}

void frmTastatur::setKey(int k, const SheetKey& t) {
  const auto i = static_cast<std::size_t>(k);
  setPlu(i, t.plu);
  setCentredText(txt_tastKnapper[i], t.tekst);
  setKeyColour(k, t.farge);
}

void frmTastatur::setPlu(std::size_t i, const QString& plu) {
  Text_PLU[i]->setMaxLength(textBoxLimit(pluWidth_, plu));
  Text_PLU[i]->setText(plu);
}

void frmTastatur::setCentredText(ui::RichTextBox* box, const QString& text) {
  box->setText(text);
  box->selectAll();
  box->setSelAlignment(2);
  // The selection only carried the alignment; a key shows no highlight.
  box->setSelLength(0);
}

std::array<SheetKey, kArkTaster> frmTastatur::sheetKeys() const {
  std::array<SheetKey, kArkTaster> out;
  for (int k = 0; k < kArkTaster; ++k) out[static_cast<std::size_t>(k)] = tast(k);
  return out;
}

// ---------------------------------------------------------------- preparation

void frmTastatur::buildActions(const ui::ImageList* images) {
  ui::ExplorerBar* bar = vbalExpl_Vareliste;
  bar->setRedraw(false);
  bar->Bars().Clear();
  bar->setImageList(images);
  bar->setBarTitleImageList(images);
  ui::ExplorerBarBar* liste = bar->Bars().Add(QStringLiteral("TITTEL"), QStringLiteral("Vareliste"));
  // The grid reads as the bar title a person sees over it.
  FG_Vareliste->setAccessibleName(liste->Title());
  liste->setTitleForeColor(ui::kSysWindowText);
  liste->setTitleForeColorOver(ui::kSysWindowText);
  liste->setIconIndex(kPicArticleList);
  if (auto* item = liste->Items().Add(QStringLiteral("VARELISTEPANEL"), QString(), -1,
                                      ui::ExplorerBarItem::kControlPlaceholder))
    item->setControl(varelistePanel);
  for (QLabel* l : {Lbl_SoekPLU, Lbl_SoekVarenavn, lbl_SoekStatusMsg}) {
    QPalette p = l->palette();
    p.setColor(QPalette::Window, varelistePanel->palette().color(QPalette::Window));
    l->setPalette(p);
  }
  ui::ExplorerBarBar* handlinger =
      bar->Bars().Add(QStringLiteral("HANDLINGER"), QStringLiteral("Handlinger"));
  handlinger->setIconIndex(kPicActions);
  ui::ExplorerBarItem* send = handlinger->Items().Add(
      QString::fromLatin1(kHandlingLagreOgSend), QStringLiteral("\r\nLagre og send til enhet"), kPicActions);
  handlinger->Items().Add(QString::fromLatin1(kHandlingSkrivUtMal),
                          QStringLiteral("\r\nSkriv ut Tastaturmal"), kPicPrint);
  handlinger->Items().Add(QString::fromLatin1(kHandlingAvbrytTastatur),
                          QStringLiteral("\r\nAvslutt Konfigurasjonen"), kPicExit);
  if (send && state_.data.g_AntArtikler < 1) send->setCanClick(false);
  bar->setRedraw(true);
  setStatus(restingStatus());
}

// A fresh installation has no articles until the store system's first
// delivery, and a greyed "Lagre og send" with no reason looks broken: the
// status line says why whenever it has nothing else to say.
QString frmTastatur::restingStatus() const {
  if (state_.data.g_AntArtikler > 0) return {};
  return QStringLiteral("Ingen varer før første varelevering: Lagre og send er stengt");
}

void frmTastatur::fillArticleList() {
  g_SoekTreff.clear();
  const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::max(state_.data.g_AntArtikler, 0)),
                                       state_.data.g_Artikler.size());
  g_SoekTreff.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ArticleRow& a = state_.data.g_Artikler[i];
    g_SoekTreff.emplace_back(QString::fromStdString(a[0]), QString::fromStdString(a[1]));
  }
  showSearchHits();
}

void frmTastatur::showKeys(const KeyboardDevice& enhet) {
  device_ = enhet;
  pluWidth_ = pluKeyWidth(state_);
  for (int k = 0; k < kAntKnapper; ++k) {
    const auto i = static_cast<std::size_t>(k);
    txt_tastKnapper[i]->hide();
    Text_PLU[i]->hide();
    RichTex_dummy[i]->hide();
  }
  const int n = std::clamp(enhet.pluKeyCount, 0, kArkTaster);
  for (int k = 0; k < n; ++k) {
    const auto i = static_cast<std::size_t>(k);
    setKey(k, {QString::number(k + 1), kFargeHvit, QString()});
    txt_tastKnapper[i]->setOLEDropMode(1);
    txt_tastKnapper[i]->setLocked(true);
    txt_tastKnapper[i]->show();
    Text_PLU[i]->show();
    RichTex_dummy[i]->show();
  }

  std::array<KeyboardKey, kAntKnapper> lagret;
  for (int k = 0; k < kAntKnapper; ++k) {
    const SheetKey t = tast(k);
    lagret[static_cast<std::size_t>(k)] = {t.plu.toStdString(), t.tekst.toStdString(), t.farge};
  }
  const KeyboardLoad last = lastTastatur_ADO(state_.data, enhet.id.toStdString(), n, lagret);
  if (last == KeyboardLoad::Failed) {
    setStatus(QStringLiteral("Lagret tastatur kunne ikke leses: %1")
                  .arg(QString::fromStdString(state_.data.dbFeil)));
  } else if (last == KeyboardLoad::Loaded) {
    for (int k = 0; k < n; ++k) {
      const KeyboardKey& t = lagret[static_cast<std::size_t>(k)];
      setKey(k, {QString::fromStdString(t.tekst), t.farge, QString::fromStdString(t.plu)});
    }
  }
  Txt_soekVarenavn->blockSignals(true);
  Txt_soekVarenavn->clear();
  Txt_soekVarenavn->blockSignals(false);
  Txt_soekPLU->blockSignals(true);
  Txt_soekPLU->clear();
  Txt_soekPLU->blockSignals(false);
  shownKeys_ = sheetKeys();
}

// ---------------------------------------------------------------- search

void frmTastatur::showSearchHits() {
  // The whole list is rebuilt without letting events in between, so a
  // keystroke cannot start a second rebuild of the same rows half-way.
  FG_Vareliste->setRedraw(false);
  FG_Vareliste->setRows(FG_Vareliste->FixedRows());
  for (const auto& [plu, navn] : g_SoekTreff) FG_Vareliste->AddItem(plu + QLatin1Char('\t') + navn);
  FG_Vareliste->setCol(0);
  FG_Vareliste->setColSel(0);
  FG_Vareliste->setSort(ui::FlexGrid::kSortNumericAscending);
  FG_Vareliste->setRedraw(true);
}

void frmTastatur::Command_SoekVarer_Click() {
  lbl_SoekStatusMsg->clear();
  const QString p = Txt_soekPLU->text().toLower();
  const QString t = Txt_soekVarenavn->text().toLower();
  if (p.isEmpty() && t.isEmpty()) {
    fillArticleList();
    return;
  }
  g_SoekTreff.clear();
  const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::max(state_.data.g_AntArtikler, 0)),
                                       state_.data.g_Artikler.size());
  for (std::size_t i = 0; i < n; ++i) {
    const ArticleRow& a = state_.data.g_Artikler[i];
    const QString plu = QString::fromStdString(a[0]);
    const QString navn = QString::fromStdString(a[1]);
    const bool treff = p.isEmpty() ? navn.toLower().contains(t) : plu.toLower().contains(p);
    if (treff) g_SoekTreff.emplace_back(plu, navn);
  }
  showSearchHits();
}

void frmTastatur::Txt_soekPLU_Change() {
  Txt_soekVarenavn->blockSignals(true);
  Txt_soekVarenavn->clear();
  Txt_soekVarenavn->blockSignals(false);
  Command_SoekVarer_Click();
}

void frmTastatur::Txt_soekVarenavn_Change() {
  Txt_soekPLU->blockSignals(true);
  Txt_soekPLU->clear();
  Txt_soekPLU->blockSignals(false);
  Command_SoekVarer_Click();
}

void frmTastatur::FG_Vareliste_GotFocus() {
  lbl_SoekStatusMsg->clear();
  setStatus(restingStatus());
}

// ---------------------------------------------------------------- drag and drop

void frmTastatur::FG_Vareliste_MouseDown(int button, int, int, int) {
  if (button == 1 && FG_Vareliste->Row() > 0) FG_Vareliste->OLEDrag();
}

void frmTastatur::FG_Vareliste_OLEStartDrag(QMimeData* data, int& allowedEffects) {
  // Only the list's own drags are taken by the keys.
  data->setData(QString::fromLatin1(kArtikkelFormat),
                FG_Vareliste->TextMatrix(FG_Vareliste->Row(), 0).toUtf8());
  allowedEffects = 3;
  lockPluKeys(false);
}

void frmTastatur::txt_tastKnapper_OLEDragOver(int, const QMimeData* data, int& effect) {
  effect = data && data->hasFormat(QString::fromLatin1(kArtikkelFormat)) ? 3 : 0;
}

void frmTastatur::txt_tastKnapper_OLEDragDrop(int k) {
  if (k < 0 || k >= kAntKnapper) return;
  // The key takes the list's current row, which the press that began the
  // drag made current.
  const int row = FG_Vareliste->Row();
  if (row < FG_Vareliste->FixedRows()) return;
  const auto i = static_cast<std::size_t>(k);
  setPlu(i, FG_Vareliste->TextMatrix(row, 0));
  setCentredText(txt_tastKnapper[i], keyTextFromName(FG_Vareliste->TextMatrix(row, 1)));
  lockPluKeys(true);
}

void frmTastatur::lockPluKeys(bool laast) {
  const int n = std::clamp(device_.pluKeyCount, 0, kArkTaster);
  for (int k = 0; k < n; ++k) txt_tastKnapper[static_cast<std::size_t>(k)]->setLocked(laast);
}

void frmTastatur::keyTextChanged(int k) {
  // What is typed into a key keeps to three lines of ten, as a stored label does.
  ui::RichTextBox* box = txt_tastKnapper[static_cast<std::size_t>(k)];
  const QString text = box->Text();
  const QString kept = QString::fromStdString(cutKeyText(text.toStdString()));
  if (kept == text) return;
  QSignalBlocker block(box);
  box->setText(kept);
  box->moveCursor(QTextCursor::End);
}

// ---------------------------------------------------------------- popup menu

void frmTastatur::txt_tastKnapper_MouseUp(int k, int button) {
  if (button != 2) return;
  g_ValgtTast = static_cast<std::int16_t>(k);
  mnuTasterPopUp->popup(QCursor::pos());
}

// The menu key, Shift+F10 or a screen reader: the key's menu opens at the key.
void frmTastatur::keyMenuRequested(int k) {
  g_ValgtTast = static_cast<std::int16_t>(k);
  ui::RichTextBox* box = txt_tastKnapper[static_cast<std::size_t>(k)];
  mnuTasterPopUp->popup(box->mapToGlobal(box->rect().center()));
}

void frmTastatur::mnuRedigerTest_Click() {
  if (g_ValgtTast < 0 || g_ValgtTast >= kAntKnapper) return;
  txt_tastKnapper[static_cast<std::size_t>(g_ValgtTast)]->setLocked(false);
}

void frmTastatur::mnuNullstill_Click() {
  if (g_ValgtTast < 0 || g_ValgtTast >= kAntKnapper) return;
  setKey(g_ValgtTast, {QString::number(g_ValgtTast + 1), kFargeHvit, QString()});
}

void frmTastatur::mnuFarge_Click(std::uint32_t farge) {
  if (g_ValgtTast < 0 || g_ValgtTast >= kAntKnapper) return;
  ui::RichTextBox* box = txt_tastKnapper[static_cast<std::size_t>(g_ValgtTast)];
  setKeyColour(g_ValgtTast, farge);
  box->setSelLength(0);
}

// ---------------------------------------------------------------- progress and actions

void frmTastatur::TimerProsent_Timer() {
  fremdrift_->Text(QString::number(std::lround(fremdrift_->Percent())) + QLatin1Char('%'));
}

void frmTastatur::vbalExpl_Vareliste_ItemClick(ui::ExplorerBarItem* item) {
  if (!item) return;
  const QString key = item->Key();
  if (key == QLatin1String(kHandlingLagreOgSend)) {
    sendTastaturLayout();
  } else if (key == QLatin1String(kHandlingSkrivUtMal)) {
    skrivUtTastaturmal();
  } else if (key == QLatin1String(kHandlingAvbrytTastatur)) {
    avsluttKonfigurasjonen();
  }
}

void frmTastatur::avsluttKonfigurasjonen() {
  const std::array<SheetKey, kArkTaster> keys = sheetKeys();
  const bool endret =
      !std::equal(keys.begin(), keys.end(), shownKeys_.begin(), [](const SheetKey& a, const SheetKey& b) {
        return a.tekst == b.tekst && a.farge == b.farge && a.plu == b.plu;
      });
  // What staff put on the keys is not dropped without a word. Before the
  // store's first delivery the layout cannot be sent, so it cannot be saved
  // either: then they only choose whether to leave it.
  if (endret && state_.data.g_AntArtikler < 1 && state_.messages.visMelding) {
    const QString svar = state_.messages.visMelding(
        QStringLiteral("Lukke uten å lagre?"),
        QStringLiteral("Endringene på tastaturet kan ikke lagres før første varelevering.\r\n"
                       "Vil du lukke uten å lagre dem?"),
        QStringLiteral("Ja"), QStringLiteral("Nei"));
    if (svar != QLatin1String("Ja")) return;
  } else if (endret) {
    const UnsavedChoice choice =
        askUnsaved(state_.messages, QStringLiteral("Tastaturet har endringer som ikke er lagret.\r\n"
                                                   "Vil du lagre dem og sende dem til enheten?"));
    if (choice == UnsavedChoice::Save) {
      sendTastaturLayout();
      return;
    }
    if (choice == UnsavedChoice::Stay) return;
  }
  closeEditor();
}

void frmTastatur::setStatus(const QString& tekst) {
  statusText_ = tekst;
  // Whole, up to the form's right edge and then over more lines.
  const QRect plass = statusPlass();
  ui::showWholeText(*Status, tekst, plass.size(), twipsToPixels(kFormBredde - 60));
  // A status of more lines runs onto the keyboard's frame and the logo:
  // it is read over them. One line leaves the logo over it, as placed.
  if (Status->wordWrap()) {
    Status->raise();
  } else {
    Picture_Korvell->raise();
  }
}

bool frmTastatur::lagTastaturPdf() {
  setStatus(QStringLiteral("Genererer pdf fil!"));
  QString feil;
  if (!korapp::lagTastaturPdf(state_.programFolder, device_.navn, sheetKeys(), &feil)) {
    setStatus(QStringLiteral("Tastaturmalen ble ikke skrevet: %1").arg(feil));
    return false;
  }
  // The viewer gets the sheet only once it is complete. Its opener answers
  // later; the status says where the sheet is until then, and a viewer that
  // did not open it is told.
  const QString fil = keyboardSheetFile(state_.programFolder);
  const QString sted = QDir(state_.programFolder).relativeFilePath(fil);
  setStatus(QStringLiteral("Tastaturmalen er skrevet til %1").arg(sted));
  if (!state_.openDocument) return true;
  const int nummer = ++arkNummer_;
  const QString skrevet = statusText_;
  QPointer<frmTastatur> form(this);
  state_.openDocument(fil, [form, nummer, skrevet, sted](bool aapnet) {
    if (!form || form->arkNummer_ != nummer) return;
    if (!aapnet) {
      form->setStatus(
          QStringLiteral("Tastaturmalen er skrevet til %1, men ingen PDF-leser åpnet den").arg(sted));
    } else if (form->statusText_ == skrevet) {
      form->setStatus(QStringLiteral("Tastaturmalen er skrevet ut! (%1)").arg(sted));
    }
  });
  return true;
}

void frmTastatur::skrivUtTastaturmal() {
  lagTastaturPdf();
}

bool frmTastatur::saveLayout() {
  QString why;
  if (saveKeyboardLayout(state_.data, device_, sheetKeys(), &why)) return true;
  setStatus(why);
  return false;
}

void frmTastatur::sendTastaturLayout() {
  // Nothing of the editor can change while the layout goes out, so that the
  // sheet, the stored layout and the scale's table agree.
  setActionsClickable(false);
  Picture_TastBakgrunn->setEnabled(false);
  varelistePanel->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  shared::cProgressBar& bar = *fremdrift_;
  bar.DrawObject(Pic_progressTastatur);
  bar.Min(0);
  bar.Max(kSendMax);
  bar.Value(0);
  bar.ShowText(true);
  bar.BackColor(static_cast<std::int32_t>(ui::kSysButtonFace));
  bar.BarColor(static_cast<std::int32_t>(ui::kSysHighlight));
  bar.XpStyle(false);
  KeyboardSendSteps steps;
  steps.step = [&bar] {
    QCoreApplication::processEvents();
    bar.Value(bar.Value() + 1);
  };
  steps.status = [this](const QString& tekst) { setStatus(tekst); };
  steps.writeSheet = [this](QString* why) {
    if (lagTastaturPdf()) return true;
    *why = statusText_;
    return false;
  };
  steps.finished = [this, &bar] {
    setActionsClickable(true);
    Picture_TastBakgrunn->setEnabled(true);
    varelistePanel->setEnabled(true);
    bar.Value(bar.Max());
    bar.Text(QStringLiteral("100%"));
    QApplication::restoreOverrideCursor();
  };
  sendKeyboard(state_, device_, sheetKeys(), steps);
  closeEditor();
}

void frmTastatur::setActionsClickable(bool klikkbar) {
  ui::ExplorerBarBar* bar = vbalExpl_Vareliste->Bars().Item(QStringLiteral("HANDLINGER"));
  if (!bar) return;
  for (const char* key : {kHandlingLagreOgSend, kHandlingSkrivUtMal, kHandlingAvbrytTastatur}) {
    ui::ExplorerBarItem* item = bar->Items().Item(QString::fromLatin1(key));
    if (!item) continue;
    // Without articles "Lagre og send" stays unclickable.
    const bool kan = klikkbar && (key != kHandlingLagreOgSend || state_.data.g_AntArtikler > 0);
    item->setCanClick(kan);
  }
}

void frmTastatur::closeEditor() {
  TimerProsent->stop();
  QDialog::done(QDialog::Accepted);
}

// Esc and the window's close request do nothing: the actions end the editor.
void frmTastatur::reject() {}

void frmTastatur::closeEvent(QCloseEvent* e) {
  e->ignore();
}

// ---------------------------------------------------------------- launch

void konfigTastatur(KorAppState& state, int d, const ui::ImageList* images, QWidget* parent) {
  if (state.data.g_AntEnheter < 1) return;
  // The articles as stored now: korcom imports deliveries while korapp is
  // open, and the store's first one opens "Lagre og send".
  if (!lastArtikler_ADO(state.data) && state.messages.visMelding)
    state.messages.visMelding(
        QStringLiteral("FEIL"),
        QStringLiteral("Varelisten kunne ikke leses: ") + QString::fromStdString(state.data.dbFeil),
        QStringLiteral("OK"), QStringLiteral(" "));
  frmTastatur form(state, parent);
  form.buildActions(images);
  form.fillArticleList();
  form.showKeys(keyboardDevice(state.data, d));
  form.exec();
}

void connectKeyboardAction(KorComApp& window, KorAppState& state, const ui::ImageList* images) {
  QObject::connect(&window, &KorComApp::actionRequested, &window,
                   [&window, &state, images](const QString& key) {
                     if (key != QLatin1String(kHandlingKonfigTast)) return;
                     // The editor has no owner, as the device window's other editors.
                     konfigTastatur(state, window.selectedDeviceIndex(), images);
                     window.FG_Vekter->setFocus();
                   });
}

}  // namespace korvell::korapp
