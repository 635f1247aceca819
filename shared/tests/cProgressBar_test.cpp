#include "cProgressBar.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QPainter>
#include <QWidget>

#include "RaisedError.h"

using korvell::shared::cProgressBar;

namespace {

// BGR as the OLE colours hold them.
constexpr std::int32_t kWhite = 0xFFFFFF, kGrey = 0xC0C0C0, kBlue = 0xFF0000, kRed = 0x0000FF;
const QColor white(255, 255, 255), grey(192, 192, 192), blue(0, 0, 255), red(255, 0, 0), black(0, 0, 0);

struct Bar : ::testing::Test {
  QWidget box;
  cProgressBar bar;
  void SetUp() override {
    box.resize(101, 21);
    bar.DrawObject(&box);
    bar.BackColor(kWhite);
    bar.BarColor(kBlue);
  }
  QImage shot() { return box.grab().toImage(); }
  QColor shadow() const { return QColor(box.palette().color(QPalette::Dark).rgb()); }
  QColor light() const { return QColor(box.palette().color(QPalette::Light).rgb()); }
};

}  // namespace

TEST(cProgressBarPercent, RangeTable) {
  struct Case {
    int min, max, value;
    double percent;
  } cases[] = {
      {0, 200, 50, 25},
      {0, 200, 250, 100},
      {0, 200, -5, 0},
      {0, 100, 0, 0},
      {-100, 100, 0, 50},
      {0, 0, 0, 0},
      {5, 5, 7, 0},  // an empty range is 0 %, not a division error
      {INT32_MIN, INT32_MAX, INT32_MAX, 100},
  };
  for (const Case& c : cases) {
    cProgressBar bar;
    bar.Min(c.min);
    bar.Max(c.max);
    bar.Value(c.value);
    EXPECT_DOUBLE_EQ(bar.Percent(), c.percent) << c.min << " " << c.max << " " << c.value;
  }
}

TEST_F(Bar, HalfwayBarEndsHalfToEvenInsideTheSunkenBorder) {
  bar.Value(50);  // content 99 wide from x = 1: 0.5 × 99 + 1 = 50.5 gives 50
  const QImage img = shot();
  EXPECT_EQ(img.pixelColor(1, 10), blue);
  EXPECT_EQ(img.pixelColor(49, 10), blue);
  EXPECT_EQ(img.pixelColor(50, 10), white);
  EXPECT_EQ(img.pixelColor(99, 10), white);
  EXPECT_EQ(img.pixelColor(49, 1), blue);
  EXPECT_EQ(img.pixelColor(49, 19), blue);
  // Sunken 3D border: shadow left and top, highlight right and bottom.
  EXPECT_EQ(img.pixelColor(0, 10), shadow());
  EXPECT_EQ(img.pixelColor(50, 0), shadow());
  EXPECT_EQ(img.pixelColor(100, 10), light());
  EXPECT_EQ(img.pixelColor(50, 20), light());
}

TEST_F(Bar, EmptyAndFullAndOutOfRange) {
  struct Case {
    int value, max;
    QColor at1, at99;
  } cases[] = {{0, 100, white, white},
               {100, 100, blue, blue},
               {250, 200, blue, blue},
               {-5, 200, white, white},
               {7, 0, white, white}};  // Max = Min: empty, no error
  for (const Case& c : cases) {
    bar.Max(c.max);
    bar.Value(c.value);
    const QImage img = shot();
    EXPECT_EQ(img.pixelColor(1, 10), c.at1) << c.value << "/" << c.max;
    EXPECT_EQ(img.pixelColor(99, 10), c.at99) << c.value << "/" << c.max;
  }
}

