#include "startup.h"

#include <QApplication>
#include <QLabel>

#include "KorComApp.h"
#include "support/forms.h"

using namespace korvell::korapp;

namespace {

QWidget* topLevel(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == name && w->isVisible()) return w;
  }
  return nullptr;
}

TEST(KorappStartup, ShowsTheDeviceWindowAndEndsWithZeroWhenItIsClosed) {
  korvell::testing::TempProgramRoot root;
  auto run = makeRun(root.path());
  EXPECT_EQ(run->state.programFolder, root.path());
  ASSERT_TRUE(run->state.messages.visMelding && run->state.messages.visFeilmelding && run->state.runAndWait &&
              run->state.now);
  EXPECT_FALSE(run->appImageList->Picture(4).isNull());
  QString title;
  QTimer::singleShot(0, [&] {
    QWidget* w = topLevel("KorComApp");
    ASSERT_NE(w, nullptr);
    title = w->windowTitle();
    EXPECT_EQ(w->frameGeometry().width(), 847);
    korvell::testing::grabToPng(*w, "KorComApp_empty");
    w->close();
  });
  EXPECT_EQ(runKorApp(*run), 0);
  EXPECT_EQ(title, "Enheter");
}

TEST(KorappStartup, TheMessageSeamReachesTheDialogs) {
  auto run = makeRun(QString());
  korvell::testing::answerNextModal("Nei");
  EXPECT_EQ(run->state.messages.visMelding("Slette enhet?", "Vil du virkelig slette?", "Ja", "Nei"), "Nei");
  // The error display shows the number and the text it was given.
  QString code, text;
  korvell::testing::onNextModal([&](QWidget* w) {
    if (auto* l = w->findChild<QLabel*>("Label_feilkode")) code = l->text();
    if (auto* l = w->findChild<QLabel*>("Label_fmtekst")) text = l->text();
    if (QAbstractButton* ok = korvell::testing::findButton(w, "Ok")) {
      QTest::mouseClick(ok, Qt::LeftButton);
    } else {
      ADD_FAILURE() << "the error display has no Ok button";
      if (auto* d = qobject_cast<QDialog*>(w)) d->done(QDialog::Rejected);
    }
  });
  run->state.messages.visFeilmelding(13, "Type mismatch");
  EXPECT_EQ(code, "13");
  EXPECT_EQ(text, "Type mismatch");
}

}  // namespace

#if defined(KORAPP_PROGRAM) && defined(KORSETUP_PROGRAM)
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

TEST(KorappStartup, TheSetupCommandInstallsItAndItStartsFromTheProgramFolder) {
  korvell::testing::TempProgramRoot root;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KORVELL_ROOT", root.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess setup;
  setup.setProcessEnvironment(env);
  // The whole build: the driver must be there too for korsetup to call the
  // folder a working installation.
  setup.start(KORSETUP_PROGRAM, {"--programs", KORVELL_BINARY_DIR});
  ASSERT_TRUE(setup.waitForFinished(60000));
  ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
  const QString installed = root.file("C/Programfiler/Korvell/KorApp/korapp");
  ASSERT_TRUE(QFileInfo(installed).isExecutable());

  // It starts and keeps running with its window open until it is ended.
  QProcess korapp;
  korapp.setProcessEnvironment(env);
  korapp.start(installed, {});
  ASSERT_TRUE(korapp.waitForStarted(10000));
  EXPECT_FALSE(korapp.waitForFinished(1500)) << korapp.readAllStandardError().toStdString();
  korapp.kill();
  korapp.waitForFinished(10000);
}

}  // namespace
#endif
