// 64-bit values: every operation against exact 128-bit arithmetic over boundary
// and random operands, the engine's result codes, text forms, byte order and
// the calendar against std::chrono.
#include "qd/qdc_int64.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using std::int64_t;
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

std::vector<int64_t> operands() {
  std::vector<int64_t> v = {0,
                            1,
                            -1,
                            2,
                            -2,
                            7,
                            -7,
                            1LL << 31,
                            -(1LL << 31),
                            (1LL << 32) - 1,
                            1LL << 32,
                            1LL << 62,
                            -(1LL << 62),
                            3037000499,
                            3037000500,
                            kMax,
                            kMin,
                            kMax - 1,
                            kMin + 1};
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 300; ++i) v.push_back(static_cast<int64_t>(rng()) >> (rng() % 64));
  return v;
}

bool fits(__int128 v) {
  return v >= kMin && v <= kMax;
}

TEST(QdInt64, ArithmeticAgainst128Bits) {
  const auto ops = operands();
  const qdc_int64 untouched{0x1234, 0x5678};
  for (int64_t x : ops) {
    for (int64_t y : ops) {
      const qdc_int64 a = i64_make(x), b = i64_make(y);
      const __int128 X = x, Y = y;
      qdc_int64 out;

      EXPECT_EQ(i64_cmp(a, b), x < y ? I64_LESS : x > y ? I64_GREATER : I64_EQUAL);
      EXPECT_EQ(i64_le(a, b), x <= y ? I64_OK : I64_FALSE);
      EXPECT_EQ(i64_ne(a, b), x != y ? I64_OK : I64_FALSE);

      const u16 add = i64_add(a, b, out);
      EXPECT_EQ(add, fits(X + Y) ? I64_OK : I64_OVERFLOW) << x << "+" << y;
      EXPECT_EQ(i64_value(out), static_cast<int64_t>(static_cast<uint64_t>(x) + static_cast<uint64_t>(y)));

      const u16 sub = i64_sub(a, b, out);
      EXPECT_EQ(sub, fits(X - Y) && y != kMin ? I64_OK : I64_OVERFLOW) << x << "-" << y;
      EXPECT_EQ(i64_value(out), static_cast<int64_t>(static_cast<uint64_t>(x) - static_cast<uint64_t>(y)));

      out = untouched;
      const bool mul_ok = x != kMin && y != kMin && X * Y < (static_cast<__int128>(1) << 63) &&
                          X * Y > -(static_cast<__int128>(1) << 63);
      EXPECT_EQ(i64_mul(a, b, out), mul_ok ? I64_OK : I64_OVERFLOW) << x << "*" << y;
      EXPECT_EQ(i64_value(out), mul_ok ? static_cast<int64_t>(X * Y) : i64_value(untouched));

      out = untouched;
      const u16 div = i64_div(a, b, out);
      if (y == 0) {
        EXPECT_EQ(div, I64_DIVZERO);
      } else if (x == kMin || y == kMin) {
        EXPECT_EQ(div, I64_OVERFLOW);
        EXPECT_EQ(i64_value(out), i64_value(untouched));
      } else {
        EXPECT_EQ(div, I64_OK);
        EXPECT_EQ(i64_value(out), x / y);
        ASSERT_EQ(i64_mod(a, b, out), I64_OK);
        EXPECT_EQ(i64_value(out), x % y);
      }
    }
  }
}

