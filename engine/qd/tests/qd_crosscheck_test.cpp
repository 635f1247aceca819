// The library against the independent Python reader/writer, in all three
// header forms: what Python wrote, the library reads record for record; what
// the library wrote, Python accepts and reads back with the same values.
#include <gtest/gtest.h>

#include <cstring>

#include "qd/qd.h"
#include "qd/tests/qd_test_support.h"

namespace {

using qdtest::Dump;
using qdtest::TempDir;
namespace fs = std::filesystem;

std::string latin1_to_utf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string hex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// The value of one field of the current record in the Python reader's JSON form.
std::string library_value(qd_handle* h, const qd_field& f) {
  const char* sym = f.symbol;
  switch (f.type()) {
    case QD_STRING:
    case QD_VARSTR: {
      std::vector<char> text(static_cast<size_t>(qd_field_width(h, f)) + 1);
      EXPECT_EQ(qd_get_text_raw(h, sym, text.data()), 0);
      return qdtest::json_string(latin1_to_utf8(text.data()));
    }
    case QD_VARDATA:
    case QD_VARSTRUCT: {
      std::vector<unsigned char> data(static_cast<size_t>(qd_field_width(h, f)));
      qd_bytes b{0, data.data()};
      EXPECT_EQ(qd_get_bytes(h, sym, &b), 0);
      return "{\"hex\": \"" + hex(data.data(), b.count) + "\"}";
    }
    case QD_DATUM: {
      i32 v = 0;
      EXPECT_EQ(qd_get_long(h, sym, &v), 0);
      return std::to_string(static_cast<u32>(v));
    }
    default: {
      qdc_int64 v;
      EXPECT_EQ(qd_get_i64(h, sym, &v), 0) << sym;
      return std::to_string(i64_value(v));
    }
  }
}

class QdCrossCheck : public ::testing::TestWithParam<int> {
 protected:
  TempDir dir;
};

TEST_P(QdCrossCheck, LibraryReadsWhatPythonWrote) {
  const std::string table = dir / "PLST.QD";
  qdtest::python_plst(60, GetParam(), table);
  const Dump expected = qdtest::python_dump(table);
  ASSERT_TRUE(expected.ok);

  qd_handle* h = qd_open(table);
  ASSERT_NE(h, nullptr) << qd_error();
  EXPECT_EQ(h->header_size, GetParam());
  EXPECT_EQ(qd_record_count(h), 60);
  EXPECT_EQ(h->field_count, 11);
  EXPECT_STREQ(qd_program_name(h), "ZQPROG");
  EXPECT_EQ(qd_scale_version(h), 260);
  EXPECT_EQ(qd_scale_id(h), 1);
  EXPECT_EQ(qd_engine_version(h), 916);
  int n = 0;
  for (qd_goto(h, -1); !qd_eof(h); qd_skip(h, 1)) {
    ++n;
    ASSERT_EQ(qd_record_number(h), n);
    for (const qd_field& f : h->fields) {
      const std::string sym(f.symbol, 4);
      EXPECT_EQ(library_value(h, f), expected.values.at({n, sym})) << "record " << n << " field " << sym;
    }
  }
  EXPECT_EQ(n, 60);
  EXPECT_EQ(qd_close(h), 0);
  EXPECT_FALSE(fs::exists(dir / "PLST.###"));
}

TEST_P(QdCrossCheck, PythonReadsWhatLibraryWrote) {
  // An empty template of the form, then records appended and filled by the library.
  const std::string table = dir / "PLST.QD";
  qdtest::python_plst(0, GetParam(), table);
  qd_handle* h = qd_open(table);
  ASSERT_NE(h, nullptr) << qd_error();
  ASSERT_TRUE(qd_eof(h) && qd_bof(h));
  const int records = 40;
  for (int r = 1; r <= records; ++r) {
    ASSERT_EQ(qd_append(h), 0);
    const std::string name = "Artikkel \xE6\xF8\xE5 " + std::to_string(r);
    std::vector<unsigned char> zuta(static_cast<size_t>(r % 7), static_cast<unsigned char>(r));
    const qd_bytes bytes{static_cast<u16>(zuta.size()), zuta.data()};
    const qdc_int64 ean = i64_make(7040000000000LL + r);
    EXPECT_EQ(qd_put_short(h, "ABNU", static_cast<i16>(r % 100)), 0);
    EXPECT_EQ(qd_put_long(h, "PLNU", 100000 + r), 0);
    EXPECT_EQ(qd_put_text(h, "ARNA", name.c_str()), 0);
    EXPECT_EQ(qd_put_text(h, "ARN2", "  "), 0);
    EXPECT_EQ(qd_put_long(h, "GRPR", -r * 1000), 0);
    EXPECT_EQ(qd_put_long(h, "TARA", r), 0);
    EXPECT_EQ(qd_put_long(h, "VKDT", 1700000000 + r), 0);
    EXPECT_EQ(qd_put_short(h, "PRTY", static_cast<i16>(-r)), 0);
    EXPECT_EQ(qd_put_i64(h, "EANC", &ean), 0);
    EXPECT_EQ(qd_put_bytes(h, "ZUTA", &bytes), 0);
    EXPECT_EQ(qd_put_text(h, "ETXT", r % 2 ? "Kj\xF8le" : ""), 0);
  }
  EXPECT_EQ(qd_record_count(h), records);
  ASSERT_EQ(qd_close(h), 0);

  const Dump d = qdtest::python_dump(table);
  ASSERT_TRUE(d.ok) << "the Python reader refuses the table the library wrote";
  ASSERT_EQ(d.records, records);
  for (int r = 1; r <= records; ++r) {
    EXPECT_EQ(d.values.at({r, "ABNU"}), std::to_string(r % 100));
    EXPECT_EQ(d.values.at({r, "PLNU"}), std::to_string(100000 + r));
    EXPECT_EQ(d.values.at({r, "ARNA"}), "\"Artikkel \xC3\xA6\xC3\xB8\xC3\xA5 " + std::to_string(r) + "\"");
    EXPECT_EQ(d.values.at({r, "ARN2"}), "\"\"");
    EXPECT_EQ(d.values.at({r, "GRPR"}), std::to_string(-r * 1000));
    EXPECT_EQ(d.values.at({r, "VKDT"}), std::to_string(1700000000 + r));
    EXPECT_EQ(d.values.at({r, "PRTY"}), std::to_string(-r));
    EXPECT_EQ(d.values.at({r, "EANC"}), std::to_string(7040000000000LL + r));
    std::vector<unsigned char> zuta(static_cast<size_t>(r % 7), static_cast<unsigned char>(r));
    EXPECT_EQ(d.values.at({r, "ZUTA"}), "{\"hex\": \"" + hex(zuta.data(), zuta.size()) + "\"}");
    EXPECT_EQ(d.values.at({r, "ETXT"}), r % 2 ? "\"Kj\xC3\xB8le\"" : "\"\"");
  }
}

INSTANTIATE_TEST_SUITE_P(AllForms, QdCrossCheck, ::testing::Values(1146, 1346, 2946));

// The fixture writer itself: a table it refuses leaves the file it was to
// replace as it was, so a bad fixture can't pass as an empty table.
TEST(QdPythonWriter, RefusedTableLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string table = dir / "PLST.QD";
  qdtest::write_text(table, "old table");
  qdtest::write_text(dir / "bad.json", "{\"header_size\": 77}");
  const auto [rc, out] = qdtest::runCommand(qdtest::qdfile() + " write " + qdtest::quote(dir / "bad.json") +
                                            " " + qdtest::quote(table) + " 2>&1");
  EXPECT_EQ(rc, 3) << out;
  EXPECT_EQ(qdtest::read_bytes(table),
            (std::vector<unsigned char>{'o', 'l', 'd', ' ', 't', 'a', 'b', 'l', 'e'}));
}

}  // namespace
