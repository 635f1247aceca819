#include "pcMemDC.h"

#include <gtest/gtest.h>

#include <QPainter>

using korvell::shared::pcMemDC;

TEST(pcMemDC, TheSurfaceOnlyGrows) {
  pcMemDC dc;
  int w = 0, h = 10;
  EXPECT_EQ(dc.hDC(w, h), nullptr);
  struct Step {
    int w, h;          // asked for
    int haveW, haveH;  // surface afterwards
    bool kept;         // the same surface, content and all
  } steps[] = {
      {100, 20, 100, 20, false}, {80, 20, 100, 20, true},  {100, 30, 100, 30, false},
      {120, 10, 120, 10, false}, {120, 10, 120, 10, true}, {0, 0, 120, 10, true},
  };
  for (const Step& s : steps) {
    if (QImage* img = dc.surface() ? const_cast<QImage*>(dc.surface()) : nullptr)
      img->setPixel(0, 0, 0xFF123456);
    int ww = s.w, hh = s.h;
    QImage* img = dc.hDC(ww, hh);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->size(), QSize(s.haveW, s.haveH)) << s.w << "x" << s.h;
    EXPECT_EQ(dc.Width(), s.haveW);
    EXPECT_EQ(dc.Height(), s.haveH);
    EXPECT_EQ(img->pixel(0, 0) == 0xFF123456u, s.kept) << s.w << "x" << s.h;
  }
  // A size write changes the number but keeps the bitmap.
  dc.Width(200);
  EXPECT_EQ(dc.Width(), 200);
  EXPECT_EQ(dc.surface()->size(), QSize(120, 10));
  // A size that can't be made leaves no surface.
  int huge = pcMemDC::kMaxSide + 1, one = 1;
  EXPECT_EQ(dc.hDC(huge, one), nullptr);
  EXPECT_EQ(dc.Width(), 0);
}

TEST(pcMemDC, PicturesAndCopies) {
  QImage pic(16, 16, QImage::Format_RGB32);
  pic.fill(QColor(10, 20, 30));
  pic.setPixelColor(15, 15, QColor(200, 100, 50));
  pcMemDC dc;
  dc.CreateFromPicture(pic);
  ASSERT_NE(dc.surface(), nullptr);
  EXPECT_EQ(dc.surface()->size(), QSize(16, 16));
  EXPECT_EQ(dc.surface()->pixelColor(15, 15), QColor(200, 100, 50));

  QImage target(20, 20, QImage::Format_RGB32);
  target.fill(Qt::white);
  {
    QPainter p(&target);
    dc.Draw(p, 0, 0, 0, 0, 4, 4);  // width and height 0: the whole surface
  }
  EXPECT_EQ(target.pixelColor(3, 3), QColor(Qt::white));
  EXPECT_EQ(target.pixelColor(4, 4), QColor(10, 20, 30));
  EXPECT_EQ(target.pixelColor(19, 19), QColor(200, 100, 50));
}
