// The colour helpers, the gradient table and picture fitting, as tables.
#include <gtest/gtest.h>

#include <vector>

#include "buttonfixture.h"
#include "obColours.h"
#include "obPicture.h"

namespace korvell {
namespace {

using namespace obcolour;

TEST(ObButtonsColours, ShiftColorTable) {
  struct Case {
    OleColor colour;
    int shift;
    bool blue, avoid, invert;
    OleColor result;
    int shiftAfter;
  } cases[] = {
      {0xFFFFFF, 40, false, true, false, 0xD7D7D7, -40},  // white retried darker
      {0x000000, 0, false, true, false, 0x404040, 64},    // 0 becomes 64
      {0x404040, 32, true, false, false, 0x4A6060, 32},   // blue + 32 × 64 \ 192
      {0xC0C0C0, 48, true, false, false, 0xF0F0F0, 48},
      {0xF0F0F0, -32, true, false, false, 0xC8D0D0, -32},
      {0x808080, 12, false, false, false, 0x8C8C8C, 12},
      {0x102030, 0, false, false, true, 0xEFDFCF, 0},       // inverted
      {0xFF00FF, 10, false, false, false, 0xFF0AFF, 10},    // clamped
      {0x000000, -64, false, false, false, 0x000000, -64},  // black without retry
  };
  for (const auto& c : cases) {
    auto s = static_cast<std::int16_t>(c.shift);
    EXPECT_EQ(hex(ShiftColor(c.colour, s, c.blue, c.avoid, c.invert)), hex(c.result)) << hex(c.colour);
    EXPECT_EQ(s, c.shiftAfter) << hex(c.colour);
  }
}

TEST(ObButtonsColours, ShiftColorAvoidingBlackAndWhiteNeverReturnsThem) {
  for (OleColor c : {0x000000, 0xFFFFFF, 0x010101, 0xFEFEFE, 0x00FF00}) {
    for (int shift = -127; shift <= 127; shift += 7) {
      auto s = static_cast<std::int16_t>(shift);
      const OleColor r = ShiftColor(c, s, false, true);
      EXPECT_NE(r, 0x000000);
      EXPECT_NE(r, 0xFFFFFF);
    }
  }
}

TEST(ObButtonsColours, SysColorToRGBByIndexAndRgbUnchanged) {
  EXPECT_EQ(SysColorToRGB(kButtonFace), SysColorToRGB(static_cast<OleColor>(0x8000000Fu)));
  EXPECT_GE(SysColorToRGB(kButtonFace), 0);
  EXPECT_EQ(SysColorToRGB(kButtonText), 0x000000);
  EXPECT_EQ(SysColorToRGB(0x00FF00), 0x00FF00);
  EXPECT_EQ(SysColorToRGB(static_cast<OleColor>(0x80000005u)), 0xFFFFFF);  // window
}

TEST(ObButtonsColours, BlendColorsTable) {
  std::vector<OleColor> five(5);
  BlendColors(five, 0x000000, 0xFFFFFF);
  EXPECT_EQ(five, (std::vector<OleColor>{0x000000, 0x3F3F3F, 0x7F7F7F, 0xBFBFBF, 0xFFFFFF}));

  std::vector<OleColor> two(2);
  BlendColors(two, 0x0000FF, 0xFF0000);  // red to blue
  EXPECT_EQ(two, (std::vector<OleColor>{0x0000FF, 0xFF0000}));

  // One band has no steps: it is the start colour (not black).
  std::vector<OleColor> one(1);
  BlendColors(one, 0x123456, 0xFFFFFF);
  EXPECT_EQ(one, (std::vector<OleColor>{0x123456}));
}

TEST(ObButtonsColours, ScaleToFitKeepsTheAspectRatioAndGrows) {
  int w = 0, h = 0;
  scaleToFit(64, 32, 88, 28, w, h);
  EXPECT_EQ(QSize(w, h), QSize(56, 28));
  scaleToFit(10, 10, 50, 30, w, h);
  EXPECT_EQ(QSize(w, h), QSize(30, 30));
}

}  // namespace
}  // namespace korvell
