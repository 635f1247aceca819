#include <codepage.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "database.h"
#include "helpers.h"
#include "import.h"
#include "log.h"
#include "schema.h"
#include "support/waits.h"

using namespace testing_korcom;
using korcom::KorComState;

namespace {

// Imports a delivery of the given commands and stores it with the ESS switch.
bool deliver(const ProgramFolder& pf, const std::string& commands, int essEnable) {
  KorComState s = pf.state();
  s.essEnable = essEnable;
  korcom::lesTrykkbilder_ADO(s);
  const fs::path f = pf.write("d.xml", delivery(commands));
  if (!korcom::importDelivery(s, f)) return false;
  return korcom::lagreProduktdata_ADO(s);
}

std::string art(const std::string& type, const std::string& plu, const std::string& name,
                const std::string& extra = "") {
  return command(type, plu,
                 "<shortText>" + name + "</shortText><tradeItemPrice>10.00</tradeItemPrice>" + extra);
}

std::string marks(const ProgramFolder& pf) {
  return sql(pf.korcom(),
             "SELECT group_concat(ArtikkelPLU||':'||ArtikkelStatus||':'||TransferStatus, ' ') FROM "
             "(SELECT * FROM tblArtikkelMaster ORDER BY rowid);");
}

// Forks a process that adds the article `plu` to KorCom.mdb in a write
// transaction and writes "1" to `readyFd` once it holds it ("0" when it could
// not), then runs `whileHeld` and commits; it exits 0 when all of it went
// well. The child's pid, or -1.
pid_t forkWriter(const ProgramFolder& pf, const std::string& plu, int readyFd,
                 const std::function<void()>& whileHeld) {
  const pid_t child = fork();
  if (child != 0) return child;
  korvell::db::Connection c;
  bool ok = c.open(pf.korcom()) && c.begin() &&
            c.execute("INSERT INTO tblArtikkelMaster(ArtikkelPLU) VALUES('" + plu + "')");
  (void)!write(readyFd, ok ? "1" : "0", 1);
  whileHeld();
  ok = ok && c.commit();
  _exit(ok ? 0 : 1);
}

}  // namespace

// The send marks of the article store, read back with the sqlite3 tool.
TEST(ArticleStore, EssScenarios) {
  ProgramFolder pf;
  // New articles: every one added and marked, whatever the status and ESS.
  ASSERT_TRUE(deliver(
      pf,
      art("ADD", "1", "Brød") + art("ADD", "2", "Melk") + art("ADD", "3", "Ost") + art("DELETE", "4", "Egg"),
      1));
  EXPECT_EQ(marks(pf), "1:0:1 2:0:1 3:0:1 4:1:1");
  sql(pf.korcom(), "UPDATE tblArtikkelMaster SET TransferStatus=1;");

  // ESS on: unchanged gets mark 0 without a rewrite; changed (letter case
  // counts, and a label text, which the scales print) is rewritten and
  // marked; a DELETE only sets the status and the mark.
  ASSERT_TRUE(deliver(pf,
                      art("ADD", "1", "Brød", "<norLabelInfo><a>ny</a></norLabelInfo>") +
                          art("ADD", "2", "MELK") + art("DELETE", "3", "Annet navn"),
                      1));
  EXPECT_EQ(marks(pf), "1:0:1 2:0:1 3:1:1 4:1:1");
  EXPECT_EQ(sql(pf.korcom(),
                "SELECT ArtikkelNavn, ifnull(norLabelText1,'-') FROM tblArtikkelMaster ORDER BY rowid;"),
            "Brød|ny\nMELK|\nOst|\nEgg|");
  sql(pf.korcom(), "UPDATE tblArtikkelMaster SET TransferStatus=1;");
  // The third label text too; the same texts again are unchanged.
  ASSERT_TRUE(deliver(pf,
                      art("ADD", "1", "Brød", "<norLabelInfo><a>ny</a><b/><c>tre</c></norLabelInfo>") +
                          art("ADD", "2", "MELK"),
                      1));
  EXPECT_EQ(marks(pf), "1:0:1 2:0:0 3:1:1 4:1:1");
  sql(pf.korcom(), "UPDATE tblArtikkelMaster SET TransferStatus=(ArtikkelPLU<>'1');");

  // A deleted article delivered again as active counts as changed.
  ASSERT_TRUE(deliver(pf, art("ADD", "3", "Ost"), 1));
  EXPECT_EQ(marks(pf), "1:0:0 2:0:1 3:0:1 4:1:1");

  // ESS off (0 or 2): every stored active article is rewritten and marked.
  for (int ess : {0, 2}) {
    sql(pf.korcom(), "UPDATE tblArtikkelMaster SET TransferStatus=0;");
    ASSERT_TRUE(deliver(pf, art("ADD", "1", "Brød", "<norLabelInfo><a>ny</a></norLabelInfo>"), ess));
    EXPECT_EQ(marks(pf), "1:0:1 2:0:0 3:0:0 4:1:0") << ess;
    EXPECT_EQ(sql(pf.korcom(), "SELECT norLabelText1 FROM tblArtikkelMaster WHERE ArtikkelPLU='1';"), "ny");
  }

  // A stored Null gives no verdict: unchanged.
  sql(pf.korcom(),
      "UPDATE tblArtikkelMaster SET ArtikkelNorFree=NULL, TransferStatus=1 WHERE ArtikkelPLU='2';");
  ASSERT_TRUE(deliver(pf, art("ADD", "2", "MELK", "<norFreeText>fri</norFreeText>"), 1));
  EXPECT_EQ(sql(pf.korcom(),
                "SELECT TransferStatus, ifnull(ArtikkelNorFree,'null') FROM tblArtikkelMaster "
                "WHERE ArtikkelPLU='2';"),
            "0|null");

  // Another status text: the stored row stays, mark included.
  sql(pf.korcom(), "UPDATE tblArtikkelMaster SET TransferStatus=1 WHERE ArtikkelPLU='2';");
  ASSERT_TRUE(deliver(pf, art("REPLACE", "2", "Noe annet"), 1));
  EXPECT_EQ(
      sql(pf.korcom(), "SELECT ArtikkelNavn, TransferStatus FROM tblArtikkelMaster WHERE ArtikkelPLU='2';"),
      "MELK|1");
}

