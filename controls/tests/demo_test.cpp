// The demo grid shows every style in every state.
#include <QTest>
#include <set>

#include "buttonfixture.h"
#include "demogrid.h"

namespace korvell {
namespace {

TEST(ObButtonsDemo, GridShowsEveryStyleInEveryState) {
  DemoGrid grid;
  grid.show();
  QCoreApplication::processEvents();
  const QImage shot = grid.grab().toImage();
  savePng(shot, "demo_grid");
  std::set<qint64> looks;
  for (int style = 0; style < 8; ++style) {
    for (const QString& state : DemoGrid::stateNames()) {
      auto* b = grid.findChild<obButtons_H*>(QString("Style%1_%2").arg(style).arg(state));
      ASSERT_TRUE(b) << style << " " << state.toStdString();
      ASSERT_FALSE(b->windowImage().isNull());
      // What the window shows of the button is in the grab.
      const QPoint at = b->mapTo(&grid, QPoint(b->width() / 2, 1));
      EXPECT_EQ(shot.pixel(at), b->windowImage().pixel(b->width() / 2, 1)) << style << state.toStdString();
      looks.insert(b->windowImage().cacheKey());
    }
  }
  // Every style at rest looks different from every other.
  std::set<QByteArray> rest;
  for (int style = 0; style < 8; ++style) {
    const QImage img = grid.findChild<obButtons_H*>(QString("Style%1_rest").arg(style))->windowImage();
    rest.insert(QByteArray(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes()));
  }
  EXPECT_EQ(rest.size(), 8u);
}

}  // namespace
}  // namespace korvell
