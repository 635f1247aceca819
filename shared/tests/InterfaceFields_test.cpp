// The widths of a text table's fields as the converter's interface file gives
// them, read as the converter reads the file.
#include "InterfaceFields.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "support/files.h"
#include "support/waits.h"

namespace {

namespace fs = std::filesystem;
namespace sh = korvell::shared;

// The file's `$QUELLE` fields, or nothing when the converter refuses it.
std::optional<std::vector<sh::SourceField>> fieldsOf(std::string_view text) {
  std::string why;
  const std::optional<sh::Interface> itf = sh::parseInterface(text, &why);
  const std::vector<sh::SourceField>* fields = itf ? sh::quelleFields(*itf) : nullptr;
  return fields ? std::optional(*fields) : std::nullopt;
}

std::vector<int> widths(std::string_view text) {
  const auto fields = fieldsOf(text);
  return fields ? sh::valueFieldWidths(*fields) : std::vector<int>{-1};
}

}  // namespace

// A file the converter would take gives its value fields' widths in order; one
// it refuses, for its fields or for any other section, gives none, so that no
// width is taken from it.
TEST(SharedInterfaceFields, WidthsAsTheConverterReadsThem) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<int> widths;  // {-1}: none
  };
  const Case cases[] = {
      {"fields, a fixed byte, comments and later sections",
       "; comment\r\n$QUELLE\r\nSTATUS,   1, N\r\nTEKST, 2000, C\r\ncr, 1, H, 0, 1, 13\r\n$QDZ\r\nATST\r\n"
       "$CODE\r\nSTAT = STATUS\r\n",
       {1, 2000}},
      {"LF lines, tabs, lower-case head and kinds, extra numbers",
       "$quelle\n\tA ,\t+05 , c , 9\nB,007,n\n",
       {5, 7}},
      {"fields after another section", "$QUELLE\nA, 3, C\n$CODE\nXXXX = A\n$QUELLE\nB, 4, N\n", {3, 4}},
      {"a layout and a separator", "$QUELLE\nA, 3, C\n$QDZ\nT\n$TRENN\n\";\"\n$FELT\nAAAA, N, 18\n", {3}},
      {"no $QUELLE", "$QDZ\nPLST\n$CODE\nSTAT = STATUS\n", {-1}},
      {"an empty $QUELLE", "$QUELLE\n$QDZ\nPLST\n", {-1}},
      {"text before the first section", "A, 3, C\n$QUELLE\nB, 4, N\n", {-1}},
      {"a width of 0", "$QUELLE\nA, 0, C\n", {-1}},
      {"a width beyond 65535", "$QUELLE\nA, 65536, C\n", {-1}},
      {"a width that is no number", "$QUELLE\nA, x9, C\n", {-1}},
      {"a negative width", "$QUELLE\nA, -3, C\n", {-1}},
      {"an unknown kind", "$QUELLE\nA, 3, X\n", {-1}},
      {"a line without a kind", "$QUELLE\nA, 3\n", {-1}},
      {"a line without a name", "$QUELLE\n, 3, C\n", {-1}},
      // Good fields in a file the converter refuses for another section.
      {"a table name of seven characters", "$QUELLE\nA, 3, C\n$QDZ\nPLSTXYZ\n", {-1}},
      {"two table names", "$QUELLE\nA, 3, C\n$QDZ\nPLST\nATST\n", {-1}},
      {"a symbol of three characters", "$QUELLE\nA, 3, C\n$CODE\nSTA = A\n", {-1}},
      {"an assignment without \"=\"", "$QUELLE\nA, 3, C\n$CODE\nSTAT A\n", {-1}},
      {"an assignment without a value", "$QUELLE\nA, 3, C\n$CODE\nSTAT =\n", {-1}},
      {"a separator of two characters", "$QUELLE\nA, 3, C\n$TRENN\n\"ab\"\n", {-1}},
      {"a layout without a table", "$QUELLE\nA, 3, C\n$FELT\nAAAA, N, 5\n", {-1}},
      {"a value from a field $QUELLE lacks", "$QUELLE\nA, 3, C\n$CODE\nSTAT = B\n", {-1}},
      {"a layout of 19 digits", "$QUELLE\nA, 3, C\n$QDZ\nT\n$FELT\nAAAA, N, 19\n", {-1}},
  };
  for (const Case& c : cases) EXPECT_EQ(widths(c.text), c.widths) << c.what;

  const auto fields = fieldsOf("$QUELLE\nPRISINK, 9, N\ncr, 1, H, 0, 1, 13\n");
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->size(), 2u);
  EXPECT_EQ((*fields)[0].name, "PRISINK");
  EXPECT_EQ((*fields)[0].kind, 'N');
  EXPECT_EQ((*fields)[1].kind, 'H');
}

