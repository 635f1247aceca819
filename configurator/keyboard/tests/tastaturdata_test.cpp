// The key-text helpers, the key counts and the keyboard table text.
#include "tastaturdata.h"

#include <gtest/gtest.h>

namespace korvell::korapp {
namespace {

TEST(TastaturData, KeyCountsFollowTheOriginFlags) {
  struct Case {
    const char *meat, *fish;
    int keys;
  } cases[] = {{"0", "0", 50},      {"1", "0", 49},  {"0", "1", 47}, {"1", "1", 47}, {"True", "False", 49},
               {"false", "-1", 47}, {"0", "ja", 47}, {"x", "0", 49}, {"", "0", 49}};
  for (const auto& c : cases) EXPECT_EQ(pluKeyCount(c.meat, c.fish), c.keys) << c.meat << "/" << c.fish;
}

TEST(TastaturData, TenCharacterPiecesAndLinesOfAKeyText) {
  auto ten = delTekst10("abcdefghijKLMNOPQRSTuvwxy");
  EXPECT_EQ(ten.linje1, "abcdefghij");
  EXPECT_EQ(ten.linje2, "KLMNOPQRST");
  EXPECT_EQ(ten.linje3, "uvwxy");
  EXPECT_EQ(delTekst10("0123456789012345678901234567890123").linje3, "0123456789");
  EXPECT_EQ(delTekst10("").linje1, "");
  EXPECT_EQ(delTekst10("ab\r\ncdefghijk").linje2, "ijk");  // a line break counts two

  EXPECT_EQ(keyTextFromName("Melk"), "Melk\r\n\r\n");
  EXPECT_EQ(keyTextFromName("Kjøttdeig av storfe 14 prosent fett"), "Kjøttdeig \r\nav storfe \r\n14 prosent");

  struct Case {
    QString in, l1, l2, l3, after;
  } cases[] = {{"P\r\nQ", "P", "Q", "", "P#Q"},
               {"P\r\nQ\r\nR\r\nS", "P", "Q", "R#S", "P#Q#R#S"},
               {"P#Q", "P", "Q", "", "P#Q"},
               {"PQ", "PQ", "", "", "PQ"},
               {"P\rQ\n", "P\rQ\n", "", "", "P\rQ\n"}};
  for (auto& c : cases) {
    QString text = c.in;
    const auto l = delTekstLinjer(text);
    EXPECT_EQ(l.linje1, c.l1);
    EXPECT_EQ(l.linje2, c.l2);
    EXPECT_EQ(l.linje3, c.l3);
    EXPECT_EQ(text, c.after);
  }
}

TEST(TastaturData, TheKeyboardTableHasOneLinePerPluKey) {
  std::array<SheetKey, kAntKnapper> keys;
  for (int i = 0; i < kAntKnapper; ++i) keys[static_cast<std::size_t>(i)].plu = QString::number(100 + i);
  keys[1].plu.clear();
  keys[2].plu = "Å1";
  for (int n : {47, 49, 50}) {
    const QByteArray text = fucoTstText(std::span<const SheetKey>(keys.data(), static_cast<std::size_t>(n)));
    QByteArray want =
        "0;100\r\n1;\r\n2;\xC5"
        "1\r\n";
    for (int k = 3; k < n; ++k) want += QByteArray::number(k) + ";" + QByteArray::number(100 + k) + "\r\n";
    EXPECT_EQ(text, want) << n;
    EXPECT_EQ(text.count("\r\n"), n);
  }
}

}  // namespace
}  // namespace korvell::korapp
