// Field access: typed reads and writes bounded by the field, the type and size
// errors, field questions, listings, the range check, the W-table listing and
// the receipt checks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "qd/qd.h"
#include "qd/tests/qd_test_support.h"

namespace {

using qdtest::read_bytes;
using qdtest::TempDir;

// Every kind of field; TEXT is full width and not last, so it has no NUL.
const char* kFields = R"({"header_size": 2946, "fields": [
  {"symbol": "TEXT", "length": 4, "type": "STRING", "optional": 1},
  {"symbol": "NAME", "length": 10, "type": "STRING", "optional": 1, "key": 1},
  {"symbol": "SHRT", "length": 4, "type": "GELD", "optional": 1},
  {"symbol": "LONG", "length": 5, "type": "GELD", "optional": 1},
  {"symbol": "HUGE", "length": 12, "type": "GEWICHT", "optional": 1},
  {"symbol": "DATE", "length": 4, "type": "DATUM", "optional": 1},
  {"symbol": "DBFD", "length": 4, "type": "INTBFDB", "optional": 1},
  {"symbol": "PLAI", "length": 4, "type": "INTEGER", "optional": 0},
  {"symbol": "VDAT", "length": 10, "type": "VARDATA", "optional": 1},
  {"symbol": "VSTR", "length": 10, "type": "VARSTRUCT", "optional": 1},
  {"symbol": "LAST", "length": 20, "type": "STRING", "optional": 1}],
  "trim_last": true,
  "records": [{"TEXT": "ABCD", "NAME": "AB  ", "SHRT": -5, "LONG": 70000, "HUGE": -1000000000000,
               "DATE": 4000000000, "DBFD": 3, "PLAI": 8, "VDAT": {"hex": "0102"}, "VSTR": {"hex": "0a0b0c"},
               "LAST": "hi"}]})";

class QdFields : public ::testing::Test {
 protected:
  void SetUp() override {
    qd_lib() = qd_library{};
    qdtest::python_write(kFields, table);
    h = qd_open(table);
    ASSERT_NE(h, nullptr) << qd_error();
  }
  void TearDown() override {
    if (h) qd_close(h);
  }
  TempDir dir;
  std::string table = dir / "F.QD";
  qd_handle* h = nullptr;
};

TEST_F(QdFields, TextReadsStayInsideTheField) {
  char text[32];
  ASSERT_EQ(qd_get_text(h, "TEXT", text), 0);
  EXPECT_STREQ(text, "ABCD");  // full width: no NUL, the next field is not read
  ASSERT_EQ(qd_get_text(h, "NAME", text), 0);
  EXPECT_STREQ(text, "AB");
  ASSERT_EQ(qd_get_text_raw(h, "NAME", text), 0);
  EXPECT_STREQ(text, "AB  ");
  ASSERT_EQ(qd_put_text(h, "NAME", "123456789012"), 0);
  ASSERT_EQ(qd_get_text(h, "NAME", text), 0);
  EXPECT_STREQ(text, "123456789");
  ASSERT_EQ(qd_put_text(h, "NAME", "A  "), 0);
  ASSERT_EQ(qd_get_text_raw(h, "NAME", text), 0);
  EXPECT_STREQ(text, "A");
  EXPECT_EQ(h->flags & QD_F_CHANGED, QD_F_CHANGED);
}

TEST_F(QdFields, ALastFieldGrowsItsShortRecordAsFarAsTheTextNeeds) {
  const int before = h->record[0] | h->record[1] << 8;
  ASSERT_EQ(qd_capacity(h, "LAST"), 2);
  ASSERT_EQ(qd_put_text(h, "LAST", "longer text"), 0);
  EXPECT_EQ(h->record[0] | h->record[1] << 8, before + 9);
  ASSERT_EQ(qd_close(h), 0);
  h = nullptr;
  const auto d = qdtest::python_dump(table);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.values.at({1, "LAST"}), "\"longer text\"");
}

