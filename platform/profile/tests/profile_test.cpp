#include "profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/files.h"

namespace fs = std::filesystem;
using korvell::profile::ProfileFile;
using korvell::profile::readString;
using korvell::profile::writeString;

namespace {

struct ProfileFolder : ::testing::Test {
  fs::path dir;
  void SetUp() override { dir = korvell::test::makeTempDir("profile_test_"); }
  void TearDown() override { korvell::test::removeTree(dir); }
  void put(const std::string& name, const std::string& bytes) {
    korvell::test::writeBytes(dir / name, bytes);
  }
  std::string get(const std::string& name) { return korvell::test::readBytes(dir / name); }
};

}  // namespace

// One file per row: what GetPrivateProfileString would give for section/key.
TEST(ProfileRead, TableOfFiles) {
  const std::string korcom =
      ";AUTOGENERERT AV KORAPP(12.12.2026 10:00:00)\r\n"
      "[initial]\r\n"
      ";port for the driver\r\n"
      "serverport=4711\r\n"
      "AktiverLogging = 0\r\n"
      "  AktiverDBkomp\t=\t1  \r\n"
      "outputtype=txt\r\n"
      "visvinduer=\r\n"
      "bare\r\n";
  struct Case {
    const char* what;
    std::string file;
    const char* section;
    const char* key;
    std::string expected;
  } cases[] = {
      {"plain key", korcom, "initial", "serverport", "4711"},
      {"blanks around = are dropped", korcom, "initial", "AktiverLogging", "0"},
      {"tabs and leading blanks", korcom, "initial", "AktiverDBkomp", "1"},
      {"key in other case", korcom, "initial", "AKTIVERLOGGING", "0"},
      {"section in other case", korcom, "INITIAL", "outputtype", "txt"},
      {"blanks around the asked names", korcom, " initial ", " serverport ", "4711"},
      {"empty value", korcom, "initial", "visvinduer", ""},
      {"key line without =", korcom, "initial", "bare", ""},
      {"missing key", korcom, "initial", "hasgui", ""},
      {"missing section", korcom, "id", "serverport", ""},
      {"comment is not a key", korcom, "initial", ";port for the driver", ""},
      {"LF line ends", "[id]\nkjedenavn=Butikk A\n", "id", "kjedenavn", "Butikk A"},
      {"no line end at the end", "[id]\nkjedenavn=X", "id", "kjedenavn", "X"},
      {"first section of a name wins", "[a]\nk=1\n[b]\nk=2\n[A]\nk=3\nj=4\n", "a", "k", "1"},
      {"key only in a later duplicate section", "[a]\nk=1\n[b]\n[A]\nj=4\n", "a", "j", ""},
      {"first key of a name wins", "[a]\nk=1\nK=2\n", "a", "k", "1"},
      {"key of the next section is not taken", "[a]\nx=1\n[b]\nk=2\n", "a", "k", ""},
      {"keys before any section", "k=1\n[a]\nj=2\n", "a", "k", ""},
      {"blanks inside brackets", "[ a ]\nk=1\n", "a", "k", "1"},
      {"double quotes removed", "[a]\nk=\" padded \"\n", "a", "k", " padded "},
      {"single quotes removed", "[a]\nk='x'\n", "a", "k", "x"},
      {"unmatched quote kept", "[a]\nk=\"x\n", "a", "k", "\"x"},
      {"= inside the value kept", "[a]\nk=a=b\n", "a", "k", "a=b"},
      {"Windows-1252 value",
       "[a]\nnavn=Bl\xE5"
       "b\xE6r \xA4\n",
       "a", "navn", "Blåbær ¤"},
      {"Windows-1252 key in other case", "[a]\n\xC6RE=1\n", "a", "\xC3\xA6re", "1"},
      {"UTF-8 file with byte-order mark", "\xEF\xBB\xBF[a]\nk=\xC3\xB8l\n", "a", "k", "øl"},
      {"empty file", "", "a", "k", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProfileFile::parse(c.file).read(c.section, c.key, "", 255), c.expected) << c.what;
  }
}

TEST(ProfileRead, ValuesAreCutToTheBufferSize) {
  const ProfileFile p =
      ProfileFile::parse("[a]\nlong=" + std::string(300, 'x') + "\nnordic=\xE6\xF8\xE5\xE6\n");
  EXPECT_EQ(p.read("a", "long", "", 255), std::string(254, 'x'));
  // Characters are counted in the file's code page, not as UTF-8 bytes.
  EXPECT_EQ(p.read("a", "nordic", "", 4), "æøå");
  EXPECT_EQ(p.read("a", "long", "", 1), "");
  EXPECT_EQ(p.read("a", "long", "", 0), "");
  EXPECT_EQ(p.read("a", "missing", "default", 4), "def");
}

