// The built-in font metrics.
#include "font_metrics.h"
#include "pdf_test_util.h"

using namespace korvell::pdf;

namespace {
// Codes of the sampled widths: blank - 0 A I M W a i m 127 € no-break-blank Å Æ Ø å æ ø.
const int kCodes[] = {32, 45, 48, 65, 73, 77, 87, 97, 105, 109, 127, 128, 160, 197, 198, 216, 229, 230, 248};
}  // namespace

TEST(FontMetrics, SampledWidths) {
  struct Row {
    FontRecord (*lookup)(std::int32_t);
    std::vector<std::int32_t> styles;
    std::vector<std::int32_t> widths;
  } rows[] = {
      {ArialMetrics,
       {0, 2},
       {278, 333, 556, 667, 278, 833, 944, 556, 222, 833, 750, 556, 278, 667, 1000, 778, 556, 889, 611}},
      {ArialMetrics,
       {1, 3},
       {278, 333, 556, 722, 278, 833, 944, 556, 278, 889, 750, 556, 278, 722, 1000, 778, 556, 889, 611}},
      {TimesNewRomanMetrics,
       {0},
       {250, 333, 500, 722, 333, 889, 944, 444, 278, 778, 778, 500, 250, 722, 889, 722, 444, 667, 500}},
      {TimesNewRomanMetrics,
       {1},
       {250, 333, 500, 722, 389, 944, 1000, 500, 278, 833, 778, 500, 250, 722, 1000, 778, 500, 722, 500}},
      {TimesNewRomanMetrics,
       {2},
       {250, 333, 500, 611, 333, 833, 833, 500, 278, 722, 778, 500, 250, 611, 889, 722, 500, 667, 500}},
      {TimesNewRomanMetrics,
       {3},
       {250, 333, 500, 667, 389, 889, 889, 500, 278, 778, 778, 500, 250, 667, 944, 722, 500, 722, 500}},
  };
  for (const Row& row : rows) {
    for (std::int32_t style : row.styles) {
      FontRecord r = row.lookup(style);
      SCOPED_TRACE(r.BaseFont);
      for (size_t i = 0; i < std::size(kCodes); ++i)
        EXPECT_EQ(r.Widths[kCodes[i]], row.widths[i]) << kCodes[i];
    }
  }
  const std::vector<std::int32_t> first16[] = {
      {278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278},
      {278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278},
      {250, 333, 408, 500, 500, 833, 778, 180, 333, 333, 500, 564, 250, 333, 250, 278},
      {250, 333, 713, 500, 549, 833, 778, 439, 333, 333, 500, 549, 250, 549, 250, 278}};
  const FontRecord records[] = {ArialMetrics(0), ArialMetrics(1), TimesNewRomanMetrics(0), SymbolMetrics(0)};
  for (int f = 0; f < 4; ++f)
    for (int c = 0; c < 16; ++c)
      EXPECT_EQ(records[f].Widths[32 + c], first16[f][c]) << records[f].BaseFont << c;
  const std::int32_t symbol160[] = {600, 620, 247, 549,  167, 713, 500, 753,
                                    753, 753, 753, 1042, 987, 603, 987, 603};
  for (int style = 0; style < 4; ++style) {
    FontRecord s = SymbolMetrics(style);
    EXPECT_EQ(s.FirstChar, 30);
    EXPECT_EQ(s.LastChar, 255);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(s.Widths[160 + c], symbol160[c]);
    for (int c : {30, 31, 127, 140, 159, 240, 255}) EXPECT_EQ(s.Widths[c], 600) << c;
    EXPECT_EQ(s.Widths[29], 0);
  }
  for (int style = 0; style < 4; ++style) {
    FontRecord c = CourierNewMetrics(style);
    for (int code = 32; code <= 255; ++code) ASSERT_EQ(c.Widths[code], 600);
    EXPECT_EQ(c.Widths[31], 0);
  }
  // Middle dot: the 1.07 fonts' width, as Helvetica and Times have it.
  EXPECT_EQ(ArialMetrics(0).Widths[183], 278);
  EXPECT_EQ(TimesNewRomanMetrics(0).Widths[183], 250);
  for (int code : {127, 129, 141, 143, 144, 157}) {
    EXPECT_EQ(ArialMetrics(1).Widths[code], 750);
    EXPECT_EQ(TimesNewRomanMetrics(2).Widths[code], 778);
  }
  EXPECT_EQ(ArialMetrics(2).Widths, ArialMetrics(0).Widths);
  EXPECT_EQ(ArialMetrics(3).Widths, ArialMetrics(1).Widths);
}