TEST_F(QdFields, NumbersInTheirWidths) {
  i16 s;
  i32 l;
  qdc_int64 v;
  ASSERT_EQ(qd_get_short(h, "SHRT", &s), 0);
  EXPECT_EQ(s, -5);
  ASSERT_EQ(qd_get_long(h, "SHRT", &l), 0);
  EXPECT_EQ(l, -5);
  ASSERT_EQ(qd_get_long(h, "LONG", &l), 0);
  EXPECT_EQ(l, 70000);
  ASSERT_EQ(qd_get_i64(h, "HUGE", &v), 0);
  EXPECT_EQ(i64_value(v), -1000000000000LL);
  ASSERT_EQ(qd_get_long(h, "DATE", &l), 0);
  EXPECT_EQ(static_cast<u32>(l), 4000000000u);
  ASSERT_EQ(qd_put_short(h, "LONG", -2), 0);  // widened with its sign
  ASSERT_EQ(qd_get_long(h, "LONG", &l), 0);
  EXPECT_EQ(l, -2);
  const qdc_int64 big = i64_make(123456789012345LL), small = i64_make(-7);
  ASSERT_EQ(qd_put_i64(h, "HUGE", &big), 0);
  ASSERT_EQ(qd_get_i64(h, "HUGE", &v), 0);
  EXPECT_EQ(i64_value(v), 123456789012345LL);
  EXPECT_EQ(qd_put_i64(h, "SHRT", &big), -1);
  EXPECT_EQ(qd_error(), QD_ERR_SIZE);
  ASSERT_EQ(qd_put_i64(h, "SHRT", &small), 0);
  ASSERT_EQ(qd_get_short(h, "SHRT", &s), 0);
  EXPECT_EQ(s, -7);
}

TEST_F(QdFields, TypeSizeAndSymbolErrors) {
  i16 s;
  i32 l;
  char text[32];
  struct Case {
    const char* what;
    std::function<int()> call;
    u16 code;
  };
  const Case cases[] = {
      {"get_short of a 5-digit GELD", [&] { return qd_get_short(h, "LONG", &s); }, QD_ERR_SIZE},
      {"get_short of a STRING", [&] { return qd_get_short(h, "NAME", &s); }, QD_ERR_TYPE},
      {"get_short of a DATUM", [&] { return qd_get_short(h, "DATE", &s); }, QD_ERR_SIZE},
      {"get_long of an 8-byte number", [&] { return qd_get_long(h, "HUGE", &l); }, QD_ERR_SIZE},
      {"put_long into a 2-byte number", [&] { return qd_put_long(h, "SHRT", 1); }, QD_ERR_SIZE},
      {"get_text of a number", [&] { return qd_get_text(h, "SHRT", text); }, QD_ERR_TYPE},
      {"get_long of an INTBFDB", [&] { return qd_get_long(h, "DBFD", &l); }, QD_ERR_TYPE},
      {"value_class of an INTBFDB", [&] { return qd_value_class(h, "DBFD"); }, QD_ERR_UNDEFINED},
      {"field_type of an INTBFDB", [&] { return qd_field_type(h, "DBFD"); }, QD_ERR_UNDEFINED},
      {"multi-field read of an INTBFDB", [&] { return qd_get(h, "SHRT", &s, "DBFD", &l, nullptr); },
       QD_ERR_UNDEFINED},
      {"a field without the Optional flag", [&] { return qd_get_long(h, "PLAI", &l); }, QD_ERR_FIELD},
      {"a missing field", [&] { return qd_get_long(h, "NONE", &l); }, QD_ERR_FIELD},
      {"offset of a missing field", [&] { return qd_offset_of(h, "NONE"); }, QD_ERR_FIELD},
  };
  const std::vector<u8> before(h->record.begin(), h->record.end());
  for (const Case& c : cases) {
    qd_lib().error = 0;
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(qd_error(), c.code) << c.what;
  }
  EXPECT_EQ(std::vector<u8>(h->record.begin(), h->record.end()), before);
}

