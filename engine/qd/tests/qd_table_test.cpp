// Table files: header forms, index files, refusal of headers outside the
// format, slots, handles, and the library's own zap.
#include <gtest/gtest.h>

#include <cstring>

#include "qd/qd.h"
#include "qd/tests/qd_test_support.h"

namespace {

namespace fs = std::filesystem;
using qdtest::read_bytes;
using qdtest::TempDir;

std::string spec(int form, const std::string& fields, const std::string& records,
                 const std::string& extra = "") {
  return "{\"header_size\": " + std::to_string(form) + ", \"fields\": [" + fields + "], \"records\": [" +
         records + "]" + extra + "}";
}

const char* kTwoFields =
    R"({"symbol": "PLNU", "length": 6, "type": "INTEGER", "key": 1, "optional": 1},
       {"symbol": "ARNA", "length": 20, "type": "STRING", "optional": 1})";

class QdTableFile : public ::testing::Test {
 protected:
  void SetUp() override { qd_lib() = qd_library{}; }
  TempDir dir;
};

TEST_F(QdTableFile, IndexNamesFollowTheRuleOnBothSeparators) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"DEVTCP", "DEVTCP.idx"},
                                                                  {"FUCO.w12", "FUCO.i12"},
                                                                  {"FUCO.W05", "FUCO.I05"},
                                                                  {"ATST.QD", "ATST.###"},
                                                                  {"X.W5A", "X.###"},
                                                                  {"PLST.QDX", "PLST.###"},
                                                                  {"C:\\A.B\\PLST", "C:\\A.B\\PLST.idx"},
                                                                  {"/srv/a.b/PLST", "/srv/a.b/PLST.idx"},
                                                                  {"dir/FUCO.W05X", "dir/FUCO.I05X"},
                                                                  {"ATST.", "ATST.###"}};
  for (const auto& [name, index] : cases) {
    EXPECT_EQ(qd_index_name(name), index) << name;
    // The independent reader applies the same rule.
    EXPECT_EQ(qdtest::runCommand(qdtest::qdfile() + " index-name " + qdtest::quote(name)).out, index + "\n")
        << name;
  }
}

TEST_F(QdTableFile, AnEmptyTableOpensOnABlankRecordWithAOneEntryIndex) {
  const std::string table = dir / "EMPTY.QD";
  qdtest::python_write(spec(2946, kTwoFields, ""), table);
  qd_handle* h = qd_open(table);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->flags & (QD_F_BOF | QD_F_EOF), QD_F_BOF | QD_F_EOF);
  EXPECT_EQ(qd_record_count(h), 0);
  EXPECT_EQ(read_bytes(dir / "EMPTY.###"), (std::vector<unsigned char>{0x82, 0x0B, 0, 0}));  // 2946
  EXPECT_EQ(qd_close(h), 0);
  EXPECT_FALSE(fs::exists(dir / "EMPTY.###"));
}

TEST_F(QdTableFile, AnIndexFileThatCannotBeCreatedGives102) {
  const std::string table = dir / "T.QD";
  qdtest::python_write(spec(2946, kTwoFields, R"({"PLNU": 1, "ARNA": "x"})"), table);
  fs::create_directory(dir / "T.###");  // the index name is taken by a folder
  EXPECT_EQ(qd_open(table), nullptr);
  EXPECT_EQ(qd_error(), QD_ERR_INDEX);
  EXPECT_TRUE(fs::is_directory(dir / "T.###"));
}

