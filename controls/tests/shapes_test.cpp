// Window shapes as masks, gradients by direction, and buttons too small to
// have a face.
#include <QGuiApplication>
#include <QScreen>

#include "buttonfixture.h"

namespace korvell {
namespace {

using ObButtonsShapes = ButtonTest;

TEST_F(ObButtonsShapes, SlantedShapesWidenToKeepAFace) {
  for (int shape : {1, 2, 3}) {
    auto* b = make(22, 20);
    b->ButtonShape(shape);
    EXPECT_EQ(b->width(), 27) << shape;  // 27 - 21 >= 5
    EXPECT_EQ(b->state().ContentLeft, shape == 2 ? 0 : 21) << shape;
    EXPECT_EQ(b->state().ContentRight, shape == 1 ? 27 : 6) << shape;
    auto* wide = make(40, 20);
    wide->ButtonShape(shape);
    EXPECT_EQ(wide->width(), 40) << shape;
  }
  // Shape 1: the left side runs from the top-left corner to (21, 21).
  auto* b = make(40, 20);
  b->ButtonShape(1);
  EXPECT_TRUE(b->mask().contains(QPoint(1, 0)));
  EXPECT_FALSE(b->mask().contains(QPoint(5, 18)));
  EXPECT_TRUE(b->mask().contains(QPoint(25, 18)));
}

TEST_F(ObButtonsShapes, CornerCutsByStyle) {
  const QPoint tl(0, 0), bl(0, 19), tr(39, 0), br(39, 19);
  struct Case {
    int style;
    bool enabled;
    std::vector<QPoint> cut, kept;
  } cases[] = {
      {0, true, {}, {tl, bl, tr, br}},
      {1, true, {tl, bl, tr, br}, {{1, 0}, {0, 1}}},
      {3, true, {bl, tr, br}, {tl}},
      {3, false, {}, {tl, bl, tr, br}},
      // Rounded looks: one pixel off each top corner, three off each bottom one.
      {2,
       true,
       {tl, tr, bl, br, {1, 19}, {0, 18}, {38, 19}, {39, 18}},
       {{1, 0}, {0, 1}, {2, 19}, {1, 18}, {0, 17}}},
      {7, true, {tl, br}, {{1, 1}}},
  };
  for (const auto& c : cases) {
    auto* b = make(40, 20);
    b->ButtonStyle(c.style);
    b->Enabled(c.enabled);
    for (const QPoint& p : c.cut)
      EXPECT_FALSE(b->mask().contains(p)) << c.style << " cut " << p.x() << "," << p.y();
    for (const QPoint& p : c.kept)
      EXPECT_TRUE(b->mask().contains(p)) << c.style << " kept " << p.x() << "," << p.y();
    EXPECT_TRUE(b->mask().contains(QPoint(20, 10)));
  }
  // A slanted shape is cut on its straight side only.
  auto* b = make(40, 20);
  b->ButtonStyle(1);
  b->ButtonShape(1);
  EXPECT_FALSE(b->mask().contains(br));
  EXPECT_TRUE(b->mask().contains(QPoint(0, 0)));
}

TEST_F(ObButtonsShapes, EllipsesAndTheirInnerRegions) {
  for (int shape : {4, 5, 6}) {
    auto* b = make(40, 20);
    b->ButtonShape(shape);
    EXPECT_TRUE(b->mask().contains(QPoint(20, 10)));
    for (QPoint corner : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 19), QPoint(39, 19)})
      EXPECT_FALSE(b->mask().contains(corner));
    ASSERT_TRUE(b->state().InnerRgn1 && b->state().InnerRgn2);
    EXPECT_TRUE(b->state().InnerRgn1->subtracted(b->mask()).isEmpty());
    EXPECT_TRUE(b->state().InnerRgn2->subtracted(*b->state().InnerRgn1).isEmpty());
    EXPECT_FALSE(b->state().InnerRgn1->contains(QPoint(0, 10)));
  }
}

TEST_F(ObButtonsShapes, PictureShapeIsTheFiguresOutline) {
  // A black disc on white; the white around it becomes see-through.
  QImage disc(20, 20, QImage::Format_RGB32);
  disc.fill(Qt::white);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      if ((x - 9.5) * (x - 9.5) + (y - 9.5) * (y - 9.5) < 64) disc.setPixel(x, y, qRgb(0, 0, 0));
  auto* b = make(60, 40);  // becomes 40 × 40, the disc's aspect
  b->Picture(StdPicture::fromImage(disc.scaled(40, 40)));
  b->ButtonShape(7);
  ASSERT_EQ(b->size(), QSize(40, 40));
  const QImage shown = b->state().PicBitmap;
  ASSERT_EQ(shown.size(), QSize(40, 40));
  int inside = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool opaque = shown.pixel(x, y) != qRgb(255, 255, 255);
      EXPECT_EQ(b->mask().contains(QPoint(x, y)), opaque) << x << "," << y;
      inside += opaque;
    }
  EXPECT_GT(inside, 500);
  show();
  savePng(*b, "shape7_disc");
}

