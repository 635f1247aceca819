#include "codepage.h"

#include <gtest/gtest.h>

using namespace korvell::codepage;

TEST(Codepage, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  bool lossy = true;
  EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all), '?', &lossy), all);
  EXPECT_FALSE(lossy);
}

TEST(Codepage, KnownCharacters) {
  struct Case {
    std::string cp1252;
    std::string utf8;
  } cases[] = {
      {"\xA4", "\u00A4"},  // the field separator of the text tables
      {"\xE6\xF8\xE5\xC6\xD8\xC5", "æøåÆØÅ"},
      {"\x80", "\u20AC"},
      {"\x96\x97", "\u2013\u2014"},
      {"\x8A\x9F", "\u0160\u0178"},
      {"abc\r\n", "abc\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp1252ToUtf8(c.cp1252), c.utf8);
    EXPECT_EQ(utf8ToCp1252(c.utf8), c.cp1252);
  }
}

TEST(Codepage, UnmappableAndMalformedInputIsReplaced) {
  bool lossy = false;
  EXPECT_EQ(utf8ToCp1252("a\u4E2Db", '?', &lossy), "a?b");
  EXPECT_TRUE(lossy);
  // Cut sequence, stray continuation byte, overlong form, surrogate.
  EXPECT_EQ(utf8ToCp1252("x\xC3"), "x?");
  EXPECT_EQ(utf8ToCp1252("\x80y"), "?y");
  EXPECT_EQ(utf8ToCp1252("\xC0\xAF"), "??");
  EXPECT_EQ(utf8ToCp1252("\xED\xA0\x80"), "???");
}

TEST(Codepage, TheFirstCharacterWindows1252CannotHoldIsNamed) {
  const std::pair<std::string, std::string> cases[] = {
      {"Kj\u00F8tt \u20AC 12", ""},                 // ø and the euro sign are there
      {"Pris \u2192 ned \u4E2D", "\u2192"},         // the first of two
      {"12345678901234567890 \u2212 5", "\u2212"},  // after an ASCII run of more than eight
      {"Hei \U0001F600", "\U0001F600"},             // beyond the first plane, whole
      {"x\xC3", "\xC3"},                            // a cut sequence as its byte
      {"", ""},
  };
  for (const auto& [text, first] : cases) EXPECT_EQ(firstUnmappable(text), first) << text;
}

// Runs of ASCII are copied whole, eight bytes at a time where they can be:
// a character that needs recoding at any place before, inside or after such
// a block, and a text of ASCII alone, come out as they would one by one.
TEST(Codepage, AsciiRunsAroundOtherCharactersAtEveryOffset) {
  auto ascii = [](std::size_t n, char first) {
    std::string t;
    for (std::size_t k = 0; k < n; ++k) t.push_back(static_cast<char>(first + k % 26));
    return t;
  };
  struct Case {
    std::string utf8;
    std::string cp1252;
    bool lossy;
  } marks[] = {
      {"\u00F8", "\xF8", false},            // two bytes
      {"\u20AC", "\x80", false},            // three bytes, 0x80 in the code page
      {"\U0001F600", "?", true},            // four bytes, no place in the code page
      {"\u4E2D", "?", true},                // three bytes, no place in the code page
      {"\xC3", "?", true},                  // a sequence cut off by what follows
      {"\x80", "?", true},                  // a stray continuation byte
      {"\u00A4\u00A4", "\xA4\xA4", false},  // two in a row
      // The edges of the two-byte characters the code page holds as they are.
      {"\u00A0", "\xA0", false},
      {"\u00BF\u00C0", "\xBF\xC0", false},
      {"\u00FF", "\xFF", false},
      {"\u0080\u009F", "??", true},  // C1 controls the code page has no place for
      {"\u0081", "\x81", false},     // one of the five it keeps as they are
      {"\xC2", "?", true},
      {"\xC2\xC3\xA9", "?\xE9", true},
  };
  for (const Case& m : marks) {
    for (std::size_t before = 0; before <= 17; ++before) {
      for (std::size_t after = 0; after <= 17; ++after) {
        const std::string a = ascii(before, 'a');
        const std::string b = ascii(after, 'A');
        bool lossy = !m.lossy;
        EXPECT_EQ(utf8ToCp1252(a + m.utf8 + b, '?', &lossy), a + m.cp1252 + b) << before << " " << after;
        EXPECT_EQ(lossy, m.lossy) << before << " " << after;
      }
    }
  }
  // A high byte at every place of a text, back to UTF-8.
  for (std::size_t at = 0; at <= 20; ++at) {
    std::string bytes = ascii(21, 'a');
    bytes[at] = '\xE6';
    std::string utf8 = ascii(21, 'a');
    utf8.replace(at, 1, "\u00E6");
    EXPECT_EQ(cp1252ToUtf8(bytes), utf8) << at;
    EXPECT_EQ(utf8ToCp1252(utf8), bytes) << at;
  }
  // ASCII alone, control characters and DEL included, and the empty text.
  std::string all;
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  bool lossy = true;
  EXPECT_EQ(utf8ToCp1252(all, '?', &lossy), all);
  EXPECT_FALSE(lossy);
  EXPECT_EQ(cp1252ToUtf8(all), all);
  lossy = true;
  EXPECT_EQ(utf8ToCp1252("", '?', &lossy), "");
  EXPECT_FALSE(lossy);
  EXPECT_EQ(cp1252ToUtf8(""), "");
}
