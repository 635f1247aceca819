#include <QAccessible>
#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>

#include "appimages.h"
#include "frmErrDisp.h"
#include "frmMessageBox.h"
#include "ole.h"
#include "sCenterForm.h"
#include "support/forms.h"

using namespace korvell::korapp;
using korvell::testing::answerNextModal;
using korvell::testing::grabToPng;
using korvell::testing::onNextModal;

namespace {

frmMessageBox* openBox(QWidget* w) {
  auto* box = qobject_cast<frmMessageBox*>(w);
  EXPECT_NE(box, nullptr);
  return box;
}

TEST(KorappMessageBox, OneButtonWhenTheSecondCaptionIsBlank) {
  for (const QString& blank : {QString(" "), QString(), QString("   ")}) {
    SCOPED_TRACE(("button2 \"" + blank + "\"").toStdString());
    int gapLeft = -1, gapRight = -1;
    onNextModal([&](QWidget* w) {
      frmMessageBox* box = openBox(w);
      EXPECT_FALSE(box->btnRespons2->isVisible());
      EXPECT_TRUE(box->btnRespons1->hasFocus());
      gapLeft = box->btnRespons1->x();
      gapRight = box->width() - box->btnRespons1->geometry().right() - 1;
      EXPECT_EQ(box->btnRespons1->y(), korvell::ui::twipsToPixels(840)) << "the vertical position stays";
      if (blank == " ") grabToPng(*box, "frmMessageBox_one_button");
      QTest::keyClick(box->btnRespons1, Qt::Key_Return);
    });
    EXPECT_EQ(visMelding("FEIL!", "Ingen enheter å overføre til, opprett enheter først!", "OK", blank), "OK");
    EXPECT_LE(std::abs(gapLeft - gapRight), 1) << "centred: " << gapLeft << " left, " << gapRight << " right";
  }
}

TEST(KorappMessageBox, AQuestionFocusesNeiAndEnterAnswersIt) {
  onNextModal([](QWidget* w) {
    frmMessageBox* box = openBox(w);
    EXPECT_EQ(box->windowTitle(), "Slette enhet?");
    EXPECT_TRUE(box->btnRespons1->isVisible());
    EXPECT_EQ(box->btnRespons1->geometry(), QRect(56, 56, 79, 33));
    EXPECT_EQ(box->btnRespons2->geometry(), QRect(148, 56, 79, 33));
    EXPECT_TRUE(box->btnRespons2->hasFocus());
    grabToPng(*box, "frmMessageBox_question");
    // Neither button is the default: Enter in the text answers nothing.
    box->txt_msg->setFocus();
    QTest::keyClick(box->txt_msg, Qt::Key_Return);
    EXPECT_TRUE(box->isVisible());
    box->btnRespons2->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  EXPECT_EQ(visMelding("Slette enhet?", "Vil du virkelig slette Vekt 1?", "Ja", "Nei"), "Nei");
  // Tab moves to "Ja", and Enter then answers "Ja".
  onNextModal([](QWidget* w) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(openBox(w)->btnRespons1->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  EXPECT_EQ(visMelding("", "Denne id er i bruk! Vil du benytte samme id på denne enheten også?", "Ja", "Nei"),
            "Ja");
}

// A question of three answers: the box is one button wider, the third
// answer (the one that changes least) has the focus, Tab goes leftwards.
TEST(KorappMessageBox, AQuestionOfThreeAnswersFocusesTheThird) {
  onNextModal([](QWidget* w) {
    frmMessageBox* box = openBox(w);
    EXPECT_EQ(box->windowTitle(), "Lagre endringer?");
    EXPECT_EQ(box->width(), korvell::ui::twipsToPixels(4140 + 1380));
    EXPECT_EQ(box->btnRespons1->geometry(), QRect(56, 56, 79, 33));
    EXPECT_EQ(box->btnRespons2->geometry(), QRect(148, 56, 79, 33));
    EXPECT_EQ(box->btnRespons3->geometry(), QRect(240, 56, 79, 33));
    EXPECT_EQ(box->btnRespons3->text(), "Avbryt");
    EXPECT_TRUE(box->btnRespons3->hasFocus());
    grabToPng(*box, "frmMessageBox_three_answers");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(box->btnRespons2->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  EXPECT_EQ(
      visSporsmal("Lagre endringer?",
                  "Endringer som ikke er lagret: Font og tekst, Tekster.\r\nVil du lagre dem før vinduet "
                  "lukkes?",
                  "Ja", "Nei", "Avbryt"),
      "Nei");
  // Enter on the focused third answers it; a box of two has no third.
  onNextModal([](QWidget*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); });
  EXPECT_EQ(visSporsmal("Lagre endringer?", "Tekster.", "Ja", "Nei", "Avbryt"), "Avbryt");
  onNextModal([](QWidget* w) {
    EXPECT_FALSE(openBox(w)->btnRespons3->isVisible());
    EXPECT_EQ(w->width(), korvell::ui::twipsToPixels(4140));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  EXPECT_EQ(visMelding("Slette enhet?", "Vil du virkelig slette Vekt 1?", "Ja", "Nei"), "Nei");
}

TEST(KorappMessageBox, EscAndTheCloseRequestLeaveItOpen) {
  onNextModal([](QWidget* w) {
    frmMessageBox* box = openBox(w);
    EXPECT_FALSE(box->windowFlags() & Qt::WindowCloseButtonHint);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(box->isVisible());
    box->close();
    EXPECT_TRUE(box->isVisible());
    QTest::mouseClick(box->btnRespons1, Qt::LeftButton);
  });
  EXPECT_EQ(visMelding("Feil!", "Feil passord!", "OK", " "), "OK");
}

TEST(KorappMessageBox, TextsWithLineBreaksAndAnEmptyTitle) {
  frmMessageBox box;
  box.prepare("", "Første linje\r\nAndre linje", "OK", " ");
  EXPECT_EQ(box.windowTitle(), "");
  EXPECT_EQ(box.txt_msg->toPlainText(), "Første linje\nAndre linje");
  for (QTextBlock b = box.txt_msg->document()->begin(); b.isValid(); b = b.next())
    EXPECT_EQ(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(box.palette().color(QPalette::Window), QColor(214, 227, 252));
  EXPECT_EQ(box.findChild<QWidget*>("txt_msg")->accessibleDescription(), "txt_msg");
  // The text has no label: a screen reader hears it named by the message.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(box.txt_msg)->text(QAccessible::Name),
            "Første linje\nAndre linje");
  // answerNextModal presses a button by its caption.
  answerNextModal("OK");
  EXPECT_EQ(box.exec(), QDialog::Accepted);
  EXPECT_EQ(box.Response, "OK");
}

// A message longer than two lines makes the box taller until the whole text
// shows, the buttons below it; one taller than the screen stops at the
// screen's height and scrolls.
TEST(KorappMessageBox, GrowsToShowALongMessageWholeUpToTheScreensHeight) {
  QStringList twelve, many;
  for (int i = 1; i <= 12; ++i) twelve << QString("ETIKETTER/ZQ/TABELL_%1").arg(i);
  for (int i = 1; i <= 300; ++i) many << QString("Linje %1").arg(i);
  struct Case {
    const char* name;
    QString text;
    bool grows, whole;
  };
  for (const Case& c :
       {Case{"short", "Feil passord!", false, true}, Case{"twelve", twelve.join("\r\n"), true, true},
        Case{"many", many.join("\r\n"), true, false}}) {
    SCOPED_TRACE(c.name);
    frmMessageBox box;
    box.prepare("Feil!", c.text, "OK", " ");
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, korvell::test::patienceMs(5000)));
    const QRect text = box.txt_msg->geometry();
    EXPECT_EQ(text.height() > korvell::ui::twipsToPixels(525), c.grows) << text.height();
    EXPECT_EQ(box.height() - text.bottom(), korvell::ui::twipsToPixels(1530 - 210 - 525) + 1)
        << "the space below the text stays";
    EXPECT_GT(box.btnRespons1->y(), text.bottom());
    EXPECT_LE(box.btnRespons1->geometry().bottom(), box.height());
    EXPECT_LE(box.frameGeometry().height(), box.screen()->availableGeometry().height());
    const QScrollBar* bar = box.txt_msg->verticalScrollBar();
    EXPECT_EQ(bar->maximum() == 0, c.whole) << "scroll range " << bar->maximum();
    if (c.grows) grabToPng(box, QString("frmMessageBox_%1_lines").arg(c.name));
    QTest::mouseClick(box.btnRespons1, Qt::LeftButton);
    EXPECT_EQ(box.Response, "OK");
  }
}

TEST(KorappErrorDisplay, ShowsTheNumberAndTheWrappedDescription) {
  auto images = makeAppImageList();
  const QString description =
      "Filen finnes ikke. Innstillingene i korcom.ini kunne ikke leses, og feltene på fanen blir stående "
      "tomme.";
  onNextModal([&](QWidget* w) {
    auto* d = qobject_cast<frmErrDisp*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Feilmelding");
    EXPECT_EQ(d->Label_feilkode->text(), "53");
    EXPECT_EQ(d->Label_fmtekst->text(), description);
    EXPECT_TRUE(d->Label_fmtekst->wordWrap());
    EXPECT_EQ(d->Label_feilkode->y(), d->Label_feilkode_tittel->y());
    EXPECT_EQ(d->Label_fmtekst->y(), d->Label_beskrivelse_tittel->y());
    EXPECT_FALSE(d->Image_err->pixmap().isNull());
    grabToPng(*d, "frmErrDisp");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(d->isVisible());
    QTest::mouseClick(d->Command_errOk, Qt::LeftButton);
  });
  visFeilmelding(53, description, images.get());
  onNextModal([](QWidget* w) {
    auto* d = qobject_cast<frmErrDisp*>(w);
    EXPECT_EQ(d->Label_feilkode->text(), "-32768");
    EXPECT_TRUE(d->Image_err->pixmap().isNull()) << "no picture store, no picture";
    QTest::keyClick(d->Command_errOk, Qt::Key_Return);
  });
  visFeilmelding(-32768, "x", nullptr);
}

// A description longer than its place makes the dialog taller: every line
// shows, the lines under it move down, and a short one keeps the size.
TEST(KorappErrorDisplay, ALongDescriptionShowsWholeInATallerDialog) {
  frmErrDisp d(nullptr);
  const QSize placed = d.size();
  const QRect text = d.Label_fmtekst->geometry();
  d.setDescription("Kort.");
  EXPECT_EQ(d.size(), placed);
  EXPECT_EQ(d.Label_fmtekst->geometry(), text);
  QStringList lines;
  for (int i = 1; i <= 25; ++i) lines << QString("Filen ENHET_%1/PLST.QD kunne ikke skrives.").arg(i);
  const QString lang = lines.join(' ');
  d.setDescription(lang);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, korvell::test::patienceMs(5000)));
  EXPECT_EQ(d.Label_fmtekst->text(), lang);
  EXPECT_GE(d.Label_fmtekst->height(), d.Label_fmtekst->heightForWidth(d.Label_fmtekst->width()));
  EXPECT_GT(d.height(), placed.height());
  EXPECT_LE(d.Label_fmtekst->geometry().bottom(), d.Command_errOk->y());
  EXPECT_LE(d.Label_fmtekst->geometry().bottom(), d.Label_kontakt->y());
  EXPECT_TRUE(d.rect().contains(d.Command_errOk->geometry()));
  EXPECT_TRUE(d.rect().contains(d.Label_kontakt->geometry()));
  grabToPng(d, "frmErrDisp_long");
}

TEST(KorappCentring, HalfTheDifferenceTowardZero) {
  EXPECT_EQ(centredPosition(QRect(0, 0, 1024, 768), QSize(276, 102)), QPoint(374, 333));
  EXPECT_EQ(centredPosition(QRect(0, 0, 1025, 769), QSize(276, 102)), QPoint(374, 333));
  EXPECT_EQ(centredPosition(QRect(0, 0, 800, 600), QSize(1205, 700)), QPoint(-202, -50));
  EXPECT_EQ(centredPosition(QRect(1920, 0, 1920, 1080), QSize(100, 80)), QPoint(1920 + 910, 500));
  // A screen far wider than any 16-bit twips position still centres.
  EXPECT_EQ(centredPosition(QRect(0, 0, 7680, 4320), QSize(276, 102)), QPoint(3702, 2109));
  frmMessageBox box;
  const QRect screen = box.screen()->geometry();
  EXPECT_EQ(box.pos(), centredPosition(screen, box.frameGeometry().size()));
}

}  // namespace
