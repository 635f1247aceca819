// Signed 64-bit values held as two 32-bit words, the copies between our byte
// order and a scale's, and the calendar conversions the whole engine shares.
//
// A 64-bit number travels between table files, telegrams and texts as
// {high (signed), low (unsigned)}. Every routine keeps the 16-bit result codes
// the engine's callers test, so the arithmetic reports overflow exactly where
// a caller expects it, not where the host's int64_t would.
#pragma once

#include <cstdint>
#include <ctime>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i16 = std::int16_t;
using i32 = std::int32_t;

// value = high * 2^32 + low, two's complement over 64 bits.
struct qdc_int64 {
  i32 high = 0;
  u32 low = 0;
};

// Result codes of the 64-bit routines.
inline constexpr u16 I64_OK = 0;  // done; for a comparison also "true"
inline constexpr u16 I64_OVERFLOW =
    0x12C1;                              // 4801: result does not fit, or -2^63 where its negation is needed
inline constexpr u16 I64_LESS = 0x12F3;  // 4851
inline constexpr u16 I64_GREATER = 0x12F4;  // 4852
inline constexpr u16 I64_EQUAL = 0x12F5;    // 4853
inline constexpr u16 I64_FALSE = 0x12F6;    // 4854
inline constexpr u16 I64_DIVZERO = 0x12F7;  // 4855
inline constexpr u16 I64_NOCONV = 0x621D;   // 25117: does not fit in 32 bits, or the text is no number

// Plain conversions to and from the host's type (no result codes).
qdc_int64 i64_make(std::int64_t v);
std::int64_t i64_value(const qdc_int64& a);

// Comparisons: i64_cmp gives I64_LESS / I64_GREATER / I64_EQUAL; the
// predicates give 0 when the relation holds, else I64_FALSE.
u16 i64_cmp(const qdc_int64& a, const qdc_int64& b);
u16 i64_lt(const qdc_int64& a, const qdc_int64& b);
u16 i64_gt(const qdc_int64& a, const qdc_int64& b);
u16 i64_le(const qdc_int64& a, const qdc_int64& b);
u16 i64_ge(const qdc_int64& a, const qdc_int64& b);
u16 i64_ne(const qdc_int64& a, const qdc_int64& b);
u16 i64_eq(const qdc_int64& a, const qdc_int64& b);

// Arithmetic. `out` may be the same object as an input.
u16 i64_neg(const qdc_int64& a, qdc_int64& out);                      // -2^63: overflow, out untouched
u16 i64_abs(const qdc_int64& a, qdc_int64& out);                      // -2^63: overflow, out untouched
u16 i64_add(const qdc_int64& a, const qdc_int64& b, qdc_int64& out);  // out always written (mod 2^64)
u16 i64_sub(const qdc_int64& a, const qdc_int64& b,
            qdc_int64& out);  // out always written; b = -2^63 overflows
u16 i64_mul(const qdc_int64& a, const qdc_int64& b,
            qdc_int64& out);  // |product| >= 2^63 or operand -2^63: overflow
u16 i64_div(const qdc_int64& a, const qdc_int64& b, qdc_int64& out);  // truncates toward zero
u16 i64_mod(const qdc_int64& a, const qdc_int64& b, qdc_int64& out);  // sign of a
void i64_shl1(qdc_int64& a);                                          // a *= 2 mod 2^64
u16 i64_make_even(const qdc_int64& a, qdc_int64& out);  // odd a: out = a + 1; even a: nothing written
void i64_from32(i32 v, qdc_int64& out);
u16 i64_to32(const qdc_int64& a, i32& v);  // v = low word always; I64_NOCONV when it does not fit

// Decimal text. i64_parse: optional blanks/tabs, one sign, blanks/tabs, digits up
// to the end or a blank; anything else, no digit, or a value beyond the 64-bit
// range gives I64_NOCONV and a result of 0. i64_format writes at most 20
// characters and a NUL (text must hold 21).
u16 i64_parse(const char* text, qdc_int64& out);
u16 i64_format(const qdc_int64& a, char* text);

// Byte-order copies between our order and a scale's. `inmo` is the device
// file's byte-order flag: 1 swaps (16 and 32 bits reversed; 64 bits reverses
// each 4-byte half in its place), any other value copies. Source and
// destination must not overlap.
void bo_get16(const void* src, void* dst, int inmo);
void bo_put16(const void* src, void* dst, int inmo);
void bo_get32(const void* src, void* dst, int inmo);
void bo_put32(const void* src, void* dst, int inmo);
void bo_get64(const void* src, void* dst, int inmo);
void bo_put64(const void* src, void* dst, int inmo);

// Calendar fields of a count of seconds since 1970-01-01 00:00:00 (UTC).
struct qdc_tm {
  u16 sec = 0;
  u16 min = 0;
  u16 hour = 0;
  u16 mday = 0;   // 1..31
  u16 mon = 0;    // 1..12
  u16 year = 0;   // four digits
  i32 daynr = 0;  // days since 1970-01-01, plus 1
  u16 leap = 0;   // 1 when `year` is a leap year
};

// Seconds since 1970-01-01 of the broken-down time (tm_mon 0..11, tm_year since
// 1900), no zone or daylight correction; before 1970 gives 0. Valid to 2106.
u32 caltime_toseconds(const std::tm& t);
u16 qdc_secs2tm(u32 seconds, qdc_tm& out);  // returns 0
int qdc_isleap(int year);
std::int64_t qdc_hms2secs(int hours, int minutes, int seconds, int days);
i32 qdc_date2days(int day, int month, int year);  // 0 for 1970-01-01
