#include "ziparchive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/files.h"

namespace korvell::zip {
namespace {

using test::readBytes;
using test::TempDir;
using test::writeBytes;

// An archive made by Python's zipfile, which writes whatever names it is given.
void pythonArchive(const fs::path& archive, const std::string& entries) {
  const std::string script =
      "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n" + entries + "z.close()\n";
  writeBytes(archive.string() + ".py", script);
  const std::string cmd = std::string(KORVELL_PYTHON) + " " + archive.string() + ".py " + archive.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST(ZipArchive, WrittenArchiveListsWithUnzipAndUnpacksByteForByteWithItsModes) {
  TempDir t;
  writeBytes(t.path() / "src/prog", std::string("\x7f"
                                              "ELF binary\0bytes",
                                              17));
  writeBytes(t.path() / "src/PLST.IF", "$QUELLE\r\n");
  fs::permissions(t.path() / "src/prog", fs::perms(0755));
  const fs::path archive = t.path() / "ressurs/enhet.zip";
  std::string err;
  ASSERT_TRUE(pack(archive, {{"prog", t.path() / "src/prog"}, {"PLST.IF", t.path() / "src/PLST.IF"}}, err))
      << err;
  EXPECT_FALSE(fs::exists(archive.string() + ".part"));

  // An outside reader agrees on what the archive holds.
  const std::string listing = (t.path() / "listing").string();
  ASSERT_EQ(std::system(("unzip -Z1 " + archive.string() + " > " + listing).c_str()), 0);
  EXPECT_EQ(readBytes(listing), "prog\nPLST.IF\n");

  std::vector<std::string> names;
  ASSERT_TRUE(listEntries(archive, names, err)) << err;
  EXPECT_EQ(names, (std::vector<std::string>{"prog", "PLST.IF"}));

  ASSERT_TRUE(unpack(archive, t.path() / "ENHET_01", err)) << err;
  EXPECT_EQ(readBytes(t.path() / "ENHET_01/prog"), readBytes(t.path() / "src/prog"));
  EXPECT_EQ(readBytes(t.path() / "ENHET_01/PLST.IF"), "$QUELLE\r\n");
  struct stat st {};
  ASSERT_EQ(::stat((t.path() / "ENHET_01/prog").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((t.path() / "ENHET_01/PLST.IF").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);

  // A missing source fails and leaves the archive as it was.
  const std::string before = readBytes(archive);
  EXPECT_FALSE(pack(archive, {{"x", t.path() / "src/missing"}}, err));
  EXPECT_EQ(readBytes(archive), before);
}

TEST(ZipArchive, AnEntryThatCouldLeaveTheFolderRefusesTheWholeArchive) {
  const struct {
    const char* what;
    const char* entries;
  } cases[] = {
      {"parent", "z.writestr('good.txt','ok')\nz.writestr('../x','evil')\n"},
      {"deep parent", "z.writestr('good.txt','ok')\nz.writestr('a/../../x','evil')\n"},
      {"absolute", "z.writestr('good.txt','ok')\nz.writestr('/tmp/zip_abs_x','evil')\n"},
      {"backslash", "z.writestr('good.txt','ok')\nz.writestr('..\\\\x','evil')\n"},
      {"drive", "z.writestr('good.txt','ok')\nz.writestr('C:x','evil')\n"},
      {"symlink",
       "i=zipfile.ZipInfo('link')\ni.create_system=3\ni.external_attr=(0o120777<<16)\n"
       "z.writestr('good.txt','ok')\nz.writestr(i,'/etc/passwd')\n"},
  };
  for (const auto& c : cases) {
    TempDir t;
    const fs::path archive = t.path() / "bad.zip";
    pythonArchive(archive, c.entries);
    fs::create_directories(t.path() / "in/ENHET_01");
    std::string err;
    EXPECT_FALSE(unpack(archive, t.path() / "in/ENHET_01", err)) << c.what;
    EXPECT_NE(err.find("refused"), std::string::npos) << c.what << ": " << err;
    // Nothing was written, not even the good entry before the bad one.
    EXPECT_TRUE(fs::is_empty(t.path() / "in/ENHET_01")) << c.what;
    EXPECT_FALSE(fs::exists(t.path() / "in/x")) << c.what;
    EXPECT_FALSE(fs::exists("/tmp/zip_abs_x")) << c.what;
  }
}

TEST(ZipArchive, AMissingOrDamagedArchiveIsAnError) {
  TempDir t;
  std::string err;
  EXPECT_FALSE(unpack(t.path() / "none.zip", t.path() / "out", err));
  EXPECT_FALSE(err.empty());
  writeBytes(t.path() / "junk.zip", "PK\x03\x04 not really");
  err.clear();
  EXPECT_FALSE(unpack(t.path() / "junk.zip", t.path() / "out", err));
  EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace korvell::zip
