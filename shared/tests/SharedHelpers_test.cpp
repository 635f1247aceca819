#include "SharedHelpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>
#include <fstream>

#include "RaisedError.h"
#include "support/files.h"

namespace fs = std::filesystem;
using namespace korvell::shared;
using namespace std::chrono_literals;

namespace {

struct SharedFolder : ::testing::Test {
  fs::path dir;
  void SetUp() override { dir = korvell::test::makeTempDir("shared_test_"); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path put(const fs::path& rel, const std::string& bytes) {
    fs::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel, std::ios::binary) << bytes;
    return dir / rel;
  }
};

}  // namespace

TEST_F(SharedFolder, LesIniVerdiReadsAsTheSettingsReadersExpect) {
  put("KorApp/korcom.ini",
      ";AUTOGENERERT AV KORAPP(12.12.2026)\r\n[initial]\r\nserverport=4711\r\nAktiverLogging = 0\r\n"
      "nesteetiketttxt=" +
          std::string(300, 'n') + "\r\n");
  put("KorApp/ENHET_01/placeholder", "");
  const std::string app = (dir / "KorApp").string();
  struct Case {
    std::string folder;  // as passed
    const char* file;
    const char* key;
    std::string value;
    std::string folderAfter;
  } cases[] = {
      {app, "korcom.ini", "serverport", "4711", app},
      {app, "korcom.ini", "AktiverLogging", "0", app},
      {app, "KORCOM.INI", "aktiverlogging", "0", app},
      {app + "\\", "korcom.ini", "serverport", "4711", app},
      {app + "  \\", "korcom.ini", "serverport", "4711", app},
      {app + "/", "korcom.ini", "serverport", "4711", app},
      {app + "/ENHET_01", "..\\korcom.ini", "serverport", "4711", app + "/ENHET_01"},
      {app, "korcom.ini", "nesteetiketttxt", std::string(254, 'n'), app},
      {app, "korcom.ini", "missing", "", app},
      {app, "kjede.ini", "kjedenavn", "", app},
  };
  for (Case& c : cases) {
    std::string folder = c.folder;
    EXPECT_EQ(lesIniVerdi("initial", c.key, c.file, 255, folder), c.value) << c.folder << " " << c.key;
    EXPECT_EQ(folder, c.folderAfter);
  }
}

TEST(LesIniVerdi, EmptyFolderIsTheProgramFolderAndNegativeSizeRaises) {
  std::string folder;
  EXPECT_EQ(lesIniVerdi("initial", "serverport", "no-such-korcom.ini", 255, folder), "");
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(folder, fs::path(self).parent_path().string());
  EXPECT_THROW(lesIniVerdi("initial", "serverport", "korcom.ini", -1, folder), RaisedError);
  EXPECT_EQ(lesIniVerdi("initial", "serverport", "korcom.ini", 0, folder), "");
}

TEST_F(SharedFolder, FilFinnes) {
  put("Sub/ERR_PLST.LOG", "x");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_TRUE(filFinnes((dir / "Sub/ERR_PLST.LOG").string()));
  EXPECT_TRUE(filFinnes((dir / "sub/err_plst.log").string()));   // whatever its case
  EXPECT_TRUE(filFinnes(dir.string() + "\\Sub\\ERR_PLST.log"));  // backslashes
  EXPECT_FALSE(filFinnes((dir / "Sub").string()));               // a folder
  EXPECT_FALSE(filFinnes((dir / "Sub/none").string()));
  EXPECT_FALSE(filFinnes((dir / "dangling").string()));
  EXPECT_FALSE(filFinnes(""));
  EXPECT_FALSE(filFinnes(std::string(5000, 'a')));
}

TEST_F(SharedFolder, KjorOgVentReturnsTheExitCode) {
  const fs::path child = put("child.sh", "#!/bin/sh\nexit \"$1\"\n");
  fs::permissions(child, fs::perms::owner_all);
  std::int32_t style = 0;
  EXPECT_EQ(kjorOgVent(child.string() + " 3", style), 3);
  EXPECT_EQ(kjorOgVent(child.string() + " 0", style), 0);
  EXPECT_EQ(style, 0);
  // A style outside 0 to 6 becomes 6, in the caller's variable too.
  for (std::int32_t bad : {9, -1, 7}) {
    style = bad;
    EXPECT_EQ(kjorOgVent(child.string() + " 5", style), 5);
    EXPECT_EQ(style, 6);
  }
}

TEST_F(SharedFolder, KjorOgVentOnAMissingProgramReturnsTheErrorAtOnce) {
  // No wait: the pump that runs between the 100 ms polls is never called.
  int pumped = 0;
  const korvell::process::EventPump pump = [&](std::chrono::milliseconds) { ++pumped; };
  std::int32_t style = 0;
  EXPECT_EQ(kjorOgVent((dir / "qdcwin.exe").string() + " -x", style, pump), -2147221451);
  EXPECT_EQ(kjorOgVent("", style, pump), kjorOgVentStartError(5));
  EXPECT_EQ(pumped, 0);
}

TEST(KjorOgVent, TheCallersTimersRunWhileTheChildRuns) {
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(50);
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(kjorOgVent("sleep 1"), 0);
  EXPECT_GE(t.elapsed(), 1000);
  // A blocked caller would see at most one late tick.
  EXPECT_GE(ticks, 5);
}

TEST_F(SharedFolder, LukkDbAdoClosesAndEmptiesTheConnection) {
  korvell::db::Connection g_DbConn;
  lukkDB_ADO(g_DbConn);  // never opened: nothing happens
  EXPECT_FALSE(g_DbConn.isOpen());

  ASSERT_TRUE(g_DbConn.open(dir / "KorCom.mdb", korvell::db::Connection::Mode::Create));
  ASSERT_TRUE(g_DbConn.execute("CREATE TABLE t (a TEXT)"));
  EXPECT_FALSE(g_DbConn.execute("SELECT nonsense FROM nowhere"));
  lukkDB_ADO(g_DbConn);
  EXPECT_FALSE(g_DbConn.isOpen());
  EXPECT_TRUE(g_DbConn.path().empty());
  EXPECT_FALSE(g_DbConn.lastError());
  lukkDB_ADO(g_DbConn);  // closed already: nothing happens

  // The file was closed for good: another connection can take the write lock at once.
  korvell::db::Connection other;
  ASSERT_TRUE(other.open(dir / "KorCom.mdb"));
  EXPECT_TRUE(other.begin());
  EXPECT_TRUE(other.commit());
}
