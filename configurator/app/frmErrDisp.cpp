#include "frmErrDisp.h"

#include <QKeyEvent>

#include "ImageList.h"
#include "appimages.h"
#include "messageline.h"
#include "ole.h"
#include "sCenterForm.h"

namespace korvell::korapp {

namespace {

// The dialog, the description and the lines under it as placed, in twips.
constexpr int kHeight = 4080;
constexpr int kDescriptionWidth = 5175;
constexpr int kDescriptionHeight = 2235;
constexpr int kKontaktTop = 3540;
constexpr int kOkTop = 3480;

QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h, bool bold) {
  auto* l = new QLabel(text, parent);
  ui::setControlName(l, name);
  l->setGeometry(ui::twipsToPixels(x), ui::twipsToPixels(y), ui::twipsToPixels(w), ui::twipsToPixels(h));
  l->setFont(ui::formFont(QStringLiteral("MS Sans Serif"), 8.25, bold));
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

}  // namespace

frmErrDisp::frmErrDisp(const ui::ImageList* images, QWidget* parent) : QDialog(parent) {
  ui::setControlName(this, "frmErrDisp");
  setWindowTitle(QStringLiteral("Feilmelding"));
  setFixedSize(ui::twipsToPixels(6495), ui::twipsToPixels(kHeight));
  Image_err = label(this, "Image_err", QString(), 210, 120, 705, 465, false);
  if (images) Image_err->setPixmap(images->Picture(kPicError));
  Label_tittel =
      label(this, "Label_tittel", QStringLiteral("En feil ar oppstått i KorApp"), 930, 270, 4095, 255, true);
  Label_feilkode_tittel =
      label(this, "Label_feilkode_tittel", QStringLiteral("Feilkode:"), 390, 870, 765, 285, true);
  Label_feilkode = label(this, "Label_feilkode", QString(), 1200, 870, 5175, 255, false);
  Label_beskrivelse_tittel =
      label(this, "Label_beskrivelse_tittel", QStringLiteral("Beskrivelse:"), 120, 1170, 1065, 225, true);
  Label_fmtekst =
      label(this, "Label_fmtekst", QString(), 1200, 1170, kDescriptionWidth, kDescriptionHeight, false);
  Label_fmtekst->setWordWrap(true);
  Label_kontakt =
      label(this, "Label_kontakt", QStringLiteral("Kontakt Korvell kundestøtte hvis feilen vedvarer."), 270,
            kKontaktTop, 3165, 435, false);
  Label_kontakt->setWordWrap(true);
  QPalette pal = Label_kontakt->palette();
  pal.setColor(QPalette::WindowText, ui::oleColor(ui::kSysActiveCaption, pal));
  Label_kontakt->setPalette(pal);
  Command_errOk = new QPushButton(QStringLiteral("Ok"), this);
  ui::setControlName(Command_errOk, "Command_errOk");
  Command_errOk->setGeometry(ui::twipsToPixels(5100), ui::twipsToPixels(kOkTop), ui::twipsToPixels(1215),
                             ui::twipsToPixels(495));
  Command_errOk->setAutoDefault(true);
  Command_errOk->setFocus();
  connect(Command_errOk, &QPushButton::clicked, this, &frmErrDisp::Command_errOk_Click);
  sCenterForm(*this);
}

void frmErrDisp::Command_errOk_Click() {
  accept();
}

void frmErrDisp::setDescription(const QString& description) {
  const QSize placed(ui::twipsToPixels(kDescriptionWidth), ui::twipsToPixels(kDescriptionHeight));
  ui::showWholeText(*Label_fmtekst, description, placed, Label_fmtekst->x() + placed.width());
  // A long description wraps in any case, as the label was drawn.
  Label_fmtekst->setWordWrap(true);
  const int extra = Label_fmtekst->height() - placed.height();
  Label_kontakt->move(Label_kontakt->x(), ui::twipsToPixels(kKontaktTop) + extra);
  Command_errOk->move(Command_errOk->x(), ui::twipsToPixels(kOkTop) + extra);
  setFixedSize(width(), ui::twipsToPixels(kHeight) + extra);
  sCenterForm(*this);
}

void frmErrDisp::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

void visFeilmelding(std::int16_t number, const QString& description, const ui::ImageList* images) {
  frmErrDisp d(images);
  d.Label_feilkode->setText(QString::number(number));
  d.setDescription(description);
  d.exec();
}

}  // namespace korvell::korapp
