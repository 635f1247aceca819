#include "frmEnhetsInfo.h"

#include "devicegrid.h"
#include "ole.h"
#include "placecontrol.h"
#include "sCenterForm.h"

namespace korvell::korapp {

using ui::place;

namespace {

QString yesNo(const std::string& flagg) {
  return isTrueFlag(flagg) ? QStringLiteral("JA") : QStringLiteral("NEI");
}

}  // namespace

frmEnhetsInfo::frmEnhetsInfo(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  ui::setControlName(this, "frmEnhetsInfo");
  setWindowTitle(QStringLiteral("EnhetsInfo"));
  setFixedSize(ui::twipsToPixels(5430), ui::twipsToPixels(4020));
  llblInfoOmEnhet = place(new QLabel(QStringLiteral("Informasjon om valgt enhet:"), this), "llblInfoOmEnhet",
                          240, 210, 2775, 255);
  llblInfoOmEnhet->setFont(ui::formFont(QStringLiteral("MS Sans Serif"), 8.25, true));
  fg_EnhetsInfo = place(new ui::FlexGrid(this), "fg_EnhetsInfo", 240, 540, 4965, 2258);
  Command_enhetsinfoOK =
      place(new QPushButton(QStringLiteral("OK"), this), "Command_enhetsinfoOK", 1710, 3120, 1905, 675);
  setTabOrder(fg_EnhetsInfo, Command_enhetsinfoOK);
  connect(Command_enhetsinfoOK, &QPushButton::clicked, this, &frmEnhetsInfo::Command_enhetsinfoOK_Click);
  Form_Load();
}

void frmEnhetsInfo::Form_Load() {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ui::oleColor(ui::kDialogBackColor));
  setPalette(pal);
  setAutoFillBackground(true);
  llblInfoOmEnhet->setPalette(pal);
  sCenterForm(*this);
}

void frmEnhetsInfo::fillFields(const DeviceEntry& e) {
  ui::FlexGrid& g = *fg_EnhetsInfo;
  g.resize(g.width(), ui::twipsToPixels(2258));
  g.setBackColorBkg(ui::kDialogBackColor);
  g.setCols(2);
  g.setFixedCols(0);
  g.setRows(0);
  g.setColWidth(0, 2000);
  g.setColWidth(1, 2932);
  g.setColAlignment(1, ui::FlexGrid::kLeftTop);
  g.setSelectionMode(1);
  g.setHighLight(0);
  g.setFocusRect(0);
  const auto t = [](const std::string& s) { return QString::fromStdString(s); };
  const std::pair<const char*, QString> rows[] = {
      {"EnhetsID", t(e[kEnhetIdent])},
      {"Aktiv", yesNo(e[kEnhetAktiv])},
      {"Opprinnelse", yesNo(e[kEnhetOpprinnelse])},
      {"Opprinnelse Fisk", yesNo(e[kEnhetOpprinnelseFisk])},
      {"Enhetsnavn", t(e[kEnhetsNavn])},
      {"Enhetstype", t(e[kEnhetsType])},
      {"DNS/IP", t(e[kEnhetsIP])},
      {"TypeBetegnelse", t(e[kEnhetsTypeBetegnelse])},
      {"ProgramVersjon", t(e[kEnhetsProgramversjon])},
  };
  for (const auto& [name, value] : rows) g.AddItem(QString::fromLatin1(name) + QLatin1Char('\t') + value);
  // Rows of the form's font's height, so that all nine fit; the two columns
  // are the whole width, which a frame's pixels must not turn into a scroll
  // bar that hides the last row.
  for (int r = 0; r < g.Rows(); ++r) g.setRowHeight(r, 240);
  g.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void frmEnhetsInfo::Command_enhetsinfoOK_Click() {
  accept();
}

}  // namespace korvell::korapp