// The same PLU more than once in one delivery: a command that finds its
// article unchanged clears no mark an earlier command of the same delivery
// set, a mark from before the delivery as always; the last command is the
// one stored.
TEST(ArticleStore, SamePluTwiceInOneDelivery) {
  // Into an empty table: the later one finds the row it added, or rewrites
  // or deletes it.
  ProgramFolder empty;
  ASSERT_TRUE(deliver(empty, art("ADD", "5", "Smør") + art("ADD", "5", "Smør"), 1));
  EXPECT_EQ(marks(empty), "5:0:1");
  ASSERT_TRUE(deliver(empty, art("ADD", "6", "Smør") + art("ADD", "6", "Smør"), 0));
  EXPECT_EQ(marks(empty), "5:0:1 6:0:1");
  ProgramFolder mixed;
  ASSERT_TRUE(deliver(mixed,
                      art("ADD", "5", "Smør") + art("ADD", "6", "Ost") + art("ADD", "5", "Margarin") +
                          art("DELETE", "6", "Ost"),
                      1));
  EXPECT_EQ(marks(mixed), "5:0:1 6:1:1");
  EXPECT_EQ(sql(mixed.korcom(), "SELECT ArtikkelNavn FROM tblArtikkelMaster ORDER BY rowid;"),
            "Margarin\nOst");

  // Into stored articles, ESS on, each PLU given twice in one delivery.
  ProgramFolder pf;
  ASSERT_TRUE(deliver(pf,
                      art("ADD", "1", "Brød") + art("ADD", "2", "Melk") + art("ADD", "3", "Ost") +
                          art("ADD", "4", "Egg") + art("ADD", "5", "Smør") + art("ADD", "6", "Fløte"),
                      1));
  sql(pf.korcom(),
      "UPDATE tblArtikkelMaster SET TransferStatus=CASE ArtikkelPLU WHEN '2' THEN 1 WHEN '4' THEN 2 "
      "WHEN '6' THEN 1 ELSE 0 END;");
  struct Twice {
    const char *plu, *first, *firstType, *second;
  };
  const Twice cases[] = {
      {"1", "Grovbrød", "ADD", "Grovbrød"},  // changed, then the same again: stays due
      {"2", "Melk", "ADD", "Melk"},          // unchanged twice: the earlier run's mark goes
      {"3", "Ost", "DELETE", "Ost"},         // deleted, then given again: the last wins
      {"4", "Egg", "ADD", "Egg"},            // a mark kept for a refusing scale stays
      {"5", "Smørbar", "ADD", "Smør"},       // changed and changed back: the last is sent
      {"6", "Fløte", "ADD", "Kremfløte"},    // unchanged, then changed
      {"7", "Ny", "ADD", "Ny"},              // new, then the same again: stays due
  };
  std::string firsts, seconds;
  for (const Twice& c : cases) {
    firsts += art(c.firstType, c.plu, c.first);
    seconds += art("ADD", c.plu, c.second);
  }
  ASSERT_TRUE(deliver(pf, firsts + seconds, 1));
  EXPECT_EQ(marks(pf), "1:0:1 2:0:0 3:0:1 4:0:2 5:0:1 6:0:1 7:0:1");
  EXPECT_EQ(sql(pf.korcom(),
                "SELECT group_concat(ArtikkelNavn, ' ') FROM (SELECT ArtikkelNavn FROM tblArtikkelMaster "
                "ORDER BY rowid);"),
            "Grovbrød Melk Ost Egg Smør Kremfløte Ny");
}

