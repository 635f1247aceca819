// The command line, kjede.ini, the user check against a seeded tblBrukere and
// the login loop with a scripted dialog.
#include "login.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <deque>

#include "KorAppDb.h"
#include "schema.h"
#include "support/files.h"
#include "support/forms.h"

namespace korvell::korapp {
namespace {

TEST(KorappCommandLine, OnlyTheWordSlashNgInAnyCaseSkipsTheLogin) {
  struct Case {
    const char* line;
    bool skip;
  };
  const Case cases[] = {
      {"/ng", true}, {"/NG", true},   {"/Ng", true},  {"x /ng y", true},  {"a  /ng", true},  {"/ng ", true},
      {"", false},   {"/ng2", false}, {"-ng", false}, {"\"/ng\"", false}, {"x\t/ng", false}, {"/n g", false},
  };
  for (const Case& c : cases) {
    KorAppData d;
    lesKommandolinje(d, c.line);
    EXPECT_EQ(d.g_IkkeLogginn, c.skip) << c.line;
    EXPECT_EQ(d.g_BrukerNivaa, c.skip ? 1 : 0) << c.line;
  }
  const char* argv[] = {"korapp", "x", "/NG"};
  EXPECT_EQ(commandLineText(3, argv), "x /NG");
}

class KorappLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    d.programFolder = dir.path();
    ASSERT_TRUE(db::setupProgramFolder(d.programFolder));
    db::Connection c;
    ASSERT_TRUE(c.open(db::databasePath(d.programFolder, db::Database::KorCom)));
    ASSERT_TRUE(c.executeScript(
        "INSERT INTO tblBrukere VALUES ('admin', 'Hemmelig', 2), ('kasse', 'k1', 1), ('Øystein', 'ø', 1), "
        "('O''Neil', 'irl', 2), ('gjest', 'g', 3), ('tom', NULL, 1);"));
  }
  test::TempDir dir;
  KorAppData d;
};

TEST_F(KorappLogin, UsersAreFoundWhateverTheirLetterCaseAndPasswordsMustMatchExactly) {
  struct Case {
    const char* name;
    const char* password;
    std::int16_t result;
    std::int16_t level;
  };
  const Case cases[] = {
      {"admin", "Hemmelig", kBrukerOk, 2},    {"ADMIN", "Hemmelig", kBrukerOk, 2},
      {"admin", "hemmelig", kFeilPassord, 0}, {"kasse", "k1", kBrukerOk, 1},
      {"øYSTEIN", "ø", kBrukerOk, 1},         {"O'Neil", "irl", kBrukerOk, 2},
      {"gjest", "g", kBrukerOk, 0},           {"tom", "", kFeilPassord, 0},
      {"ingen", "x", kBrukerFinnesIkke, 0},   {"' OR '1'='1", "x", kBrukerFinnesIkke, 0},
  };
  for (const Case& c : cases) {
    KorAppData fresh;
    fresh.programFolder = d.programFolder;
    EXPECT_EQ(sjekkBruker_ADO(fresh, c.name, c.password), c.result) << c.name;
    EXPECT_EQ(fresh.g_BrukerNivaa, c.level) << c.name;
  }
  KorAppData nowhere;
  nowhere.programFolder = d.programFolder / "nowhere";
  EXPECT_EQ(sjekkBruker_ADO(nowhere, "admin", "Hemmelig"), kBrukerDbFeil);
  EXPECT_NE(nowhere.dbFeil.find("KorCom.mdb"), std::string::npos);
}

// The login dialog as a script of answers.
struct ScriptedDialog {
  std::deque<LoginAnswer> answers;
  int shown = 0;
  std::function<LoginAnswer()> fn() {
    return [this] {
      ++shown;
      if (answers.empty()) return LoginAnswer{kAvbryt, "", ""};
      LoginAnswer a = answers.front();
      answers.pop_front();
      return a;
    };
  }
};

