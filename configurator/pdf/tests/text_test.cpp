// Text, colours, line style, fonts and text measuring.
#include <cmath>
#include <regex>

#include "pdf_test_util.h"

using namespace pdftest;
using Lines = std::vector<std::string>;

class Text : public PdfTest {};

TEST_F(Text, DrawTextWritesOneTextObject) {
  auto block = [&](float rotate) {
    return PageLines([&](clsPDFWriter& w) { w.DrawText(100.0f, 700, "a(b)", "Fnt2", 5.5f, 0, rotate); });
  };
  EXPECT_EQ(block(0), (Lines{"BT", "/Fnt2 5.5 Tf", "100 700 Td", "(a\\(b\\)) Tj", "ET"}));
  EXPECT_EQ(block(90)[2], "0 1 -1 0 100 700 Tm");
  EXPECT_EQ(block(30)[2], "0.866 0.5 -0.5 0.866 100 700 Tm");
  EXPECT_EQ(block(180)[2], "-1 0 0 -1 100 700 Tm");  // no "-0" from a tiny sine
  Lines esc = PageLines([](clsPDFWriter& w) { w.DrawText(0.0f, 0, "a\\b(c)", "F", 10); });
  EXPECT_EQ(esc[3], "(a\\\\b\\(c\\)) Tj");
  Lines empty = PageLines([](clsPDFWriter& w) { w.DrawText(0.0f, 0, "", "F", 10); });
  EXPECT_EQ(empty[3], "() Tj");
}