TEST_F(QdFields, CountedBytesKeepTheirByteOrderAndCapacity) {
  unsigned char data[16] = {};
  qd_bytes b{0, data};
  ASSERT_EQ(qd_get_bytes(h, "VDAT", &b), 0);
  EXPECT_EQ(b.count, 2);
  EXPECT_EQ(data[1], 2);
  unsigned char nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const qd_bytes in{9, nine};
  ASSERT_EQ(qd_put_bytes(h, "VDAT", &in), 0);
  const i32 vdat = qd_offset_of(h, "VDAT") + 2;
  EXPECT_EQ(h->record[static_cast<size_t>(vdat)], 0x00);  // big-endian count: 00 08
  EXPECT_EQ(h->record[static_cast<size_t>(vdat) + 1], 0x08);
  ASSERT_EQ(qd_put_bytes(h, "VSTR", &in), 0);
  const i32 vstr = qd_offset_of(h, "VSTR") + 2;
  EXPECT_EQ(h->record[static_cast<size_t>(vstr)], 0x08);  // little-endian count: 08 00
  EXPECT_EQ(h->record[static_cast<size_t>(vstr) + 1], 0x00);
  // A count from the file beyond the field is cut to the field.
  h->record[static_cast<size_t>(vdat)] = 0xFF;
  ASSERT_EQ(qd_get_bytes(h, "VDAT", &b), 0);
  EXPECT_EQ(b.count, 8);
}

TEST_F(QdFields, SeveralFieldsAtOnceStopAtTheFirstFailingPair) {
  i16 s = 0;
  i32 l = 0;
  char name[16] = {};
  u32 date = 0;
  ASSERT_EQ(qd_get(h, "SHRT", &s, "LONG", &l, "NAME", name, "DATE", &date, nullptr), 0);
  EXPECT_EQ(s, -5);
  EXPECT_EQ(l, 70000);
  EXPECT_STREQ(name, "AB");
  EXPECT_EQ(date, 4000000000u);
  const i16 s2 = 11;
  const i32 l2 = 12;
  EXPECT_EQ(qd_put(h, "SHRT", &s2, "NONE", &l2, "LONG", &l2, nullptr), -1);
  EXPECT_EQ(qd_error(), QD_ERR_FIELD);
  ASSERT_EQ(qd_get(h, "SHRT", &s, "LONG", &l, nullptr), 0);
  EXPECT_EQ(s, 11);
  EXPECT_EQ(l, 70000);
}

TEST_F(QdFields, Questions) {
  int count = 0;
  EXPECT_EQ(qd_has_field(h, "NAME"), 1);
  EXPECT_EQ(qd_has_field(h, "NONE"), 0);
  EXPECT_EQ(qd_is_key(h, "NAME"), 1);
  EXPECT_EQ(qd_value_class(h, "NAME"), 1);
  EXPECT_EQ(qd_value_class(h, "VSTR"), 3);
  EXPECT_EQ(qd_value_class(h, "DATE"), 4);
  EXPECT_EQ(qd_value_class(h, "HUGE"), 5);
  EXPECT_EQ(qd_value_class(h, "PLAI"), -1);
  EXPECT_EQ(qd_value_class_any(h, "PLAI"), 5);
  EXPECT_EQ(qd_display_length(h, "NAME"), 9);
  EXPECT_EQ(qd_display_length(h, "DATE"), 10);
  EXPECT_EQ(qd_display_length(h, "VDAT"), 8);
  EXPECT_EQ(qd_value_kind(h, "HUGE", &count), 5);
  EXPECT_EQ(qd_value_kind(h, "NAME", &count), 3);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(qd_value_kind(h, "LONG", nullptr), 2);
  EXPECT_EQ(qd_field_min(h, "SHRT"), -32768);
  EXPECT_EQ(qd_field_max(h, "DATE"), 4294967295.0);
  EXPECT_EQ(qd_field_max(h, "LONG"), 2147483647.0);
  EXPECT_EQ(qd_optional_count(h), 9);  // neither PLAI (not Optional) nor DBFD (INTBFDB)
  EXPECT_STREQ(qd_optional_symbol(h, 9), "LAST");
  EXPECT_EQ(qd_optional_symbol(h, 10), nullptr);
  EXPECT_EQ(qd_offset_of(h, "NAME"), 4);
}

