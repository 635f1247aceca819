// The display-text form offscreen on a real program folder, with stand-ins
// for the programs its send starts.
#include "frmDisplay.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "KorAppDb.h"
#include "registry.h"
#include "schema.h"
#include "send_form_fixture.h"
#include "support/forms.h"

namespace korvell::korapp {
namespace {

using testing::MessageRecorder;
using testing::TempProgramRoot;

TEST(DisplayScroll, WrapsOnlyOnceTheLabelIsWhollyLeftOfTheStrip) {
  ScrollModel m{0, 1000, 7150};
  for (int i = 0; i < 40; ++i) m.tick();
  EXPECT_EQ(m.left, -1000);
  m.tick();
  EXPECT_EQ(m.left, 7150);
}

class DisplayForm : public SendFormFixture {
 protected:
  DisplayForm() : SendFormFixture("DISPLAY") {}
};

TEST_F(DisplayForm, SendButtonFollowsTheTextAndThePreviewRuns) {
  frmDisplay form(s, {"3", "Vekt", "127.0.0.2", "ZQ"});
  form.show();
  EXPECT_EQ(form.windowTitle(), "Endre Displaytekst");
  EXPECT_FALSE(form.btnDisplaySendToScale->isEnabled());
  QTest::keyClicks(form.txtDisplayText, "Velkommen til fiskedisken");
  EXPECT_TRUE(form.btnDisplaySendToScale->isEnabled());
  EXPECT_EQ(form.lab_display->text(), "Velkommen til fiskedisken");
  // The preview moves left on its timer.
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.lab_display->x() < 0; }, korvell::test::patienceMs(5000)));
  testing::grabToPng(form, "frmDisplay");
  form.txtDisplayText->selectAll();
  QTest::keyClick(form.txtDisplayText, Qt::Key_Delete);
  EXPECT_FALSE(form.btnDisplaySendToScale->isEnabled());
  QTest::keyClicks(form.txtDisplayText, "x");
  EXPECT_TRUE(form.btnDisplaySendToScale->isEnabled());
}

