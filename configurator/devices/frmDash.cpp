#include "frmDash.h"

#include "appimages.h"
#include "frmRemote.h"
#include "ole.h"
#include "placecontrol.h"

namespace korvell::korapp {

using ui::place;

frmDash::frmDash(KorAppState& state, const ui::ImageList* images, frmDash_V2::DashActions handlinger,
                 QWidget* parent)
    : QWidget(parent, Qt::Window), appImageList(images), state_(state), handlinger_(std::move(handlinger)) {
  ui::setControlName(this, QStringLiteral("frmDash"));
  Picture1 = place(new QLabel(this), "Picture1", 0, 0, 9900, 7995);
  ui::setBackColor(Picture1, ui::kDialogBackColor);
  vbalLBar_Hovedmeny = place(new ui::ListBar(this), "vbalLBar_Hovedmeny", 120, 120, 2400, 7200);
  Label_version = place(new QLabel(Picture1), "Label_version", 7920, 7080, 1575, 255);
  Label_version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  connect(vbalLBar_Hovedmeny, &ui::ListBar::ItemClick, this, &frmDash::vbalLBar_Hovedmeny_ItemClick);
  Form_Load();
}

frmDash::~frmDash() {
  Form_Unload();
}

void frmDash::Form_Load() {
  loadStartWindow(*this, *Label_version, state_, 9900, 7995);
  ui::ListBar& bar = *vbalLBar_Hovedmeny;
  bar.setImageList(appImageList);
  QListWidget* meny = bar.addGroup(QStringLiteral("HOVEDMENY"), QStringLiteral("Hovedmeny"));
  bar.addItem(meny, QStringLiteral("ENHETER"), QStringLiteral("Enheter"), kPicMenu);
  if (state_.data.g_DashModus) {
    bar.addItem(meny, QStringLiteral("INSTILLINGER"), QStringLiteral("Instillinger"), kPicSettings);
    bar.addItem(meny, QStringLiteral("REMOTEADMIN"), QStringLiteral("Fjernstyr Enheter"), kPicDevices);
  }
  bar.addItem(meny, QStringLiteral("AVSLUTT"), QStringLiteral("Avslutt Programmet"), kPicLeave);
}

void frmDash::vbalLBar_Hovedmeny_ItemClick(QListWidgetItem* item) {
  const QString key = ui::ListBar::key(item);
  if (key == QLatin1String("ENHETER")) {
    if (handlinger_.showDevicesModal) handlinger_.showDevicesModal();
  } else if (key == QLatin1String("REMOTEADMIN")) {
    visRemoteAdmin(state_, this);
  } else if (key == QLatin1String("INSTILLINGER")) {
    if (handlinger_.showSettingsModeless) handlinger_.showSettingsModeless();
  } else if (key == QLatin1String("AVSLUTT")) {
    close();
    Form_Unload();
  }
}

void frmDash::Form_Unload() {
  // The exit procedure runs once, whether the window is closed or destroyed.
  if (unloaded_) return;
  unloaded_ = true;
  if (handlinger_.avsluttProgram) handlinger_.avsluttProgram();
}

}  // namespace korvell::korapp