TEST_F(QdFields, RangeCheckByWidth) {
  const i16 in16 = 32767;
  const i32 in32 = -5, big = 2147483647;
  const qdc_int64 in64 = i64_make(-1);
  unsigned char nine[9] = {};
  const qd_bytes eight{8, nine}, too_many{9, nine};
  EXPECT_EQ(qd_check_range(h, "SHRT", &in16), 0);
  EXPECT_EQ(qd_check_range(h, "LONG", &in32), 0);
  EXPECT_EQ(qd_check_range(h, "LONG", &big), 0);
  EXPECT_EQ(qd_check_range(h, "HUGE", &in64), 0);
  EXPECT_EQ(qd_check_range(h, "VDAT", &eight), 0);
  EXPECT_EQ(qd_check_range(h, "VDAT", &too_many), -1);
  EXPECT_EQ(qd_check_range(h, "NAME", nullptr), 0);
  EXPECT_EQ(qd_check_range(h, "NONE", &in16), -1);
  EXPECT_EQ(qd_error(), QD_ERR_FIELD);
}

TEST_F(QdFields, ListingsAreWindows1252LinesOf108Characters) {
  char buf[108 * 12 + 1];
  std::size_t size = sizeof buf;
  ASSERT_NE(qd_list_fields(h, buf, &size), nullptr);
  EXPECT_EQ(size, 108u * 12);
  const std::string text(buf, size);
  EXPECT_EQ(text.substr(0, 108),
            "Bezeichnung\tSchl\xFCsselfeld\tOptional\t          Minimalwert\t          Maximalwert\tOffset\t"
            "Feldl\xE4nge\tAttributtyp\n");
  EXPECT_EQ(text.substr(108 * 2, 108),
            "NAME       \t           Ja\t      Ja\t                    0\t                   10\t    14\t    "
            "   10\t"
            "     STRING\n");
  size = 108 * 3;  // too small for 11 fields: nothing is written
  EXPECT_EQ(qd_list_fields(h, buf, &size), nullptr);
  EXPECT_EQ(size, 0u);

  char line[256];
  size = sizeof line;
  ASSERT_NE(qd_describe_field(qd_field_info(h, "HUGE"), line, &size), nullptr);
  EXPECT_EQ(std::string(line, size),
            "Symbol: HUGE\nSchl\xFCsselfeld: Nein\nOptional: Ja\nMinimalwert: -9223372036854775808\n"
            "Maximalwert: 9223372036854775807\nOffset: 8\nFeldl\xE4nge: 12\nAttributtyp: GEWICHT\n");

  const i16 v = -12;
  size = sizeof line;
  ASSERT_NE(qd_format_value(h, "SHRT", line, &size, &v), nullptr);
  EXPECT_STREQ(line, "-12");
  const qdc_int64 w = i64_make(-1000000000000LL);
  size = sizeof line;
  ASSERT_NE(qd_format_value(h, "HUGE", line, &size, &w), nullptr);
  EXPECT_STREQ(line, "       -1000000000000");
  size = 5;  // a text field needs a buffer larger than its width
  EXPECT_EQ(qd_format_value(h, "NAME", line, &size, "abc"), nullptr);
}

TEST(QdFieldConversions, DoubleAndSplit64) {
  EXPECT_EQ(qd_u64_to_double(qdc_int64{1, 5}), 4294967301.0);
  EXPECT_EQ(qd_u64_to_double(qdc_int64{-1, 0}), 9223372032559808512.0);  // bit 31 does not count
  const qdc_int64 v = qd_double_to_i64(4294967301.0);
  EXPECT_EQ(v.high, 1);
  EXPECT_EQ(v.low, 5u);
}

