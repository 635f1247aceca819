// The way into korapp with its real windows: the login dialog's keys, the
// login loop against a seeded user table, "/ng" on a fresh program folder,
// the start window of level 2 and the way out of it.
#include <QApplication>
#include <QLineEdit>
#include <QTextEdit>

#include "KorComApp.h"
#include "crashfilter.h"
#include "frmDash_V2.h"
#include "frmInstillinger.h"
#include "frmLogginn.h"
#include "schema.h"
#include "startup.h"
#include "support/forms.h"

using namespace korvell::korapp;
using korvell::testing::answerNextModal;
using korvell::testing::grabToPng;
using korvell::testing::onNextModal;

namespace {

// A run on a program folder whose crash filter, should a test fail hard,
// reports that it has no helper instead of starting the test program again.
std::unique_ptr<KorAppRun> testRun(const QString& folder) {
  auto run = makeRun(folder);
  run->crashHelper = "/nonexistent/korapp-crash-helper";
  return run;
}

QWidget* topLevel(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == name && w->isVisible()) return w;
  }
  return nullptr;
}

// Calls `act` with the window of this name as soon as it shows (polled from
// the event loop the code under test runs).
void whenShown(const char* name, std::function<void(QWidget*)> act) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [=] {
    if (QWidget* w = topLevel(name)) {
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start(10);
}

TEST(KorappLogginn, EnterMovesOnThenLogsInAndEmptyBoxesAreRefused) {
  korvell::testing::MessageRecorder msgs;
  frmLogginn dlg(msgs.visMelding());
  dlg.setWindowTitle("Skriv inn brukernavn og passord");
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, korvell::test::patienceMs(5000)));
  EXPECT_EQ(QApplication::focusWidget(), dlg.Text_brukernavn);
  EXPECT_EQ(dlg.Label_version->text(), "1.0.77");
  EXPECT_EQ(dlg.Text_passord->echoMode(), QLineEdit::Password);

  // "Logg Inn" with an empty password: the message, the dialog stays.
  QTest::keyClicks(dlg.Text_brukernavn, "admin");
  QTest::mouseClick(dlg.Command_logginn, Qt::LeftButton);
  ASSERT_EQ(msgs.messages.size(), 1u);
  EXPECT_EQ(msgs.messages[0].title, "Feil!");
  EXPECT_EQ(msgs.messages[0].text, "Brukernavn/Passord må fylles ut");
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(dlg.Response.isEmpty());

  QTest::keyClick(dlg.Text_brukernavn, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), dlg.Text_passord);
  QTest::keyClicks(dlg.Text_passord, "Hemmelig");
  grabToPng(dlg, "frmLogginn");
  QTest::keyClick(dlg.Text_passord, Qt::Key_Return);
  EXPECT_EQ(dlg.Response, "Logg Inn");
  EXPECT_FALSE(dlg.isVisible());

  dlg.show();
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_EQ(dlg.Response, "Avbryt");
  EXPECT_FALSE(dlg.isVisible());

  // The close box cancels too, also after an attempt that said "Logg Inn".
  dlg.Response = "Logg Inn";
  dlg.show();
  dlg.close();
  EXPECT_EQ(dlg.Response, "Avbryt");
}

// A program folder with its databases and users.
struct SeededFolder {
  korvell::testing::TempProgramRoot root;
  SeededFolder() {
    EXPECT_TRUE(korvell::db::setupProgramFolder(root.path().toStdString()));
    korvell::db::Connection c;
    EXPECT_TRUE(c.open(korvell::db::databasePath(root.path().toStdString(), korvell::db::Database::KorCom)));
    EXPECT_TRUE(
        c.executeScript("INSERT INTO tblBrukere VALUES ('admin', 'Hemmelig', 2), ('kasse', 'k1', 1);"));
  }
};

// Types a name and password into the next login dialog and presses Enter;
// `then` runs right after, to act on what follows.
void loginNext(const QString& name, const QString& password, std::function<void()> then = {}) {
  onNextModal([name, password, then](QWidget* w) {
    auto* user = w->findChild<QLineEdit*>("Text_brukernavn");
    auto* pass = w->findChild<QLineEdit*>("Text_passord");
    ASSERT_TRUE(user && pass) << w->objectName().toStdString();
    QTest::keyClicks(user, name);
    QTest::keyClick(user, Qt::Key_Return);
    QTest::keyClicks(pass, password);
    QTest::keyClick(pass, Qt::Key_Return);
    if (then) then();
  });
}

TEST(KorappStart, AWrongPasswordIsSaidAndTheDialogComesBackUntilAvbrytEndsTheProgram) {
  SeededFolder folder;
  auto run = testRun(folder.root.path());
  // The message box follows the failed attempt, then the dialog again, which
  // is cancelled.
  loginNext("admin", "feil", [] {
    onNextModal([](QWidget* w) {
      ASSERT_EQ(w->objectName(), "frmMessageBox");
      EXPECT_TRUE(w->findChild<QTextEdit*>("txt_msg")->toPlainText().contains("Feil passord!"));
      onNextModal([](QWidget* login) {
        EXPECT_EQ(login->objectName(), "frmLogginn");
        QTest::keyClick(login, Qt::Key_Escape);
      });
      QTest::mouseClick(korvell::testing::findButton(w, "OK"), Qt::LeftButton);
    });
  });
  EXPECT_EQ(Main(*run, ""), 0);
  EXPECT_EQ(topLevel("KorComApp"), nullptr);
  EXPECT_EQ(run->state.data.g_BrukerNivaa, 0);
  EXPECT_TRUE(run->state.data.g_Artikler.empty());  // nothing loaded after "Avbryt"
  fjernUnntakshandler();
}