TEST_F(QdTableFile, HeadersOutsideTheFormatAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* what;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"81 fields in the 80 slots of the short form", spec(1146, kTwoFields, "", R"(, "feldlen": 810)")},
      {"_feldlen beyond the 100 slots", spec(2946, kTwoFields, "", R"(, "feldlen": 2626)")},
      {"_feldlen no whole number of slots", spec(1346, kTwoFields, "", R"(, "feldlen": 25)")},
      {"fields wider than the record length", spec(1346, kTwoFields, "", R"(, "blklen": 10)")},
      {"a record length a length word cannot count", spec(2946, kTwoFields, "", R"(, "blklen": 40000)")},
      {"a record count beyond any file", spec(2946, kTwoFields, "", R"(, "blkanz": 4000000000)")},
  };
  for (const Case& c : cases) {
    const std::string table = dir / "BAD.QD";
    qdtest::python_write(c.json, table);
    const auto before = read_bytes(table);
    qd_lib().error = 0;
    EXPECT_EQ(qd_open(table), nullptr) << c.what;
    EXPECT_EQ(qd_error(), QD_ERR_HEADER) << c.what;
    EXPECT_EQ(read_bytes(table), before) << c.what;
    EXPECT_FALSE(fs::exists(dir / "BAD.###")) << c.what;
  }
  // Size words of no form, and a header cut short.
  qdtest::python_write(spec(1346, kTwoFields, R"({"PLNU": 1, "ARNA": "x"})"), dir / "CUT.QD");
  auto bytes = read_bytes(dir / "CUT.QD");
  for (std::vector<unsigned char> bad :
       {std::vector<unsigned char>(bytes.begin(), bytes.begin() + 1000),
        std::vector<unsigned char>{0xE8, 0x03, 0, 0}, std::vector<unsigned char>{}}) {
    qdtest::write_bytes(dir / "CUT.QD", bad);
    EXPECT_EQ(qd_open(dir / "CUT.QD"), nullptr);
    EXPECT_EQ(qd_error(), QD_ERR_HEADER);
  }
  EXPECT_EQ(qd_open(dir / "NONE.QD"), nullptr);
  EXPECT_EQ(qd_error(), QD_ERR_OPEN);
}

TEST_F(QdTableFile, ShortFormTakesItsFlagsFromTheAttributeWordAndItsCountAt1142) {
  const std::string table = dir / "SHORT.QD";
  qdtest::python_write(
      spec(
          1146,
          R"({"symbol": "KEYF", "length": 4, "type": "INTEGER", "key": 1, "optional": 1, "fourth": 1, "other_bits": 255},
              {"symbol": "TEXT", "length": 8, "type": "VARSTR"})",
          R"({"KEYF": 7, "TEXT": "abc"})"),
      table);
  qd_handle* h = qd_open(table);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->field_count, 2);
  EXPECT_EQ(h->fields[0].type(), QD_INTEGER);
  EXPECT_TRUE(h->fields[0].key() && h->fields[0].optional() && h->fields[0].fourth());
  EXPECT_EQ(h->fields[1].type(), QD_VARSTR);
  EXPECT_FALSE(h->fields[1].key() || h->fields[1].optional() || h->fields[1].fourth());
  EXPECT_EQ(h->count_offset, 1142u);
  ASSERT_EQ(qd_append(h), 0);
  ASSERT_EQ(qd_put_short(h, "KEYF", 9), 0);
  ASSERT_EQ(qd_close(h), 0);
  const auto bytes = read_bytes(table);
  EXPECT_EQ(bytes[1142], 2);
  EXPECT_EQ(bytes[1140], 10);  // _blklen unchanged
  EXPECT_TRUE(qdtest::python_dump(table).ok);
}

TEST_F(QdTableFile, FlagBytesOtherThanOneReadAsSetAndAreRewrittenAsOne) {
  for (int form : {1346, 2946}) {
    const std::string table = dir / "FLAGS.QD";
    qdtest::python_write(
        spec(form,
             R"({"symbol": "ABCD", "length": 4, "type": "INTEGER", "key": 5, "optional": 1, "fourth": 200},
                                 {"symbol": "EFGH", "length": 4, "type": "INTEGER", "optional": 0})",
             R"({"ABCD": 1, "EFGH": 2})"),
        table);
    qd_handle* h = qd_open(table);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(qd_is_key(h, "ABCD"), 1);
    EXPECT_TRUE(h->fields[0].fourth());
    EXPECT_EQ(qd_is_optional(h, "EFGH"), 0);
    ASSERT_EQ(qd_set_optional(h, "EFGH", 1), 0);
    EXPECT_TRUE(h->flags & QD_F_LAYOUT);
    ASSERT_EQ(qd_put_short(h, "ABCD", 3), 0);  // a changed record brings the write-back
    ASSERT_EQ(qd_close(h), 0);
    const auto b = read_bytes(table);
    const size_t flags = form == 2946 ? 340 + 22 : 340 + 6, next = form == 2946 ? 26 : 10;
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + flags, b.begin() + flags + 4),
              (std::vector<unsigned char>{QD_INTEGER, 1, 1, 1}))
        << form;
    EXPECT_EQ(b[flags + next + 2], 1) << form;  // EFGH is Optional now
  }
}

