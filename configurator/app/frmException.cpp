#include "frmException.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "crashreport.h"
#include "ole.h"
#include "placecontrol.h"
#include "sCenterForm.h"

namespace korvell::korapp {

using ui::place;

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h) {
  auto* l = place(new QLabel(text, parent), name, x, y, w, h);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

}  // namespace

frmException::frmException(QWidget* parent) : QDialog(parent) {
  ui::setControlName(this, "frmException");
  setWindowTitle(QStringLiteral("Unntaksfeil"));
  setFont(ui::formFont(QStringLiteral("Tahoma"), 8.25));
  resize(ui::twipsToPixels(7320), ui::twipsToPixels(4485));

  lblException = label(this, "lblException", QStringLiteral("Unntaksfeilbehandler:"), 240, 240, 1860, 195);
  lblException->setFont(ui::formFont(QStringLiteral("Tahoma"), 8.25, true));
  Label1 = label(this, "Label1", QStringLiteral("En Unntaksfeil Oppstod i &KorApp;"), 360, 480, 2340, 195);
  Image1 = label(this, "Image1", QString(), 6720, 120, 480, 480);
  Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  Frame1 = place(new QFrame(this), "Frame1", 0, 840, 7335, 35);
  Frame1->setFrameShape(QFrame::HLine);
  Frame1->setFrameShadow(QFrame::Sunken);
  Label2 =
      label(this, "Label2",
            QStringLiteral("Vi i Korvell beklager at det har oppstått en unntaksfeil i applikasjonen. "
                           "Det kan være mulig for deg å fortsette kjøringen av denne applikasjonen uten "
                           "problemer, men vi anbefaler at du gjør dette KUN hvis du er sikker på at dette "
                           "er greit. Klikk 'Fortsett' for å ignorere feilen, eller 'Avslutt' for å "
                           "terminere applikasjonen med en gang."),
            120, 960, 7095, 975);
  Label2->setWordWrap(true);
  Label4 = label(this, "Label4", QStringLiteral("Unntak:"), 240, 2040, 660, 195);
  Label4->setFont(ui::formFont(QStringLiteral("Tahoma"), 8.25, true));
  QPalette pal = Label4->palette();
  pal.setColor(QPalette::WindowText, QColor(10, 31, 152));
  Label4->setPalette(pal);
  txtException = place(new QPlainTextEdit(this), "txtException", 960, 2040, 5775, 1215);
  txtException->setReadOnly(true);
  txtException->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Label3 = label(this, "Label3",
                 QStringLiteral("Hvis feilen vedvarer, ta kontakt med Korvell kundestøtte med en detaljert "
                                "beskrivelse av systemet og av hvordan feilen kan gjenskapes."),
                 240, 3480, 6975, 615);
  Label3->setWordWrap(true);
  // Tab order: "Avslutt" first, so it has the focus.
  cmdExit = place(new QPushButton(QStringLiteral("&Avslutt"), this), "cmdExit", 6120, 4020, 1095, 330);
  cmdContinue =
      place(new QPushButton(QStringLiteral("&Fortsett.."), this), "cmdContinue", 4920, 4020, 1095, 330);
  cmdExit->setDefault(true);
  cmdContinue->setAutoDefault(false);
  // A program that a fatal signal stopped cannot be resumed.
  cmdContinue->setEnabled(false);
  Label1->setBuddy(cmdExit);
  setTabOrder(cmdExit, cmdContinue);
  setTabOrder(cmdContinue, txtException);
  connect(cmdExit, &QPushButton::clicked, this, &frmException::cmdExit_Click);
  connect(cmdContinue, &QPushButton::clicked, this, &frmException::cmdContinue_Click);
  // One-line labels take the width their text needs in the font the system
  // draws, which may run wider than the one they were placed for.
  for (QLabel* l : {lblException, Label1, Label4})
    l->resize(std::max(l->width(), l->sizeHint().width()), l->height());
  // The report's box begins beside its label, past the label's end in that
  // font; its right edge stays where it was placed.
  const int boxLeft = std::max(txtException->x(), Label4->geometry().right() + 1 + ui::twipsToPixels(60));
  txtException->setGeometry(boxLeft, txtException->y(), txtException->geometry().right() + 1 - boxLeft,
                            txtException->height());
  cmdExit->setFocus();
  sCenterForm(*this);
}

void frmException::setReport(const QString& rapport) {
  QString shown = rapport;
  txtException->setPlainText(shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void frmException::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && !cmdContinue->isEnabled()) return;
  QDialog::keyPressEvent(e);
}

void frmException::cmdContinue_Click() {
  bContinue_ = true;
  hide();
}

void frmException::cmdExit_Click() {
  bContinue_ = false;
  hide();
}

int showExceptionReport(const QStringList& args, const std::function<void(frmException&)>& shown) {
  std::uint32_t code = 0;
  bool addressOk = false;
  const qint64 address = args.size() == 2 ? args[1].toLongLong(&addressOk) : 0;
  if (args.size() != 2 || !readCodeHex(args[0], code) || !addressOk) {
    std::fprintf(stderr, "korapp: %s <kode> <adresse>: ugyldig kommandolinje\n", "--crash-report");
    return 2;
  }
  const QString rapport = exceptionReport(code, address, QDateTime::currentDateTime());
  // The report goes to standard error first, so that it is kept even when
  // no dialog can be shown.
  QString lines = rapport;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  std::fprintf(stderr, "korapp: unntak %s\n%s\n", qPrintable(codeHex(code)), lines.toLocal8Bit().constData());
  std::fflush(stderr);

  frmException dlg;
  dlg.setReport(rapport);
  if (shown) QTimer::singleShot(0, &dlg, [&dlg, &shown] { shown(dlg); });
  dlg.exec();
  return dlg.bContinue() ? 1 : 0;
}

}  // namespace korvell::korapp