// An article is found by its PLU's number, as the scales key it: "0042" and
// "42" are one article, whose row keeps the text it was first stored with.
// Each case delivers `first` into an empty table, clears the marks and
// delivers `then` (ESS on); none: `first` alone.
TEST(ArticleStore, APluIsFoundByItsNumber) {
  struct Case {
    const char* what;
    std::string first, then;
    const char* marks;  // PLU:status:mark of each row, in row order
    const char* names;
  };
  const Case cases[] = {
      {"leading zeros, and a change only in the PLU text is none", art("ADD", "42", "Brød"),
       art("ADD", "0042", "Brød"), "42:0:0", "Brød"},
      {"changed under another spelling", art("ADD", "0042", "Brød"), art("CHANGE_BY_REFRESH", "42", "Grovbrød"),
       "0042:0:1", "Grovbrød"},
      {"deleted under another spelling", art("ADD", "0042", "Brød"), art("DELETE", "042", "x"), "0042:1:1",
       "Brød"},
      {"given again after its deletion", art("ADD", "0042", "Brød") + art("DELETE", "42", "x"),
       art("ADD", "0042", "Brød"), "0042:0:1", "Brød"},
      {"two spellings in one delivery into an empty table",
       art("ADD", "0042", "Brød") + art("ADD", "42", "Grovbrød") + art("ADD", "000", "Null") +
           art("ADD", "0", "Null"),
       "", "0042:0:1 000:0:1", "Grovbrød Null"},
      {"numbers that only share digits stay apart", art("ADD", "42", "A") + art("ADD", "420", "B"),
       art("ADD", "4200", "C") + art("ADD", "042", "A"), "42:0:0 420:0:0 4200:0:1", "A B C"},
  };
  for (const Case& c : cases) {
    ProgramFolder pf;
    ASSERT_TRUE(deliver(pf, c.first, 1)) << c.what;
    if (!c.then.empty()) {
      sql(pf.korcom(), "UPDATE tblArtikkelMaster SET TransferStatus=0;");
      ASSERT_TRUE(deliver(pf, c.then, 1)) << c.what;
    }
    EXPECT_EQ(marks(pf), c.marks) << c.what;
    EXPECT_EQ(sql(pf.korcom(),
                  "SELECT group_concat(ArtikkelNavn, ' ') FROM (SELECT ArtikkelNavn FROM tblArtikkelMaster "
                  "ORDER BY rowid);"),
              c.names)
        << c.what;
  }

  // A mark kept for a refusing scale is found by its number too.
  ProgramFolder pf;
  ASSERT_TRUE(deliver(pf, art("ADD", "0042", "Brød") + art("ADD", "7", "Ost"), 1));
  KorComState s = pf.state();
  korcom::nullstillTransferStatus_ADO(s, {"42", "0007"});
  EXPECT_EQ(marks(pf), "0042:0:2 7:0:2");
}

