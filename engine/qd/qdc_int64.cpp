// 64-bit values as {high, low}, byte-order copies and calendar conversions.
//
// The arithmetic is done on the host's 64/128-bit integers; what callers rely
// on are the result codes and when the out place is written, which follow the
// engine's rules (for example a product of -2^63 is reported as overflow).
#include "qd/qdc_int64.h"

#include <cstring>
#include <limits>

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::int64_t wrap(unsigned __int128 v) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(v));
}

}  // namespace

qdc_int64 i64_make(std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(v);
  return qdc_int64{static_cast<i32>(static_cast<u32>(u >> 32)), static_cast<u32>(u)};
}

std::int64_t i64_value(const qdc_int64& a) {
  const std::uint64_t u = (static_cast<std::uint64_t>(static_cast<u32>(a.high)) << 32) | a.low;
  return static_cast<std::int64_t>(u);
}

u16 i64_cmp(const qdc_int64& a, const qdc_int64& b) {
  const auto x = i64_value(a), y = i64_value(b);
  return x < y ? I64_LESS : (x > y ? I64_GREATER : I64_EQUAL);
}

u16 i64_lt(const qdc_int64& a, const qdc_int64& b) {
  return i64_value(a) < i64_value(b) ? I64_OK : I64_FALSE;
}
u16 i64_gt(const qdc_int64& a, const qdc_int64& b) {
  return i64_value(a) > i64_value(b) ? I64_OK : I64_FALSE;
}
u16 i64_le(const qdc_int64& a, const qdc_int64& b) {
  return i64_value(a) <= i64_value(b) ? I64_OK : I64_FALSE;
}
u16 i64_ge(const qdc_int64& a, const qdc_int64& b) {
  return i64_value(a) >= i64_value(b) ? I64_OK : I64_FALSE;
}
u16 i64_ne(const qdc_int64& a, const qdc_int64& b) {
  return i64_value(a) != i64_value(b) ? I64_OK : I64_FALSE;
}
u16 i64_eq(const qdc_int64& a, const qdc_int64& b) {
  return i64_value(a) == i64_value(b) ? I64_OK : I64_FALSE;
}

u16 i64_neg(const qdc_int64& a, qdc_int64& out) {
  const auto x = i64_value(a);
  if (x == kMin) return I64_OVERFLOW;
  out = i64_make(-x);
  return I64_OK;
}

u16 i64_abs(const qdc_int64& a, qdc_int64& out) {
  const auto x = i64_value(a);
  if (x == kMin) return I64_OVERFLOW;
  out = i64_make(x < 0 ? -x : x);
  return I64_OK;
}

u16 i64_add(const qdc_int64& a, const qdc_int64& b, qdc_int64& out) {
  const auto x = i64_value(a), y = i64_value(b);
  const std::int64_t sum =
      wrap(static_cast<unsigned __int128>(static_cast<std::uint64_t>(x)) + static_cast<std::uint64_t>(y));
  out = i64_make(sum);
  return ((x < 0) == (y < 0) && (sum < 0) != (x < 0)) ? I64_OVERFLOW : I64_OK;
}

u16 i64_sub(const qdc_int64& a, const qdc_int64& b, qdc_int64& out) {
  const auto x = i64_value(a), y = i64_value(b);
  const std::int64_t diff =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y));
  out = i64_make(diff);
  if (y == kMin) return I64_OVERFLOW;  // its negation has no 64-bit form
  const __int128 exact = static_cast<__int128>(x) - y;
  return (exact < kMin || exact > kMax) ? I64_OVERFLOW : I64_OK;
}

u16 i64_mul(const qdc_int64& a, const qdc_int64& b, qdc_int64& out) {
  const auto x = i64_value(a), y = i64_value(b);
  if (x == kMin || y == kMin) return I64_OVERFLOW;
  const __int128 p = static_cast<__int128>(x) * y;
  // The magnitude must stay below 2^63: -2^63 itself is an overflow here.
  if (p > kMax || p < -static_cast<__int128>(kMax)) return I64_OVERFLOW;
  out = i64_make(static_cast<std::int64_t>(p));
  return I64_OK;
}

u16 i64_div(const qdc_int64& a, const qdc_int64& b, qdc_int64& out) {
  const auto x = i64_value(a), y = i64_value(b);
  if (y == 0) return I64_DIVZERO;
  if (x == kMin || y == kMin) return I64_OVERFLOW;
  out = i64_make(x / y);
  return I64_OK;
}

