#include "db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "schema.h"
#include "support/command.h"
#include "support/files.h"

namespace fs = std::filesystem;
using korvell::db::Connection;
using korvell::db::Database;

namespace {

class TempDir {
 public:
  TempDir() { path_ = korvell::test::makeTempDir("dbtest."); }
  ~TempDir() { korvell::test::removeTree(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs the sqlite3 tool on a file: an independent reader of what we wrote.
std::string sqlite3Tool(const fs::path& file, const std::string& sql) {
  const std::string cmd = "sqlite3 '" + file.string() + "' \"" + sql + "\"";
  std::string out = korvell::test::runCommand(cmd).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

TEST(DbConnection, OpenFailsOnMissingFileAndOnNonDatabase) {
  TempDir t;
  Connection c;
  EXPECT_FALSE(c.open(t.path() / "missing.mdb"));
  EXPECT_TRUE(c.lastError());
  EXPECT_FALSE(fs::exists(t.path() / "missing.mdb"));

  const fs::path junk = t.path() / "junk.mdb";
  FILE* f = fopen(junk.c_str(), "wb");
  fputs("this is not a database file at all, just text that is long enough", f);
  fclose(f);
  EXPECT_FALSE(c.open(junk));
  EXPECT_FALSE(c.isOpen());
}

TEST(DbConnection, BoundValuesQuotesNullsAndYesNo) {
  TempDir t;
  Connection c;
  ASSERT_TRUE(c.open(t.path() / "a.mdb", Connection::Mode::Create));
  ASSERT_TRUE(c.executeScript("CREATE TABLE t(name TEXT, flag BOOLEAN NOT NULL DEFAULT 0, n INTEGER);"));
  // A quote in a value is data, never SQL.
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES(?,?,?)", {"O'Brien'; DROP TABLE t; --", true, 12}));
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES(?,?,?)", {nullptr, false, nullptr}));
  auto rs = c.query("SELECT * FROM t WHERE name=? ORDER BY rowid", {"O'Brien'; DROP TABLE t; --"});
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->recordCount(), 1u);
  EXPECT_EQ(rs->text("NAME"), "O'Brien'; DROP TABLE t; --");  // field names ignore case
  EXPECT_EQ(rs->field("flag"), "True");
  EXPECT_EQ(rs->field("n"), "12");
  rs = c.query("SELECT * FROM t ORDER BY rowid");
  ASSERT_EQ(rs->recordCount(), 2u);
  rs->moveNext();
  EXPECT_FALSE(rs->field("name").has_value());
  EXPECT_EQ(rs->field("flag"), "False");
  rs->moveNext();
  EXPECT_TRUE(rs->eof());
  EXPECT_FALSE(rs->field("flag").has_value());
  EXPECT_EQ(sqlite3Tool(c.path(), "SELECT flag FROM t ORDER BY rowid"), "1\n0");

  EXPECT_FALSE(c.query("SELECT * FROM nosuchtable"));
  EXPECT_NE(c.lastError().message.find("nosuchtable"), std::string::npos);
}

TEST(DbConnection, StatementTextThatIsNotExactlyOneStatementIsRefusedWithAnError) {
  TempDir t;
  Connection c;
  ASSERT_TRUE(c.open(t.path() / "a.mdb", Connection::Mode::Create));
  ASSERT_TRUE(c.executeScript("CREATE TABLE t(x TEXT);"));
  // A trailing ";", blanks and comments are no second statement.
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES(?); -- one row\n", {"a"}));
  for (const char* sql : {"", "  ;  ", "-- nothing here"}) {
    c.clearError();
    EXPECT_FALSE(c.execute(sql)) << sql;
    EXPECT_TRUE(c.lastError()) << sql;
  }
  // Only the first of two statements would run: nothing runs, and it says so.
  c.clearError();
  EXPECT_FALSE(c.execute("INSERT INTO t VALUES(?); DELETE FROM t", {"b"}));
  EXPECT_TRUE(c.lastError());
  EXPECT_FALSE(c.query("SELECT x FROM t; SELECT 1"));
  EXPECT_TRUE(c.lastError());
  EXPECT_EQ(sqlite3Tool(c.path(), "SELECT group_concat(x) FROM t"), "a");
}

TEST(DbConnection, RollbackLeavesTheDataAsItWas) {
  TempDir t;
  Connection c;
  ASSERT_TRUE(c.open(t.path() / "a.mdb", Connection::Mode::Create));
  ASSERT_TRUE(c.executeScript("CREATE TABLE t(x TEXT);INSERT INTO t VALUES('keep');"));
  ASSERT_TRUE(c.begin());
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES(?)", {"gone"}));
  ASSERT_TRUE(c.rollback());
  EXPECT_EQ(sqlite3Tool(c.path(), "SELECT group_concat(x) FROM t"), "keep");
}

TEST(DbSetup, CreatesTheFourDatabasesWithTheirInstallationRows) {
  TempDir t;
  std::string err;
  ASSERT_TRUE(korvell::db::setupProgramFolder(t.path(), &err)) << err;
  const fs::path dbf = t.path() / "database";
  for (const char* name : {"KorCom.mdb", "globinst.mdb", "FeilLogg.mdb", "StatusMeldinger.mdb"}) {
    EXPECT_TRUE(fs::is_regular_file(dbf / name)) << name;
    EXPECT_EQ(korvell::db::integrityCheck(dbf / name), "ok") << name;
  }
  EXPECT_EQ(sqlite3Tool(dbf / "globinst.mdb",
                        "SELECT count(*), EnhetFontArtikkelZQ, EnhetMaxTegnEtikett, EnhetNy, ESSdisable "
                        "FROM tblGlobaleInstillinger"),
            "1|^02;|200|0|0");
  EXPECT_EQ(sqlite3Tool(dbf / "StatusMeldinger.mdb",
                        "SELECT StatusMelding FROM tblStatusMeldinger WHERE StatusID=25093"),
            "Ugyldig kommando");
  EXPECT_EQ(sqlite3Tool(dbf / "KorCom.mdb", "SELECT count(*) FROM tblTekster"), "20");
  EXPECT_EQ(sqlite3Tool(dbf / "FeilLogg.mdb", "SELECT count(*) FROM tblFeilMeldinger"), "0");

  // Article columns in slot order, then the send mark.
  const std::string cols = sqlite3Tool(
      dbf / "KorCom.mdb", "SELECT group_concat(name) FROM pragma_table_info('tblArtikkelMaster')");
  std::string expected;
  for (auto c : korvell::db::kArticleColumns) expected += std::string(c) + ",";
  EXPECT_EQ(cols, expected + "TransferStatus");

  // A second set-up keeps what is there.
  ASSERT_EQ(sqlite3Tool(dbf / "KorCom.mdb",
                        "INSERT INTO tblEnheter(EnhetsNavn) VALUES('x'); SELECT count(*) FROM tblEnheter"),
            "1");
  ASSERT_TRUE(korvell::db::setupProgramFolder(t.path(), &err)) << err;
  EXPECT_EQ(sqlite3Tool(dbf / "KorCom.mdb", "SELECT count(*) FROM tblEnheter"), "1");
  EXPECT_FALSE(fs::exists(dbf / "KorCom.mdb.setup"));
}

// An older installation lacks texts for some codes and may have worded
// others its own way: set-up adds the missing rows and keeps the rest.
TEST(DbSetup, AnOlderStatusTableGainsTheTextsItLacksAndKeepsItsOwn) {
  TempDir t;
  std::string err;
  ASSERT_TRUE(korvell::db::setupProgramFolder(t.path(), &err)) << err;
  const fs::path status = t.path() / "database" / "StatusMeldinger.mdb";
  sqlite3Tool(status,
              "DELETE FROM tblStatusMeldinger WHERE StatusID IN (25212, 25069);"
              "UPDATE tblStatusMeldinger SET StatusMelding='Vekta er ikke koblet til' WHERE StatusID=25004");
  const std::string rows = sqlite3Tool(status, "SELECT count(*) FROM tblStatusMeldinger");
  ASSERT_TRUE(korvell::db::setupProgramFolder(t.path(), &err)) << err;
  EXPECT_EQ(
      sqlite3Tool(status,
                  "SELECT StatusMelding FROM tblStatusMeldinger WHERE StatusID IN (25004, 25069, 25212) "
                  "ORDER BY StatusID"),
      "Vekta er ikke koblet til\nEnheten svarer ikke: ikke noe svar innen tidsfristen\n"
      "Enheten nekter forbindelse eller kan ikke nås");
  EXPECT_EQ(std::stoi(sqlite3Tool(status, "SELECT count(*) FROM tblStatusMeldinger")), std::stoi(rows) + 2);
}

// The databases hold the users' passwords: whatever the umask, only their
// owner may read them, and a set-up over an older folder mends the modes of
// the files and their journals, leaving a link alone.
TEST(DbSetup, DatabaseFilesAreReadableByTheirOwnerAloneAndASecondSetUpMendsThem) {
  TempDir t;
  const mode_t oldMask = ::umask(0);
  std::string err;
  const bool made = korvell::db::setupProgramFolder(t.path(), &err);
  const fs::path dbf = t.path() / "database";
  const auto mode = [](const fs::path& f) { return fs::symlink_status(f).permissions(); };
  const fs::perms open = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
  const fs::path journal = dbf / "KorCom.mdb-journal";
  const fs::path elsewhere = t.path() / "elsewhere", link = dbf / "globinst.mdb-wal";
  if (made) {
    for (const char* name : {"KorCom.mdb", "globinst.mdb", "FeilLogg.mdb", "StatusMeldinger.mdb"}) {
      EXPECT_EQ(mode(dbf / name), korvell::db::kPrivateFilePerms) << name;
      fs::permissions(dbf / name, open);
    }
    std::fclose(std::fopen(journal.c_str(), "w"));
    std::fclose(std::fopen(elsewhere.c_str(), "w"));
    fs::create_symlink(elsewhere, link);
    EXPECT_TRUE(korvell::db::setupProgramFolder(t.path(), &err)) << err;
  }
  ::umask(oldMask);
  ASSERT_TRUE(made) << err;
  for (const char* name : {"KorCom.mdb", "globinst.mdb", "FeilLogg.mdb", "StatusMeldinger.mdb"})
    EXPECT_EQ(mode(dbf / name), korvell::db::kPrivateFilePerms) << name << " mended";
  EXPECT_EQ(mode(journal), korvell::db::kPrivateFilePerms);
  EXPECT_EQ(mode(elsewhere), open) << "a link is not followed";
}

TEST(DbSetup, FailsCleanlyWhenTheFolderCannotBeMade) {
  TempDir t;
  const fs::path file = t.path() / "plainfile";
  FILE* f = fopen(file.c_str(), "w");
  fclose(f);
  std::string err;
  EXPECT_FALSE(korvell::db::setupProgramFolder(file, &err));
  EXPECT_FALSE(err.empty());
}

// Four processes writing error rows at once, as the transfer programs do at
// the end of their runs: every row arrives, none fails on a lock.
TEST(DbConcurrency, FourWritersGetNoLockFailure) {
  TempDir t;
  ASSERT_TRUE(korvell::db::setupProgramFolder(t.path()));
  const fs::path file = korvell::db::databasePath(t.path(), Database::FeilLogg);
  constexpr int kProcs = 4, kRows = 100;
  pid_t pids[kProcs];
  for (int p = 0; p < kProcs; ++p) {
    pids[p] = fork();
    ASSERT_GE(pids[p], 0);
    if (pids[p] == 0) {
      int failures = 0;
      for (int i = 0; i < kRows; ++i) {
        Connection c;  // one connection per row, as each procedure opens its own
        if (!c.open(file) ||
            !c.execute(
                "INSERT INTO tblFeilMeldinger(EnhetsIP,StatusID,StatusMelding,IdentAuth) VALUES(?,?,?,?)",
                {"127.0.0." + std::to_string(p), 25004, "Feil ved oppkobling mot enheten", "DOC"})) {
          ++failures;
        }
      }
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(sqlite3Tool(file, "SELECT count(*) FROM tblFeilMeldinger"), std::to_string(kProcs * kRows));
}

TEST(DbCopy, CopyDatabaseReplacesTheTargetsContent) {
  TempDir t;
  Connection a, b;
  ASSERT_TRUE(a.open(t.path() / "a.mdb", Connection::Mode::Create));
  ASSERT_TRUE(b.open(t.path() / "b.mdb", Connection::Mode::Create));
  ASSERT_TRUE(a.executeScript("CREATE TABLE t(x);INSERT INTO t VALUES(1),(2);"));
  ASSERT_TRUE(b.executeScript("CREATE TABLE old(y);"));
  ASSERT_TRUE(korvell::db::copyDatabase(a, b));
  b.close();
  EXPECT_EQ(sqlite3Tool(t.path() / "b.mdb", "SELECT group_concat(name) FROM sqlite_master"), "t");
  EXPECT_EQ(korvell::db::integrityCheck(t.path() / "b.mdb"), "ok");
}
