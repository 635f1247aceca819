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
