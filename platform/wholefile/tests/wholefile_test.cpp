// Files written whole and logs that refuse a link, on a real folder.
#include "wholefile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace wf = korvell::wholefile;
using korvell::test::readBytes;
using korvell::test::writeBytes;

class WholeFile : public ::testing::Test {
 protected:
  fs::path dir = korvell::test::makeTempDir("wholefile.");
  void TearDown() override { korvell::test::removeTree(dir); }
  std::string at(const char* name) const { return (dir / name).string(); }
  std::size_t entries() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
  }
};

TEST_F(WholeFile, ReplacesTheNameOnlyWhenCommitted) {
  writeBytes(at("stat.1"), "old line");
  {
    wf::Writer w(at("stat.1"));
    ASSERT_TRUE(w.open());
    ASSERT_TRUE(w.write("new", 3));
    // Until the commit a reader sees the old file.
    EXPECT_EQ(readBytes(at("stat.1")), "old line");
    ASSERT_TRUE(w.commit());
  }
  EXPECT_EQ(readBytes(at("stat.1")), "new");
  {
    wf::Writer w(at("stat.1"));
    ASSERT_TRUE(w.open());
    ASSERT_TRUE(w.write("lost", 4));
  }  // given up: the old content stays, no temporary file is left
  EXPECT_EQ(readBytes(at("stat.1")), "new");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(WholeFile, LinkUnderTheNameIsReplacedItsTargetKept) {
  writeBytes(at("target"), "keep me");
  fs::create_symlink(at("target"), at("marker"));
  ASSERT_TRUE(wf::writeWhole(at("marker"), "whole"));
  EXPECT_FALSE(fs::is_symlink(at("marker")));
  EXPECT_EQ(readBytes(at("marker")), "whole");
  EXPECT_EQ(readBytes(at("target")), "keep me");
  // A folder that cannot be written leaves the name as it was.
  EXPECT_FALSE(wf::writeWhole(at("no/such/folder/file"), "x"));
}

TEST_F(WholeFile, LogsRefuseALinkAndGrowInPlaceOtherwise) {
  writeBytes(at("target"), "keep me");
  fs::create_symlink(at("target"), at("qdc_bat.1"));
  for (const char* mode : {"ab", "r+b", "wb", "a+"}) {
    errno = 0;
    EXPECT_EQ(wf::openNoFollow(at("qdc_bat.1"), mode), nullptr) << mode;
    EXPECT_EQ(errno, ELOOP) << mode;
  }
  EXPECT_EQ(readBytes(at("target")), "keep me");
  for (int i = 0; i < 2; ++i) {
    std::FILE* f = wf::openNoFollow(at("err.log"), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("line\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(readBytes(at("err.log")), "line\nline\n");
}

}  // namespace
