// The display-text form offscreen on a real program folder, with stand-ins
// for the programs its send starts.
#include "frmDisplay.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "KorAppDb.h"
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
  QTest::qWait(300);
  EXPECT_LT(form.lab_display->x(), 0);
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
  konfigDisplay(s, {"3", "Vekt", "127.0.0.2", "ZQ"});  // returns at once: no dialog
}

}  // namespace
}  // namespace korvell::korapp