TEST_F(QdTableFile, ShortFormSlotsAreNeverRewritten) {
  const std::string table = dir / "SHORT.QD";
  qdtest::python_write(spec(1146, kTwoFields, R"({"PLNU": 1, "ARNA": "x"})"), table);
  const auto before = read_bytes(table);
  qd_handle* h = qd_open(table);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(qd_set_optional(h, "PLNU", 0), 0);
  EXPECT_EQ(qd_is_optional(h, "PLNU"), 0);
  ASSERT_EQ(qd_sync(h), 0);
  h->flags |= QD_F_CHANGED;  // as after a field write
  ASSERT_EQ(qd_close(h), 0);
  EXPECT_EQ(read_bytes(table), before);
}

TEST_F(QdTableFile, EveryOperationRefusesAHandleThatIsNotOpen) {
  const std::string table = dir / "T.QD";
  qdtest::python_write(spec(2946, kTwoFields, R"({"PLNU": 1, "ARNA": "x"})"), table);
  const auto before = read_bytes(table);
  qd_handle closed;  // as a handle looks after close
  closed.mark = QD_MARK_CLOSED;
  char text[32];
  i16 s;
  for (qd_handle* h : {&closed, static_cast<qd_handle*>(nullptr)}) {
    qd_lib().error = 0;
    EXPECT_EQ(qd_goto(h, 1), -1);
    EXPECT_EQ(qd_error(), QD_ERR_HANDLE);
    EXPECT_EQ(qd_skip(h, 1), -1);
    EXPECT_EQ(qd_append(h), -1);
    EXPECT_EQ(qd_discard(h, 1), -1);
    EXPECT_EQ(qd_reindex(h), -1);
    EXPECT_EQ(qd_sync(h), -1);
    EXPECT_EQ(qd_record_count(h), -1);
    EXPECT_EQ(qd_record_number(h), -1);
    EXPECT_EQ(qd_bof(h), 0);
    EXPECT_EQ(qd_eof(h), 0);
    EXPECT_EQ(qd_set_optional(h, "PLNU", 1), -1);
    EXPECT_EQ(qd_put_text(h, "ARNA", "y"), -1);
    EXPECT_EQ(qd_get_text(h, "ARNA", text), -1);
    EXPECT_EQ(qd_get_short(h, "PLNU", &s), -1);
    EXPECT_EQ(qd_program_name(h), nullptr);
    EXPECT_EQ(qd_field_max(h, "PLNU"), -1.0);
    EXPECT_EQ(qd_close(h), -1);
    EXPECT_EQ(qd_error(), QD_ERR_HANDLE);
  }
  EXPECT_EQ(read_bytes(table), before);
}

TEST_F(QdTableFile, OpenWithChoicesKeepsTheTagAndMayGoWithoutIndexFile) {
  const std::string table = dir / "T.QD";
  qdtest::python_write(spec(1346, kTwoFields, R"({"PLNU": 1, "ARNA": "a"}, {"PLNU": 2, "ARNA": "b"})",
                            R"(, "head": {"free_text": "WTAB and more"})"),
                       table);
  qd_handle* h = qd_open_ext(table, 0, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(qd_tag(h), "WTAB");
  EXPECT_FALSE(fs::exists(dir / "T.###"));
  ASSERT_EQ(qd_goto(h, 2), 0);
  char text[32];
  ASSERT_EQ(qd_get_text(h, "ARNA", text), 0);
  EXPECT_STREQ(text, "b");
  EXPECT_EQ(qd_close(h), 0);

  h = qd_open_ext(table, 1, 0);  // an index that outlives the handle
  ASSERT_NE(h, nullptr);
  qd_goto(h, -2);
  EXPECT_EQ(qd_close(h), 0);
  EXPECT_EQ(fs::file_size(dir / "T.###"), 8u);
}

}  // namespace
