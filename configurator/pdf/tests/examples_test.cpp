// One document holding the worked examples of the writer's operators, kept as a
// golden byte file and checked by qpdf and poppler.
#include "pdf_test_util.h"

using namespace pdftest;

class Examples : public PdfTest {};

TEST_F(Examples, GoldenDocument) {
  fs::path p = Write(
      "examples.pdf",
      [](clsPDFWriter& w) {
        w.LoadFont("Fnt1", "Arial", 1);
        w.LoadFont("Fnt2", "Arial", 0);
        std::vector<std::uint8_t> pixels = {255, 0, 0, 0, 0, 255};  // 1 x 2, red on top of blue
        w.LoadImgFromArray("Img1", pixels, {}, 1, 2, 24, 0);
        w.StartObject("Footers", 7);
        w.DrawText(100.0f, 20, "Side", "Fnt2", 8, 2);
        w.EndObject();
        w.BeginPage();
        w.DrawText(100.0f, 700, "a(b)", "Fnt2", 5.5f);
        w.DrawText(100.0f, 650, "a(b)", "Fnt2", 5.5f, 0, 90);
        w.DrawText(100.0f, 600, "a(b)", "Fnt2", 5.5f, 0, 30);
        for (int rgb : {0, -255, 255, 65280, 16711680, 8421504, 16777215, 1}) w.SetColorFill(rgb);
        w.SetColorFill(0);
        w.Rectangle(100, 200, 50, 20, 4);
        w.Rectangle(100, 200, 50, 20, 1, 5.0f);
        w.DrawCircle(100, 100, 10);
        w.Arc(300, 300, 10, 0, 90, 1, false, 0, 45, 1);
        w.Arc(300, 300, 10, 0, 90, 1, false, 0, 45, 4);
        w.SetDash(0, 0);
        w.SetDash(2);
        w.ScaleMode(3);
        w.DrawImg("Img1", 2.5f, 25, 16, 16);
        w.EndPage();
      },
      [](clsPDFWriter& w) { w.Title("Eksempler"); });
  ExpectGolden(p, "examples.pdf");
  EXPECT_EQ(QpdfProblems(p), "");
  Result render = Shell("pdftoppm -r 10 " + Quote(p) + " " + Quote(Path("r")));
  EXPECT_EQ(render.status, 0);
  EXPECT_EQ(render.out, "");
}
