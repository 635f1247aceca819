// The top and bottom texts form offscreen on a real program folder, opened
// the way the device window opens it, with stand-ins for the programs its
// send starts.
#include "frmKonfigToppBunn.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "KorAppDb.h"
#include "cProgressBar.h"
#include "schema.h"
#include "send_form_fixture.h"
#include "support/forms.h"
#include "toppbunnsend.h"

namespace korvell::korapp {
namespace {

using testing::MessageRecorder;
using testing::TempProgramRoot;

class ToppBunnForm : public SendFormFixture {
 protected:
  ToppBunnForm() : SendFormFixture("TOPPBUNN") {}
  void SetUp() override {
    SendFormFixture::SetUp();
    if (HasFatalFailure()) return;
    s.data.instillinger.EnhetFontFooterZQ = "^05;";
    s.data.instillinger.EnhetFontHeaderZQ = "^01;";
    db::Connection c;
    ASSERT_TRUE(c.open(db::databasePath(root.path().toStdString(), db::Database::KorCom)));
    ASSERT_TRUE(c.executeScript(
        "INSERT INTO tblEnheter(EnhetsID, EnhetsNavn, EnhetsIP, EnhetsType, EnhetAktiv, "
        "EnhetIdent) VALUES (3,'Vekt','127.0.0.2','ZQ',1,'3'),(4,'Ny','127.0.0.4','ZQ',1,'4');"))
        << c.lastError().message;
    ASSERT_TRUE(lagreToppBunn_ADO(s.data, "3", "Fisk & Vilt<LF>Storgata 1", "Velkommen igjen"));
  }
  // Opens the form as the device window's action does and lets `drive` use it.
  void open(const SelectedDevice& enhet, const std::function<void(frmKonfigToppBunn&)>& drive) {
    bool shown = false;
    testing::onNextModal([&](QWidget* w) {
      auto* f = qobject_cast<frmKonfigToppBunn*>(w);
      ASSERT_TRUE(f);
      shown = true;
      drive(*f);
    });
    konfigToppBunn(s, enhet);
    EXPECT_TRUE(shown);
  }
};

TEST_F(ToppBunnForm, OpensWithTheStoredTextsAndAvbrytKeepsThem) {
  open({"3", "Vekt", "127.0.0.2", "ZQ"}, [](frmKonfigToppBunn& f) {
    EXPECT_EQ(f.windowTitle(), "Konfigurer Topp og Bunntekster for ZQ");
    EXPECT_EQ(f.txt_Topptekst->text(), "Fisk & Vilt<LF>Storgata 1");
    EXPECT_EQ(f.txt_bunnTekst->text(), "Velkommen igjen");
    testing::grabToPng(f, "frmKonfigToppBunn");
    f.txt_Topptekst->setText("Endret");
    f.btnToppOgBunnAvbryt->click();
  });
  EXPECT_EQ(lastToppBunn_ADO(s.data, "3").value_or(TopBottom{}).topp, "Fisk & Vilt<LF>Storgata 1");
  EXPECT_TRUE(QDir(root.file("TOPPBUNN")).entryList(QDir::Files).isEmpty());
}

TEST_F(ToppBunnForm, SendSavesSendsEndsAtFullAndCloses) {
  open({"4", "Ny", "127.0.0.4", "ZQ"}, [](frmKonfigToppBunn& f) {
    EXPECT_EQ(f.txt_Topptekst->text(), "");
    QTest::keyClicks(f.txt_Topptekst, "A");
    QTest::mouseClick(f.btnToppOgBunnSendToScale, Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), QDialog::Accepted);
    ASSERT_TRUE(f.progressBar());
    EXPECT_EQ(f.progressBar()->Percent(), 100);
  });
  QFile kfst(root.file("TOPPBUNN/KFST.TXT"));
  ASSERT_TRUE(kfst.open(QIODevice::ReadOnly));
  EXPECT_EQ(kfst.readAll(), QByteArray("0\xA4"
                                       "000001\xA4^05;A\r\n0\xA4"
                                       "000002\xA4^01;\r\n"));
  EXPECT_EQ(lastToppBunn_ADO(s.data, "4").value_or(TopBottom{"<none>", ""}).topp, "A");
  EXPECT_TRUE(messages.messages.empty());
}

// Each box takes no more than the text field of KFST.if less the font code
// that goes in front of it on the scale; a labeller's texts are converted by
// nothing, and its boxes keep their own limit.
TEST_F(ToppBunnForm, TheBoxesTakeWhatTheScalesTableHoldsBesideTheFontCode) {
  root.layWorkFolders(QStringLiteral(KORVELL_SOURCE_DIR) + "/tools/zqascii/install");
  s.data.instillinger.EnhetFontHeaderZQ = "^1;";
  const struct {
    SelectedDevice enhet;
    int topp, bunn;
  } cases[] = {{{"3", "Vekt", "127.0.0.2", "ZQ"}, 1996, 1997},
               {{"3", "Vekt", "127.0.0.2", "PV"}, 32767, 32767}};
  for (const auto& c : cases) {
    open(c.enhet, [&](frmKonfigToppBunn& f) {
      EXPECT_EQ(f.txt_Topptekst->maxLength(), c.topp);
      EXPECT_EQ(f.txt_bunnTekst->maxLength(), c.bunn);
      EXPECT_EQ(f.txt_Topptekst->text(), "Fisk & Vilt<LF>Storgata 1");
      f.txt_bunnTekst->selectAll();
      f.txt_bunnTekst->insert(QString(2010, u'y'));
      EXPECT_EQ(f.txt_bunnTekst->text().size(), std::min(c.bunn, 2010));
      if (c.enhet.type == "ZQ") testing::grabToPng(f, "frmKonfigToppBunn_full");
      f.btnToppOgBunnAvbryt->click();
    });
  }
}

// A text refused for a character, or one the device did not get: the
// message, and the form stays open with what was typed, ready to send again.
TEST_F(ToppBunnForm, ARefusedOrFailedSendLeavesTheTypedTextsInTheOpenForm) {
  const struct {
    const char* what;
    QString topp;
    QString melding;
    bool deviceFails;
  } cases[] = {
      {"character", QStringLiteral("Kjøtt − fisk"),
       QStringLiteral("Teksten \"Kjøtt − fisk\" har tegnet \"−\", som enheten ikke kan vise"), false},
      {"device", QStringLiteral("Kjøtt og fisk"), kToppBunnFeilet, true},
  };
  for (const auto& c : cases) {
    messages.messages.clear();
    s.runAndWait = [&](const QStringList& argv, const QString&) {
      if (c.deviceFails && argv.join(' ').contains("qdcwin"))
        root.write("TOPPBUNN/ERR_TCP.LOG", "ingen kontakt");
      return 0;
    };
    open({"3", "Vekt", "127.0.0.2", "ZQ"}, [&](frmKonfigToppBunn& f) {
      f.txt_Topptekst->selectAll();
      f.txt_Topptekst->insert(c.topp);
      f.txt_bunnTekst->setText("Takk");
      QTest::mouseClick(f.btnToppOgBunnSendToScale, Qt::LeftButton);
      ASSERT_EQ(messages.messages.size(), 1u) << c.what;
      EXPECT_EQ(messages.messages[0].text, c.melding) << c.what;
      EXPECT_TRUE(f.isVisible()) << c.what;
      EXPECT_EQ(f.txt_Topptekst->text(), c.topp) << c.what;
      EXPECT_EQ(f.txt_bunnTekst->text(), "Takk") << c.what;
      EXPECT_TRUE(f.btnToppOgBunnSendToScale->isEnabled()) << c.what;
      EXPECT_TRUE(f.btnToppOgBunnAvbryt->isEnabled()) << c.what;
      testing::grabToPng(f, QStringLiteral("frmKonfigToppBunn_refused_%1").arg(c.what));
      f.btnToppOgBunnAvbryt->click();
    });
  }
  // A failed send kept its texts (saved before the send); the refused one
  // was not kept.
  EXPECT_EQ(lastToppBunn_ADO(s.data, "3").value_or(TopBottom{}).topp, "Kjøtt og fisk");
}

// The stand-in engine ends with a code and writes no error messages file,
// as an engine does that could not use its device file or was killed: the
// send is told as failed, and the form stays open with what was typed.
TEST_F(ToppBunnForm, AnEngineEndingWithACodeIsAFailedSendAndTheFormStaysOpen) {
  qputenv("STANDIN_EXIT_QDCWIN", "3");
  open({"3", "Vekt", "127.0.0.2", "ZQ"}, [&](frmKonfigToppBunn& f) {
    f.txt_Topptekst->selectAll();
    f.txt_Topptekst->insert(QStringLiteral("Kjøtt og fisk"));
    QTest::mouseClick(f.btnToppOgBunnSendToScale, Qt::LeftButton);
    EXPECT_TRUE(f.isVisible());
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].title, "FEIL!");
    EXPECT_EQ(messages.messages[0].text, kToppBunnFeilet + "\nqdcwin endte med kode 3");
    EXPECT_EQ(f.txt_Topptekst->text(), QStringLiteral("Kjøtt og fisk"));
    EXPECT_TRUE(f.btnToppOgBunnSendToScale->isEnabled());
    testing::grabToPng(f, "frmKonfigToppBunn_engine_failed");
    f.btnToppOgBunnAvbryt->click();
  });
  qunsetenv("STANDIN_EXIT_QDCWIN");
}

TEST_F(ToppBunnForm, CaptionByTypeAndNoFormWithoutADevice) {
  frmKonfigToppBunn pv(s, {"3", "Vekt", "127.0.0.2", "PV"});
  EXPECT_EQ(pv.windowTitle(), "Konfigurer Topp og Bunntekster for PV");
  frmKonfigToppBunn other(s, {"3", "Vekt", "127.0.0.2", "zq"});
  EXPECT_EQ(other.windowTitle(), "Konfigurer Topp og Bunntekster");
  s.data.g_AntEnheter = 0;
  EXPECT_FALSE(testing::modalShownDuring([&] { konfigToppBunn(s, {"3", "Vekt", "127.0.0.2", "ZQ"}); }));
}

}  // namespace
}  // namespace korvell::korapp
