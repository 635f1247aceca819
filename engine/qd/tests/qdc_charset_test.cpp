// The scale's character sets against Windows-1252 as the platform layer knows it.
#include "qd/qdc_charset.h"

#include <gtest/gtest.h>

namespace {

TEST(QdCharset, SixteenBitTable) {
  u16 u = 1;
  EXPECT_EQ(cp_to_ucs(0x93, 0, 0, u), CP_OK);
  EXPECT_EQ(u, 0x20AC);
  EXPECT_EQ(cp_to_ucs(0x85, 0, 0, u), CP_NOEQUIV);
  EXPECT_EQ(u, 0);
  EXPECT_EQ(cp_to_ucs(0x41, 0, 0, u), CP_OK);
  EXPECT_EQ(u, 0x41);
  EXPECT_EQ(cp_to_ucs(0x41, 2, 0, u), CP_NOTABLE);
  EXPECT_EQ(cp_to_ucs(0, 0, 0, u), CP_NOEQUIV);
  EXPECT_EQ(cp_to_ucs(0xD7, 0, 0, u), CP_OK);
  EXPECT_EQ(u, 0x01E6);
  EXPECT_EQ(cp_to_ucs(0xD7, 1, 0, u), CP_NOEQUIV);
  EXPECT_EQ(cp_to_ucs(0x90, 1, 0, u), CP_OK);
  EXPECT_EQ(u, 0xE009);
  EXPECT_EQ(cp_to_ucs(0xC5, 0, 3, u), CP_OK);
  EXPECT_EQ(u, 0x0396);
  EXPECT_EQ(cp_table16(2), nullptr);

  u8 c = 0;
  EXPECT_EQ(ucs_to_cp(0x00E4, 0, 0, c), CP_OK);
  EXPECT_EQ(c, 0xE4);
  EXPECT_EQ(ucs_to_cp(0x20AC, 0, 0, c), CP_OK);
  EXPECT_EQ(c, 0x93);
  for (int page = 0; page <= 4; ++page) {
    EXPECT_EQ(ucs_to_cp(0x20AC, 0, page, c), CP_OK) << page;
    EXPECT_EQ(c, 0x93);
  }
  EXPECT_EQ(ucs_to_cp(0x4E00, 0, 0, c), CP_NOEQUIV);
  // Every defined code of page 0 comes back.
  for (int code = 1; code < 256; ++code) {
    if (cp_to_ucs(static_cast<u8>(code), 0, 0, u) != CP_OK) continue;
    ASSERT_EQ(ucs_to_cp(u, 0, 0, c), CP_OK);
    EXPECT_EQ(c, code);
  }
}

TEST(QdCharset, StringConversion) {
  u16 out[16];
  int count = 0;
  EXPECT_EQ(cp_str_to_ucs("a\x85z", 0, 0, out, 16, &count, 0), CP_NOEQUIV);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(out[1], 0x20);
  EXPECT_EQ(out[2], 'z');
  EXPECT_EQ(out[3], 0);
  count = 2;
  EXPECT_EQ(cp_str_to_ucs("abc", 0, 0, out, 16, &count, '?'), CP_OK);
  EXPECT_EQ(count, 2);
  count = 0;
  EXPECT_EQ(cp_str_to_ucs("abcdef", 0, 0, out, 4, &count, 0), CP_OK);  // bounded by the output
  EXPECT_EQ(count, 3);
  EXPECT_EQ(cp_str_to_ucs("\xE4", 0, 9, out, 4, &count, 0), CP_NOTABLE);
}

TEST(QdCharset, EightBitTables) {
  u8 out = 0;
  EXPECT_EQ(cp_map8(0x93, 0, 0, out), CP_OK);
  EXPECT_EQ(out, 0x80);
  EXPECT_EQ(cp_map8(0xD7, 0, 0, out), CP_OK);
  EXPECT_EQ(out, 0x01);
  EXPECT_EQ(cp_map8(0xBC, 1, 2, out), CP_OK);
  EXPECT_EQ(out, 0xD7);
  EXPECT_EQ(cp_unmap8(0x80, 0, 0, out), CP_OK);
  EXPECT_EQ(out, 0x93);
  EXPECT_EQ(cp_unmap8(0xE4, 0, 0, out), CP_OK);
  EXPECT_EQ(out, 0xE4);
  EXPECT_EQ(cp_unmap8(0x81, 0, 0, out), CP_NOEQUIV);
  EXPECT_EQ(cp_map8(0x93, 2, 0, out), CP_NOTABLE);
  EXPECT_EQ(cp_map8(0x93, 0, 5, out), CP_NOTABLE);
  EXPECT_EQ(cp_table8(-1, 0), nullptr);
  for (int page : {1, 3, 4}) {
    EXPECT_EQ(cp_map8(0x93, 0, page, out), CP_OK);
    EXPECT_EQ(out, 0x93);
  }
  // Where both tables give a value for a code, the Windows-1252 byte and the
  // Unicode value agree (0xBC is the one known exception: a root sign against
  // a multiplication sign).
  static const u16 cp1252_high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  for (int code = 128; code < 256; ++code) {
    u8 byte = 0;
    u16 u = 0;
    cp_map8(static_cast<u8>(code), 0, 0, byte);
    if (byte == 0x01 || cp_to_ucs(static_cast<u8>(code), 0, 0, u) != CP_OK || code == 0xBC) continue;
    const u16 from_byte = byte >= 0xA0 ? byte : cp1252_high[byte - 0x80];
    EXPECT_EQ(from_byte, u) << std::hex << code;
    u8 back = 0;
    ASSERT_EQ(cp_unmap8(byte, 0, 0, back), CP_OK);
    EXPECT_EQ(back, code);
  }
}

}  // namespace