TEST(FontMetrics, NamesDescriptorsAndMissingWidths) {
  EXPECT_EQ(CourierNewMetrics(0).Descriptor,
            "/Flags 34 /FontBBox [-250 -300 720 1000] /MissingWidth 600 /StemV 109 /StemH 109 /ItalicAngle 0 "
            "/CapHeight 833 /XHeight 417 /Ascent 833 /Descent -300 /Leading 133 /MaxWidth 600 /AvgWidth 600");
  EXPECT_EQ(ArialMetrics(0).Descriptor,
            "/Flags 32 /FontBBox [-250 -221 1190 1000] /MissingWidth 272 /StemV 80 /StemH 80 /ItalicAngle 0 "
            "/CapHeight 905 /XHeight 453 /Ascent 905 /Descent -212 /Leading 150 /MaxWidth 992 /AvgWidth 441");
  EXPECT_EQ(ArialMetrics(2).Descriptor.substr(0, 9), "/Flags 96");
  EXPECT_NE(ArialMetrics(2).Descriptor.find("/ItalicAngle -11 "), std::string::npos);
  EXPECT_NE(SymbolMetrics(0).Descriptor.find("/AvgWidth 601"), std::string::npos);
  EXPECT_NE(TimesNewRomanMetrics(1).Descriptor.find("/FontBBox [-250 -216 1201 1000]"), std::string::npos);
  const std::int32_t arialMissing[] = {272, 311, 259, 311};
  const char* suffix[] = {"", ",Bold", ",Italic", ",BoldItalic"};
  for (auto lookup : {CourierNewMetrics, TimesNewRomanMetrics, SymbolMetrics, ArialMetrics}) {
    for (int style = 0; style < 4; ++style) {
      FontRecord r = lookup(style);
      SCOPED_TRACE(r.BaseFont);
      const size_t at = r.Descriptor.find("/MissingWidth ");
      EXPECT_EQ(std::stoi(r.Descriptor.substr(at + 14)), r.MissingWidth);
      EXPECT_EQ(r.BaseFont.substr(r.BaseFont.size() - std::string(suffix[style]).size()), suffix[style]);
      EXPECT_EQ(std::count(r.Descriptor.begin(), r.Descriptor.end(), '/'), 13);
    }
    EXPECT_THROW(lookup(4), std::out_of_range);
    EXPECT_THROW(lookup(-1), std::out_of_range);
  }
  for (int style = 0; style < 4; ++style) EXPECT_EQ(ArialMetrics(style).MissingWidth, arialMissing[style]);
}

TEST(FontMetrics, GeneratedTablesMatchTheGenerator) {
  // The tables are data in the source; running the generator again over the
  // installed fonts must give the committed file byte for byte.
  const std::string script = std::string(KORVELL_SOURCE_DIR) + "/tools/fontmetrics/gen_font_metrics.py";
  const std::string committed = std::string(KORVELL_SOURCE_DIR) + "/configurator/pdf/font_metrics_data.cpp";
  if (!std::filesystem::exists("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf") ||
      !std::filesystem::exists("/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.afm"))
    GTEST_SKIP() << "fonts-liberation or fonts-urw-base35 not installed";
  const std::string out = std::string(KORVELL_BINARY_DIR) + "/font_metrics_data.regenerated.cpp";
  pdftest::Result r = pdftest::Shell(std::string(KORVELL_PYTHON) + " " + script + " " + out);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(pdftest::ReadFile(out), pdftest::ReadFile(committed));
}