TEST(QdWTable, BitListAndCharacterList) {
  TempDir dir;
  const std::string bits = dir / "W.QD";
  qdtest::python_write(
      R"({"header_size": 1346, "fields": [{"symbol": "WBIT", "length": 8, "type": "VARDATA", "optional": 1}],
      "records": [{"raw": "0a000500000000000080"}]})",
      bits);
  int count = 0;
  std::string text;
  ASSERT_EQ(qd_list_wtable(bits, &count, &text), 0);
  EXPECT_EQ(count, 32);
  EXPECT_EQ(text.substr(0, 18), "1: 1, 2: 0, 3: 1, ");
  EXPECT_EQ(text.substr(text.size() - 7), ", 32: 1");

  const std::string ext = dir / "WEXT.QD";
  qdtest::python_write(
      R"({"header_size": 1346, "fields": [{"symbol": "WMAX", "length": 3, "type": "INTEGER", "optional": 1},
      {"symbol": "WEXT", "length": 128, "type": "STRING", "optional": 1}],
      "records": [{"WMAX": 999, "WEXT": "x0?!"}]})",
      ext);
  ASSERT_EQ(qd_list_wtable(ext, &count, &text), 0);
  EXPECT_EQ(count, 127);  // WMAX 999 is cut to the characters WEXT has room for
  EXPECT_EQ(text.substr(0, 30), "1: 1: 30, 2: 1: 3F, 3: 0: 21, ");
  qdtest::write_bytes(dir / "E.QD", {});
  EXPECT_EQ(qd_list_wtable(dir / "E.QD", &count, &text), QD_ERR_EMPTY);
  EXPECT_EQ(qd_list_wtable(dir / "NONE.QD", &count, &text), QD_ERR_OPEN);
}

TEST(QdReceiptChecks, BackwardsFromTheLastRecordUpToTheEndType) {
  TempDir dir;
  const std::string table = dir / "BOKA.QD";
  const std::string fields = R"("fields": [{"symbol": "STYP", "length": 5, "type": "INTEGER", "optional": 1},
      {"symbol": "ABNU", "length": 5, "type": "INTEGER", "optional": 1},
      {"symbol": "BONU", "length": 5, "type": "INTEGER", "optional": 1}])";
  qdtest::python_write(R"({"header_size": 2946, )" + fields + R"(, "records": [
      {"STYP": 1, "BONU": 7}, {"STYP": 10000, "BONU": 7}, {"STYP": 1, "BONU": 8}, {"STYP": 9995, "BONU": 8},
      {"STYP": 7, "BONU": 8}]})",
                       table);
  std::vector<std::pair<std::string, i32>> reports;
  auto report = [&](const char* text, u16 code, u16 level, i32 record) {
    EXPECT_EQ(code, 0x624E);
    EXPECT_EQ(level, 1);
    reports.emplace_back(text, record);
  };
  EXPECT_EQ(qdc_bokacheck(table, 10000, report), 0);
  EXPECT_EQ(reports, (std::vector<std::pair<std::string, i32>>{{"BOKA STYP=7", 5}, {"BOKA STYP=1", 3}}));
  const auto d = qdtest::python_dump(table);
  EXPECT_EQ(d.values.at({3, "STYP"}), "9995");
  EXPECT_EQ(d.values.at({3, "ABNU"}), "1");
  EXPECT_EQ(d.values.at({5, "ABNU"}), "7");
  EXPECT_EQ(d.values.at({2, "STYP"}), "10000");
  reports.clear();

  // Forwards: receipt 8 is broken by a change of BONU inside it.
  qdtest::python_write(R"({"header_size": 2946, )" + fields + R"(, "records": [
      {"STYP": 1, "BONU": 7}, {"STYP": 99, "BONU": 7}, {"STYP": 1, "BONU": 8}, {"STYP": 5, "BONU": 9}, {"STYP": 99, "BONU": 9}]})",
                       table);
  EXPECT_EQ(qdc_bonucheck(table, 99, 9990, report), 0);
  EXPECT_EQ(reports, (std::vector<std::pair<std::string, i32>>{{"BOKA STYP=1", 3}, {"BOKA STYP=5", 4}}));
  const auto e = qdtest::python_dump(table);
  EXPECT_EQ(e.values.at({3, "STYP"}), "9990");
  EXPECT_EQ(e.values.at({4, "ABNU"}), "5");
  EXPECT_EQ(e.values.at({1, "STYP"}), "1");
}

}  // namespace
