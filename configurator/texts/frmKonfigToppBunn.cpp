#include "frmKonfigToppBunn.h"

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
#include "toppbunnsend.h"

namespace korvell::korapp {

namespace {
// Twips at 96 dots per inch.
constexpr int px(int twips) {
  return twips / 15;
}
// The form's size in twips; taller while sending, so that the progress bar
// shows.
constexpr int kWidth = 7725;
constexpr int kHeight = 3540;
constexpr int kSendingHeight = 4305;
}  // namespace

frmKonfigToppBunn::frmKonfigToppBunn(KorAppState& s, SelectedDevice enhet, QWidget* parent)
    : QDialog(parent), s_(s), enhet_(std::move(enhet)) {
  ui::setControlName(this, "frmKonfigToppBunn");
  // Left only through its buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  QString title = QStringLiteral("Konfigurer Topp og Bunntekster");
  if (enhet_.type == "ZQ" || enhet_.type == "PV") title += " for " + QString::fromStdString(enhet_.type);
  setWindowTitle(title);
  setStyleSheet(QStringLiteral("QDialog#frmKonfigToppBunn, QFrame#Frame1, QLabel { background: #D6E3FC; }"));
  setFixedSize(px(kWidth), px(kHeight));

  auto* frame = new QFrame(this);
  ui::setControlName(frame, "Frame1");
  frame->setGeometry(0, 0, px(7605), px(3945));
  frame->setFont(QFont("Verdana", 8));
  QFont bold("MS Sans Serif", 8);
  bold.setBold(true);
  auto* label1 =
      new QLabel(QStringLiteral("Topptekst / Butikknavn / adresse på etikett (<LF> er linjeskift)"), frame);
  ui::setControlName(label1, "Label1");
  label1->setTextFormat(Qt::PlainText);
  label1->setFont(bold);
  label1->setGeometry(px(300), px(990), px(7005), px(240));
  txt_Topptekst = new QLineEdit(frame);
  ui::setControlName(txt_Topptekst, "txt_Topptekst");
  txt_Topptekst->setGeometry(px(300), px(1200), px(6990), px(315));
  auto* label3 = new QLabel(QStringLiteral("Bunntekst på etikett (Ikke i bruk)"), frame);
  ui::setControlName(label3, "Label3");
  label3->setFont(bold);
  label3->setGeometry(px(300), px(1620), px(6990), px(240));
  txt_bunnTekst = new QLineEdit(this);
  ui::setControlName(txt_bunnTekst, "txt_bunnTekst");
  txt_bunnTekst->setGeometry(px(315), px(1860), px(6990), px(315));
  for (QLineEdit* e : {txt_Topptekst, txt_bunnTekst}) e->setMaxLength(kTextBoxOwnLimit);
  // Each text box is named by the label over it.
  label1->setBuddy(txt_Topptekst);
  label3->setBuddy(txt_bunnTekst);
  // The bottom box lies on the window, its label in the frame, where a
  // buddy is not looked for: it takes the label's text as its name.
  txt_bunnTekst->setAccessibleName(label3->text());

  btnToppOgBunnSendToScale = new QPushButton(QStringLiteral("Send til Enhet"), frame);
  btnToppOgBunnSendToScale->setGeometry(px(330), px(2340), px(1725), px(615));
  btnToppOgBunnAvbryt = new QPushButton(QStringLiteral("Avbryt"), frame);
  ui::setControlName(btnToppOgBunnSendToScale, "btnToppOgBunnSendToScale");
  ui::setControlName(btnToppOgBunnAvbryt, "btnToppOgBunnAvbryt");
  btnToppOgBunnAvbryt->setGeometry(px(2190), px(2340), px(1755), px(615));
  PicProgress_toppbunn = new QWidget(frame);
  ui::setControlName(PicProgress_toppbunn, "PicProgress_toppbunn");
  PicProgress_toppbunn->setGeometry(px(360), px(3120), px(6945), px(555));

  // The two fixed pictures: the logo strip above the texts and the small
  // strip beside the buttons.
  auto* picture3 = new QLabel(this);
  ui::setControlName(picture3, "Picture3");
  picture3->setGeometry(px(225), px(180), 200, 50);
  picture3->setPixmap(QPixmap::fromImage(artwork::korvellLogo(200, 50)));
  auto* picture4 = new QLabel(this);
  ui::setControlName(picture4, "Picture4");
  picture4->setGeometry(px(4290), px(2490), px(3000), px(315));
  picture4->setPixmap(QPixmap::fromImage(artwork::labelStrip(px(3000), px(315))));

  Timer_toppbunn = new QTimer(this);
  Timer_toppbunn->setInterval(20);
  connect(Timer_toppbunn, &QTimer::timeout, this, [this] { showPercent(bar_.get()); });
  Timer_toppbunn->start();

  connect(btnToppOgBunnAvbryt, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnToppOgBunnSendToScale, &QPushButton::clicked, this,
          &frmKonfigToppBunn::btnToppOgBunnSendToScale_Click);
  sCenterForm(*this);
}

frmKonfigToppBunn::~frmKonfigToppBunn() = default;

void frmKonfigToppBunn::reject() {
  if (!sending_) QDialog::reject();
}

void frmKonfigToppBunn::btnToppOgBunnSendToScale_Click() {
  // A second press while the programs run would send over the same files.
  if (sending_) return;
  sending_ = true;
  btnToppOgBunnSendToScale->setEnabled(false);
  btnToppOgBunnAvbryt->setEnabled(false);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  setFixedSize(px(kWidth), px(kSendingHeight));
  const SendProgress progress = sendBar(bar_, PicProgress_toppbunn);
  const bool sent = sendTopBottom(s_, enhet_, txt_Topptekst->text().toStdString(),
                                  txt_bunnTekst->text().toStdString(), progress);
  QGuiApplication::restoreOverrideCursor();
  sending_ = false;
  if (sent) {
    accept();
    return;
  }
  // A refusal or a failure has shown its message; what staff typed stays in
  // the form, to be changed or sent again once the device answers.
  setFixedSize(px(kWidth), px(kHeight));
  btnToppOgBunnSendToScale->setEnabled(true);
  btnToppOgBunnAvbryt->setEnabled(true);
}

void konfigToppBunn(KorAppState& s, const SelectedDevice& enhet, QWidget* parent) {
  if (s.data.g_AntEnheter < 1 || enhet.id.empty()) return;
  frmKonfigToppBunn form(s, enhet, parent);
  if (auto t = lastToppBunn_ADO(s.data, enhet.id)) {
    form.txt_Topptekst->setText(QString::fromStdString(t->topp));
    form.txt_bunnTekst->setText(QString::fromStdString(t->bunn));
  }
  form.txt_Topptekst->setMaxLength(textBoxLimit(topBottomWidth(s, enhet, true), form.txt_Topptekst->text()));
  form.txt_bunnTekst->setMaxLength(textBoxLimit(topBottomWidth(s, enhet, false), form.txt_bunnTekst->text()));
  form.exec();
}

}  // namespace korvell::korapp
