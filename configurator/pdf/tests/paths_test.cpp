// Path segments, shapes and painting.
#include "pdf_test_util.h"

using namespace pdftest;
using Lines = std::vector<std::string>;

class Paths : public PdfTest {};

TEST_F(Paths, PaintingFlags) {
  const Lines expected[] = {{}, {"S"}, {"h"}, {"h", "S"}, {"f"}, {"B"}, {"f"}, {"b"}};
  for (int options = 0; options < 16; ++options) {
    Lines l = PageLines([&](clsPDFWriter& w) { w.LineTo(1, 2, options); });
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.front(), "1 2 l");
    EXPECT_EQ(Lines(l.begin() + 1, l.end()), expected[options & 7]) << options;
  }
  EXPECT_EQ(PageLines([](clsPDFWriter& w) { w.LineTo(1, 2); }), (Lines{"1 2 l", "S"}));
  EXPECT_EQ(PageLines([](clsPDFWriter& w) {
              w.MoveTo(0, 0);
              w.Curve(1, 2, 3, 4, 5, 6);
            }),
            (Lines{"0 0 m", "1 2 3 4 5 6 c", "S"}));
}

TEST_F(Paths, Rectangles) {
  EXPECT_EQ(PageLines([](clsPDFWriter& w) { w.Rectangle(100, 200, 50, 20, 4); }),
            (Lines{"n", "100 200 50 20 re", "f"}));
  EXPECT_EQ(PageLines([](clsPDFWriter& w) { w.Rectangle(100, 200, -50, 0, 1, -3.0f); }),
            (Lines{"n", "100 200 -50 0 re", "S"}));
  float ray = 5;
  EXPECT_EQ(PageLines([&](clsPDFWriter& w) { w.Rectangle(100, 200, 50, 20, 1, ray); }),
            (Lines{"n", "105 200 m", "145 200 l", "147.75 200 150 202.25 150 205 c", "150 215 l",
                   "150 217.75 147.75 220 145 220 c", "105 220 l", "102.25 220 100 217.75 100 215 c",
                   "100 205 l", "100 202.25 102.25 200 105 200 c", "S"}));
  EXPECT_EQ(ray, 5);
  // The radius is clamped to half the width, then to half the height, and handed back.
  PageLines([&](clsPDFWriter& w) { w.Rectangle(0, 0, 4, 2, 1, ray); });
  EXPECT_EQ(ray, 1);
  ray = 3;
  Lines zero = PageLines([&](clsPDFWriter& w) { w.Rectangle(10, 10, 0, 20, 0, ray); });
  EXPECT_EQ(ray, 0);
  EXPECT_EQ(zero[1], "10 10 m");
  EXPECT_EQ(zero.size(), 10u);  // n and nine segments, no painting
}

TEST_F(Paths, CircleAndArcs) {
  EXPECT_EQ(PageLines([](clsPDFWriter& w) { w.DrawCircle(100, 100, 10); }),
            (Lines{"100 90 m", "105.5 90 110 94.5 110 100 c", "110 105.5 105.5 110 100 110 c",
                   "94.5 110 90 105.5 90 100 c", "90 94.5 94.5 90 100 90 c", "S"}));
  bool pie = false;
  EXPECT_EQ(PageLines([&](clsPDFWriter& w) { w.Arc(0, 0, 10, 0, 90, 1, pie, 0, 45, 1); }),
            (Lines{"n", "0 0 m", "10 0 m", "10 0 l", "7.071 7.071 l", "0 10 l", "S"}));
  EXPECT_FALSE(pie);
  EXPECT_EQ(PageLines([&](clsPDFWriter& w) { w.Arc(0, 0, 10, 0, 90, 1, pie, 0, 45, 4); }),
            (Lines{"n", "0 0 m", "10 0 l", "7.071 7.071 l", "0 10 l", "0 0 l", "f"}));
  EXPECT_TRUE(pie);  // a filled arc is a pie
  // Half-height ellipse turned by 90 degrees: the first point is straight above the centre.
  Lines turned = PageLines([](clsPDFWriter& w) { w.Arc(50, 50, 10, 0, 90, 0.5f, false, 90, 90, 1); });
  EXPECT_EQ(turned, (Lines{"n", "50 50 m", "50 60 m", "50 60 l", "45 50 l", "S"}));
  // Start beyond the end: no point at all.
  EXPECT_EQ(PageLines([](clsPDFWriter& w) { w.Arc(0, 0, 10, 90, 0, 1, true, 0, 1, 1); }),
            (Lines{"n", "0 0 m", "0 0 l", "S"}));
  // The defaults give a full circle of 361 points.
  EXPECT_EQ(PageLines([](clsPDFWriter& w) { w.Arc(0, 0, 10); }).size(), 2u + 1 + 361 + 1);
  // Counting down with a negative step.
  EXPECT_EQ(PageLines([](clsPDFWriter& w) { w.Arc(0, 0, 10, 90, 0, 1, false, 0, -90, 1); }),
            (Lines{"n", "0 0 m", "0 10 m", "0 10 l", "10 0 l", "S"}));
}