u16 i64_mod(const qdc_int64& a, const qdc_int64& b, qdc_int64& out) {
  const auto x = i64_value(a), y = i64_value(b);
  if (y == 0) return I64_DIVZERO;
  if (x == kMin || y == kMin) return I64_OVERFLOW;
  out = i64_make(x - (x / y) * y);
  return I64_OK;
}

void i64_shl1(qdc_int64& a) {
  a = i64_make(static_cast<std::int64_t>(static_cast<std::uint64_t>(i64_value(a)) << 1));
}

u16 i64_make_even(const qdc_int64& a, qdc_int64& out) {
  if ((a.low & 1u) == 0) return I64_OK;
  return i64_add(a, qdc_int64{0, 1}, out);
}

void i64_from32(i32 v, qdc_int64& out) {
  out = i64_make(v);
}

u16 i64_to32(const qdc_int64& a, i32& v) {
  v = static_cast<i32>(a.low);
  const bool top = (a.low & 0x80000000u) != 0;
  return ((a.high == 0 && !top) || (a.high == -1 && top)) ? I64_OK : I64_NOCONV;
}

u16 i64_parse(const char* text, qdc_int64& out) {
  out = qdc_int64{};
  if (text == nullptr) return I64_NOCONV;
  const char* p = text;
  auto skip = [&p] {
    while (*p == ' ' || *p == '\t') ++p;
  };
  skip();
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  skip();
  if (*p == '\0') return I64_NOCONV;
  // Eighteen digits stay far inside the 64-bit range: they are counted
  // without the wide check, which only the digits after them need.
  std::uint64_t head = 0;
  for (int digits = 0; digits < 18 && *p != '\0' && *p != ' '; ++p, ++digits) {
    if (*p < '0' || *p > '9') return I64_NOCONV;
    head = head * 10 + static_cast<unsigned>(*p - '0');
  }
  unsigned __int128 value = head;
  const unsigned __int128 limit = static_cast<unsigned __int128>(kMax) + (negative ? 1 : 0);
  for (; *p != '\0' && *p != ' '; ++p) {
    if (*p < '0' || *p > '9') return I64_NOCONV;
    value = value * 10 + static_cast<unsigned>(*p - '0');
    if (value > limit) return I64_NOCONV;  // beyond the 64-bit range: no silent wrap
  }
  const auto magnitude = static_cast<std::uint64_t>(value);
  out = i64_make(static_cast<std::int64_t>(negative ? (0 - magnitude) : magnitude));
  return I64_OK;
}

u16 i64_format(const qdc_int64& a, char* text) {
  const auto x = i64_value(a);
  char* p = text;
  std::uint64_t magnitude = static_cast<std::uint64_t>(x);
  if (x < 0) {
    *p++ = '-';
    magnitude = 0 - magnitude;  // also right for -2^63
  }
  if (magnitude == 0) *p++ = '0';
  std::uint64_t power = 1000000000000000000ull;
  bool started = false;
  for (int i = 0; i < 19; ++i, power /= 10) {
    const auto digit = magnitude / power;
    magnitude %= power;
    if (digit != 0 || started) {
      *p++ = static_cast<char>('0' + digit);
      started = true;
    }
  }
  *p = '\0';
  return I64_OK;
}

// ---------------------------------------------------------------------------
// Byte order

namespace {

void reverse_copy(const void* src, void* dst, int n) {
  const auto* s = static_cast<const u8*>(src);
  auto* d = static_cast<u8*>(dst);
  for (int i = 0; i < n; ++i) d[i] = s[n - 1 - i];
}

void copy16(const void* src, void* dst, int inmo) {
  if (inmo == 1)
    reverse_copy(src, dst, 2);
  else
    std::memcpy(dst, src, 2);
}

void copy32(const void* src, void* dst, int inmo) {
  if (inmo == 1)
    reverse_copy(src, dst, 4);
  else
    std::memcpy(dst, src, 4);
}

void copy64(const void* src, void* dst, int inmo) {
  if (inmo == 1) {
    reverse_copy(src, dst, 4);
    reverse_copy(static_cast<const u8*>(src) + 4, static_cast<u8*>(dst) + 4, 4);
  } else {
    std::memcpy(dst, src, 8);
  }
}

}  // namespace