// A table an earlier version left with two or more rows of one number (the
// text alone was its key) becomes one row per number in the first store:
// the row added last stays, marked to go to every scale again, and the
// others go, each named in the log. A stored text that is no plain number
// is no number and is left alone.
TEST(ArticleStore, RowsOfOneNumberBecomeOne) {
  ProgramFolder pf;
  std::string oldTable = "DROP TABLE tblArtikkelMaster; CREATE TABLE tblArtikkelMaster (";
  for (std::string_view c : korvell::db::kArticleColumns)
    oldTable += std::string(c) + (c == "ArtikkelPLU" ? " TEXT NOT NULL UNIQUE, " : " TEXT, ");
  oldTable += "TransferStatus BOOLEAN NOT NULL DEFAULT 0);";
  sql(pf.korcom(),
      oldTable +
          "INSERT INTO tblArtikkelMaster(ArtikkelStatus, ArtikkelPLU, ArtikkelNavn, TransferStatus) VALUES "
          "('0','0042','Brød',0), ('0','5','Ost',0), ('0','42','Grovbrød',0), ('0','abc','Hånd',0), "
          "('1','005','Ost',1), ('0',' 42','Blank',0), ('0','05','Ost2',0), ('0','9','Egg',0), "
          "('0','99999999999999999999','Lang',0), ('0','099999999999999999999','Lang2',0);");
  ASSERT_TRUE(deliver(pf, art("ADD", "42", "Grovbrød") + art("ADD", "9", "Egg"), 1));
  EXPECT_EQ(marks(pf),
            "42:0:2 abc:0:0  42:0:0 05:0:2 9:0:0 99999999999999999999:0:0 099999999999999999999:0:0");
  const std::string log = korvell::codepage::cp1252ToUtf8(readFile(pf.log()));
  for (const char* line : {"Logg   : PLU 0042 er samme vare som PLU 42 og er tatt ut av tblArtikkelMaster; "
                           "PLU 42 sendes på nytt\r\n",
                           "Logg   : PLU 5 er samme vare som PLU 05 og er tatt ut av tblArtikkelMaster; "
                           "PLU 05 sendes på nytt\r\n",
                           "Logg   : PLU 005 er samme vare som PLU 05 og er tatt ut av tblArtikkelMaster; "
                           "PLU 05 sendes på nytt\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
  // From now on the number is the key, in the store and in the table.
  ASSERT_TRUE(deliver(pf, art("ADD", "0005", "Ost3") + art("ADD", "009", "Egg"), 1));
  EXPECT_EQ(marks(pf),
            "42:0:2 abc:0:0  42:0:0 05:0:1 9:0:0 99999999999999999999:0:0 099999999999999999999:0:0");
  EXPECT_NE(sql(pf.korcom(), "INSERT INTO tblArtikkelMaster(ArtikkelPLU) VALUES('0009');")
                .find("UNIQUE constraint failed"),
            std::string::npos);
}

// Quotes in a value are data; one failing row stores nothing at all.
TEST(ArticleStore, QuotesAndOneTransactionPerDelivery) {
  ProgramFolder pf;
  ASSERT_TRUE(deliver(pf, art("ADD", "78", "Bakers' \"beste\"; DROP TABLE tblArtikkelMaster; --"), 0));
  EXPECT_EQ(sql(pf.korcom(), "SELECT ArtikkelPLU, ArtikkelNavn FROM tblArtikkelMaster;"),
            "78|Bakers' \"beste\"; DROP TABLE tblArtikkelMaster; --");
  sql(pf.korcom(), "UPDATE tblArtikkelMaster SET TransferStatus=0;");

  // The third article makes the database refuse the row.
  sql(pf.korcom(),
      "CREATE TRIGGER nei BEFORE INSERT ON tblArtikkelMaster WHEN NEW.ArtikkelPLU='666' "
      "BEGIN SELECT RAISE(ABORT,'refused'); END;");
  const std::string before = readFile(pf.korcom());
  EXPECT_FALSE(
      deliver(pf, art("ADD", "78", "Nytt navn") + art("ADD", "9", "Ny") + art("ADD", "666", "x"), 0));
  EXPECT_EQ(sql(pf.korcom(), "SELECT ArtikkelPLU, ArtikkelNavn, TransferStatus FROM tblArtikkelMaster;"),
            "78|Bakers' \"beste\"; DROP TABLE tblArtikkelMaster; --|0");
  EXPECT_EQ(readFile(pf.korcom()), before);
  const std::string log = readFile(pf.log());
  EXPECT_NE(log.find("Logg   : lagreProduktdata_ADO feilet, ingen varer er lagret: refused"),
            std::string::npos);
  EXPECT_NE(log.find("Slutt  : lagreProduktdata_ADO  #0"), std::string::npos);

  // The same into an empty table: nothing is stored either.
  ProgramFolder empty;
  sql(empty.korcom(),
      "CREATE TRIGGER nei BEFORE INSERT ON tblArtikkelMaster WHEN NEW.ArtikkelPLU='666' "
      "BEGIN SELECT RAISE(ABORT,'refused'); END;");
  EXPECT_FALSE(deliver(empty, art("ADD", "9", "Ny") + art("ADD", "666", "x"), 0));
  EXPECT_EQ(sql(empty.korcom(), "SELECT count(*) FROM tblArtikkelMaster;"), "0");

  // A missing database: the store fails and says so.
  fs::remove(pf.korcom());
  KorComState s = pf.state();
  s.articles = {korcom::ArticleRecord{"0", "1"}};
  s.articleCount = 1;
  EXPECT_FALSE(korcom::lagreProduktdata_ADO(s));
  EXPECT_FALSE(fs::exists(pf.korcom()));
}

TEST(ArticlesToSend, ExportArrayInRowOrder) {
  ProgramFolder pf;
  KorComState s = pf.state();
  EXPECT_FALSE(korcom::hentProdukter_ADO(s));
  EXPECT_EQ(s.exportCount, 0);
  EXPECT_EQ(readFile(pf.log()).find("hentProdukter_ADO"), std::string::npos);

  ASSERT_TRUE(deliver(pf, art("ADD", "30", "C") + art("ADD", "10", "A") + art("DELETE", "20", "B"), 1));
  sql(pf.korcom(), "UPDATE tblArtikkelMaster SET norLabelText3=NULL, ArtikkelKarbo=12;");
  ASSERT_TRUE(korcom::hentProdukter_ADO(s));
  ASSERT_EQ(s.exportCount, 3);
  EXPECT_EQ(s.exportArticles[0][1], "30");
  EXPECT_EQ(s.exportArticles[1][1], "10");
  EXPECT_EQ(s.exportArticles[2][1], "20");
  EXPECT_EQ(s.exportArticles[2][0], "1");
  EXPECT_EQ(s.exportArticles[0][39], "");
  EXPECT_EQ(s.exportArticles[0][12], "12");
  EXPECT_EQ(s.exportArticles[0][7], "1000");
  EXPECT_NE(readFile(pf.log()).find("Slutt  : hentProdukter_ADO  #0\r\n"), std::string::npos);

  // A database that cannot be read is no empty result: the failure stays
  // pending for the caller, and the export array stays as it was.
  fs::remove(pf.korcom());
  EXPECT_FALSE(korcom::hentProdukter_ADO(s));
  EXPECT_NE(s.err.number, 0);
  EXPECT_EQ(s.exportCount, 0);
  EXPECT_EQ(s.exportArticles.size(), 3u);
}

// A deletion leaves its key (the PLU's number, with the text it was stored
// under) for each device switched off in the run that removed it, also in a
// database made before the keys were kept; a send of every article sends each key no row holds as a deletion,
// and a key goes once its devices had such a send or no longer exist.
TEST(ArticlesToSend, KeysOfDeletedArticlesGoWithASendOfEveryArticle) {
  ProgramFolder pf;
  KorComState s = pf.state();
  // 2 is stored as "002": its deletion goes under that text, from which the
  // scale made the numbers of its texts.
  ASSERT_TRUE(deliver(pf, art("ADD", "1", "A") + art("ADD", "002", "B") + art("ADD", "3", "C"), 1));
  ASSERT_TRUE(deliver(pf, art("DELETE", "2", "B") + art("DELETE", "3", "C"), 1));
  sql(pf.korcom(),
      "DROP TABLE tblDeletedArticles; INSERT INTO tblEnheter(EnhetsID, EnhetsNavn) VALUES(2, 'B'), (7, "
      "'C');");
  const auto keys = [&] {
    return sql(pf.korcom(),
               "SELECT group_concat(ArtikkelPLU||':'||EnhetsID, ' ') FROM "
               "(SELECT * FROM tblDeletedArticles ORDER BY ArtikkelPLU, EnhetsID);");
  };
  s.devices = {{"1", "True"}, {"2", "False"}, {"7", "False"}};
  ASSERT_TRUE(korcom::artStatus_Delete(s));
  EXPECT_EQ(keys(), "2:2 2:7 3:2 3:7");

  // The store gives 3 again, as "03": a row of that number holds its key back.
  sql(pf.korcom(), "UPDATE tblArtikkelMaster SET TransferStatus=0;");
  ASSERT_TRUE(deliver(pf, art("ADD", "03", "C"), 1));
  ASSERT_TRUE(korcom::hentProdukter_ADO(s));
  ASSERT_EQ(s.exportCount, 1);
  EXPECT_EQ(s.exportKeysFrom, 1u);
  ASSERT_TRUE(korcom::hentProdukter_ADO(s, true));
  ASSERT_EQ(s.exportCount, 3);
  EXPECT_EQ(s.exportArticles[0][1], "1");
  EXPECT_EQ(s.exportArticles[1][1], "03");
  EXPECT_EQ(s.exportKeysFrom, 2u);
  EXPECT_EQ(s.exportArticles[2], (korcom::ArticleRecord{"1", "002"}));

  s.devices = {{"1", "True"}, {"2", "True"}, {"7", "False"}};
  ASSERT_TRUE(korcom::forgetDeliveredDeletions(s));
  EXPECT_EQ(keys(), "2:7 3:7");
  sql(pf.korcom(), "DELETE FROM tblEnheter WHERE EnhetsID=7;");
  ASSERT_TRUE(korcom::forgetDeliveredDeletions(s));
  EXPECT_EQ(keys(), "");
  ASSERT_TRUE(korcom::hentProdukter_ADO(s, true));
  EXPECT_EQ(s.exportCount, 2);
}

// PLUs that are no plain number (a table edited by hand) keep their text as
// the row's key, while the kept key's column makes a number of what reads as
// one: such a row still holds back the key of its own text, as a row of the
// same number does; a text of other letters or another number does not.
TEST(ArticlesToSend, AKeptKeyIsHeldBackByARowOfTheSameNumberOrText) {
  ProgramFolder pf;
  KorComState s = pf.state();
  sql(pf.korcom(),
      "INSERT INTO tblArtikkelMaster(ArtikkelPLU, ArtikkelStatus) VALUES('0005', '1'), ('-5', '1'), "
      "('1234567890123456789', '1'), ('A5', '1'), ('50', '1');");
  s.devices = {{"1", "False"}};
  ASSERT_TRUE(korcom::artStatus_Delete(s));
  sql(pf.korcom(),
      "INSERT INTO tblArtikkelMaster(ArtikkelPLU) VALUES('5'), ('-5'), ('1234567890123456789'), ('a5'), "
      "('0050x');");
  ASSERT_TRUE(korcom::hentProdukter_ADO(s, true));
  ASSERT_EQ(s.exportKeysFrom, 5u);
  std::vector<std::string> sent;
  for (std::size_t i = s.exportKeysFrom; i < s.exportArticles.size(); ++i) {
    EXPECT_EQ(s.exportArticles[i][0], "1");
    sent.push_back(s.exportArticles[i][1]);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"50", "A5"}));
}

