#include "frmDisplay.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cmath>

#include "KorAppDb.h"
#include "artwork.h"
#include "cProgressBar.h"
#include "ole.h"
#include "sCenterForm.h"
#include "sendbar.h"

namespace korvell::korapp {

namespace {
// Twips at 96 dots per inch.
constexpr int px(int twips) {
  return twips / 15;
}
constexpr int kLightBlue = 0xFCE3D6;  // BGR, as the colours are stored
QString css(int bgr) {
  return QStringLiteral("#%1%2%3")
      .arg(bgr & 0xFF, 2, 16, QLatin1Char('0'))
      .arg((bgr >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
      .arg((bgr >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}
}  // namespace

frmDisplay::frmDisplay(KorAppState& s, SelectedDevice enhet, com::Registry* registry, QWidget* parent)
    : QDialog(parent), s_(s), enhet_(std::move(enhet)) {
  setWindowTitle(QStringLiteral("Endre Displaytekst"));
  // Closed only through its buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  ui::setControlName(this, "frmDisplay");
  setStyleSheet(QStringLiteral("QDialog#frmDisplay, QFrame#Frame1 { background: %1; }").arg(css(kLightBlue)));
  setFixedSize(px(8175), px(4320));

  auto* frame = new QFrame(this);
  ui::setControlName(frame, "Frame1");
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setGeometry(px(120), px(120), px(7935), px(2880));

  auto* label2 = new QLabel(QStringLiteral("Display tekst"), frame);
  ui::setControlName(label2, "Label2");
  label2->move(px(240), px(240));
  txtDisplayText = new QLineEdit(frame);
  ui::setControlName(txtDisplayText, "txtDisplayText");
  txtDisplayText->setGeometry(px(240), px(540), px(7150), px(360));
  label2->setBuddy(txtDisplayText);

  Picture_scroll = new QFrame(frame);
  ui::setControlName(Picture_scroll, "Picture_scroll");
  Picture_scroll->setGeometry(px(240), px(1200), px(7150), px(735));
  Picture_scroll->setStyleSheet(QStringLiteral("background: #404040;"));
  lab_display = new QLabel(Picture_scroll);
  ui::setControlName(lab_display, "lab_display");
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPointSize(18);
  f.setBold(true);
  lab_display->setFont(f);
  lab_display->setStyleSheet(QStringLiteral("color: white; background: #404040;"));
  scroll_.stripWidth = 7150;
  placeLabel();

  // The fixed decoration: a heading over the preview, two rules under it and
  // the program's strip beside the buttons.
  QFont bold = font();
  bold.setBold(true);
  auto* label1 = new QLabel(QStringLiteral("Slik ruller teksten over displayet:"), frame);
  ui::setControlName(label1, "Label1");
  label1->setFont(bold);
  label1->setGeometry(px(240), px(960), px(7150), px(240));
  for (const auto& [name, y] : {std::pair{"Picture3", 2100}, std::pair{"Picture4", 2220}}) {
    auto* rule = new QLabel(frame);
    ui::setControlName(rule, name);
    rule->setGeometry(px(240), px(y), px(7150), px(60));
    rule->setStyleSheet(QStringLiteral("background: #1F3F7F;"));
  }
  auto* picture2 = new QLabel(this);
  ui::setControlName(picture2, "Picture2");
  picture2->setGeometry(px(120), px(3360), px(3000), px(495));
  picture2->setPixmap(QPixmap::fromImage(artwork::korvellLogo(px(3000), px(495))));

  btnDisplaySendToScale = new QPushButton(QStringLiteral("Send til Enhet"), this);
  btnDisplaySendToScale->setGeometry(px(4560), px(3360), px(1695), px(495));
  btnDisplayAvbryt = new QPushButton(QStringLiteral("Avbryt"), this);
  ui::setControlName(btnDisplaySendToScale, "btnDisplaySendToScale");
  ui::setControlName(btnDisplayAvbryt, "btnDisplayAvbryt");
  btnDisplayAvbryt->setGeometry(px(6360), px(3360), px(1695), px(495));
  btnDisplaySendToScale->setEnabled(false);

  // Shown only while a send runs.
  PicProgress_display = new QWidget(this);
  ui::setControlName(PicProgress_display, "PicProgress_display");
  PicProgress_display->setGeometry(px(120), px(3960), px(7935), px(300));
  PicProgress_display->hide();

  Timer_display = new QTimer(this);
  Timer_display->setInterval(50);
  connect(Timer_display, &QTimer::timeout, this, &frmDisplay::Timer_display_Timer);
  Timer_display->start();
  Timer1 = new QTimer(this);
  Timer1->setInterval(20);
  connect(Timer1, &QTimer::timeout, this, [this] { showPercent(bar_.get()); });
  Timer1->start();

  connect(txtDisplayText, &QLineEdit::textChanged, this, &frmDisplay::txtDisplayText_Change);
  connect(btnDisplayAvbryt, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnDisplaySendToScale, &QPushButton::clicked, this, &frmDisplay::btnDisplaySendToScale_Click);
  if (registry) g_ToolTips = registry->create<hoverly::ToolTips>(hoverly::kToolTipsClass);
  if (g_ToolTips) {
    g_ToolTips->setFormhWnd(this);
    settDisplayTooltip();
  }
  sCenterForm(*this);
}

frmDisplay::~frmDisplay() = default;

void frmDisplay::settDisplayTooltip() {
  // A tooltip that cannot be added leaves the text box without one.
  try {
    g_ToolTips->Add(txtDisplayText, QStringLiteral("Tooltips"));
  } catch (const com::Error&) {
  }
}

void frmDisplay::done(int r) {
  // Unloading the form releases its tooltips.
  g_ToolTips.reset();
  QDialog::done(r);
}

void frmDisplay::placeLabel() {
  lab_display->adjustSize();
  scroll_.width = lab_display->width() * 15;
  lab_display->move(px(scroll_.left), px(120));
}

void frmDisplay::txtDisplayText_Change() {
  btnDisplaySendToScale->setEnabled(!txtDisplayText->text().isEmpty() && !sending_);
  lab_display->setText(txtDisplayText->text());
  placeLabel();
}

void frmDisplay::Timer_display_Timer() {
  Timer_display->setInterval(25);
  scroll_.tick();
  lab_display->move(px(scroll_.left), px(120));
}

void frmDisplay::btnDisplaySendToScale_Click() {
  const std::string text = txtDisplayText->text().toStdString();
  if (text.empty() || sending_) return;
  // A second click while the programs run would send over the same files.
  sending_ = true;
  btnDisplaySendToScale->setEnabled(false);
  btnDisplayAvbryt->setEnabled(false);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  PicProgress_display->show();
  const SendProgress progress = sendBar(bar_, PicProgress_display);
  const bool sent = sendDisplay(s_, enhet_, text, progress);
  QGuiApplication::restoreOverrideCursor();
  sending_ = false;
  if (sent) {
    accept();
    return;
  }
  // A text the device did not get stays in the form, so that it can be
  // sent again once the device answers, or changed.
  PicProgress_display->hide();
  btnDisplayAvbryt->setEnabled(true);
  btnDisplaySendToScale->setEnabled(!txtDisplayText->text().isEmpty());
}

void konfigDisplay(KorAppState& s, const SelectedDevice& enhet, com::Registry* registry, QWidget* parent) {
  // Never a save onto another device's row: without a device, nothing.
  if (s.data.g_AntEnheter <= 0 || enhet.id.empty()) return;
  frmDisplay form(s, enhet, registry, parent);
  if (auto text = lastDisplay_ADO(s.data, enhet.id))
    form.txtDisplayText->setText(QString::fromStdString(*text));
  form.txtDisplayText->setMaxLength(textBoxLimit(displayTextWidth(s), form.txtDisplayText->text()));
  form.exec();
}

}  // namespace korvell::korapp
