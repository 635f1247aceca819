#include <clocale>
#include <cmath>
#include <limits>

#include "pdf_format.h"
#include "pdf_test_util.h"

using namespace korvell::pdf;

TEST(FormatNum, WritesThreeDecimalsWithoutLocaleOrExponent) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {595.2f, "595.2"},
      {842, "842"},
      {72 / 2.54 * 1, "28.346"},
      {-0.5, "-0.5"},
      {0.0004, "0"},
      {-0.0004, "0"},
      {-0.0, "0"},
      {0.0625, "0.062"},
      {0.1875, "0.188"},
      {1e9, "1000000000"},
      {1e18, "1000000000000000000"},
      // From 2^63 on a whole value is a real: readers refuse longer integers.
      {9223372036854775808.0, "9223372036854775808.0"},
      {1e20, "100000000000000000000.0"},
      {-1e20, "-100000000000000000000.0"},
      {-128 / -255.0, "0.502"},
      {1 / 255.0, "0.004"},
      {12.5, "12.5"},
      {100, "100"},
  };
  // A decimal comma locale must not change anything.
  const char* old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  for (const Case& c : cases) EXPECT_EQ(FormatNum(c.value), c.text) << c.value;
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(FormatNum, RefusesValuesWithoutText) {
  EXPECT_THROW(FormatNum(std::numeric_limits<double>::infinity()), std::overflow_error);
  EXPECT_THROW(FormatNum(std::nan("")), std::overflow_error);
}

TEST(PdfName, EncodesWhatMayNotStandInAName) {
  EXPECT_EQ(PdfName("F1"), "F1");
  EXPECT_EQ(PdfName("Fnt 1/b#(x)"), "Fnt#201#2Fb#23#28x#29");
  EXPECT_EQ(PdfName("\xC6%"), "#C6#25");
}

TEST(EscapeText, EscapesBackslashAndParenthesesOnly) {
  EXPECT_EQ(EscapeText("a(b)"), "a\\(b\\)");
  EXPECT_EQ(EscapeText("a\\b(c)"), "a\\\\b\\(c\\)");
  EXPECT_EQ(EscapeText("(uten tittel)"), "\\(uten tittel\\)");
  EXPECT_EQ(EscapeText("))\t\r\n\xE6"), "\\)\\)\t\r\n\xE6");
}

TEST(ToASCII85, EncodesAsTheDecodeFilterReads) {
  auto enc = [](std::string s) {
    return ToASCII85(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  };
  EXPECT_EQ(enc(std::string(4, '\0')), "z~>");
  EXPECT_EQ(enc(std::string(1, '\0')), "!!~>");
  EXPECT_EQ(enc("Man "), "9jqo^~>");
  EXPECT_EQ(enc("Man is"), "9jqo^Bla~>");  // a short last group keeps n + 1 characters
  EXPECT_EQ(enc(""), "~>");
  EXPECT_EQ(enc(std::string(4, '\xFF')), "s8W-!~>");
}