void bo_get16(const void* src, void* dst, int inmo) {
  copy16(src, dst, inmo);
}
void bo_put16(const void* src, void* dst, int inmo) {
  copy16(src, dst, inmo);
}
void bo_get32(const void* src, void* dst, int inmo) {
  copy32(src, dst, inmo);
}
void bo_put32(const void* src, void* dst, int inmo) {
  copy32(src, dst, inmo);
}
void bo_get64(const void* src, void* dst, int inmo) {
  copy64(src, dst, inmo);
}
void bo_put64(const void* src, void* dst, int inmo) {
  copy64(src, dst, inmo);
}

// ---------------------------------------------------------------------------
// Calendar

namespace {

constexpr int kDaysBefore[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

// Days from 0001-01-01 (day 1) to the 1st of January of `year`, minus one.
std::int64_t days_before_year(std::int64_t year) {
  const std::int64_t p = year - 1;
  auto fdiv = [](std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  return 365 * p + fdiv(p, 4) - fdiv(p, 100) + fdiv(p, 400);
}

constexpr std::int64_t kEpochDay = 719163;  // day number of 1970-01-01 counted from 0001-01-01 as day 1

}  // namespace

int qdc_isleap(int year) {
  if (year % 400 == 0) return 1;
  if (year % 4 != 0) return 0;
  if (year % 100 == 0) return 0;
  return 1;
}

u32 caltime_toseconds(const std::tm& t) {
  // Gregorian and in 64 bits: the same seconds as the every-fourth-year rule for
  // 1970 to 2099, and no overflow after 2038 (the value travels as u32).
  std::int64_t year = 1900 + static_cast<std::int64_t>(t.tm_year);
  std::int64_t mon = t.tm_mon;
  year += mon >= 0 ? mon / 12 : -((11 - mon) / 12);
  mon -= 12 * (mon >= 0 ? mon / 12 : -((11 - mon) / 12));
  if (year < 1) return 0;
  if (year > 9999) return 0xFFFFFFFFu;
  const std::int64_t days = days_before_year(year) + 1 - kEpochDay +
                            kDaysBefore[qdc_isleap(static_cast<int>(year))][mon] + t.tm_mday - 1;
  const std::int64_t secs = days * 86400 + static_cast<std::int64_t>(t.tm_hour) * 3600 +
                            static_cast<std::int64_t>(t.tm_min) * 60 + t.tm_sec;
  if (secs < 0) return 0;
  if (secs > 0xFFFFFFFFll) return 0xFFFFFFFFu;
  return static_cast<u32>(secs);
}

u16 qdc_secs2tm(u32 seconds, qdc_tm& out) {
  const std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  out.daynr = static_cast<i32>(days + 1);
  out.hour = static_cast<u16>(rest / 3600);
  rest %= 3600;
  out.min = static_cast<u16>(rest / 60);
  out.sec = static_cast<u16>(rest % 60);

  const std::int64_t n = days + kEpochDay;
  std::int64_t year = n / 365 + 1;
  std::int64_t yday = n - days_before_year(year);
  int leap = qdc_isleap(static_cast<int>(year));
  while (yday < 1) {
    --year;
    leap = qdc_isleap(static_cast<int>(year));
    yday += 365 + leap;
  }
  static constexpr int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  while (month < 11) {
    const int len = kLength[month] + (month == 1 ? leap : 0);
    if (yday <= len) break;
    yday -= len;
    ++month;
  }
  out.mon = static_cast<u16>(month + 1);
  out.mday = static_cast<u16>(yday);
  out.year = static_cast<u16>(year);
  out.leap = static_cast<u16>(leap);
  return 0;
}

std::int64_t qdc_hms2secs(int hours, int minutes, int seconds, int days) {
  return static_cast<std::int64_t>(days) * 86400 + static_cast<std::int64_t>(hours) * 3600 +
         static_cast<std::int64_t>(minutes) * 60 + seconds;
}

i32 qdc_date2days(int day, int month, int year) {
  std::int64_t n = days_before_year(year) + day;
  if (month >= 1 && month <= 12) n += kDaysBefore[qdc_isleap(year)][month - 1];
  return static_cast<i32>(n - kEpochDay);
}