// The settings of the last complete send of every article: none in a
// database made before they were kept, stored whole, forgotten on request;
// a database that cannot be read is no empty record.
TEST(ArticlesToSend, SentSettingsStoredAndForgotten) {
  ProgramFolder pf;
  KorComState s = pf.state();
  sql(pf.korcom(), "DROP TABLE tblSentSettings;");
  EXPECT_EQ(korcom::readSentSettings(s), korcom::SentSettings{});
  const korcom::SentSettings v = {{"EnhetFontArtikkelZQ", "^02;"}, {"nesteetiketttxt", ""}};
  ASSERT_TRUE(korcom::storeSentSettings(s, v));
  EXPECT_EQ(korcom::readSentSettings(s), v);
  ASSERT_TRUE(korcom::forgetSentSettings(s));
  EXPECT_EQ(korcom::readSentSettings(s), korcom::SentSettings{});
  fs::remove(pf.korcom());
  EXPECT_EQ(korcom::readSentSettings(s), std::nullopt);
  EXPECT_NE(readFile(pf.log()).find("Slutt  : readSentSettings unable to open database file"),
            std::string::npos);
}

TEST(SettingsAndDevices, RowOrderFirstRowWritesAndQuotes) {
  ProgramFolder pf;
  sql(pf.korcom(),
      "INSERT INTO tblEnheter(EnhetsNavn,EnhetsIP,EnhetsType,EnhetAktiv) VALUES "
      "('B','10.0.0.2','ZQ',1),('A','10.0.0.1','PV',0),('C','o''hare','ZQ',1),('C2','o''hare','ZQ',1);"
      "UPDATE tblEnheter SET EnhetsNavn=NULL WHERE EnhetsNavn='C2';");
  KorComState s = pf.state();
  korcom::lesEnheter_ADO(s);
  ASSERT_EQ(s.deviceCount, 4);
  EXPECT_EQ(s.devices[0][2], "B");
  EXPECT_EQ(s.devices[0][1], "True");
  EXPECT_EQ(s.devices[1][2], "A");
  EXPECT_EQ(s.devices[1][1], "False");
  EXPECT_EQ(s.devices[1][3], "PV");
  EXPECT_EQ(s.devices[3][2], "");

  s.documentIdentifier = "DOC'9";
  korcom::Enhet_AddIdentAuth_ADO(s, "o'hare");
  korcom::Enhet_AddIdentAuth_ADO(s, "nowhere");
  EXPECT_EQ(sql(pf.korcom(), "SELECT ifnull(EnhetIdentAuth,'-') FROM tblEnheter ORDER BY rowid;"),
            "-\n-\nDOC'9\n-");

  // Two settings rows: the last read wins; the writes go to the first.
  sql(pf.globinst(),
      "INSERT INTO tblGlobaleInstillinger(EnhetFontArtikkelZQ,EnhetMaxTegnEtikett,EnhetNy,ESSdisable) "
      "VALUES (NULL,'abc',1,1);");
  EXPECT_TRUE(korcom::lesGlobaleInstillinger_ADO(s));
  EXPECT_EQ(s.globals.EnhetFontArtikkelZQ, "^02;");  // the Null kept the first row's value
  EXPECT_EQ(s.globals.EnhetMaxTegnEtikett, 200);     // "abc" does not convert
  EXPECT_TRUE(s.globals.EnhetNy);
  EXPECT_TRUE(s.globals.ESSdisable);
  korcom::switchESS_ADO(s, true);
  korcom::switchESS_ADO(s, false);
  sql(pf.globinst(), "UPDATE tblGlobaleInstillinger SET EnhetNy=1 WHERE rowid=1;");
  korcom::nyEnhetDeaktiver_ADO(s);
  EXPECT_EQ(sql(pf.globinst(), "SELECT EnhetNy, ESSdisable FROM tblGlobaleInstillinger ORDER BY rowid;"),
            "0|0\n1|1");
  const std::string log = readFile(pf.log());
  for (const char* line : {"Slutt  : lesEnheter_ADO  #0\r\n", "Slutt  : lesGlobaleInstillinger_ADO  #0\r\n",
                           "Slutt  : switchESS_ADO  #0\r\n", "Slutt  : nyEnhetDeaktiver_ADO  #0\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }

  // A settings table without a row, and a settings database that is not
  // there: no settings, the database's reason logged and left for the caller.
  sql(pf.globinst(), "DELETE FROM tblGlobaleInstillinger;");
  KorComState empty = pf.state();
  EXPECT_FALSE(korcom::lesGlobaleInstillinger_ADO(empty));
  EXPECT_EQ(empty.err.description, "ingen rad i tblGlobaleInstillinger");
  fs::remove(pf.globinst());
  KorComState fresh = pf.state();
  EXPECT_FALSE(korcom::lesGlobaleInstillinger_ADO(fresh));
  EXPECT_NE(fresh.err.description.find("unable to open database file"), std::string::npos)
      << fresh.err.description;
  EXPECT_FALSE(fresh.globals.EnhetNy);
  EXPECT_NE(
      readFile(pf.log()).find("Logg   : FEIL: innstillingene i globinst.mdb kunne ikke leses (ingen rad i "
                              "tblGlobaleInstillinger #3021)"),
      std::string::npos);
}

TEST(LabelLayouts, CountWarningAndRowOrder) {
  for (int rows : {16, 15, 17, 0}) {
    ProgramFolder pf;
    if (rows > 0) pf.seedLayouts(rows);
    KorComState s = pf.state();
    korcom::lesTrykkbilder_ADO(s);
    EXPECT_EQ(s.labelLayoutCount, rows);
    EXPECT_EQ(s.labelLayouts.size(), static_cast<std::size_t>(rows));
    const std::string log = korvell::codepage::cp1252ToUtf8(readFile(pf.log()));
    const bool warned = log.find("ANTALL TRYKKBILDE MÅ OPPDATERES!") != std::string::npos;
    EXPECT_EQ(warned, rows != 16) << rows;
    EXPECT_EQ(s.statusList.size(), rows != 16 ? 1u : 0u) << rows;
    std::size_t ends = 0;
    for (auto p = log.find("Slutt  : lesTrykkbilder_ADO"); p != std::string::npos;
         p = log.find("Slutt  : lesTrykkbilder_ADO", p + 1)) {
      ++ends;
    }
    EXPECT_EQ(ends, rows == 16 ? 1u : 2u) << rows;
  }
  // Layout number n is the n-th row as read, not trykkID n.
  ProgramFolder pf;
  sql(pf.korcom(), "INSERT INTO tblTrykkbilder VALUES (2,'to',22,1,0),(1,'en',11,1,0),(3,'tre',33,1,0);");
  KorComState s = pf.state();
  korcom::lesTrykkbilder_ADO(s);
  ASSERT_TRUE(korcom::importDelivery(
      s, pf.write("d.xml", delivery(command("ADD", "1", "<norWeightItemType>1</norWeightItemType>")))));
  EXPECT_EQ(s.articles[0][2], "2");
  EXPECT_EQ(s.articles[0][3], "22");
}

// A label-layout table that cannot be read is not one with too few rows:
// the failure goes to the caller with the database's reason, and no warning
// to update the layouts is written.
TEST(LabelLayouts, ATableThatCannotBeReadIsAFailureWithTheDatabasesReason) {
  struct Case {
    const char* what;
    std::function<void(const ProgramFolder&, std::optional<korvell::db::Connection>&)> make;
    const char* reason;
  } cases[] = {
      {"held past the wait",
       [](const ProgramFolder& pf, std::optional<korvell::db::Connection>& held) {
         held.emplace();
         ASSERT_TRUE(held->open(pf.korcom()) && held->executeScript("BEGIN EXCLUSIVE;"))
             << held->lastError().message;
       },
       "(database is locked #5)"},
      {"missing table",
       [](const ProgramFolder& pf, auto&) { sql(pf.korcom(), "ALTER TABLE tblTrykkbilder RENAME TO bort;"); },
       "(no such table: tblTrykkbilder #1)"},
      {"failed query",
       [](const ProgramFolder& pf, auto&) {
         sql(pf.korcom(), "ALTER TABLE tblTrykkbilder RENAME COLUMN fkOppbevaringTekst TO bort;");
       },
       "(no such column: fkOppbevaringTekst #1)"},
      {"missing database", [](const ProgramFolder& pf, auto&) { fs::remove(pf.korcom()); },
       "(unable to open database file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFolder pf;
    pf.seedLayouts();
    std::optional<korvell::db::Connection> held;
    c.make(pf, held);
    KorComState s = pf.state();
    s.databaseWaitMs = 200;
    EXPECT_FALSE(korcom::lesTrykkbilder_ADO(s));
    EXPECT_NE(s.err.number, 0);
    EXPECT_NE(("(" + s.err.description + " #" + std::to_string(s.err.number) + ")").find(c.reason),
              std::string::npos)
        << s.err.description;
    EXPECT_EQ(s.labelLayoutCount, 0);
    EXPECT_TRUE(s.labelLayouts.empty());
    EXPECT_TRUE(s.statusList.empty());
    const std::string log = korvell::codepage::cp1252ToUtf8(readFile(pf.log()));
    EXPECT_NE(
        log.find(std::string("Logg   : FEIL: trykkbildene i tblTrykkbilder kunne ikke leses ") + c.reason),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("ANTALL TRYKKBILDE"), std::string::npos);
    EXPECT_NE(log.find("Slutt  : lesTrykkbilder_ADO"), std::string::npos);
  }
}

TEST(CleanUp, MarksClearedDeletedRowsRemovedAndCompaction) {
  ProgramFolder pf;
  ASSERT_TRUE(deliver(pf, art("ADD", "1", "A") + art("DELETE", "2", "B") + art("DELETE", "3", "C"), 0));
  // Bulk to give the compaction something to do.
  std::string many;
  for (int i = 100; i < 400; ++i) many += art("DELETE", std::to_string(i), std::string(300, 'x'));
  ASSERT_TRUE(deliver(pf, many, 0));
  korvell::db::Connection c;  // a left-over Temp.mdb is replaced
  ASSERT_TRUE(c.open(pf.path() / "database" / "Temp.mdb", korvell::db::Connection::Mode::Create));
  ASSERT_TRUE(c.executeScript("CREATE TABLE stale(x);"));
  c.close();

  KorComState s = pf.state();
  korcom::nullstillTransferStatus_ADO(s);
  EXPECT_EQ(sql(pf.korcom(), "SELECT count(*) FROM tblArtikkelMaster WHERE TransferStatus=1;"), "0");
  // A deletion an earlier version kept due for a refusing scale goes too.
  sql(pf.korcom(), "UPDATE tblArtikkelMaster SET TransferStatus=" + std::to_string(korcom::kKeptMark) +
                       " WHERE ArtikkelPLU='3';");
  korcom::ProdukterVedlikehold_ADO(s);
  EXPECT_EQ(sql(pf.korcom(), "SELECT group_concat(ArtikkelPLU) FROM tblArtikkelMaster;"), "1");
  const auto sizeBefore = fs::file_size(pf.korcom());
  korcom::CompactDB(s);
  EXPECT_EQ(sql(pf.korcom(), "PRAGMA integrity_check;"), "ok");
  EXPECT_EQ(sql(pf.korcom(), "SELECT group_concat(ArtikkelPLU) FROM tblArtikkelMaster;"), "1");
  EXPECT_LT(fs::file_size(pf.korcom()), sizeBefore);
  EXPECT_FALSE(fs::exists(pf.path() / "database" / "Temp.mdb"));
  EXPECT_EQ(sql(pf.korcom(), "SELECT count(*) FROM sqlite_master WHERE name='stale';"), "0");
  EXPECT_EQ(s.statusList,
            (std::vector<std::string>{"Transferstatus er oppdatert!", "ProdukterVedlikehold_ADO starter!",
                                      "Slettet Produkter med ArtikkelStatus=1 fra databasen",
                                      "ProdukterVedlikehold_ADO ferdig!", "Databasekomprimering er starter!",
                                      "Databasekomprimering er ferdig!"}));
  const std::string log = readFile(pf.log());
  for (const char* line :
       {"Slutt  : nullstillTransferStatus_ADO  #0", "Starter: artStatus_Delete  #0",
        "Slutt  : artStatus_Delete  #0", "Slutt  : ProdukterVedlikehold_ADO  #0", "Slutt  : CompactDB  #0"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

// Another process holds a write transaction when the compaction starts: the
// compaction waits for it, and the row it adds is in the compacted database.
TEST(CleanUp, CompactionWhileAnotherProcessWrites) {
  ProgramFolder pf;
  ASSERT_TRUE(deliver(pf, art("ADD", "1", "A") + art("ADD", "2", "B"), 0));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = forkWriter(pf, "3", ready[1], [] { usleep(300 * 1000); });
  ASSERT_GE(child, 0);
  char flag = 0;
  ASSERT_EQ(read(ready[0], &flag, 1), 1);
  ASSERT_EQ(flag, '1');
  KorComState s = pf.state();
  korcom::CompactDB(s);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(sql(pf.korcom(), "PRAGMA integrity_check;"), "ok");
  EXPECT_EQ(sql(pf.korcom(),
                "SELECT group_concat(ArtikkelPLU) FROM (SELECT * FROM tblArtikkelMaster ORDER BY rowid);"),
            "1,2,3");
  EXPECT_EQ(readFile(pf.log()).find("CompactDB feilet"), std::string::npos);
  EXPECT_FALSE(fs::exists(pf.path() / "database" / "Temp.mdb"));
}

// The compaction's full copy holds the users' passwords as KorCom.mdb does:
// it is readable by its owner alone, whatever the umask. Another process
// holds a write transaction, so the compaction waits with its copy in
// place; that process reads the copy's mode before it lets the compaction go on.
TEST(CleanUp, TheCompactionsCopyIsReadableByItsOwnerAlone) {
  ProgramFolder pf;
  ASSERT_TRUE(deliver(pf, art("ADD", "1", "A"), 0));
  const fs::path temp = pf.path() / "database" / "Temp.mdb";
  const mode_t oldMask = ::umask(0);
  int ready[2], seen[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(seen), 0);
  const pid_t child = forkWriter(pf, "2", ready[1], [&] {
    // The copy is awaited while the compaction waits for this transaction
    // (it gives up after its busy timeout).
    struct stat st {};
    int found = -1;
    korvell::test::waitFor(
        [&] {
          if (::lstat(temp.c_str(), &st) == 0) found = static_cast<int>(st.st_mode & 07777);
          return found >= 0;
        },
        std::chrono::milliseconds(40000), std::chrono::milliseconds(1));
    (void)!write(seen[1], &found, sizeof found);
  });
  ASSERT_GE(child, 0);
  char flag = 0;
  ASSERT_EQ(read(ready[0], &flag, 1), 1);
  ASSERT_EQ(flag, '1');
  KorComState s = pf.state();
  korcom::CompactDB(s);
  ::umask(oldMask);
  int mode = -2;
  ASSERT_EQ(read(seen[0], &mode, sizeof mode), static_cast<ssize_t>(sizeof mode));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  for (int fd : {ready[0], ready[1], seen[0], seen[1]}) close(fd);
  EXPECT_EQ(mode, 0600) << std::oct << mode;
  EXPECT_EQ(readFile(pf.log()).find("CompactDB feilet"), std::string::npos) << readFile(pf.log());
  EXPECT_EQ(sql(pf.korcom(), "SELECT group_concat(ArtikkelPLU) FROM tblArtikkelMaster;"), "1,2");
  EXPECT_FALSE(fs::exists(temp));
}

TEST(CleanUp, FailedDeleteStopsTheMaintenanceLines) {
  ProgramFolder pf;
  fs::remove(pf.korcom());
  KorComState s = pf.state();
  korcom::ProdukterVedlikehold_ADO(s);
  EXPECT_EQ(s.statusList, std::vector<std::string>{"ProdukterVedlikehold_ADO starter!"});
  EXPECT_NE(s.err.number, 0);
  korcom::CompactDB(s);  // nothing to compact: KorCom.mdb is not created
  EXPECT_FALSE(fs::exists(pf.korcom()));
  EXPECT_NE(readFile(pf.log()).find("Logg   : CompactDB feilet"), std::string::npos);
}

// The command-line entry runs import and store on a program folder.
TEST(CommandLineEntry, ImportsAndStores) {
  ProgramFolder pf;
  const fs::path exe = fs::path(KORVELL_BINARY_DIR) / "driver" / "korcom_import";
  const fs::path f = pf.write("d.xml", delivery(art("ADD", "1", "A") + art("ADD", "2", "B"), "DOC-CLI"));
  const std::string cmd =
      "'" + exe.string() + "' --folder '" + pf.path().string() + "' --ess 1 '" + f.string() + "'";
  const auto [status, out] = korvell::test::runCommand(cmd);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "document DOC-CLI: 2 article(s), 2 to send\n");
  EXPECT_EQ(marks(pf), "1:0:1 2:0:1");
  EXPECT_TRUE(fs::exists(pf.log()));

  // korcom.ini's settings: logging off, ESS off.
  fs::remove(pf.log());
  writeFile(pf.path() / "korcom.ini", "[initial]\r\nAktiverLogging = 0\r\nessEnable=0\r\n");
  const std::string again =
      "'" + exe.string() + "' --folder '" + pf.path().string() + "' '" + f.string() + "' >/dev/null";
  sql(pf.korcom(), "UPDATE tblArtikkelMaster SET TransferStatus=0;");
  EXPECT_EQ(WEXITSTATUS(system(again.c_str())), 0);
  EXPECT_EQ(marks(pf), "1:0:1 2:0:1");  // ESS off: resent although unchanged
  EXPECT_FALSE(fs::exists(pf.log()));
  const std::string bad = "'" + exe.string() + "' --folder '" + pf.path().string() + "' '" +
                          pf.write("b.xml", "<r>").string() + "' 2>/dev/null";
  EXPECT_EQ(WEXITSTATUS(system(bad.c_str())), 1);
}

// Label layouts that cannot be read: one line with the database's reason on
// the standard error, exit code 1, nothing stored.
TEST(CommandLineEntry, LabelLayoutsThatCannotBeReadStoreNothing) {
  ProgramFolder pf;
  pf.seedLayouts();
  sql(pf.korcom(), "ALTER TABLE tblTrykkbilder RENAME TO bort;");
  const fs::path exe = fs::path(KORVELL_BINARY_DIR) / "driver" / "korcom_import";
  const fs::path f = pf.write("d.xml", delivery(art("ADD", "1", "A")));
  const auto [status, errors] = korvell::test::runCommand(
      "'" + exe.string() + "' --folder '" + pf.path().string() + "' '" + f.string() + "' 2>&1 >/dev/null");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(errors,
            "korcom_import: the label layouts in tblTrykkbilder could not be read (no such table: "
            "tblTrykkbilder); nothing is stored\n");
  EXPECT_EQ(sql(pf.korcom(), "SELECT count(*) FROM tblArtikkelMaster;"), "0");
}