TEST_F(Paths, ArcThatNeverEndsIsRefused) {
  Lines l = PageLines([](clsPDFWriter& w) {
    EXPECT_THROW(w.Arc(0, 0, 10, 0, 360, 1, false, 0, 0, 1), std::invalid_argument);
    // From 2^25 degrees a step of 1 no longer changes a single-precision angle.
    EXPECT_THROW(w.Arc(0, 0, 10, 33554432.0f, 33554440.0f, 1, false, 0, 1, 1), std::invalid_argument);
    EXPECT_THROW(w.Arc(0, 0, 10, 0, 2000000, 1, false, 0, 1, 1), std::length_error);
  });
  EXPECT_TRUE(l.empty());  // nothing was written
  // A step of 0 with nothing to draw ends at once.
  EXPECT_EQ(PageLines([](clsPDFWriter& w) { w.Arc(0, 0, 10, 10, 0, 1, false, 0, 0, 1); }),
            (Lines{"n", "0 0 m", "S"}));
}

TEST_F(Paths, ShapesRenderWhereTheyWereDrawn) {
  // pdftoppm at 72 dpi: one pixel per point, y counted down from the top (842).
  fs::path p = Write("shapes.pdf", [](clsPDFWriter& w) {
    w.BeginPage();
    w.ScaleMode(3);
    w.SetColorFill(255);
    w.Rectangle(3.12f, 21.21f, 1.34f, 1.26f, 4);  // a key box, 88.4..126.4 x 601.2..637.0 pt
    w.SetColorFill(65280);
    w.ScaleMode(0);
    w.DrawCircle(300, 300, 50, 4);
    w.SetColorFill(16711680);
    w.Arc(450, 150, 40, 0, 90, 1, false, 0, 1, 4);  // a quarter pie to the upper right
    w.SetColorStroke(0);
    w.SetLineWidth(4);
    w.MoveTo(50, 50);
    w.LineTo(200, 50);
    w.EndPage();
  });
  EXPECT_EQ(QpdfProblems(p), "");
  Result r = Shell("pdftoppm -r 72 " + Quote(p) + " " + Quote(Path("shapes")));
  ASSERT_EQ(r.status, 0) << r.out;
  const Rendering page(Path("shapes-1.ppm"));
  ASSERT_TRUE(page.valid());
  // At 72 dpi a pixel is a point; rows count down from the top of the page (842).
  auto pixel = [&](int xPt, int yPt) { return page.Pixel(xPt, 842 - yPt); };
  EXPECT_EQ(pixel(107, 619), "255,0,0");      // inside the key box
  EXPECT_EQ(pixel(85, 619), "255,255,255");   // left of it
  EXPECT_EQ(pixel(107, 640), "255,255,255");  // above it
  EXPECT_EQ(pixel(300, 300), "0,255,0");      // circle centre
  EXPECT_EQ(pixel(345, 300), "0,255,0");      // inside its right edge
  EXPECT_EQ(pixel(340, 340), "255,255,255");  // outside, beyond the curve
  EXPECT_EQ(pixel(465, 165), "0,0,255");      // inside the quarter pie
  EXPECT_EQ(pixel(435, 135), "255,255,255");  // the quarter below left stays empty
  EXPECT_EQ(pixel(120, 50), "0,0,0");         // the stroked line
}
