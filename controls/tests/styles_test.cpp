// The styles' pixels on a 40 × 20 rectangle at rest, under the cursor,
// pressed and disabled, and the caption and focus looks.
#include <map>
#include <set>

#include "buttonfixture.h"

namespace korvell {
namespace {

using obcolour::ShiftColor;

struct Pixel {
  int x, y;
  OleColor colour;
};

enum class Look { Rest, Hover, Pressed, Disabled, Default, Set };

const char* nameOf(Look l) {
  static const char* names[] = {"rest", "hover", "pressed", "disabled", "default", "set"};
  return names[static_cast<int>(l)];
}

class ObButtonsStyles : public ButtonTest {
 protected:
  obButtons_H* styled(int style, Look look, int w = 40, int h = 20) {
    auto* b = make(w, h, QString("Style%1_%2").arg(style).arg(nameOf(look)));
    b->ButtonStyle(style);
    b->HoverBackColor(0xA0E0A0);
    switch (look) {
      case Look::Hover:
        b->previewState(true, false);
        break;
      case Look::Pressed:
        b->previewState(true, true);
        break;
      case Look::Disabled:
        b->Enabled(false);
        break;
      case Look::Default:
        b->AmbientDisplayAsDefault(true);
        break;
      case Look::Set:
        b->Mode(1), b->Value(true);
        break;
      default:
        break;
    }
    return b;
  }
};

constexpr OleColor W = 0xFFFFFF, K = 0x000000, G = 0x808080, Face = 0xC0C0C0, HoverFace = 0xA0E0A0;

TEST_F(ObButtonsStyles, EdgePixelsByStyleAndState) {
  const OleColor s2Face = 0xF0F0F0;  // style 2 lightens the face
  auto S2 = [&](int n) { return ShiftColor(s2Face, n, true); };
  const OleColor etched = ShiftColor(G, -26);
  const OleColor roundFace = 0xDFDFDF;  // style 7 lightens the face by 31
  struct Case {
    int style;
    Look look;
    std::vector<Pixel> pixels;
  } cases[] = {
      {0,
       Look::Rest,
       {{0, 0, W}, {0, 19, K}, {39, 19, K}, {1, 1, 0xE9E9E9}, {38, 18, G}, {2, 2, Face}, {10, 10, Face}}},
      {0, Look::Hover, {{0, 0, W}, {39, 19, K}, {1, 1, 0xE9E9E9}, {38, 18, G}, {10, 10, HoverFace}}},
      {0, Look::Pressed, {{0, 0, W}, {39, 19, K}, {1, 1, Face}, {38, 18, G}, {10, 10, Face}}},
      {0, Look::Disabled, {{0, 0, W}, {39, 19, K}, {1, 1, 0xE9E9E9}, {38, 18, G}}},
      {0,
       Look::Default,
       {{0, 0, K}, {39, 0, K}, {0, 19, K}, {1, 1, W}, {38, 18, K}, {2, 2, 0xE9E9E9}, {37, 17, G}}},
      {0, Look::Set, {{0, 0, K}, {39, 19, W}, {38, 18, 0xE9E9E9}, {1, 1, 0xDFDFDF}, {10, 10, 0xDFDFDF}}},
      {1, Look::Rest, {{0, 0, K}, {39, 19, K}, {1, 1, W}, {2, 2, W}, {38, 18, G}, {37, 17, G}}},
      {1, Look::Hover, {{0, 0, K}, {1, 1, W}, {37, 17, G}, {10, 10, HoverFace}}},
      {1, Look::Pressed, {{0, 0, K}, {1, 1, G}, {2, 2, G}, {38, 18, W}, {37, 17, W}}},
      {1, Look::Disabled, {{0, 0, K}, {1, 1, W}, {38, 18, G}}},
      {2,
       Look::Rest,
       {{5, 0, 0x733C00},
        {1, 1, 0x733C00},
        {1, 18, 0x733C00},
        {38, 1, 0x733C00},
        {38, 18, 0x733C00},
        {2, 10, S2(-10)},
        {10, 2, S2(+10)},
        {10, 0 + 1, S2(+16)}}},
      {2, Look::Hover, {{5, 0, 0x733C00}, {2, 10, 0x6BCBFF}, {20, 18, 0x0096E7}, {1, 1, 0x733C00}}},
      {2, Look::Pressed, {{5, 0, 0x733C00}, {2, 10, S2(-22)}, {37, 10, s2Face}, {10, 1, S2(-32)}}},
      {2,
       Look::Disabled,
       {{5, 0, ShiftColor(s2Face, -84, true)},
        {2, 10, ShiftColor(s2Face, -24, true)},
        {10, 10, ShiftColor(s2Face, -24, true)}}},
      {3, Look::Rest, {{0, 0, etched}, {1, 1, W}, {38, 18, etched}, {39, 19, W}, {2, 2, Face}}},
      {3, Look::Hover, {{0, 0, etched}, {1, 1, W}, {10, 10, HoverFace}}},
      {3, Look::Pressed, {{0, 0, etched}, {1, 1, 0x8C8C8C}, {10, 10, 0x8C8C8C}, {39, 19, W}}},
      {3, Look::Disabled, {{0, 0, etched}, {39, 19, etched}, {1, 1, Face}, {2, 2, Face}}},
      {5, Look::Rest, {{0, 0, Face}, {39, 19, Face}, {1, 1, Face}}},
      {5, Look::Hover, {{0, 0, W}, {39, 19, G}, {1, 1, HoverFace}}},
      {5, Look::Pressed, {{0, 0, G}, {39, 19, W}, {10, 10, Face}}},
      {5, Look::Disabled, {{0, 0, Face}, {39, 19, Face}}},
      {7,
       Look::Rest,
       {{1, 1, K}, {2, 2, ShiftColor(roundFace, 31, true)}, {3, 3, W}, {0, 5, K}, {10, 10, roundFace}}},
      {7, Look::Hover, {{1, 1, K}, {3, 3, W}, {10, 10, ShiftColor(HoverFace, 31)}}},
      {7, Look::Pressed, {{1, 1, K}, {2, 2, 0x404040}, {3, 3, 0x606060}, {10, 10, 0x707070}}},
      {7, Look::Disabled, {{1, 1, K}, {3, 3, W}, {10, 10, roundFace}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("style ") + std::to_string(c.style) + " " + nameOf(c.look));
    auto* b = styled(c.style, c.look);
    const QImage img = b->backBuffer();
    for (const Pixel& p : c.pixels) EXPECT_PIXEL(img, p.x, p.y, p.colour);
    savePng(img.scaled(img.size() * 4), b->objectName());
  }
}

TEST_F(ObButtonsStyles, DottedFocusRectangleInsideTheFace) {
  auto* b = styled(0, Look::Default, 60, 24);
  const QImage img = b->backBuffer();
  const OleColor inverted = 0x3F3F3F;
  EXPECT_PIXEL(img, 4, 4, inverted);
  EXPECT_PIXEL(img, 5, 4, Face);
  EXPECT_PIXEL(img, 55, 19, inverted);
  EXPECT_PIXEL(img, 4, 6, inverted);
  EXPECT_PIXEL(img, 56, 4, Face);
  EXPECT_PIXEL(img, 4, 20, Face);
  EXPECT_PIXEL(img, 6, 6, Face);
}

TEST_F(ObButtonsStyles, SetCheckButtonWithDefaultLookHasASolidFocusBox) {
  auto* b = styled(0, Look::Set);
  b->AmbientDisplayAsDefault(true);
  const QImage img = b->backBuffer();
  for (QPoint p : {QPoint(4, 10), QPoint(36, 10), QPoint(20, 4), QPoint(20, 16)})
    EXPECT_PIXEL(img, p.x(), p.y(), K);
}

// The colours found in the caption's rectangle, grown by two pixels.
std::set<OleColor> captionColours(const obButtons_H& b) {
  const RECT r = b.state().CaptionRect;
  std::set<OleColor> out;
  for (int y = std::max(0, r.top - 2); y < std::min(b.height(), r.bottom + 2); ++y)
    for (int x = std::max(0, r.left - 2); x < std::min(b.width(), r.right + 2); ++x)
      out.insert(px(b.backBuffer(), x, y));
  return out;
}

TEST_F(ObButtonsStyles, CaptionLooks) {
  struct Case {
    const char* what;
    int style, mode, captionStyle;
    bool enabled;
    std::vector<OleColor> present, absent;
  } cases[] = {
      {"disabled command: white shadow, then grey", 0, 0, 0, false, {W, G}, {K}},
      {"disabled check: grey once", 0, 1, 0, false, {G}, {W, K}},
      {"disabled etched: dark grey once", 3, 0, 0, false, {ShiftColor(G, -16)}, {W, G}},
      {"engraved", 0, 0, 2, true, {0xE8E8E8, 0x989898, K}, {}},
      {"embossed", 0, 0, 1, true, {0xE8E8E8, 0x989898, K}, {}},
      {"enabled plain", 0, 0, 0, true, {K}, {W, G}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* b = make(90, 30);
    b->ButtonStyle(c.style);
    b->Mode(c.mode);
    b->Caption("Mm");
    b->CaptionStyle(c.captionStyle);
    b->Enabled(c.enabled);
    const auto colours = captionColours(*b);
    for (OleColor x : c.present) EXPECT_TRUE(colours.count(x)) << hex(x);
    for (OleColor x : c.absent) EXPECT_FALSE(colours.count(x)) << hex(x);
  }
}

TEST_F(ObButtonsStyles, PressedCaptionMovesExceptInTheEtchedStyle) {
  struct Case {
    int style, shape;
    QPoint offset;
  } cases[] = {{0, 0, {1, 1}}, {1, 0, {1, 1}}, {2, 4, {0, 1}}, {3, 0, {0, 0}}, {4, 0, {1, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    auto* b = make(90, 30);
    b->ButtonStyle(c.style);
    b->ButtonShape(c.shape);
    b->Caption("Mm");
    b->ForeColor(0x0000FF);
    auto redBox = [&] {
      QRect box;
      for (int y = 0; y < b->height(); ++y)
        for (int x = 0; x < b->width(); ++x)
          if (px(b->backBuffer(), x, y) == 0x0000FF) box |= QRect(x, y, 1, 1);
      return box;
    };
    const QRect rest = redBox();
    b->HoverForeColor(0x0000FF);
    b->previewState(true, true);
    const QRect down = redBox();
    ASSERT_FALSE(rest.isEmpty());
    EXPECT_EQ(down.topLeft() - rest.topLeft(), c.offset);
  }
}

TEST_F(ObButtonsStyles, ShadedEllipseUnderTheCursorIsOutlinedInOrange) {
  auto* b = make(50, 30);
  b->ButtonStyle(2);
  b->ButtonShape(4);
  b->previewState(true, false);
  EXPECT_EQ(hex(b->lastOutlineColour()), "0096E7");
  const QImage shown = b->windowImage();
  int orange = 0;
  for (int x = 0; x < 50; ++x) orange += px(shown, x, 15) == 0x0096E7;
  EXPECT_GE(orange, 2);
  EXPECT_EQ(hex(px(shown, 25, 15)), hex(px(b->backBuffer(), 25, 15)));
}

TEST_F(ObButtonsStyles, HoverOnlyOutlineIsDottedAtDesignTime) {
  auto* b = make(40, 20);
  b->ButtonStyle(5);
  b->AmbientBackColor(0xC0C0C0);
  b->AmbientUserMode(false);
  b->Refresh();
  const OleColor dot = ShiftColor(0xC0C0C0, -64);
  const QImage img = b->backBuffer();
  int dots = 0, face = 0;
  for (int x = 0; x < 39; ++x) (px(img, x, 0) == dot ? dots : face) += 1;
  EXPECT_GT(dots, 10);
  EXPECT_GT(face, 10);
}

TEST_F(ObButtonsStyles, SlantedInnerEdgeFollowsTheSlant) {
  auto* b = make(60, 20);
  b->ButtonShape(1);
  b->ButtonStyle(1);
  ASSERT_EQ(b->state().ContentLeft, 21);
  const QImage img = b->backBuffer();
  // The inner left edge runs from (19, 17) up the slant to (4, 2); the inner
  // bottom edge, drawn after it, covers its first pixel.
  EXPECT_PIXEL(img, 18, 16, W);
  EXPECT_PIXEL(img, 11, 9, W);
  EXPECT_PIXEL(img, 19, 17, G);
  show();
  savePng(*b, "slanted_shape1");
}

}  // namespace
}  // namespace korvell