TEST_F(Bar, SegmentsAreCutBackToWholeStepsWithGaps) {
  bar.Segments(true);
  bar.Max(99);
  bar.Value(36);  // computed end 36 / 99 × 99 + 1 = 37, cut back to 31
  const QImage img = shot();
  for (int x : {1, 8, 11, 18, 21, 28}) EXPECT_EQ(img.pixelColor(x, 10), blue) << x;
  for (int x : {9, 10, 19, 20, 29, 30, 31, 40}) EXPECT_EQ(img.pixelColor(x, 10), white) << x;
  // The gaps run across the content's full height.
  EXPECT_EQ(img.pixelColor(9, 1), white);
  EXPECT_EQ(img.pixelColor(9, 19), white);
}

TEST_F(Bar, TextChangesColourWhereTheBarLiesUnderIt) {
  box.resize(201, 21);
  QFont font = bar.Font();
  font.setStyleStrategy(QFont::NoAntialias);
  bar.Font(font);
  bar.BackColor(kGrey);
  bar.ShowText(true);
  bar.Text("45%");
  bar.Value(50);  // the bar ends at x = 100, under the centred text
  const QImage img = shot();
  int whiteOnBar = 0, blackOffBar = 0;
  for (int y = 1; y < 20; ++y) {
    for (int x = 1; x < 200; ++x) {
      const QColor c = img.pixelColor(x, y);
      if (x < 100) {
        EXPECT_TRUE(c == blue || c == white) << x << "," << y;
        whiteOnBar += c == white;
      } else {
        EXPECT_TRUE(c == grey || c == black) << x << "," << y;
        blackOffBar += c == black;
      }
    }
  }
  EXPECT_GT(whiteOnBar, 5);
  EXPECT_GT(blackOffBar, 5);

  bar.Text("");  // ShowText with an empty text draws nothing
  const QImage plain = shot();
  for (int x = 1; x < 200; ++x) EXPECT_EQ(plain.pixelColor(x, 10), x < 100 ? blue : grey) << x;
}

TEST_F(Bar, SystemColoursAndTheDefaultThatFillsNothing) {
  bar.BackColor(kRed);
  EXPECT_EQ(shot().pixelColor(50, 10), red);
  bar.BackColor(-1);  // index 31: no brush, what was there stays
  EXPECT_EQ(shot().pixelColor(50, 10), red);
  bar.BackColor(static_cast<std::int32_t>(0x8000000F));
  EXPECT_EQ(shot().pixelColor(50, 10), QColor(box.palette().color(QPalette::Button).rgb()));
}

TEST_F(Bar, RaisedAndFlatBorders) {
  bar.BorderStyle(2);
  QImage img = shot();
  EXPECT_EQ(img.pixelColor(0, 10), light());
  EXPECT_EQ(img.pixelColor(50, 0), light());
  EXPECT_EQ(img.pixelColor(100, 10), shadow());
  EXPECT_EQ(img.pixelColor(50, 20), shadow());
  bar.Appearance(0);
  img = shot();
  for (QPoint p : {QPoint(0, 0), QPoint(100, 10), QPoint(50, 20), QPoint(0, 20)})
    EXPECT_EQ(img.pixelColor(p), black);
  EXPECT_EQ(img.pixelColor(1, 1), white);
  bar.BorderStyle(0);
  EXPECT_EQ(shot().pixelColor(0, 0), white);
}

TEST_F(Bar, VerticalBarGrowsUpwards) {
  box.resize(21, 101);
  bar.Value(50);  // content 99 high from y = 1: top at 0.5 × 99 + 1 = 50.5 gives 50
  const QImage img = shot();
  EXPECT_EQ(img.pixelColor(10, 49), white);
  EXPECT_EQ(img.pixelColor(10, 50), blue);
  EXPECT_EQ(img.pixelColor(10, 99), blue);
}

