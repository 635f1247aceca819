// Where the balloon, its shadow and its text go, and where the window goes
// next to the cursor.
#include "balloon.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <climits>

#include "styles.h"

namespace korvell::hoverly {
namespace {

BalloonLook defaults() {
  return readLook(ToolTipStyleObject());
}

TEST(BalloonLayout, FollowsMarginsAndShadowOffsets) {
  const struct {
    const char* name;
    ShadowLook balloonShadow;
    ShadowLook textShadow;
    QSize window;
    QRect balloon;
    QRect shadow;
    QPoint textAt;
    QPoint textShadowAt;
  } cases[] = {
      {"no shadows", {}, {}, {110, 26}, {0, 0, 110, 26}, {}, {5, 5}, {5, 5}},
      {"both shadows at their defaults",
       {0, 2, 2, true},
       {0, 2, 2, true},
       {114, 30},
       {0, 0, 112, 28},
       {2, 2, 112, 28},
       {5, 5},
       {7, 7}},
      {"balloon shadow right and up",
       {0, 3, -2, true},
       {},
       {113, 28},
       {0, 2, 110, 26},
       {3, 0, 110, 26},
       {5, 7},
       {5, 7}},
      {"balloon shadow left and down",
       {0, -4, 1, true},
       {},
       {114, 27},
       {4, 0, 110, 26},
       {0, 1, 110, 26},
       {9, 5},
       {9, 5}},
      {"text shadow left and down", {}, {0, -1, 1, true}, {111, 27}, {0, 0, 111, 27}, {}, {6, 5}, {5, 6}},
      {"hidden shadows take no room",
       {0, 9, 9, false},
       {0, -9, -9, false},
       {110, 26},
       {0, 0, 110, 26},
       {},
       {5, 5},
       {5, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BalloonLook look = defaults();
    look.balloonShadow = c.balloonShadow;
    look.textShadow = c.textShadow;
    const BalloonLayout layout = balloonLayout({100, 16}, look);
    EXPECT_EQ(layout.window, c.window);
    EXPECT_EQ(layout.balloon, c.balloon);
    EXPECT_EQ(layout.shadow, c.shadow);
    EXPECT_EQ(layout.text, c.textAt);
    EXPECT_EQ(layout.textShadow, c.textShadowAt);
  }

  BalloonLook margins = defaults();
  margins.leftMargin = 1;
  margins.rightMargin = 2;
  margins.topMargin = 3;
  margins.bottomMargin = 4;
  const BalloonLayout layout = balloonLayout({100, 16}, margins);
  EXPECT_EQ(layout.window, QSize(103, 23));
  EXPECT_EQ(layout.text, QPoint(1, 3));
}

TEST(BalloonLayout, StaysWithinAWindowSystemsLimitsWhateverTheStyleHolds) {
  // No member checks its value; the layout must neither overflow nor ask for
  // a window no system can make.
  BalloonLook look = defaults();
  look.leftMargin = look.rightMargin = look.topMargin = look.bottomMargin = kMaxExtent;
  look.balloonShadow = {0, -kMaxExtent, -kMaxExtent, true};
  look.textShadow = {0, kMaxExtent, kMaxExtent, true};
  BalloonLayout layout = balloonLayout({kMaxExtent, kMaxExtent}, look);
  EXPECT_EQ(layout.window, QSize(kMaxExtent, kMaxExtent));

  look.leftMargin = look.rightMargin = look.topMargin = look.bottomMargin = -kMaxExtent;
  look.balloonShadow.visible = look.textShadow.visible = false;
  layout = balloonLayout({10, 10}, look);
  EXPECT_EQ(layout.window, QSize(0, 0));
  EXPECT_TRUE(layout.balloon.isEmpty());
}

TEST(BalloonPosition, GoesBelowRightOfTheCursorAndStaysOnTheScreen) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize size(110, 26);
  const struct {
    const char* name;
    QPoint cursor;
    QPoint expected;
  } cases[] = {
      {"room everywhere", {500, 300}, {512, 320}},
      {"near the right edge: left of the cursor", {1900, 300}, {1786, 320}},
      {"near the bottom: above the cursor", {500, 1070}, {512, 1040}},
      {"in the bottom right corner", {1919, 1079}, {1805, 1049}},
      {"left of the screen", {-50, 300}, {0, 320}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(balloonPosition(size, c.cursor, screen), c.expected);
  }
  EXPECT_EQ(balloonPosition(size, {1900, 300}, QRect(1920, 0, 1280, 1024)), QPoint(1920, 320))
      << "second screen";
  EXPECT_EQ(balloonPosition({1920, 26}, {1000, 300}, screen), QPoint(0, 320)) << "as wide as the screen";
}

TEST(BalloonText, IsMeasuredLineByLineWithoutWrapping) {
  const BalloonLook look = defaults();
  const QSize one = GetTextSize("Lagre endringene", look);
  const QSize two = GetTextSize("Lagre endringene\r\nok", look);
  const QSize three = GetTextSize("a\r\nLagre endringene\nb", look);
  EXPECT_GT(one.width(), 0);
  EXPECT_EQ(two.width(), one.width()) << "the longest line sets the width";
  EXPECT_EQ(three.width(), one.width());
  const int lineHeight = QFontMetrics(MakeFont(look.font, look.fontSize, false, false, false)).height();
  EXPECT_GE(two.height(), 2 * lineHeight);
  EXPECT_LT(two.height(), 3 * lineHeight);
  EXPECT_GE(three.height(), 3 * lineHeight);
  EXPECT_EQ(GetTextSize("", look), QSize(0, 0));
  // As the system draws tooltip texts, "&" marks a mnemonic and "&&" is one "&".
  const QFontMetrics metrics(MakeFont(look.font, look.fontSize, false, false, false));
  EXPECT_EQ(GetTextSize("&Lagre", look).width(), GetTextSize("Lagre", look).width());
  EXPECT_EQ(GetTextSize("Lagre && send", look).width(),
            metrics.boundingRect(QRect(), Qt::AlignLeft | Qt::AlignTop, "Lagre & send").width());
}

TEST(BalloonFont, HasTheAskedCellHeightAndFaceLength) {
  for (const int size : {8, 13, 20, 40}) {
    SCOPED_TRACE(size);
    const int height = QFontMetrics(MakeFont("Tahoma", size, false, false, false)).height();
    EXPECT_LE(height, size);
    EXPECT_GE(height, size - 2);
  }
  const QFont bold = MakeFont("Tahoma", 13, true, true, true);
  EXPECT_EQ(bold.weight(), QFont::Bold);
  EXPECT_TRUE(bold.italic() && bold.underline());
  EXPECT_EQ(MakeFont("Tahoma", 13, false, false, false).weight(), QFont::Normal);
  EXPECT_EQ(MakeFont(QString(40, 'x'), 13, false, false, false).family(), QString(31, 'x'));
  EXPECT_EQ(MakeFont("Tahoma", -20, false, false, false).pixelSize(), 20)
      << "below 0: the characters' height";
  EXPECT_EQ(MakeFont("Tahoma", INT_MIN, false, false, false).pixelSize(), kMaxFontSize);
  EXPECT_LE(MakeFont("Tahoma", INT_MAX, false, false, false).pixelSize(), kMaxFontSize);
}

TEST(BalloonRegion, RoundsItsCornersByTheCurve) {
  const QRect rect(0, 0, 40, 20);
  const QRegion square = CreateRegion(rect, 0);
  EXPECT_EQ(square, QRegion(rect));
  EXPECT_EQ(CreateRegion(rect, -3), QRegion(rect));

  const QRegion round = CreateRegion(rect, 7);
  EXPECT_FALSE(round.contains(QPoint(0, 0)));
  EXPECT_FALSE(round.contains(QPoint(39, 19)));
  EXPECT_TRUE(round.contains(QPoint(20, 0)));
  EXPECT_TRUE(round.contains(QPoint(0, 10)));
  EXPECT_TRUE(round.contains(QPoint(39, 10)));
  EXPECT_TRUE(round.contains(QPoint(20, 19)));
  EXPECT_FALSE(round.contains(QPoint(40, 10)));
  EXPECT_EQ(round.boundingRect(), rect);

  const QRegion frame = FrameRegion(square);
  EXPECT_TRUE(frame.contains(QPoint(0, 0)));
  EXPECT_TRUE(frame.contains(QPoint(39, 19)));
  EXPECT_FALSE(frame.contains(QPoint(1, 1)));
  EXPECT_EQ(frame, QRegion(rect) - QRegion(1, 1, 38, 18));
}

}  // namespace
}  // namespace korvell::hoverly
