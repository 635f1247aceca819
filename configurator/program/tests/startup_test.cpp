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
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "support/child.h"
#include "support/qprocess.h"

namespace {

// Installs the whole build below `root` with korsetup; the driver must be
// there too for korsetup to call the folder a working installation. Stripping
// the sanitizer build's programs takes a while on a busy machine.
void install(const korvell::testing::TempProgramRoot& root, const QStringList& extra = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KORVELL_ROOT", root.path());
  QProcess setup;
  setup.setProcessEnvironment(env);
  setup.start(KORSETUP_PROGRAM, QStringList{"--programs", KORVELL_BINARY_DIR} + extra);
  ASSERT_TRUE(setup.waitForFinished(korvell::test::patienceMs(180000)));
  ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
}

TEST(KorappStartup, TheSetupCommandInstallsItAndItStartsFromTheProgramFolder) {
  korvell::testing::TempProgramRoot root;
  ASSERT_NO_FATAL_FAILURE(install(root));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KORVELL_ROOT", root.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  const QString installed = root.file("C/Programfiler/Korvell/KorApp/korapp");
  ASSERT_TRUE(QFileInfo(installed).isExecutable());

  // It starts and keeps running with its window open until it is ended.
  QProcess korapp;
  korapp.setProcessEnvironment(env);
  korapp.start(installed, {});
  ASSERT_TRUE(korapp.waitForStarted(korvell::test::patienceMs(10000)));
  EXPECT_FALSE(korapp.waitForFinished(1500)) << korapp.readAllStandardError().toStdString();
  korapp.kill();
  korapp.waitForFinished(korvell::test::patienceMs(10000));
}

// An X server of the test's own: Xvfb picks a free display and names it.
// The program runs as on a desktop, and the test finds its windows by title
// and types into them as a person would. The server repeats no key (-r): a
// key's press and release are two events, and on a busy machine the release
// can reach the server after its repeat delay, which would type "aadmin" or
// press Return twice.
class OwnDisplay {
 public:
  bool start() {
    if (!server_.start(
            {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-r"},
            30000))
      return false;
    display_ = ":" + QString::fromStdString(server_.greeting()).trimmed();
    return true;
  }
  // Runs xdotool on the display; its output, or a failure when it has not
  // ended in `ms` times the wait scale (a --sync search waits for its window).
  QString xdotool(const QStringList& args, int ms = 60000) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    p.setProcessEnvironment(env);
    p.start("xdotool", args);
    if (!p.waitForFinished(korvell::test::patienceMs(ms))) {
      p.kill();
      p.waitForFinished();
      ADD_FAILURE() << "xdotool " << args.join(' ').toStdString() << " did not end on "
                    << display_.toStdString() << ": " << p.readAllStandardError().toStdString();
      return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
  }
  // Waits for a shown window whose title matches `title`; its id.
  QString waitForWindow(const QString& title) const {
    return xdotool({"search", "--sync", "--onlyvisible", "--name", title}).section('\n', 0, 0);
  }
  void typeInto(const QString& window, const QStringList& steps) const {
    xdotool({"windowfocus", "--sync", window});
    for (const QString& step : steps) {
      if (step.startsWith('<'))
        xdotool({"key", "--clearmodifiers", step.mid(1, step.size() - 2)});
      else
        xdotool({"type", "--delay", "20", step});
    }
  }
  // A program's environment on this display, as a menu starts it: no
  // KORVELL_ROOT, a home of its own.
  QProcessEnvironment desktopEnvironment(const QString& home) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KORVELL_ROOT");
    env.insert("HOME", home);
    env.insert("DISPLAY", display_);
    env.insert("QT_QPA_PLATFORM", "xcb");
    // The X keyboard library reads a string past its end under the strict
    // string checks (strndup with a length), and leaks at exit: neither is
    // the program's.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0:strict_string_checks=0");
    return env;
  }

 private:
  korvell::test::Child server_;
  QString display_;
};

// Started from a menu there is no KORVELL_ROOT: the installed program finds
// its folder from its own place and the login works; a program elsewhere
// says in Norwegian which folder it looked for, before any login, and ends.
TEST(KorappStartup, WithoutTheRootVariableTheInstalledProgramFindsItsFolderAndOtherwiseSaysWhichItLookedFor) {
  korvell::testing::TempProgramRoot root;
  ASSERT_NO_FATAL_FAILURE(install(root, {"--user", "admin:hemmelig:2"}));
  const QString home = root.file("home");
  ASSERT_TRUE(QDir().mkpath(home));
  OwnDisplay x;
  ASSERT_TRUE(x.start());

  // The installed program: its login takes the installed user.
  QProcess installed;
  installed.setProcessEnvironment(x.desktopEnvironment(home));
  installed.start(root.file("C/Programfiler/Korvell/KorApp/korapp"), {});
  ASSERT_TRUE(installed.waitForStarted(korvell::test::patienceMs(10000)));
  const QString login = x.waitForWindow("^Skriv inn brukernavn og passord$");
  ASSERT_FALSE(login.isEmpty()) << installed.readAllStandardError().toStdString();
  x.typeInto(login, {"admin", "<Return>", "hemmelig", "<Return>"});
  EXPECT_FALSE(x.waitForWindow("^Korvell Konfigurasjon").isEmpty())
      << installed.readAllStandardError().toStdString();
  EXPECT_FALSE(korvell::test::waitForEnd(installed)) << installed.readAllStandardError().toStdString();
  installed.kill();
  installed.waitForFinished(korvell::test::patienceMs(10000));

  // The build's own program is in no program folder, and the default root
  // below the home holds none.
  QProcess elsewhere;
  elsewhere.setProcessEnvironment(x.desktopEnvironment(home));
  elsewhere.start(KORAPP_PROGRAM, {});
  ASSERT_TRUE(elsewhere.waitForStarted(korvell::test::patienceMs(10000)));
  const QString message = x.waitForWindow("^Feil!$");
  ASSERT_FALSE(message.isEmpty());
  x.typeInto(message, {"<Return>"});
  ASSERT_TRUE(elsewhere.waitForFinished(korvell::test::patienceMs(60000)));
  EXPECT_EQ(elsewhere.exitCode(), 1);
  const QString said = QString::fromLocal8Bit(elsewhere.readAllStandardError());
  EXPECT_TRUE(said.contains("korapp: Finner ikke programmappen til KorApp: " + home +
                            "/.local/share/korvell/C/Programfiler/Korvell/KorApp"))
      << said.toStdString();
}

}  // namespace
#endif
