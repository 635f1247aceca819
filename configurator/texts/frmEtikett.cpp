#include "frmEtikett.h"

#include <QTimer>

#include "cProgressBar.h"
#include "etikettsend.h"
#include "ole.h"
#include "sCenterForm.h"
#include "sendbar.h"

namespace korvell::korapp {

frmEtikett::frmEtikett(KorAppState& s, SelectedDevice enhet, QWidget* parent)
    : QDialog(parent), s_(s), enhet_(std::move(enhet)) {
  ui::setControlName(this, "frmEtikett");
  setWindowTitle(QStringLiteral("Sender etikettlayout"));
  // No close command: the window closes itself when the send is done.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(7770 / 15, 615 / 15);
  Picprogress_etikett = new QWidget(this);
  ui::setControlName(Picprogress_etikett, "Picprogress_etikett");
  Picprogress_etikett->setGeometry(0, 0, 7755 / 15, 615 / 15);
  Timer1 = new QTimer(this);
  Timer1->setInterval(20);
  connect(Timer1, &QTimer::timeout, this, [this] { showPercent(bar_.get()); });
  Timer1->start();
  sCenterForm(*this);
}

frmEtikett::~frmEtikett() = default;

void frmEtikett::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (started_) return;
  started_ = true;
  // After the show has finished, so that the window is on screen first.
  QTimer::singleShot(0, this, &frmEtikett::Form_Activate);
}

void frmEtikett::reject() {
  if (done_) QDialog::reject();
}

void frmEtikett::Form_Activate() {
  ++transfers_;
  SendProgress progress = sendBar(bar_, Picprogress_etikett);
  progress.begin(5);  // an unknown type closes with the bar at 0%
  showPercent(bar_.get());
  sendLabelLayouts(s_, enhet_, progress, [this](const QString& t) { setWindowTitle(windowTitle() + t); });
  showPercent(bar_.get());
  done_ = true;
  accept();
}

void showLabelLayouts(KorAppState& s, const SelectedDevice& enhet, QWidget* parent) {
  if (s.data.g_AntEnheter <= 0) return;
  frmEtikett form(s, enhet, parent);
  form.exec();
}

}  // namespace korvell::korapp