TEST(KorappStart, SlashNgOnAFreshProgramFolderOpensTheDeviceWindowWithoutLogin) {
  korvell::testing::TempProgramRoot root;  // no databases at all
  auto run = testRun(root.path());
  bool shown = false;
  QTimer::singleShot(0, [&] {
    QWidget* w = topLevel("KorComApp");
    ASSERT_NE(w, nullptr);
    shown = true;
    // No login dialog: below level 2 the device window itself is the modal one.
    EXPECT_TRUE(QApplication::activeModalWidget() == nullptr || QApplication::activeModalWidget() == w);
    grabToPng(*w, "korapp_ng_KorComApp");
    w->close();
  });
  EXPECT_EQ(Main(*run, "/NG"), 0);
  EXPECT_TRUE(shown);
  EXPECT_EQ(run->state.data.g_BrukerNivaa, 1);
  EXPECT_FALSE(run->state.data.g_DashModus);
  EXPECT_TRUE(crashFilterInstalled());
  fjernUnntakshandler();
}

TEST(KorappStart, LevelTwoOpensTheStartWindowWhoseButtonsOpenTheDevicesAndEndTheProgram) {
  SeededFolder folder;
  folder.root.write("kjede.ini", "[id]\r\nkjedenavn=N\xE6rbutikken\r\n");  // Windows-1252
  auto run = testRun(folder.root.path());
  loginNext("ADMIN", "Hemmelig");
  bool checked = false;
  whenShown("frmDash_V2", [&](QWidget* w) {
    auto* dash = qobject_cast<frmDash_V2*>(w);
    ASSERT_NE(dash, nullptr);
    EXPECT_EQ(dash->windowTitle(), "Korvell Konfigurasjon (Nærbutikken)");
    EXPECT_EQ(dash->Label_version->text(), "Versjon: 1.0.77");
    grabToPng(*dash, "frmDash_V2");
    QTest::mouseClick(dash->bntEnheter, Qt::LeftButton);
    QWidget* devices = topLevel("KorComApp");
    ASSERT_NE(devices, nullptr);
    EXPECT_FALSE(devices->isModal());
    EXPECT_TRUE(dash->isEnabled());
    checked = true;
    QTest::mouseClick(dash->btnLukk, Qt::LeftButton);
  });
  EXPECT_EQ(Main(*run, ""), 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(run->state.data.g_BrukerNivaa, 2);
  EXPECT_EQ(topLevel("KorComApp"), nullptr);
  EXPECT_EQ(topLevel("frmDash_V2"), nullptr);
  EXPECT_FALSE(crashFilterInstalled());  // removed by the exit procedure
}

TEST(KorappStart, TheStartWindowsCloseBoxEndsTheProgramToo) {
  SeededFolder folder;
  auto run = testRun(folder.root.path());
  run->state.data.g_DashModus = true;
  QTimer::singleShot(0, [&] {
    auto* dash = qobject_cast<frmDash_V2*>(topLevel("frmDash_V2"));
    ASSERT_NE(dash, nullptr);
    EXPECT_EQ(dash->windowTitle(), "Korvell Konfigurasjon ()");
    QTest::mouseClick(dash->bntEnheter, Qt::LeftButton);
    dash->close();
  });
  EXPECT_EQ(runKorApp(*run), 0);
  EXPECT_EQ(topLevel("KorComApp"), nullptr);
}

TEST(KorappStart, TheStartWindowsSettingsButtonOpensTheSettingsFormModally) {
  SeededFolder folder;
  auto run = testRun(folder.root.path());
  run->state.data.g_DashModus = true;
  ASSERT_FALSE(skrivKorcomIni(folder.root.path().toStdString(), KorcomIni{}, QDateTime::currentDateTime()));
  bool shown = false;
  QTimer::singleShot(0, [&] {
    auto* dash = qobject_cast<frmDash_V2*>(topLevel("frmDash_V2"));
    ASSERT_NE(dash, nullptr);
    onNextModal([&](QWidget* w) {
      auto* settings = qobject_cast<frmInstillinger*>(w);
      ASSERT_NE(settings, nullptr);
      shown = true;
      QTest::mouseClick(settings->Command_lukk, Qt::LeftButton);
    });
    QTest::mouseClick(dash->btnInstillinger, Qt::LeftButton);
    dash->close();
  });
  EXPECT_EQ(runKorApp(*run), 0);
  EXPECT_TRUE(shown);
}

TEST(KorappStart, TheStartWindowsModalMemberShowsTheDeviceWindowModally) {
  SeededFolder folder;
  auto run = testRun(folder.root.path());
  run->state.data.g_DashModus = true;
  bool modal = false;
  QTimer::singleShot(0, [&] {
    auto* dash = qobject_cast<frmDash_V2*>(topLevel("frmDash_V2"));
    ASSERT_NE(dash, nullptr);
    onNextModal([&](QWidget* w) {
      modal = w->objectName() == "KorComApp" && w->isModal();
      w->close();
    });
    dash->visHovedvinduModal();
    dash->close();
  });
  EXPECT_EQ(runKorApp(*run), 0);
  EXPECT_TRUE(modal);
}

}  // namespace