TEST_F(ProfileFolder, ReadsFilesWhateverTheirCaseAndMissingFilesGiveTheDefault) {
  put("KorCom.INI", "[initial]\r\nserverport = 5000\r\n");
  EXPECT_EQ(readString(dir / "korcom.ini", "initial", "serverport", "", 255), "5000");
  EXPECT_EQ(readString(dir / "none.ini", "initial", "serverport", "", 255), "");
  EXPECT_EQ(readString(dir, "initial", "serverport", "", 255), "");  // a folder, not a file
}

TEST_F(ProfileFolder, WriterChangesOnlyWhatItIsAsked) {
  put("korcom.ini", ";top\r\n[initial]\r\nserverport=1\r\nAktiverLogging = 0\r\n\r\n[other]\r\nk=v\r\n");
  std::string err;
  ASSERT_TRUE(writeString(dir / "korcom.ini", "INITIAL", "aktiverlogging", "1", &err)) << err;
  ASSERT_TRUE(writeString(dir / "korcom.ini", "initial", "hasgui", "1", &err)) << err;
  ASSERT_TRUE(writeString(dir / "korcom.ini", "other", "navn", "Blåbær", &err)) << err;
  ASSERT_TRUE(writeString(dir / "korcom.ini", "new", "a", "b", &err)) << err;
  EXPECT_EQ(get("korcom.ini"),
            ";top\r\n[initial]\r\nserverport=1\r\nAktiverLogging=1\r\nhasgui=1\r\n\r\n"
            "[other]\r\nk=v\r\nnavn=Bl\xE5"
            "b\xE6r\r\n[new]\r\na=b\r\n");

  ASSERT_TRUE(writeString(dir / "korcom.ini", "initial", "serverport", std::nullopt, &err)) << err;
  ASSERT_TRUE(writeString(dir / "korcom.ini", "other", std::nullopt, std::nullopt, &err)) << err;
  EXPECT_EQ(get("korcom.ini"), ";top\r\n[initial]\r\nAktiverLogging=1\r\nhasgui=1\r\n\r\n[new]\r\na=b\r\n");
  EXPECT_EQ(readString(dir / "korcom.ini", "new", "a", "", 255), "b");
}

TEST_F(ProfileFolder, WriterCreatesTheFileAndEndsAnOpenLastLine) {
  std::string err;
  ASSERT_TRUE(writeString(dir / "fresh.ini", "id", "kjedenavn", "Butikk", &err)) << err;
  EXPECT_EQ(get("fresh.ini"), "[id]\r\nkjedenavn=Butikk\r\n");
  put("open.ini", "[id]\nx=1");
  ASSERT_TRUE(writeString(dir / "open.ini", "id", "y", "2", &err)) << err;
  EXPECT_EQ(get("open.ini"), "[id]\nx=1\r\ny=2\r\n");
  // The rewritten file keeps the permissions it had.
  fs::permissions(dir / "open.ini", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(writeString(dir / "open.ini", "id", "z", "3", &err)) << err;
  EXPECT_EQ(fs::status(dir / "open.ini").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Removing what is not there changes nothing and creates nothing.
  ASSERT_TRUE(writeString(dir / "none.ini", "id", "y", std::nullopt, &err)) << err;
  EXPECT_FALSE(fs::exists(dir / "none.ini"));
}

TEST_F(ProfileFolder, WriterRefusesTextsThatWouldBreakTheFile) {
  put("k.ini", "[a]\r\nk=1\r\n");
  struct Case {
    std::string section, key, value;
  } bad[] = {
      {"a", "k", "1\r\n[b]"},
      {"a]", "k", "1"},
      {"a", "k=j", "1"},
      {"a", "", "1"},
      {"a", ";k", "1"},
      {"a\n", "k", "1"},
      {"a", "k", "€ ok but ☃ not"},
  };
  for (const Case& c : bad) {
    std::string err;
    EXPECT_FALSE(writeString(dir / "k.ini", c.section, c.key, c.value, &err))
        << c.section << c.key << c.value;
    EXPECT_FALSE(err.empty());
  }
  EXPECT_EQ(get("k.ini"), "[a]\r\nk=1\r\n");
  std::string err;
  EXPECT_FALSE(writeString(dir / "missing-folder" / "k.ini", "a", "k", "1", &err));
  EXPECT_FALSE(err.empty());
  // A UTF-8 file (byte-order mark) is rewritten in Windows-1252: one whose other
  // lines hold text that code page has not is refused, not turned into "?".
  const std::string utf8 = "\xEF\xBB\xBF[a]\r\nnavn=\xD0\x96\r\n";
  put("u.ini", utf8);
  err.clear();
  EXPECT_FALSE(writeString(dir / "u.ini", "a", "k", "1", &err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(get("u.ini"), utf8);
}
