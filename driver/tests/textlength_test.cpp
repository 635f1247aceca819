// The two ways the driver counts a UTF-8 text: code points (the tables'
// field widths, the answer's cut texts, the refusals' counts) and UTF-16
// units (the scale's text limits, the import's limits).
#include "textlength.h"

#include <gtest/gtest.h>

#include <string>

using namespace korcom;

TEST(TextLength, CodePointsAndUtf16UnitsOfEachKindOfCharacter) {
  const std::string longText = std::string(13, 'a') + "ø€😀" + std::string(9, 'b');
  struct Case {
    const char* what;
    std::string text;
    std::size_t codePoints, utf16Units;
  } cases[] = {
      {"empty", "", 0, 0},
      {"ASCII", "Kylling", 7, 7},
      {"two bytes", "ø", 1, 1},
      {"three bytes", "€", 1, 1},
      // Beyond the Basic Multilingual Plane: a surrogate pair in UTF-16.
      {"four bytes", "😀", 1, 2},
      {"a stray continuation byte",
       "a\x80"
       "b",
       2, 2},
      // Longer than a word, with characters across the words' edges and a
      // tail shorter than one.
      {"mixed, over several words", longText, 25, 26},
      {"exactly one word", "ab€øc", 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(codePoints(c.text), c.codePoints);
    EXPECT_EQ(utf16Units(c.text), c.utf16Units);
  }
}

// The first or last n code points never cut a character.
TEST(TextLength, PrefixAndSuffixKeepWholeCharacters) {
  const std::string t = "aø€😀b";  // bytes: 1, 2, 3, 4, 1
  struct Case {
    std::size_t n, prefixBytes, suffixAt;
  } cases[] = {
      {0, 0, 11}, {1, 1, 10}, {2, 3, 6}, {3, 6, 3}, {4, 10, 1}, {5, 11, 0}, {9, 11, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(codePointPrefix(t, c.n), c.prefixBytes);
    EXPECT_EQ(codePointSuffix(t, c.n), c.suffixAt);
  }
}
