// qd_zap, the program: emptying tables of each form, its messages and exit
// codes, index files by the name rule, and bad input left as it was.
#include <gtest/gtest.h>

#include "qd/qd.h"
#include "qd/tests/qd_test_support.h"

namespace {

namespace fs = std::filesystem;
using qdtest::quote;
using qdtest::read_bytes;
using qdtest::runCommand;
using qdtest::TempDir;

std::pair<int, std::string> zap(const std::string& args) {
  auto [status, out] = runCommand(std::string(QD_ZAP_PROGRAM) + " " + args);
  return {status, out};
}

TEST(QdZap, EmptiesA1346TableOf500RecordsKeepingEveryHeaderByte) {
  TempDir dir;
  const std::string table = dir / "PLST.QD";
  qdtest::python_plst(500, 1346, table);
  const auto before = read_bytes(table);
  ASSERT_GT(before.size(), 1346u + 500u * 2);
  qdtest::write_text(dir / "PLST.###", "stale index of an earlier run");

  const auto [rc, out] = zap(quote(table));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "");
  const auto after = read_bytes(table);
  ASSERT_EQ(after.size(), 1346u);
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + 1342, before.begin()));
  EXPECT_EQ(std::vector<unsigned char>(after.begin() + 1342, after.end()), std::vector<unsigned char>(4, 0));
  EXPECT_FALSE(fs::exists(dir / "PLST.###"));
  const auto dump = qdtest::python_dump(table);
  EXPECT_TRUE(dump.ok);
  EXPECT_EQ(dump.records, 0);
}

TEST(QdZap, AnEmptyTableOfEachFormStaysItsHeader) {
  for (int form : {1146, 1346, 2946}) {
    TempDir dir;
    const std::string table = dir / "ATST.QD";
    qdtest::python_plst(0, form, table);
    const auto before = read_bytes(table);
    EXPECT_EQ(zap(quote(table)).first, 0) << form;
    EXPECT_EQ(read_bytes(table), before) << form;
    EXPECT_EQ(before.size(), static_cast<size_t>(form));
  }
}

TEST(QdZap, UsageAndOpenFailures) {
  TempDir dir;
  EXPECT_EQ(zap(""), std::make_pair(1, std::string("Syntax:  qd_zap <QD-File>\n")));
  EXPECT_EQ(zap(quote(dir / "missing.QD")), std::make_pair(2, std::string("qd_open(): Fehlercode 100.\n")));
  EXPECT_FALSE(fs::exists(dir / "missing.###"));
}

TEST(QdZap, BadInputIsLeftAsItWas) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  std::vector<unsigned char> truncated(800, 0);
  truncated[0] = 1346 & 0xFF;
  truncated[1] = 1346 >> 8;
  const std::vector<Case> cases = {
      {"a text file", {'P', 'L', 'U', ';', '1', '2', '\r', '\n'}},
      {"a header cut short", truncated},
      {"a single byte", {0x42}},
      {"an empty file", {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string table = dir / "PLST.QD";
    qdtest::write_bytes(table, c.bytes);
    EXPECT_EQ(zap(quote(table)), std::make_pair(2, std::string("qd_open(): Fehlercode 103.\n"))) << c.what;
    EXPECT_EQ(read_bytes(table), c.bytes) << c.what;
    EXPECT_FALSE(fs::exists(dir / "PLST.###")) << c.what;
  }
}

TEST(QdZap, DeletesTheIndexByTheNameRule) {
  struct Case {
    const char* folder;
    const char* table;
    const char* index;
  };
  for (const Case& c : {Case{"", "FUCO.W07", "FUCO.I07"}, Case{"", "fuco.w12", "fuco.i12"},
                        Case{"", "PLST", "PLST.idx"}, Case{"a.b", "PLST", "PLST.idx"}}) {
    TempDir dir;
    fs::create_directories(dir.path() / c.folder);
    const std::string table = (dir.path() / c.folder / c.table).string();
    qdtest::python_plst(3, 2946, table);
    qdtest::write_text((dir.path() / c.folder / c.index).string(), "old");
    EXPECT_EQ(zap(quote(table)).first, 0) << c.table;
    EXPECT_FALSE(fs::exists(dir.path() / c.folder / c.index)) << c.table;
    EXPECT_EQ(fs::file_size(table), 2946u);
  }
}

TEST(QdZap, FindsTheTableWhateverItsLetterCase) {
  TempDir dir;
  qdtest::python_plst(5, 2946, dir / "plst.qd");
  EXPECT_EQ(zap(quote(dir / "PLST.QD")).first, 0);
  EXPECT_EQ(fs::file_size(dir / "plst.qd"), 2946u);
}

// The library's own zap, which the status file uses too.
TEST(QdZapLibrary, RefusesWhatIsNoTableWithoutChangingIt) {
  TempDir dir;
  const std::string table = dir / "STAT.QD";
  qdtest::write_bytes(table, {0x10, 0x00, 1, 2, 3});
  qd_lib() = qd_library{};
  EXPECT_EQ(qd_zap(table), -1);
  EXPECT_EQ(qd_error(), QD_ERR_HEADER);
  EXPECT_EQ(read_bytes(table), (std::vector<unsigned char>{0x10, 0x00, 1, 2, 3}));
  EXPECT_EQ(qd_zap(dir / "none.QD"), -1);
  EXPECT_EQ(qd_error(), QD_ERR_OPEN);
}

}  // namespace
