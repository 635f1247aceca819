// The online test in the window, against this computer only: 127.0.0.1 and
// localhost answer; an address that is no address is offline and nothing is
// sent for it.
#include <QTimer>
#include <iostream>

#include "basPing.h"
#include "device_fixture.h"
#include "devicegrid.h"

namespace korvell::korapp {
namespace {

// The colour in the middle of a cell's picture.
QColor pictureColour(ui::FlexGrid& g, int row) {
  g.setRow(row);
  g.setCol(kOnlineColumn);
  const QPixmap p = g.CellPicture();
  return p.isNull() ? QColor() : p.toImage().pixelColor(3, 8);
}

TEST_F(DeviceWindowTest, TheOnlineTestShowsEachDevicesAnswerInOrderWhileTheWindowLives) {
  const EchoKind kind = availableEchoKind();
  if (kind == EchoKind::None) {
    GTEST_SKIP() << "this process can send no ICMP echo (no ICMP socket, no raw socket, no ping program)";
  }
  std::cout << "echo sent through: " << echoKindName(kind) << std::endl;
  RecordProperty("echo_kind", echoKindName(kind));
  level(1);
  device("Lokal", "127.0.0.1", "ZQ", "1", "1");
  device("Feil", "127.0.0.300", "ZQ", "1", "2");
  device("Navn", "localhost", "PV", "1", "3");
  device("Tom", "", "ZQ", "1", "4");
  KorComApp& w = open();
  ui::FlexGrid& g = *w.FG_Vekter;
  // Stale pictures from an earlier test are cleared first.
  settOnlineBilde(g, *w.ImageList_online, 3, true);
  g.setRow(3);
  g.setCol(1);
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(0);
  QSignalSpy finished(&w, &KorComApp::onlineTestFinished);
  w.vbalExp_Main->clickItem(
      w.vbalExp_Main->Bars().Item(QString("TITTEL2"))->Items().Item(QString("HANDLING_TESTONLINE")));
  ASSERT_EQ(finished.count(), 1);
  EXPECT_GT(ticks, 0) << "the window's events ran during the test";
  std::vector<std::string> states;
  for (int i = 0; i < 4; ++i) states.push_back(state.data.g_Enheter[i][kEnhetOnline]);
  EXPECT_EQ(states, (std::vector<std::string>{"1", "2", "1", "2"}));
  const QColor green = w.ImageList_online->Picture(kAnswering).toImage().pixelColor(3, 8);
  const QColor red = w.ImageList_online->Picture(kNotAnswering).toImage().pixelColor(3, 8);
  EXPECT_GT(green.green(), green.red());
  EXPECT_GT(red.red(), red.green());
  EXPECT_EQ(pictureColour(g, 2), green);
  EXPECT_EQ(pictureColour(g, 3), red);
  EXPECT_EQ(pictureColour(g, 4), green);
  EXPECT_EQ(pictureColour(g, 5), red);
  // The current cell is back where it was, and its row is marked.
  g.setRow(3);
  g.setCol(1);
  EXPECT_EQ(g.CellBackColor(), ui::kSysHighlight);
  EXPECT_TRUE(w.vbalExp_Main->isEnabled());
  testing::grabToPng(w, "KorComApp_online_test");
}

}  // namespace
}  // namespace korvell::korapp