TEST_F(DisplayForm, SendSavesSendsAndCloses) {
  frmDisplay form(s, {"3", "Vekt", "127.0.0.2", "ZQ"});
  form.show();
  QTest::keyClicks(form.txtDisplayText, "Velkommen");
  QTest::mouseClick(form.btnDisplaySendToScale, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(lastDisplay_ADO(s.data, "3").value_or("<none>"), "Velkommen");
  QFile last(root.file("DISPLAY/LAST.TXT"));
  ASSERT_TRUE(last.open(QIODevice::ReadOnly));
  EXPECT_EQ(last.readAll(), QByteArray("0\xA4"
                                       "000001\xA4Velkommen"));
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(DisplayForm, OpensWithTheStoredTextAndNotWithoutADevice) {
  ASSERT_TRUE(lagreDisplay_ADO(s.data, "3", "Lagret"));
  bool shown = false;
  testing::onNextModal([&](QWidget* w) {
    auto* f = qobject_cast<frmDisplay*>(w);
    ASSERT_TRUE(f);
    shown = true;
    EXPECT_EQ(f->txtDisplayText->text(), "Lagret");
    EXPECT_TRUE(f->btnDisplaySendToScale->isEnabled());
    f->btnDisplayAvbryt->click();
  });
  konfigDisplay(s, {"3", "Vekt", "127.0.0.2", "ZQ"});
  EXPECT_TRUE(shown);
  s.data.g_AntEnheter = 0;
  EXPECT_FALSE(testing::modalShownDuring([&] { konfigDisplay(s, {"3", "Vekt", "127.0.0.2", "ZQ"}); }));
}

TEST_F(DisplayForm, TheTextBoxHasABalloonOfTheTooltipLibraryAndTheDecoration) {
  com::Registry registry{HOVERLY_LIBRARY_DIR};
  frmDisplay form(s, {"3", "Vekt", "127.0.0.2", "ZQ"}, &registry);
  form.show();
  ASSERT_TRUE(form.g_ToolTips);
  EXPECT_EQ(form.g_ToolTips->Count(), 1);
  EXPECT_EQ(form.g_ToolTips->Item(form.txtDisplayText)->Text(), "Tooltips");
  EXPECT_TRUE(form.txtDisplayText->toolTip().isEmpty()) << "no tooltip of Qt's own";
  for (const char* name : {"Frame1", "Label1", "Label2", "Picture2", "Picture3", "Picture4"}) {
    QWidget* w = form.findChild<QWidget*>(name);
    ASSERT_TRUE(w) << name;
    EXPECT_TRUE(w->isVisible()) << name;
    EXPECT_EQ(w->accessibleDescription(), name);
  }
  testing::grabToPng(form, "frmDisplay_decoration");
  form.btnDisplayAvbryt->click();
  EXPECT_FALSE(form.g_ToolTips) << "closing releases the tooltips";
}

// The box takes no more than the text field of the interface file its send
// converts with; a longer text stored before is shown whole, never cut.
TEST_F(DisplayForm, TheTextBoxTakesWhatTheDisplayTableHolds) {
  root.layWorkFolders(QStringLiteral(KORVELL_SOURCE_DIR) + "/tools/zqascii/install");
  const struct {
    std::string stored;
    int maxLength;
  } cases[] = {{"Lagret", 2000}, {std::string(2100, 'x'), 2100}};
  for (const auto& c : cases) {
    ASSERT_TRUE(lagreDisplay_ADO(s.data, "3", c.stored));
    testing::onNextModal([&](QWidget* w) {
      auto* f = qobject_cast<frmDisplay*>(w);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->txtDisplayText->maxLength(), c.maxLength);
      EXPECT_EQ(f->txtDisplayText->text().toStdString(), c.stored);
      if (c.maxLength == 2000) {
        f->txtDisplayText->selectAll();
        f->txtDisplayText->insert(QString(2010, u'y'));
        EXPECT_EQ(f->txtDisplayText->text().size(), 2000);
        testing::grabToPng(*f, "frmDisplay_full");
      }
      f->btnDisplayAvbryt->click();
    });
    konfigDisplay(s, {"3", "Vekt", "127.0.0.2", "ZQ"});
  }
}

// A character the scale cannot show is refused before anything is saved or
// sent, quoting the text as typed, and the form keeps it for a change.
TEST_F(DisplayForm, ACharacterTheScaleCannotShowIsRefusedQuotingWhatWasTyped) {
  frmDisplay form(s, {"3", "Vekt", "127.0.0.2", "ZQ"});
  form.show();
  // An arrow, as a keyboard layout or a paste gives it (QTest types ASCII only).
  form.txtDisplayText->insert(QStringLiteral("Pris → ned"));
  QTest::mouseClick(form.btnDisplaySendToScale, Qt::LeftButton);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].title, "FEIL!");
  EXPECT_EQ(messages.messages[0].text.toStdString(),
            "Teksten \"Pris → ned\" har tegnet \"→\", som enheten ikke kan vise");
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.txtDisplayText->text(), QStringLiteral("Pris → ned"));
  EXPECT_TRUE(form.btnDisplaySendToScale->isEnabled());
  EXPECT_FALSE(lastDisplay_ADO(s.data, "3"));
  EXPECT_FALSE(QFile::exists(root.file("DISPLAY/LAST.TXT")));
}

// A device that does not take the text: the message, and the form stays open
// with what was typed, ready to send again.
TEST_F(DisplayForm, ATextTheDeviceRefusedStaysInTheOpenForm) {
  s.runAndWait = [this](const QStringList& argv, const QString&) {
    if (argv.join(' ').contains("qdcwin")) root.write("DISPLAY/ERR_LAST.LOG", "ingen kontakt");
    return 0;
  };
  frmDisplay form(s, {"3", "Vekt", "127.0.0.2", "ZQ"});
  form.show();
  QTest::keyClicks(form.txtDisplayText, "Tilbud");
  QTest::mouseClick(form.btnDisplaySendToScale, Qt::LeftButton);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text,
            "Overføring av displaytekst feilet, sjekk at enheten er på og prøv igjen!");
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.txtDisplayText->text(), "Tilbud");
  EXPECT_TRUE(form.btnDisplaySendToScale->isEnabled());
  EXPECT_TRUE(form.btnDisplayAvbryt->isEnabled());
  EXPECT_FALSE(QFile::exists(root.file("DISPLAY/ERR_LAST.LOG")));
  s.runAndWait = [](const QStringList&, const QString&) { return 0; };
  QTest::mouseClick(form.btnDisplaySendToScale, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace korvell::korapp
