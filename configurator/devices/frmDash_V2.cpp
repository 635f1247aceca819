#include "frmDash_V2.h"

#include <QCloseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include "WindowRole.h"
#include "frmRemote.h"
#include "ole.h"
#include "placecontrol.h"
#include "sCenterForm.h"
#include "version.h"

namespace korvell::korapp {

using ui::place;

namespace {

// The background picture: a calm gradient in the program's blue.
QPixmap backgroundPicture(QSize size) {
  QPixmap p(size);
  QPainter painter(&p);
  QLinearGradient g(0, 0, size.width(), size.height());
  g.setColorAt(0, ui::oleColor(ui::kDialogBackColor));
  g.setColorAt(1, QColor(40, 80, 150));
  painter.fillRect(p.rect(), g);
  return p;
}

}  // namespace

frmDash_V2::frmDash_V2(KorAppState& state, DashActions handlinger, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state), handlinger_(std::move(handlinger)) {
  ui::setControlName(this, "frmDash_V2");
  shared::markAsWindow(this);
  setFont(ui::formFont(QStringLiteral("MS Sans Serif"), 8.25));
  Picture1 = place(new QLabel(this), "Picture1", 0, 0, 11055, 11700);
  Picture1->setPixmap(backgroundPicture(Picture1->size()));
  Label_version = place(new QLabel(Picture1), "Label_version", 8640, 6720, 1095, 255);
  Label_version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label_version->setAutoFillBackground(true);
  QPalette pal = Label_version->palette();
  pal.setColor(QPalette::Window, Qt::white);
  Label_version->setPalette(pal);
  // Made in their tab order, which the window opens on: Qt 6.4's
  // setTabOrder below leaves "Enheter" first when it was made first.
  btnInstillinger =
      place(new QPushButton(QStringLiteral("Innstillinger"), this), "btnInstillinger", 840, 1680, 1935, 855);
  btnLukk =
      place(new QPushButton(QStringLiteral("Avslutt programmet"), this), "btnLukk", 840, 2760, 1935, 855);
  bntEnheter = place(new QPushButton(QStringLiteral("Enheter"), this), "bntEnheter", 840, 600, 1935, 855);
  bntEnheter->setFont(ui::formFont(QStringLiteral("Verdana"), 9.75, true));
  btnInstillinger->setFont(ui::formFont(QStringLiteral("Verdana"), 9.75, true));
  btnLukk->setFont(ui::formFont(QStringLiteral("Verdana"), 8.25, true));
  setTabOrder(btnInstillinger, btnLukk);
  setTabOrder(btnLukk, bntEnheter);
  connect(bntEnheter, &QPushButton::clicked, this, &frmDash_V2::bntEnheter_Click);
  connect(btnInstillinger, &QPushButton::clicked, this, &frmDash_V2::btnInstillinger_Click);
  connect(btnLukk, &QPushButton::clicked, this, &frmDash_V2::btnLukk_Click);
  Form_Load();
}

void loadStartWindow(QWidget& form, QLabel& version, const KorAppState& state, int width, int height) {
  form.setWindowTitle(QStringLiteral("Korvell Konfigurasjon (") +
                      QString::fromStdString(state.data.g_Kjedenavn) + QStringLiteral(")"));
  version.setText(QStringLiteral("Versjon: ") + QString::fromLatin1(kVersjon));
  // Without a frame yet, the client area takes the outer size.
  form.resize(ui::twipsToPixels(width), ui::twipsToPixels(height));
  sCenterForm(form);
}

void frmDash_V2::Form_Load() {
  loadStartWindow(*this, *Label_version, state_, 10200, 7625);
}

void frmDash_V2::bntEnheter_Click() {
  if (handlinger_.showDevices) handlinger_.showDevices();
}

void frmDash_V2::btnInstillinger_Click() {
  if (handlinger_.showSettings) handlinger_.showSettings();
}

void frmDash_V2::btnLukk_Click() {
  if (closing_) return;
  closing_ = true;
  if (handlinger_.avsluttProgram) handlinger_.avsluttProgram();
  close();
}

void frmDash_V2::visHovedvinduModal() {
  if (handlinger_.showDevicesModal) handlinger_.showDevicesModal();
}

void frmDash_V2::visRemoteModal() {
  frmRemote remote(state_, this);
  remote.exec();
}

void frmDash_V2::closeEvent(QCloseEvent* e) {
  if (!closing_) {
    closing_ = true;
    if (handlinger_.avsluttProgram) handlinger_.avsluttProgram();
  }
  QWidget::closeEvent(e);
}

}  // namespace korvell::korapp