TEST(QdInt64, TheEngineCases) {
  qdc_int64 out;
  EXPECT_EQ(i64_cmp(qdc_int64{0, 0xFFFFFFFFu}, qdc_int64{1, 0}), I64_LESS);
  EXPECT_EQ(i64_cmp(qdc_int64{-1, 0}, qdc_int64{0, 5}), I64_LESS);
  EXPECT_EQ(i64_mul(i64_make(3037000499), i64_make(3037000499), out), I64_OK);
  EXPECT_EQ(i64_value(out), 3037000499LL * 3037000499LL);
  EXPECT_EQ(i64_mul(i64_make(3037000500), i64_make(3037000500), out), I64_OVERFLOW);
  EXPECT_EQ(i64_mul(i64_make(1LL << 62), i64_make(-2), out), I64_OVERFLOW);  // -2^63 counts as overflow
  EXPECT_EQ(i64_mul(i64_make(kMin), i64_make(1), out), I64_OVERFLOW);
  EXPECT_EQ(i64_sub(i64_make(-1), i64_make(kMin), out), I64_OVERFLOW);
  EXPECT_EQ(i64_neg(i64_make(kMin), out), I64_OVERFLOW);
  EXPECT_EQ(i64_abs(i64_make(-5), out), I64_OK);
  EXPECT_EQ(i64_value(out), 5);
  ASSERT_EQ(i64_div(i64_make(-7), i64_make(2), out), I64_OK);
  EXPECT_EQ(i64_value(out), -3);
  ASSERT_EQ(i64_mod(i64_make(-7), i64_make(2), out), I64_OK);
  EXPECT_EQ(i64_value(out), -1);
  ASSERT_EQ(i64_div(i64_make(7), i64_make(-2), out), I64_OK);
  EXPECT_EQ(i64_value(out), -3);
  ASSERT_EQ(i64_mod(i64_make(7), i64_make(-2), out), I64_OK);
  EXPECT_EQ(i64_value(out), 1);

  qdc_int64 a{0, 0x80000000u};
  i64_shl1(a);
  EXPECT_EQ(a.high, 1);
  EXPECT_EQ(a.low, 0u);
  out = qdc_int64{9, 9};
  EXPECT_EQ(i64_make_even(i64_make(4), out), I64_OK);
  EXPECT_EQ(out.high, 9);  // even: nothing written
  EXPECT_EQ(i64_make_even(i64_make(5), out), I64_OK);
  EXPECT_EQ(i64_value(out), 6);
  i64_from32(-3, out);
  EXPECT_EQ(out.high, -1);
  i32 v = 0;
  EXPECT_EQ(i64_to32(qdc_int64{-1, 0x80000000u}, v), I64_OK);
  EXPECT_EQ(v, std::numeric_limits<i32>::min());
  EXPECT_EQ(i64_to32(qdc_int64{0, 0x80000000u}, v), I64_NOCONV);
  EXPECT_EQ(static_cast<u32>(v), 0x80000000u);
}

TEST(QdInt64, DecimalText) {
  struct Case {
    const char* text;
    u16 rc;
    int64_t value;
  };
  const Case cases[] = {
      {" \t - 42", I64_OK, -42},
      {"+7", I64_OK, 7},
      {"12 34", I64_OK, 12},
      {"12a", I64_NOCONV, 0},
      {"", I64_NOCONV, 0},
      {"-", I64_NOCONV, 0},
      {"12\t", I64_NOCONV, 0},
      {"9223372036854775807", I64_OK, kMax},
      {"-9223372036854775808", I64_OK, kMin},
      {"9223372036854775808", I64_NOCONV, 0},  // beyond the range: no silent wrap
      {"99999999999999999999999", I64_NOCONV, 0},
      // Around the eighteenth digit, where the reading changes its width.
      {"999999999999999999", I64_OK, 999999999999999999LL},
      {"12345678901234567x", I64_NOCONV, 0},
      {"123456789012345678x", I64_NOCONV, 0},
      {"00000000000000000009223372036854775807", I64_OK, kMax},
      {"-00000000000000000009223372036854775808", I64_OK, kMin},
      {"00000000000000000009223372036854775808", I64_NOCONV, 0},
  };
  for (const Case& c : cases) {
    qdc_int64 out{5, 5};
    EXPECT_EQ(i64_parse(c.text, out), c.rc) << c.text;
    EXPECT_EQ(i64_value(out), c.value) << c.text;
  }
  char text[21];
  const std::pair<int64_t, const char*> formats[] = {{0, "0"},
                                                     {-1000000000000LL, "-1000000000000"},
                                                     {kMax, "9223372036854775807"},
                                                     {kMin, "-9223372036854775808"},
                                                     {10, "10"}};
  for (const auto& [value, expected] : formats) {
    EXPECT_EQ(i64_format(i64_make(value), text), I64_OK);
    EXPECT_STREQ(text, expected);
  }
}