// The installed interface files, found whatever the case of their names; a
// named pipe or a folder at the name gives nothing at once.
TEST(SharedInterfaceFields, FilesAreReadWithoutWaiting) {
  const fs::path dir = korvell::test::makeTempDir("ifwidths.");
  const fs::path install = fs::path(KORVELL_SOURCE_DIR) / "tools" / "zqascii" / "install";
  fs::copy_file(install / "PLST.IF", dir / "plst.if");
  auto plst = sh::readQuelleFields(dir / "PLST.IF");
  ASSERT_TRUE(plst);
  EXPECT_EQ(sh::valueFieldWidths(*plst), (std::vector<int>{1, 8, 9, 9, 6, 3, 1, 1, 1, 6, 80, 3, 399}));
  auto atst = sh::readQuelleFields(install / "ATST.IF");
  ASSERT_TRUE(atst);
  EXPECT_EQ(sh::valueFieldWidths(*atst), (std::vector<int>{1, 8, 2000}));

  EXPECT_FALSE(sh::readQuelleFields(dir / "missing.if"));
  ASSERT_EQ(::mkfifo((dir / "ATST.IF").c_str(), 0600), 0);
  fs::create_directories(dir / "KFST.if");
  auto pending = std::async(std::launch::async, [&] {
    return !sh::readQuelleFields(dir / "ATST.IF") && !sh::readQuelleFields(dir / "KFST.if");
  });
  const bool ended =
      pending.wait_for(korvell::test::patience(std::chrono::seconds(60))) == std::future_status::ready;
  if (!ended) {
    // Opens both ends so that the blocked thread can end.
    const int r = ::open((dir / "ATST.IF").c_str(), O_RDWR | O_NONBLOCK);
    if (r >= 0) ::close(r);
  }
  EXPECT_TRUE(pending.get());
  ASSERT_TRUE(ended) << "held by a pipe";
  korvell::test::removeTree(dir);
}

// A table file's field takes its value from the `$QUELLE` field its `$CODE`
// line names; a constant, a line commented out or a symbol without a line
// names none, and neither does a file the converter refuses.
TEST(SharedInterfaceFields, TheCodeLineNamesTheSourceOfATableField) {
  const std::string text =
      "$QUELLE\nPLU, 8, N\nPRISINK, 9, N\n$CODE\n; GPR1 = PLU\nPNUM = PLU\n gpr1 =  PRISINK \r\n"
      "STAT = \"0\"\nWALO = 1\nEXPR = -5\n";
  const struct {
    const char* symbol;
    std::optional<std::string> source;
  } cases[] = {{"PNUM", "PLU"},        {"GPR1", "PRISINK"},    {"Gpr1", "PRISINK"},
               {"STAT", std::nullopt}, {"WALO", std::nullopt}, {"EXPR", std::nullopt},
               {"TARA", std::nullopt}, {"TEXT", std::nullopt}};
  std::string why;
  const std::optional<sh::Interface> itf = sh::parseInterface(text, &why);
  ASSERT_TRUE(itf) << why;
  for (const auto& c : cases) EXPECT_EQ(sh::codeSource(*itf, c.symbol), c.source) << c.symbol;
  EXPECT_FALSE(sh::parseInterface("PNUM = PLU\n" + text, &why));
}