TEST_F(KorappLogin, FailedLoginsShowTheirMessageAndTheDialogAgainUntilOneSucceeds) {
  ScriptedDialog dialog;
  for (int i = 0; i < 12; ++i) dialog.answers.push_back({kLoggInn, "admin", "feil"});
  dialog.answers.push_back({kLoggInn, "ukjent", "x"});
  dialog.answers.push_back({kLoggInn, "Admin", "Hemmelig"});
  korvell::testing::MessageRecorder msgs;
  ASSERT_TRUE(loggInn(d, dialog.fn(), msgs.visMelding(), msgs.visFeilmelding()));
  EXPECT_EQ(dialog.shown, 14);
  ASSERT_EQ(msgs.messages.size(), 13u);
  EXPECT_EQ(msgs.messages[0].title, "Feil!");
  EXPECT_EQ(msgs.messages[0].text, "Feil passord!");
  EXPECT_EQ(msgs.messages[0].button1, "OK");
  EXPECT_EQ(msgs.messages[0].button2, " ");
  EXPECT_EQ(msgs.messages[12].text, "Brukeren eksisterer ikke!");
  EXPECT_EQ(d.g_BrukerNivaa, 2);
  EXPECT_EQ(d.g_Brukernavn, "Admin");
  setDashMode(d);
  EXPECT_TRUE(d.g_DashModus);
}

TEST_F(KorappLogin, AvbrytEndsTheLoopAndAnUnreadableUserTableIsShownAsAnError) {
  ScriptedDialog dialog;
  dialog.answers.push_back({kLoggInn, "kasse", "x"});
  dialog.answers.push_back({kAvbryt, "kasse", "k1"});
  korvell::testing::MessageRecorder msgs;
  EXPECT_FALSE(loggInn(d, dialog.fn(), msgs.visMelding(), msgs.visFeilmelding()));
  EXPECT_EQ(dialog.shown, 2);
  EXPECT_EQ(d.g_BrukerNivaa, 0);

  d.programFolder /= "nowhere";
  ScriptedDialog again;
  again.answers.push_back({kLoggInn, "kasse", "k1"});
  msgs.messages.clear();
  EXPECT_FALSE(loggInn(d, again.fn(), msgs.visMelding(), msgs.visFeilmelding()));
  EXPECT_TRUE(msgs.messages.empty());
  ASSERT_EQ(msgs.errors.size(), 1u);
  EXPECT_TRUE(msgs.errors[0].description.contains("KorCom.mdb"));
}

TEST_F(KorappLogin, SecurityLevelsDecideTheStartWindow) {
  struct Case {
    const char* name;
    const char* password;
    bool dash;
  };
  for (const Case& c :
       {Case{"admin", "Hemmelig", true}, Case{"kasse", "k1", false}, Case{"gjest", "g", false}}) {
    KorAppData fresh;
    fresh.programFolder = d.programFolder;
    ScriptedDialog dialog;
    dialog.answers.push_back({kLoggInn, c.name, c.password});
    korvell::testing::MessageRecorder msgs;
    ASSERT_TRUE(loggInn(fresh, dialog.fn(), msgs.visMelding(), msgs.visFeilmelding()));
    setDashMode(fresh);
    EXPECT_EQ(fresh.g_DashModus, c.dash) << c.name;
  }
}

TEST(KorappKjedeIni, TheChainNameComesFromTheProgramFolderOrIsEmpty) {
  test::TempDir dir;
  KorAppData d;
  d.programFolder = dir.path();
  d.g_Kjedenavn = "old";
  lesKjedeIni(d);
  EXPECT_EQ(d.g_Kjedenavn, "");
  QFile f(QString::fromStdString((dir / "kjede.ini").string()));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[ID]\r\nKjedeNavn = Matbutikken Nord\xE6\r\n");  // Windows-1252 on disk
  f.close();
  lesKjedeIni(d);
  EXPECT_EQ(d.g_Kjedenavn, "Matbutikken Nordæ");
}

}  // namespace
}  // namespace korvell::korapp