TEST(QdByteOrder, SwapsOnlyWithFlagOne) {
  const unsigned char four[4] = {1, 2, 3, 4}, eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char out[8];
  bo_put32(four, out, 1);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 4), (std::vector<unsigned char>{4, 3, 2, 1}));
  bo_put64(eight, out, 1);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 8), (std::vector<unsigned char>{4, 3, 2, 1, 8, 7, 6, 5}));
  bo_get16(four, out, 1);
  EXPECT_EQ(out[0], 2);
  for (int flag : {0, 2, -1}) {
    bo_get64(eight, out, flag);
    EXPECT_EQ(std::memcmp(out, eight, 8), 0);
    bo_put32(four, out, flag);
    EXPECT_EQ(std::memcmp(out, four, 4), 0);
  }
}

std::tm broken_down(int year, int month, int day, int h = 0, int m = 0, int s = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return t;
}

TEST(QdCalendar, AgainstChrono) {
  using namespace std::chrono;
  std::mt19937 rng(7);
  for (int i = 0; i < 10000; ++i) {
    const u32 secs = i == 0 ? 0u : (i == 1 ? 0xFFFFFFFFu : static_cast<u32>(rng()));
    qdc_tm tm;
    ASSERT_EQ(qdc_secs2tm(secs, tm), 0);
    const sys_seconds tp{seconds{secs}};
    const auto day = floor<days>(tp);
    const year_month_day ymd{day};
    const hh_mm_ss hms{tp - day};
    ASSERT_EQ(tm.year, static_cast<int>(ymd.year())) << secs;
    ASSERT_EQ(tm.mon, static_cast<unsigned>(ymd.month())) << secs;
    ASSERT_EQ(tm.mday, static_cast<unsigned>(ymd.day())) << secs;
    ASSERT_EQ(tm.hour, hms.hours().count());
    ASSERT_EQ(tm.min, hms.minutes().count());
    ASSERT_EQ(tm.sec, hms.seconds().count());
    ASSERT_EQ(tm.daynr, day.time_since_epoch().count() + 1);
    ASSERT_EQ(tm.leap, ymd.year().is_leap() ? 1 : 0);
    ASSERT_EQ(caltime_toseconds(broken_down(tm.year, tm.mon, tm.mday, tm.hour, tm.min, tm.sec)), secs);
    ASSERT_EQ(qdc_date2days(tm.mday, tm.mon, tm.year), day.time_since_epoch().count());
  }
}

TEST(QdCalendar, TheEngineCases) {
  EXPECT_EQ(caltime_toseconds(broken_down(2000, 3, 1)), caltime_toseconds(broken_down(2000, 2, 29)) + 86400);
  EXPECT_EQ(caltime_toseconds(broken_down(1970, 1, 1)), 0u);
  EXPECT_EQ(caltime_toseconds(broken_down(1969, 12, 31, 23, 59, 59)), 0u);
  EXPECT_EQ(caltime_toseconds(broken_down(2040, 1, 1)), 2208988800u);  // past 2038
  qdc_tm tm;
  qdc_secs2tm(caltime_toseconds(broken_down(2000, 2, 29)), tm);
  EXPECT_EQ(tm.mday, 29);
  EXPECT_EQ(tm.mon, 2);
  EXPECT_EQ(tm.year, 2000);
  qdc_secs2tm(0, tm);
  EXPECT_EQ(tm.daynr, 1);
  EXPECT_EQ(tm.year, 1970);
  EXPECT_EQ(qdc_date2days(1, 3, 2100), qdc_date2days(28, 2, 2100) + 1);
  EXPECT_EQ(qdc_date2days(1, 1, 1970), 0);
  EXPECT_EQ(qdc_date2days(31, 12, 1969), -1);
  EXPECT_EQ(qdc_isleap(1900), 0);
  EXPECT_EQ(qdc_isleap(2000), 1);
  EXPECT_EQ(qdc_hms2secs(1, 2, 3, 4), 4 * 86400 + 3723);
}

}  // namespace
