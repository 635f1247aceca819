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
#include "cProgressBar.h"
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

frmDisplay::frmDisplay(KorAppState& s, ValgtEnhet enhet, QWidget* parent)
    : QDialog(parent), s_(s), enhet_(std::move(enhet)) {
  setWindowTitle(QStringLiteral("Endre Displaytekst"));
  // Closed only through its buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setObjectName("frmDisplay");
  setStyleSheet(QStringLiteral("QDialog#frmDisplay, QFrame#Frame1 { background: %1; }").arg(css(kLightBlue)));
  setFixedSize(px(8175), px(4320));

  auto* frame = new QFrame(this);
  frame->setObjectName("Frame1");
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setGeometry(px(120), px(120), px(7935), px(2880));

  auto* label2 = new QLabel(QStringLiteral("Display tekst"), frame);
  label2->move(px(240), px(240));
  txtDisplayText = new QLineEdit(frame);
  txtDisplayText->setObjectName("txtDisplayText");
  txtDisplayText->setToolTip(QStringLiteral("Tooltips"));
  txtDisplayText->setGeometry(px(240), px(540), px(7150), px(360));

  Picture_scroll = new QFrame(frame);
  Picture_scroll->setObjectName("Picture_scroll");
  Picture_scroll->setGeometry(px(240), px(1200), px(7150), px(735));
  Picture_scroll->setStyleSheet(QStringLiteral("background: #404040;"));
  lab_display = new QLabel(Picture_scroll);
  lab_display->setObjectName("lab_display");
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPointSize(18);
  f.setBold(true);
  lab_display->setFont(f);
  lab_display->setStyleSheet(QStringLiteral("color: white; background: #404040;"));
  scroll_.stripWidth = 7150;
  placeLabel();

  btnDisplaySendToScale = new QPushButton(QStringLiteral("Send til Enhet"), this);
  btnDisplaySendToScale->setGeometry(px(4560), px(3360), px(1695), px(495));
  btnDisplayAvbryt = new QPushButton(QStringLiteral("Avbryt"), this);
  btnDisplayAvbryt->setGeometry(px(6360), px(3360), px(1695), px(495));
  btnDisplaySendToScale->setEnabled(false);

  // Shown only while a send runs.
  PicProgress_display = new QWidget(this);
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
  sCenterForm(*this);
}

frmDisplay::~frmDisplay() = default;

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
  sendDisplay(s_, enhet_, text, progress);
  QGuiApplication::restoreOverrideCursor();
  // Unloaded whether the send failed or not; a refused text keeps the form.
  sending_ = false;
  accept();
}

void konfigDisplay(KorAppState& s, const ValgtEnhet& enhet, QWidget* parent) {
  // Never a save onto another device's row: without a device, nothing.
  if (s.data.g_AntEnheter <= 0 || enhet.id.empty()) return;
  frmDisplay form(s, enhet, parent);
  if (auto text = lastDisplay_ADO(s.data, enhet.id))
    form.txtDisplayText->setText(QString::fromStdString(*text));
  form.exec();
}

}  // namespace korvell::korapp