TEST_F(ObButtonsShapes, GradientDirections) {
  // Style 5 at run time draws no edges, so the face shows to the rim.
  struct Case {
    int mode;
    QPoint dark, light;
  } cases[] = {
      {1, {0, 10}, {39, 10}}, {2, {39, 10}, {0, 10}}, {3, {20, 0}, {20, 19}}, {4, {20, 19}, {20, 0}}};
  for (const auto& c : cases) {
    auto* b = make(40, 20);
    b->ButtonStyle(5);
    b->BackColor(0x000000);
    b->GradientColor(0xFFFFFF);
    b->GradientMode(c.mode);
    const QImage img = b->backBuffer();
    EXPECT_PIXEL(img, c.dark.x(), c.dark.y(), 0x000000);
    EXPECT_GE(qRed(img.pixel(c.light)), 0xF8) << c.mode;
    savePng(img, QString("gradient_mode%1").arg(c.mode));
  }
}

TEST_F(ObButtonsShapes, WideButtonsGetTwoPixelBands) {
  const int screen = QGuiApplication::primaryScreen()->geometry().width();
  auto* b = make(screen / 4 + 10, 20);  // less than four button widths on the screen
  b->ButtonStyle(5);
  b->BackColor(0x000000);
  b->GradientColor(0xFFFFFF);
  b->GradientMode(1);
  const QImage img = b->backBuffer();
  for (int x = 0; x + 1 < b->width() - 1; x += 2) EXPECT_EQ(img.pixel(x, 5), img.pixel(x + 1, 5)) << x;
  EXPECT_NE(img.pixel(0, 5), img.pixel(2, 5));
}

TEST_F(ObButtonsShapes, HoverOnAGradientFillsWithTheHoverColourUnlessItIsTheGradientColour) {
  auto* b = make(40, 20);
  b->ButtonStyle(5);
  b->BackColor(0x000000);
  b->GradientColor(0xFFFFFF);
  b->GradientMode(1);
  b->HoverBackColor(0x00FF00);
  b->previewState(true, false);
  EXPECT_PIXEL(b->backBuffer(), 20, 10, 0x00FF00);
  EXPECT_EQ(px(b->backBuffer(), 2, 10), px(b->backBuffer(), 37, 10));
  b->HoverBackColor(0xFFFFFF);
  b->previewState(true, false);
  EXPECT_LT(qRed(b->backBuffer().pixel(2, 10)), qRed(b->backBuffer().pixel(37, 10)));
  // A set check button is never a gradient.
  b->Mode(1);
  b->Value(true);
  b->previewState(false, false);
  EXPECT_EQ(px(b->backBuffer(), 20, 10), px(b->backBuffer(), 30, 10));
}

TEST_F(ObButtonsShapes, ButtonsWithoutRoomDrawNothingAndSurvive) {
  for (QSize size : {QSize(40, 0), QSize(1, 20), QSize(0, 0), QSize(40, 1), QSize(3, 3)}) {
    for (int style = 0; style < 8; ++style) {
      for (int mode : {0, 3}) {
        auto* b = make(size.width(), size.height());
        b->Caption("Text");
        b->Picture(StdPicture::fromImage(QImage(8, 8, QImage::Format_RGB32)));
        b->PictureSize(4);
        b->ButtonStyle(style);
        b->GradientMode(mode);
        b->ButtonShape(style % 7);
        b->previewState(true, true);
        b->Enabled(false);
        b->Refresh();
        // Its picture is as large as the control (a shape cut from a picture
        // may have sized the control to the picture): nothing is drawn into a
        // buffer of another size, and a side of 0 has none at all.
        if (b->width() == 0 || b->height() == 0) {
          EXPECT_TRUE(b->backBuffer().isNull()) << style << "/" << mode;
        } else {
          EXPECT_EQ(b->backBuffer().size(), b->size()) << style << "/" << mode;
        }
        // Given room again, the same button draws at its new size.
        b->Enabled(true);
        b->resize(40, 20);
        b->Refresh();
        EXPECT_FALSE(b->backBuffer().isNull()) << style << "/" << mode;
        EXPECT_EQ(b->backBuffer().size(), b->size()) << style << "/" << mode;
        delete b;
      }
    }
  }
}

}  // namespace
}  // namespace korvell