TEST_F(Text, AlignmentMovesXAndWritesItBack) {
  struct Case {
    int align;
    float x;          // after the call, in cm
    const char* pos;  // the position line
  } cases[] = {{1, 8, "226.772 0 Td"},
               {2, 9, "255.118 0 Td"},
               {0, 10, "283.465 0 Td"},
               {3, 10, "283.465 0 Td"},
               {-1, 10, "283.465 0 Td"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    float x = 10;
    Lines l = PageLines(
        [&](clsPDFWriter& w) {
          w.ScaleMode(3);
          // Width 2 cm at 10 pt Courier New: 2 / 2.54 * 72 / 6 characters of 6 pt each.
          const float size = static_cast<float>(2 / 2.54 * 72 / 6 / 0.6);
          w.DrawText(x, 0, "ABCDEF", "Cour", size, c.align);
        },
        [](clsPDFWriter& w) { w.LoadFont("Cour", "Courier New", 0); });
    EXPECT_NEAR(x, c.x, 1e-5);
    EXPECT_EQ(l[2], c.pos);
  }
}

TEST_F(Text, ColoursAndLineStyle) {
  Lines l = PageLines([](clsPDFWriter& w) {
    for (int rgb : {0, -255, -128, 255, 65280, 16711680, 8421504, 16777215, 1, 16777216, -16777216})
      w.SetColorFill(rgb);
    w.SetColorStroke(-255);
    w.SetColorStroke(255);
    w.SetDash(0, 0);
    w.SetDash(2);
    w.SetDash(3, 1.5f);
    w.SetLineWidth(0.5f);
    // Values outside their ranges write nothing.
    for (std::int16_t v : {-1, 0, 2, 3}) w.SetLineCap(v);
    for (std::int16_t v : {5, 1}) w.SetLineJoin(v);
    for (float v : {0.5f, 1.0f, 10.0f, std::nanf("")}) w.SetMiterLimit(v);
    for (float v : {-1.0f, 3.0f, 2.0f, std::nanf("")}) w.SetTextRenderingMode(v);
    w.SetWordSpacing(2.5f);
    w.SetCharSpacing(-1);
    w.SetTextHorizontalScaling(50);
  });
  EXPECT_EQ(
      l,
      (Lines{
          "0 g",       "1 g",          "0.502 g",  "1 0 0 rg", "0 1 0 rg", "0 0 1 rg", "0.502 0.502 0.502 rg",
          "1 1 1 rg",  "0.004 0 0 rg", "0 0 0 rg", "0 0 0 rg", "1 G",      "1 0 0 RG", "[ ] 0 d",
          "[2 0] 0 d", "[3 1.5] 0 d",  "0.5 w",    "0 J",      "2 J",      "1 j",      "1 M",
          "10 M",      "2 Tr",         "2.5 Tw",   "-1 Tc",    "50 Tz"}));
}

TEST_F(Text, NegativeColourComponentIsRefusedAndNothingWritten) {
  Lines l = PageLines([](clsPDFWriter& w) {
    EXPECT_THROW(w.SetColorFill(-256), std::overflow_error);
    EXPECT_THROW(w.SetColorStroke(-1000000), std::overflow_error);
  });
  EXPECT_TRUE(l.empty());
}

TEST_F(Text, LoadFontWritesWidthsAndDescriptor) {
  fs::path p = Write("fonts.pdf", [](clsPDFWriter& w) {
    w.LoadFont("Fnt1", "Arial", 1);
    w.LoadFont("Fnt2", "Arial", 0);
    w.LoadFont("T", "times new roman", 3);
    w.LoadFont("C", "Courier", 0);  // not COURIERNEW: Arial
    w.LoadFont("S", "Symbol", 2);
    EXPECT_EQ(w.FontIndex(), "<Fnt1>0001;<Fnt2>0002;<T>0003;<C>0004;<S>0005;");
    EXPECT_THROW(w.LoadFont("Bad", "Arial", 4), std::out_of_range);
    EXPECT_EQ(w.FontIndex(), "<Fnt1>0001;<Fnt2>0002;<T>0003;<C>0004;<S>0005;");
    w.LoadFontStandard("H", "Times Roman", 2);
    w.BeginPage();
    w.DrawText(100.0f, 700, "Blåbær på Ærø og Ørland", "Fnt2", 12);
    w.EndPage();
  });
  const std::string pdf = ReadFile(p);
  ExpectGolden(p, "fonts.pdf");
  EXPECT_NE(
      pdf.find(
          "5 0 obj\r\n<< /Type /Font \r/Subtype /TrueType\r/Name /Fnt1\r/BaseFont /Arial,Bold\r"
          "/FirstChar 32\r/LastChar 255\r/FontDescriptor 6 0 R\r/Encoding /WinAnsiEncoding\r/Widths [\r\n"
          "278 333 474 556 556 889 722 238 333 333 389 584 278 333 278 278 \r\n"),
      std::string::npos);
  EXPECT_NE(pdf.find("6 0 obj\r\n<<\r/Type /FontDescriptor\r/FontName /Arial,Bold\r/Flags 16416 "),
            std::string::npos);
  EXPECT_NE(pdf.find("/Resources 4 0 R"), std::string::npos);
  EXPECT_NE(
      pdf.find("/Font <<\r/Fnt1 5 0 R \r/Fnt2 7 0 R \r/T 9 0 R \r/C 11 0 R \r/S 13 0 R \r/H 15 0 R \r>>\r"),
      std::string::npos);
  EXPECT_NE(pdf.find("/BaseFont /TimesNewRoman,BoldItalic\r"), std::string::npos);
  EXPECT_NE(pdf.find("/FontName /TimesNewRoman,BoldItalic\r"), std::string::npos);
  EXPECT_NE(pdf.find("/Name /C\r/BaseFont /Arial\r"), std::string::npos);
  EXPECT_NE(pdf.find("/BaseFont /TimesRoman,Italic /Encoding"), std::string::npos);
  // Symbol: codes 30 to 255, 14 lines of 16 and one of 2.
  const size_t sym = pdf.find("/Name /S\r");
  ASSERT_NE(sym, std::string::npos);
  EXPECT_NE(pdf.find("/FirstChar 30\r", sym), std::string::npos);
  const std::string widths =
      pdf.substr(pdf.find("[\r\n", sym) + 3, pdf.find("] >>", sym) - pdf.find("[\r\n", sym) - 3);
  EXPECT_EQ(std::count(widths.begin(), widths.end(), '\n'), 15);
  EXPECT_EQ(widths.substr(widths.rfind("\r\n", widths.size() - 3) + 2), "494 600 \r\n");
  EXPECT_EQ(QpdfProblems(p), "");

  Result fonts = Shell("pdffonts " + Quote(p));
  ASSERT_EQ(fonts.status, 0) << fonts.out;
  for (const char* f : {"Arial,Bold", "Arial ", "TimesNewRoman,BoldItalic"}) {
    std::regex row(std::string("(^|\n)") + f + "\\s*TrueType\\s+WinAnsi\\s+no\\s+no\\s+no");
    EXPECT_TRUE(std::regex_search(fonts.out, row)) << f << "\n" << fonts.out;
  }
  Result text = Shell("pdftotext -enc UTF-8 " + Quote(p) + " -");
  EXPECT_NE(text.out.find("Blåbær på Ærø og Ørland"), std::string::npos) << text.out;
}

TEST_F(Text, LengthMeasuresWithTheTextState) {
  clsPDFWriter w;
  std::string name = Path("len.pdf").string();
  w.InitPDFFile(name);
  w.LoadFont("Fnt2", "Arial", 0);
  w.LoadFont("Fnt2", "Courier New", 0);  // the first record of a name is used
  w.LoadFontStandard("Std", "Helvetica");
  // Measured before the first page: the scaling already is PDF's 100 percent.
  EXPECT_FLOAT_EQ(w.Length("A", "fnt2", 10), 6.67f);
  w.BeginPage();
  EXPECT_FLOAT_EQ(w.Length("", "Fnt2", 10), 0);
  EXPECT_FLOAT_EQ(w.Length("A", "fnt2", 10), 6.67f);
  EXPECT_FLOAT_EQ(w.Length("ÆØÅæøå", "Fnt2", 1000), 1000 + 778 + 667 + 889 + 611 + 556);
  EXPECT_FLOAT_EQ(w.Length("\x01", "Fnt2", 1000), 272);  // below FirstChar: MissingWidth
  EXPECT_FLOAT_EQ(w.Length("A", "Std", 10), 0);
  EXPECT_FLOAT_EQ(w.Length("A", "Unknown", 10), 0);
  w.SetWordSpacing(5);
  w.SetCharSpacing(1);
  // Two blanks add the word spacing, the no-break blank does not; every character adds Tc.
  EXPECT_FLOAT_EQ(w.Length("A B C\u00A0", "Fnt2", 10),
                  (667 + 278 + 667 + 278 + 722 + 278) / 100.0f + 2 * 5 + 6);
  w.SetTextHorizontalScaling(50);
  EXPECT_FLOAT_EQ(w.Length("A", "Fnt2", 10), (6.67f + 1) / 2);
  w.EndPage();
  w.BeginPage();  // a new page starts again from 0, 0 and 100
  EXPECT_FLOAT_EQ(w.Length("A B", "Fnt2", 10), (667 + 278 + 667) / 100.0f);
  w.ScaleMode(3);
  // A width sum of 5000 at 10 pt is 50 pt, in centimetres.
  EXPECT_NEAR(w.Length("ÆÆÆÆÆ", "Fnt2", 10), 1.7639, 0.00005);
  w.EndPage();
  w.ClosePDFFile();
}

TEST_F(Text, CentredTextLandsWherePopplerPlacesIt) {
  // Centres in points; pdftotext -bbox gives each word's box from the /Widths.
  struct Word {
    const char* text;
    const char* font;
    float size;
    float centre;
    float y;
  } words[] = {{"Vekt", "Fnt1", 48, 297.638f, 765.354f},
               {"PRIS-SKILT", "Fnt2", 5.5f, 107.717f, 626.457f},
               {"Ærøskøbing", "Fnt2", 11, 300.5f, 400},
               {"Times", "Tnr", 20, 150.25f, 200},
               {"WAVE", "Tnr", 14, 420.125f, 100}};
  fs::path p = Write("centred.pdf", [&](clsPDFWriter& w) {
    w.LoadFont("Fnt1", "Arial", 1);
    w.LoadFont("Fnt2", "Arial", 0);
    w.LoadFont("Tnr", "Times New Roman", 2);
    w.BeginPage();
    for (const Word& word : words) w.DrawText(word.centre, word.y, word.text, word.font, word.size, 2);
    w.EndPage();
  });
  Result bbox = Shell("pdftotext -bbox -enc UTF-8 " + Quote(p) + " -");
  ASSERT_EQ(bbox.status, 0) << bbox.out;
  for (const Word& word : words) {
    std::regex re(std::string("xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">") +
                  word.text + "</word>");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(bbox.out, m, re)) << word.text << "\n" << bbox.out;
    const double centre = (std::stod(m[1]) + std::stod(m[2])) / 2;
    EXPECT_NEAR(centre, word.centre, 0.01) << word.text;
  }
}
