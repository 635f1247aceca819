// When and where the balloon windows show, and a form whose library is gone.
#include <QAccessible>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <fstream>

#include "harness.h"
#include "support/files.h"
#include "support/waits.h"

namespace korvell::hoverly::test {
namespace {

class BalloonWindows : public FormTest {
 protected:
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
};

TEST_F(BalloonWindows, ShowNextToTheCursorWhenTheControlAsksAndHideOnLeave) {
  EXPECT_TRUE(shownBalloons().empty());
  const QPoint cursor = screen.topLeft() + QPoint(40, 30);
  askForToolTip(form->Text_vektnavn, cursor);
  auto shown = shownBalloons();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->pos(), cursor + QPoint(12, 20));
  EXPECT_TRUE(shown[0]->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(shown[0]->windowType(), Qt::ToolTip);

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(form->Text_vektnavn, &leave);
  EXPECT_TRUE(shownBalloons().empty());

  // Near the screen's bottom right corner it goes above and left of the cursor.
  const QPoint corner = screen.bottomRight() - QPoint(2, 2);
  askForToolTip(form->Text_vektnavn, corner);
  shown = shownBalloons();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(screen.contains(shown[0]->geometry()));
  EXPECT_LT(shown[0]->geometry().right(), corner.x());
  EXPECT_LT(shown[0]->geometry().bottom(), corner.y());
}

// From outside the shown balloon is a tooltip named by its text.
TEST_F(BalloonWindows, AShownBalloonReadsAsATooltipWithItsText) {
  askForToolTip(form->Text_vektnavn, screen.topLeft() + QPoint(40, 30));
  const auto shown = shownBalloons();
  ASSERT_EQ(shown.size(), 1u);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(shown[0]);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::ToolTip);
  EXPECT_EQ(a->text(QAccessible::Name), "Navnet på vekten.\nVises i enhetslisten.");
}

TEST_F(BalloonWindows, HideWhenAButtonOrKeyIsPressedOrTheControlHides) {
  const QPoint cursor = screen.topLeft() + QPoint(40, 30);
  const struct {
    const char* name;
    std::function<void(QWidget*)> act;
  } cases[] = {
      {"mouse press", [](QWidget* c) { QTest::mousePress(c, Qt::LeftButton); }},
      {"key press", [](QWidget* c) { QTest::keyPress(c, Qt::Key_A); }},
      {"control hidden", [](QWidget* c) { c->hide(); }},
      {"form hidden", [](QWidget* c) { c->window()->hide(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form->show();
    form->Check_ESS->show();
    askForToolTip(form->Check_ESS, cursor);
    ASSERT_EQ(shownBalloons().size(), 1u);
    c.act(form->Check_ESS);
    EXPECT_TRUE(shownBalloons().empty());
  }
}

TEST_F(BalloonWindows, AnEmptyTextShowsNothingAndTheControlGetsNoTooltipOfItsOwn) {
  askForToolTip(form->Command_lagre, screen.topLeft() + QPoint(40, 30));
  EXPECT_TRUE(shownBalloons().empty());
  EXPECT_TRUE(form->testAttribute(Qt::WA_AlwaysShowToolTips)) << "tips show while the form is not active";
}

TEST(MissingLibrary, LeavesTheFormWorkingWithoutTooltips) {
  // The library renamed away in a program folder of its own.
  korvell::test::TempDir folder;
  const fs::path& dir = folder.path();
  fs::copy_file(libraryFolder() / "libhoverly.so", dir / "libhoverly.so.away");

  {
    com::Registry registry(dir);
    TestForm form(registry);
    form.show();
    EXPECT_FALSE(form.toolTips);
    EXPECT_NE(registry.lastError().find("library not found"), std::string::npos) << registry.lastError();
    askForToolTip(form.Text_vektnavn, {50, 50});
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(balloons().empty());
    form.grab().save(grabPath("form_without_library"));
  }

  // The same folder with the library back in place gives the tooltips.
  fs::rename(dir / "libhoverly.so.away", dir / "libhoverly.so");
  com::Registry registry(dir);
  TestForm form(registry);
  form.show();
  ASSERT_TRUE(form.toolTips) << registry.lastError();
  askForToolTip(form.Text_vektnavn, {50, 50});
  EXPECT_EQ(shownBalloons().size(), 1u);
}

TEST(BalloonSound, PlaysTheWaveFileThroughTheSystemPlayerWhenItShows) {
  // A stand-in player on PATH that notes what it was asked to play.
  korvell::test::TempDir folder;
  const fs::path& dir = folder.path();
  const fs::path played = dir / "played.txt";
  const fs::path wave = dir / "ding.wav";
  korvell::test::writeBytes(wave, "RIFF");
  {
    std::ofstream player(dir / "aplay");
    player << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " << played << ".tmp\nmv " << played
           << ".tmp " << played << "\n";
  }
  fs::permissions(dir / "aplay", fs::perms::owner_all);
  com::Registry registry(libraryFolder());
  TestForm form(registry);
  ASSERT_TRUE(form.toolTips);
  auto style = registry.create<ToolTipStyle>(kToolTipStyleClass);
  style->setWavFile(QString::fromStdString(wave.string()));
  form.toolTips->Item("Check_ESS")->setStyle(style);
  form.show();
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(dir.string()) + ":" + path);
  askForToolTip(form.Check_ESS, {50, 50});
  qputenv("PATH", path);

  // The player runs on its own: wait until it has noted what it played.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(played); }, korvell::test::patienceMs(10000)));
  const std::string args = korvell::test::readBytes(played);
  EXPECT_EQ(args, "-q\n--\n" + wave.string() + "\n");
}

}  // namespace
}  // namespace korvell::hoverly::test