TEST_F(Bar, BarPictureStretchedOverATiledBackground) {
  QImage back(2, 1, QImage::Format_RGB32);
  back.setPixelColor(0, 0, grey);
  back.setPixelColor(1, 0, black);
  QImage barPic(2, 1, QImage::Format_RGB32);
  barPic.setPixelColor(0, 0, red);
  barPic.setPixelColor(1, 0, blue);
  bar.BorderStyle(0);
  bar.Picture(back);
  bar.BarPicture(barPic);
  bar.BarPictureMode(2);
  bar.Value(100);
  QImage img = shot();
  // The bar picture is stretched over the whole drawing: red left, blue right.
  EXPECT_EQ(img.pixelColor(10, 10), red);
  EXPECT_EQ(img.pixelColor(90, 10), blue);
  bar.Value(0);
  img = shot();
  // The background picture is tiled from the corner.
  EXPECT_EQ(img.pixelColor(10, 10), grey);
  EXPECT_EQ(img.pixelColor(11, 10), black);
  bar.Picture(QImage());  // dropped: the back colour again
  EXPECT_EQ(shot().pixelColor(11, 10), white);
}

TEST_F(Bar, StyledBarDrawsTheBarWithTheStyle) {
  box.resize(201, 21);
  bar.XpStyle(true);
  bar.ShowText(true);
  bar.Text("45%");
  bar.Value(0);
  const QImage empty = shot();
  bar.Value(100);
  const QImage full = shot();
  int differ = 0;
  for (int x = 20; x < 180; ++x) differ += empty.pixelColor(x, 10) != full.pixelColor(x, 10);
  EXPECT_GT(differ, 100);
}

TEST(cProgressBarWithoutHost, WritesAndDrawsDoNothing) {
  cProgressBar bar;
  bar.Value(50);
  bar.Text("x");
  bar.Draw();
  EXPECT_EQ(bar.DrawObject(), nullptr);
  // Painting into a given painter still works, and a host that goes away is let go.
  QImage img(50, 10, QImage::Format_RGB32);
  img.fill(Qt::black);
  bar.BarColor(kBlue);
  {
    QPainter p(&img);
    bar.DrawToDC(nullptr, p, 0, 0, 50, 10);
  }
  EXPECT_EQ(img.pixelColor(10, 5), blue);
  {
    QPainter p(&img);
    // Too large for a surface: painted straight into the target, clipped there.
    bar.DrawToDC(nullptr, p, 0, 0, 100000, 10);
    // Sides that don't fit 32 bits are an overflow.
    EXPECT_THROW(bar.DrawToDC(nullptr, p, INT32_MIN, 0, INT32_MAX, 10), korvell::shared::RaisedError);
  }
  EXPECT_EQ(img.pixelColor(10, 5), blue);
  {
    QWidget host;
    bar.DrawObject(&host);
  }
  EXPECT_EQ(bar.DrawObject(), nullptr);
  bar.Value(10);
}

// The host reads from outside as a progress bar with the bar's range, value
// and shown text; a host the bar leaves is a plain widget again.
TEST_F(Bar, HostIsAnAccessibleProgressBar) {
  QAccessible::setActive(true);
  box.setWindowTitle("Sender etikettlayout");
  bar.Min(10);
  bar.Max(30);
  bar.Value(20);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&box);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::ProgressBar);
  EXPECT_EQ(a->text(QAccessible::Name), "Sender etikettlayout");
  QAccessibleValueInterface* v = a->valueInterface();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->minimumValue().toInt(), 10);
  EXPECT_EQ(v->maximumValue().toInt(), 30);
  EXPECT_EQ(v->currentValue().toInt(), 20);
  EXPECT_EQ(a->text(QAccessible::Value), "50%");
  bar.ShowText(true);
  bar.Text("7 av 9");
  EXPECT_EQ(a->text(QAccessible::Value), "7 av 9");

  bar.DrawObject(nullptr);
  EXPECT_NE(QAccessible::queryAccessibleInterface(&box)->role(), QAccessible::ProgressBar);
  bar.DrawObject(&box);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&box)->role(), QAccessible::ProgressBar);
}
