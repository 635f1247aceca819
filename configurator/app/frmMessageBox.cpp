#include "frmMessageBox.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <algorithm>
#include <cmath>

#include "ole.h"
#include "sCenterForm.h"

namespace korvell::korapp {

namespace {

// The dialog as drawn for a message of up to two lines.
constexpr int kHeightTwips = 1530;
constexpr int kTextHeightTwips = 525;
constexpr int kButtonTopTwips = 840;
constexpr int kWidthTwips = 4140;
constexpr int kTextWidthTwips = 3225;
// From one button's left edge to the next one's; a third button widens the
// box and its text by this much, so that its margins stay as drawn.
constexpr int kButtonStepTwips = 1380;

QRect twipsRect(int x, int y, int w, int h) {
  return QRect(ui::twipsToPixels(x), ui::twipsToPixels(y), ui::twipsToPixels(w), ui::twipsToPixels(h));
}

}  // namespace

frmMessageBox::frmMessageBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  ui::setControlName(this, "frmMessageBox");
  setFixedSize(ui::twipsToPixels(kWidthTwips), ui::twipsToPixels(kHeightTwips));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ui::oleColor(ui::kDialogBackColor));
  pal.setColor(QPalette::Base, ui::oleColor(ui::kDialogBackColor));
  setPalette(pal);
  setAutoFillBackground(true);

  txt_msg = new QTextEdit(this);
  ui::setControlName(txt_msg, "txt_msg");
  txt_msg->setGeometry(twipsRect(480, 210, kTextWidthTwips, kTextHeightTwips));
  txt_msg->setReadOnly(true);
  txt_msg->setAcceptRichText(false);
  txt_msg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  txt_msg->setFont(ui::formFont(QStringLiteral("MS Sans Serif"), 8.25, true));
  // Two lines fit; a longer text makes the box grow (fitText), and one
  // taller than the screen scrolls rather than being cut off.
  txt_msg->document()->setDocumentMargin(1);

  btnRespons1 = new QPushButton(this);
  ui::setControlName(btnRespons1, "btnRespons1");
  btnRespons1->setGeometry(twipsRect(840, kButtonTopTwips, 1185, 495));
  btnRespons2 = new QPushButton(this);
  ui::setControlName(btnRespons2, "btnRespons2");
  btnRespons2->setGeometry(twipsRect(840 + kButtonStepTwips, kButtonTopTwips, 1185, 495));
  btnRespons3 = new QPushButton(this);
  ui::setControlName(btnRespons3, "btnRespons3");
  btnRespons3->setGeometry(twipsRect(840 + 2 * kButtonStepTwips, kButtonTopTwips, 1185, 495));
  btnRespons3->hide();
  // No default button, not even the one a dialog picks for itself:
  // keyPressEvent lets Enter press the focused button only.
  for (QPushButton* b : {btnRespons1, btnRespons2, btnRespons3}) {
    b->setDefault(false);
    b->setAutoDefault(false);
  }
  setTabOrder(btnRespons3, btnRespons2);
  setTabOrder(btnRespons2, btnRespons1);
  setTabOrder(btnRespons1, txt_msg);
  connect(btnRespons1, &QPushButton::clicked, this, &frmMessageBox::btnRespons1_Click);
  connect(btnRespons2, &QPushButton::clicked, this, &frmMessageBox::btnRespons2_Click);
  connect(btnRespons3, &QPushButton::clicked, this, &frmMessageBox::btnRespons3_Click);
  sCenterForm(*this);
}

void frmMessageBox::prepare(const QString& title, const QString& text, const QString& button1,
                            const QString& button2, const QString& button3) {
  setWindowTitle(title);
  if (!button3.trimmed().isEmpty()) {
    btnRespons3->setText(button3);
    btnRespons3->show();
    setFixedWidth(ui::twipsToPixels(kWidthTwips + kButtonStepTwips));
    txt_msg->resize(ui::twipsToPixels(kTextWidthTwips + kButtonStepTwips), txt_msg->height());
  }
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  txt_msg->setPlainText(t);
  // The box has no label for its text: it reads as the message it shows.
  txt_msg->setAccessibleName(t);
  QTextCursor all(txt_msg->document());
  all.select(QTextCursor::Document);
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  all.mergeBlockFormat(centred);
  btnRespons1->setText(button1);
  btnRespons2->setText(button2);
  if (button2.trimmed().isEmpty()) {
    btnRespons2->hide();
    // Centred on the dialog's outer width, computed in twips.
    const double left =
        (ui::pixelsToTwips(frameGeometry().width()) - ui::pixelsToTwips(btnRespons1->width())) / 2.0;
    btnRespons1->move(int(std::lround(left / ui::kTwipsPerPixel)), btnRespons1->y());
  }
  fitText();
}

// Two lines fit the text box as drawn; a longer message (a list of missing
// files) would leave staff scrolling a box two lines high for what they must
// act on. The box grows downwards until the whole text shows, the dialog
// with it, but never beyond the screen's height: there the text scrolls.
void frmMessageBox::fitText() {
  const int frame = 2 * txt_msg->frameWidth();
  QTextDocument* doc = txt_msg->document();
  doc->setTextWidth(txt_msg->width() - frame);
  const int textHeight = ui::twipsToPixels(kTextHeightTwips);
  const int wanted = int(std::ceil(doc->size().height())) + frame;
  int extra = std::max(0, wanted - textHeight);
  if (const QScreen* s = screen()) {
    // Before the window is shown its frame is unknown: allow for a title bar.
    int decoration = frameGeometry().height() - height();
    if (decoration <= 0) decoration = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 8;
    const int room = s->availableGeometry().height() - decoration - ui::twipsToPixels(kHeightTwips);
    extra = std::min(extra, std::max(0, room));
  }
  txt_msg->resize(txt_msg->width(), textHeight + extra);
  for (QPushButton* b : {btnRespons1, btnRespons2, btnRespons3})
    b->move(b->x(), ui::twipsToPixels(kButtonTopTwips) + extra);
  setFixedSize(width(), ui::twipsToPixels(kHeightTwips) + extra);
  sCenterForm(*this);
}

void frmMessageBox::btnRespons1_Click() {
  Response = btnRespons1->text();
  accept();
}

void frmMessageBox::btnRespons2_Click() {
  Response = btnRespons2->text();
  accept();
}

void frmMessageBox::btnRespons3_Click() {
  Response = btnRespons3->text();
  accept();
}

// Esc and the window's close request do nothing: only a button answers.
void frmMessageBox::reject() {}

void frmMessageBox::closeEvent(QCloseEvent* e) {
  e->ignore();
}

void frmMessageBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    if (focused == btnRespons1 || focused == btnRespons2 || focused == btnRespons3) focused->click();
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

void frmMessageBox::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The first control in tab order that can take the focus gets it.
  QPushButton* first = btnRespons3->isVisible()   ? btnRespons3
                       : btnRespons2->isVisible() ? btnRespons2
                                                  : btnRespons1;
  first->setFocus(Qt::TabFocusReason);
}

QString visMelding(const QString& title, const QString& text, const QString& button1,
                   const QString& button2) {
  return visSporsmal(title, text, button1, button2, QString());
}

QString visSporsmal(const QString& title, const QString& text, const QString& button1, const QString& button2,
                    const QString& button3) {
  frmMessageBox box;
  box.prepare(title, text, button1, button2, button3);
  box.exec();
  return box.Response;
}

}  // namespace korvell::korapp
