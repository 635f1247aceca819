#include "paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/files.h"

namespace fs = std::filesystem;
using namespace korvell::paths;

namespace {
struct TempRoot : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = korvell::test::makeTempDir("paths_test_");
    setenv("KORVELL_ROOT", dir.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KORVELL_ROOT");
    fs::remove_all(dir);
  }
};
}  // namespace

TEST_F(TempRoot, DriveLetterPathsGoBelowTheRoot) {
  EXPECT_EQ(fromWindows("C:\\Programfiler\\Korvell\\KorApp"), dir / "C/Programfiler/Korvell/KorApp");
  EXPECT_EQ(fromWindows("c:/VEKT/KORVELL/"), dir / "C/VEKT/KORVELL/");
  EXPECT_EQ(fromWindows("C:\\"), dir / "C");
  EXPECT_EQ(fromWindows("..\\korcom.ini", "/x/ENHET_01"), fs::path("/x/ENHET_01/../korcom.ini"));
  EXPECT_EQ(fromWindows("/abs/file", "/x"), fs::path("/abs/file"));
}

TEST_F(TempRoot, LinuxPathsBelowTheRootHaveADriveLetterForm) {
  EXPECT_EQ(toWindows(dir / "C/Programfiler/Korvell/KorApp/ENHET_02/ERR_PLST.LOG"),
            "C:\\Programfiler\\Korvell\\KorApp\\ENHET_02\\ERR_PLST.LOG");
  EXPECT_EQ(toWindows(dir / "C"), "C:\\");
  EXPECT_EQ(toWindows(dir / "C/VEKT/./KORVELL/"), "C:\\VEKT\\KORVELL");
  EXPECT_EQ(fromWindows(*toWindows(dir / "C/a/b")), dir / "C/a/b");
  EXPECT_FALSE(toWindows(dir / "notadrive/x"));
  EXPECT_FALSE(toWindows("/elsewhere/C/x"));
  EXPECT_FALSE(toWindows(dir));
}

TEST_F(TempRoot, ExistingFilesAreFoundWhateverTheirCase) {
  fs::create_directories(dir / "C/Programfiler/Korvell/KorApp/ENHET_01");
  std::ofstream(dir / "C/Programfiler/Korvell/KorApp/korcom.ini") << "x";
  EXPECT_EQ(resolve("c:\\PROGRAMFILER\\korvell\\korapp\\KORCOM.INI"),
            dir / "C/Programfiler/Korvell/KorApp/korcom.ini");
  EXPECT_EQ(resolve("..\\Korcom.ini", dir / "C/Programfiler/Korvell/KorApp/enhet_01"),
            dir / "C/Programfiler/Korvell/KorApp/ENHET_01/../korcom.ini");
  // Nothing there: the existing folders keep their real case, the rest stays as written.
  EXPECT_EQ(resolve("C:\\programfiler\\NEW\\File.txt"), dir / "C/Programfiler/NEW/File.txt");
  EXPECT_FALSE(findExisting(dir / "C/none"));
}

TEST(Paths, RootDefaultsBelowHome) {
  unsetenv("KORVELL_ROOT");
  const char* home = std::getenv("HOME");
  if (home && *home) {
    EXPECT_EQ(root(), fs::path(home) / ".local/share/korvell");
  }
}

TEST(Paths, AnInstalledProgramFolderNamesItsRoot) {
  const std::pair<const char*, std::optional<fs::path>> cases[] = {
      {"/home/kari/kv/C/Programfiler/Korvell/KorApp", fs::path("/home/kari/kv")},
      {"/home/kari/kv/C/Programfiler/Korvell/KorApp/", fs::path("/home/kari/kv")},
      {"/srv/x/c/PROGRAMFILER/korvell/korapp", fs::path("/srv/x")},
      {"/C/Programfiler/Korvell/KorApp", fs::path("/")},
      {"/home/kari/kv/C/Programfiler/Korvell", std::nullopt},
      {"/home/kari/kv/D/Programfiler/Korvell/KorApp", std::nullopt},
      {"/home/kari/build/configurator", std::nullopt},
      {"C/Programfiler/Korvell/KorApp", std::nullopt},
  };
  for (const auto& [folder, root] : cases) EXPECT_EQ(rootOfProgramFolder(folder), root) << folder;
}
