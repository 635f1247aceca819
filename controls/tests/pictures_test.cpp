// Pictures on the face (key colour, disabled emboss, the colour-key copy) and
// the layout of caption and picture.
#include "buttonfixture.h"

namespace korvell {
namespace {

using ObButtonsPictures = ButtonTest;

// 16 × 16 white picture with a few near-white pixels, one 251 pixel and one
// black pixel.
QImage keyedPicture() {
  QImage img(16, 16, QImage::Format_RGB32);
  img.fill(qRgb(255, 255, 255));
  img.setPixel(3, 3, qRgb(252, 255, 253));
  img.setPixel(4, 3, qRgb(255, 252, 252));
  img.setPixel(5, 3, qRgb(251, 255, 255));
  img.setPixel(8, 8, qRgb(0, 0, 0));
  return img;
}

TEST_F(ObButtonsPictures, NearKeyColourIsTransparentAndEnabledColoursStay) {
  auto* b = make(60, 26);
  b->ButtonStyle(5);  // no edges at rest
  b->Picture(StdPicture::fromImage(keyedPicture()));
  const RECT p = b->state().PictureRect;
  ASSERT_EQ(p, (RECT{4, 5, 20, 21}));
  const QImage img = b->backBuffer();
  EXPECT_PIXEL(img, p.left + 0, p.top + 0, 0xC0C0C0);
  EXPECT_PIXEL(img, p.left + 3, p.top + 3, 0xC0C0C0);
  EXPECT_PIXEL(img, p.left + 4, p.top + 3, 0xC0C0C0);
  EXPECT_PIXEL(img, p.left + 5, p.top + 3, 0xFFFFFB);
  EXPECT_PIXEL(img, p.left + 8, p.top + 8, 0x000000);
  savePng(img, "picture_enabled");
}

TEST_F(ObButtonsPictures, DisabledPictureIsEmbossed) {
  auto* b = make(60, 26);
  b->ButtonStyle(5);
  b->Picture(StdPicture::fromImage(keyedPicture()));
  b->Enabled(false);
  const RECT p = b->state().PictureRect;
  const QImage img = b->backBuffer();
  EXPECT_PIXEL(img, p.left + 8, p.top + 8, 0x808080);  // black becomes grey
  EXPECT_PIXEL(img, p.left + 1, p.top + 1, 0xC0C0C0);  // see-through shows the face
  EXPECT_PIXEL(img, p.left + 5, p.top + 3, 0xC0C0C0);  // near white: face AND picture
  savePng(img, "picture_disabled");
}

TEST_F(ObButtonsPictures, ColourKeyCopyShrinksToFitAtTheTopLeft) {
  auto* b = make(60, 24);
  QImage pic(40, 20, QImage::Format_RGB32);
  pic.fill(qRgb(0, 255, 0));  // key colour
  for (int x = 10; x < 30; ++x)
    for (int y = 0; y < 20; ++y) pic.setPixel(x, y, qRgb(255, 0, 0));
  MemDC dest;
  dest.create(30, 30);
  dest.image().fill(qRgb(0, 0, 255));
  std::int32_t w = 40, h = 20;
  obButtonsProbe::transparentBlit(*b, dest, RECT{5, 5, 25, 25}, pic, w, h);
  EXPECT_EQ(QSize(w, h), QSize(20, 10));
  const QImage& img = dest.image();
  EXPECT_PIXEL(img, 5, 5, 0xFF0000);   // key colour: blue background stays
  EXPECT_PIXEL(img, 10, 5, 0x0000FF);  // red half, drawn at half size
  EXPECT_PIXEL(img, 14, 14, 0x0000FF);
  EXPECT_PIXEL(img, 10, 15, 0xFF0000);  // below the 10 rows drawn
  EXPECT_PIXEL(img, 4, 4, 0xFF0000);
}

TEST_F(ObButtonsPictures, IconsAreDrawnAtThePictureSize) {
  auto* b = make(60, 30);
  b->ButtonStyle(5);
  QPixmap pm(32, 32);
  pm.fill(Qt::blue);
  b->Picture(StdPicture::fromIcon(QIcon(pm)));
  EXPECT_EQ(b->state().PicIsIcon, 1);
  const RECT p = b->state().PictureRect;
  ASSERT_EQ(p.width(), 16);
  EXPECT_PIXEL(b->backBuffer(), p.left, p.top, 0xFF0000);
  EXPECT_PIXEL(b->backBuffer(), p.right - 1, p.bottom - 1, 0xFF0000);
  EXPECT_PIXEL(b->backBuffer(), p.right, p.bottom, 0xC0C0C0);
}

class ObButtonsLayout : public ButtonTest {
 protected:
  // The caption measures 40 × 13 pixels, whatever the font.
  obButtons_H* sized(int w, int h) {
    auto* b = make(w, h);
    b->measureText = [](const QString&, int, int, int) { return QSize(40, 13); };
    return b;
  }
};

TEST_F(ObButtonsLayout, Table) {
  struct Case {
    const char* what;
    int w, h, shape, pictureAlign, captionAlign, pictureSize;
    QSize picture;
    RECT caption, pictureRect;
  } cases[] = {
      {"group centred, picture left of it", 100, 30, 0, 1, 2, 0, {16, 16}, {40, 8, 80, 21}, {20, 7, 36, 23}},
      {"picture at the left edge", 100, 30, 0, 0, 2, 0, {16, 16}, {38, 8, 78, 21}, {4, 7, 20, 23}},
      {"picture at the right edge", 100, 30, 0, 2, 2, 0, {16, 16}, {22, 8, 62, 21}, {80, 7, 96, 23}},
      {"group centred, picture right of it", 100, 30, 0, 3, 2, 0, {16, 16}, {20, 8, 60, 21}, {64, 7, 80, 23}},
      {"caption left", 100, 30, 0, 0, 0, 0, {16, 16}, {24, 8, 64, 21}, {4, 7, 20, 23}},
      {"caption right", 100, 30, 0, 2, 1, 0, {16, 16}, {36, 8, 76, 21}, {80, 7, 96, 23}},
      {"picture above", 100, 60, 0, 4, 2, 2, {16, 16}, {30, 41, 70, 54}, {34, 7, 66, 39}},
      {"picture below", 100, 60, 0, 5, 2, 2, {16, 16}, {30, 9, 70, 22}, {34, 24, 66, 55}},
      {"fitted", 100, 40, 0, 0, 2, 4, {64, 32}, {30, 13, 70, 26}, {22, 6, 78, 34}},
      {"stretched on a framed ellipse", 50, 30, 6, 0, 2, 3, {10, 10}, {5, 8, 45, 21}, {1, 1, 49, 29}},
      {"stretched", 50, 30, 0, 0, 2, 3, {10, 10}, {5, 8, 45, 21}, {3, 3, 47, 27}},
      {"no picture", 100, 30, 0, 0, 2, 0, {0, 0}, {30, 8, 70, 21}, {4, 4, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* b = sized(c.w, c.h);
    if (!c.picture.isEmpty()) {
      QImage img(c.picture, QImage::Format_RGB32);
      img.fill(Qt::red);
      b->Picture(StdPicture::fromImage(img));
    }
    b->ButtonShape(c.shape);
    b->PictureSize(c.pictureSize);
    b->PictureAlign(c.pictureAlign);
    b->CaptionAlign(c.captionAlign);
    b->Caption("Caption");
    const RECT cr = b->state().CaptionRect, pr = b->state().PictureRect;
    EXPECT_EQ(QRect(cr.left, cr.top, cr.width(), cr.height()),
              QRect(c.caption.left, c.caption.top, c.caption.width(), c.caption.height()));
    if (!c.picture.isEmpty()) {
      EXPECT_EQ(QRect(pr.left, pr.top, pr.width(), pr.height()),
                QRect(c.pictureRect.left, c.pictureRect.top, c.pictureRect.width(), c.pictureRect.height()));
    }
  }
}

TEST_F(ObButtonsLayout, EmptyCaptionPutsBesidePicturesAtTheEdges) {
  for (int align : {1, 3}) {
    auto* b = sized(100, 30);
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(Qt::red);
    b->Picture(StdPicture::fromImage(img));
    b->PictureAlign(align);
    EXPECT_EQ(b->state().PictureRect.left, align == 1 ? 4 : 80);
  }
}

TEST_F(ObButtonsLayout, SlantedFaceStartsAfterTheSlant) {
  auto* b = sized(80, 20);
  b->ButtonShape(1);
  b->CaptionAlign(0);
  b->Caption("x");
  EXPECT_EQ(b->state().CaptionRect.left, 17 + 4);  // L = 21 - 21 \ 3 + 3
}

TEST_F(ObButtonsLayout, CaptionMeasuresLineBreaksAndAccessKeys) {
  auto* b = make(200, 60);
  b->Caption("One");
  const RECT one = b->state().CaptionRect;
  b->Caption("One||Two");
  const RECT two = b->state().CaptionRect;
  EXPECT_GE(two.height(), 2 * one.height() - 1);
  b->Caption("A&B");
  const int withKey = b->state().CaptionRect.width();
  b->Caption("AB");
  EXPECT_EQ(b->state().CaptionRect.width(), withKey);
  b->Caption("A&&B");
  EXPECT_GT(b->state().CaptionRect.width(), withKey);
  const int shown = b->state().CaptionRect.width();
  b->CaptionStyle(1);
  EXPECT_EQ(b->state().CaptionRect.width(), shown + 2);
}

}  // namespace
}  // namespace korvell
