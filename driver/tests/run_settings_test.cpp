// The driver's settings read and its small helpers: number forms of
// korcom.ini, the ESS decision against the database flags, the transfer
// command line, window placement and the event-pumping wait.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "database.h"
#include "frmmain.h"
#include "run_support.h"
#include "settings.h"
#include "transferstart.h"

namespace {

using namespace korcom;
using namespace testing_korcom;

TEST(Settings, NumberForms) {
  EXPECT_EQ(leadingNumber("4000"), 4000);
  EXPECT_EQ(leadingNumber("4000 ; kommentar"), 4000);
  EXPECT_EQ(leadingNumber(" 12ab"), 12);
  EXPECT_EQ(leadingNumber(""), 0);
  EXPECT_EQ(leadingNumber("port"), 0);
  EXPECT_EQ(readRounded16("1"), 1);
  EXPECT_EQ(readRounded16("2.5"), 2);  // halves to the even number
  EXPECT_EQ(readRounded16("1.5"), 2);
  EXPECT_EQ(readRounded16("ja"), std::nullopt);
  EXPECT_EQ(readRounded16(""), std::nullopt);
  EXPECT_EQ(readRounded16("40000"), std::nullopt);
}

TEST(Settings, EssDecisionAgainstTheDatabaseFlags) {
  struct Case {
    const char* essEnable;
    int enhetNy, essDisable;
    int ess;
    std::vector<std::string> lines;
    // With transfers, a new device's send of every article is carried on by
    // the failure flag until a run in which every transfer succeeded.
    const char* outputtype = "txt";
    const char* flagsAfter = "0|0";
  } cases[] = {
      {"1", 0, 0, 1, {}},
      {"1", 1, 0, 0, {"Nye enheter finnes, ESS blir deaktivert"}, "txt", "0|1"},
      {"1", 1, 0, 0, {"Nye enheter finnes, ESS blir deaktivert"}, "xml", "0|0"},
      {"1", 0, 1, 0, {"Problemer med forrige overføring. ESS blir deaktivert"}, "txt", "0|1"},
      {"1",
       1,
       1,
       0,
       {"Nye enheter finnes, ESS blir deaktivert", "Problemer med forrige overføring. ESS blir deaktivert"},
       "txt",
       "0|1"},
      {"ja", 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    Installation inst({{"Vekt 1", "10.0.0.1"}, {"Vekt 2", "10.0.0.2", "ZQ", false}, {"Vekt 3", "10.0.0.3"}},
                      47000);
    inst.set("essEnable", c.essEnable);
    inst.set("outputdst", "plst");
    inst.set("outputtype", c.outputtype);
    sql(inst.globinst(), "UPDATE tblGlobaleInstillinger SET EnhetNy=" + std::to_string(c.enhetNy) +
                             ", ESSdisable=" + std::to_string(c.essDisable) + ";");
    DriverState d;
    d.core.programFolder = inst.folder();
    ASSERT_TRUE(lesIni(d));
    EXPECT_EQ(d.core.essEnable, c.ess) << c.essEnable << c.enhetNy << c.essDisable;
    std::vector<std::string> lines(d.core.statusList.begin(), d.core.statusList.end() - 1);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(d.core.statusList.back(), "Antall aktive enheter er: 2");
    EXPECT_EQ(sql(inst.globinst(), "SELECT EnhetNy, ESSdisable FROM tblGlobaleInstillinger;"), c.flagsAfter);
    EXPECT_EQ(d.core.globals.ESSdisable, std::string(c.flagsAfter) == "0|1");
    EXPECT_EQ(d.ini.outputdst, (inst.folder() / "PLST").string());
    EXPECT_EQ(d.ini.serverport, 47000);
    EXPECT_FALSE(d.closeButtonEnabled);
  }
}

TEST(Settings, NoDeviceRowsEndTheProgram) {
  Installation inst({}, 47000);
  DriverState d;
  d.core.programFolder = inst.folder();
  std::string shown;
  d.core.showMessage = [&](const std::string& t) { shown = t; };
  EXPECT_FALSE(lesIni(d));
  EXPECT_EQ(shown, "Ingen enheter er definert. Opprett minst en enhet!");
  EXPECT_NE(inst.log().find("Ingen enheter er definert. Opprett minst en enhet! (programmappe: " +
                            inst.folder().string() + ")"),
            std::string::npos)
      << inst.log();
}

// A database held by another program past the driver's wait, as a test
// holds it: a write transaction that keeps every reader out.
struct HeldDatabase {
  korvell::db::Connection c;
  explicit HeldDatabase(const fs::path& file) {
    EXPECT_TRUE(c.open(file) && c.executeScript("BEGIN EXCLUSIVE;")) << c.lastError().message;
  }
};

// Settings that cannot be read end the run before anything is written: the
// start values (no font codes, a label length of 0, the ESS flags unknown)
// must not go to the scales.
TEST(Settings, SettingsThatCannotBeReadEndTheRunWithTheDatabasesReason) {
  struct Case {
    const char* what;
    std::function<void(Installation&, std::optional<HeldDatabase>&)> make;
    const char* reason;
  } cases[] = {
      {"held", [](Installation& i, std::optional<HeldDatabase>& h) { h.emplace(i.globinst()); },
       "(database is locked #5)"},
      {"missing", [](Installation& i, std::optional<HeldDatabase>&) { fs::remove(i.globinst()); },
       "(unable to open database file: "},
      {"no row",
       [](Installation& i, std::optional<HeldDatabase>&) {
         sql(i.globinst(), "DELETE FROM tblGlobaleInstillinger;");
       },
       "(ingen rad i tblGlobaleInstillinger #3021)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst({{"Vekt 1", "10.0.0.1"}}, 47000);
    sql(inst.globinst(), "UPDATE tblGlobaleInstillinger SET EnhetNy=1, ESSdisable=0;");
    std::optional<HeldDatabase> held;
    c.make(inst, held);
    DriverState d;
    d.core.programFolder = inst.folder();
    d.core.databaseWaitMs = 200;
    bool shown = false;
    d.core.showMessage = [&](const std::string&) { shown = true; };
    EXPECT_FALSE(lesIni(d));
    EXPECT_FALSE(shown) << "nobody is there to close a box";
    EXPECT_EQ(d.core.deviceCount, 0) << "the run ended before the devices";
    EXPECT_TRUE(d.core.statusList.empty());
    EXPECT_NE(inst.log().find(std::string("Logg   : FEIL: innstillingene i globinst.mdb kunne ikke leses ") +
                              c.reason),
              std::string::npos)
        << inst.log();
    held.reset();
    if (fs::exists(inst.globinst())) {
      EXPECT_EQ(sql(inst.globinst(), "SELECT EnhetNy||ESSdisable FROM tblGlobaleInstillinger;"),
                std::string(c.what) == "no row" ? "" : "10");
    }
  }
}

// A device table that cannot be read is not one without rows: staff are
// told why, not sent to add devices that exist.
TEST(Settings, ADeviceTableThatCannotBeReadEndsTheProgramWithItsReason) {
  struct Case {
    const char* what;
    bool hold;
    const char* sqlText;
    const char* words;
  } cases[] = {
      {"held", true, "", "Enhetstabellen kunne ikke leses (database is locked)"},
      {"no table", false, "DROP TABLE tblEnheter;",
       "Enhetstabellen kunne ikke leses (no such table: tblEnheter)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst({{"Vekt 1", "10.0.0.1"}}, 47000);
    if (*c.sqlText) sql(inst.korcom(), c.sqlText);
    std::optional<HeldDatabase> held;
    if (c.hold) held.emplace(inst.korcom());
    DriverState d;
    d.core.programFolder = inst.folder();
    d.core.databaseWaitMs = 200;
    std::string shown;
    d.core.showMessage = [&](const std::string& t) { shown = t; };
    EXPECT_FALSE(lesIni(d));
    EXPECT_EQ(shown, c.words);
    EXPECT_NE(inst.log().find(std::string(c.words) + " (programmappe: "), std::string::npos) << inst.log();
    EXPECT_EQ(inst.log().find("Opprett minst en enhet"), std::string::npos);
  }
}

// The record of the last complete send of every article against this run's
// values: kept while they are equal, forgotten before the send when they
// differ (so that a value changed back after a send that missed a scale
// finds no record equal to it). A record that cannot be forgotten ends the
// run with the database's reason; a new device's request goes on, its flag
// still set.
TEST(Settings, ARecordTheValuesNoLongerMatchIsForgottenBeforeTheSend) {
  struct Case {
    const char* what;
    int enhetNy;
    bool differs, held;
    bool runs, everyArticle;
    const char* recordFont;  // the article font the record holds afterwards ("" none)
  } cases[] = {
      {"equal", 0, false, false, true, false, "^02;"},
      {"differs", 0, true, false, true, true, ""},
      {"differs, held", 0, true, true, false, false, "^10;"},
      {"new device, equal, held", 1, false, true, true, true, "^02;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst({{"Vekt 1", "10.0.0.1"}}, 47000);
    {
      DriverState first;
      first.core.programFolder = inst.folder();
      ASSERT_TRUE(lesIni(first));
      ASSERT_TRUE(storeSentSettings(first.core, first.lineSettings));
    }
    const std::string font = "SELECT Value FROM tblSentSettings WHERE Setting='EnhetFontArtikkelZQ';";
    ASSERT_EQ(sql(inst.korcom(), font), "^02;");
    if (c.differs)
      sql(inst.korcom(), "UPDATE tblSentSettings SET Value='^10;' WHERE Setting='EnhetFontArtikkelZQ';");
    sql(inst.globinst(),
        "UPDATE tblGlobaleInstillinger SET EnhetNy=" + std::to_string(c.enhetNy) + ", ESSdisable=0;");
    // korapp in the middle of a write: the record reads, but cannot change.
    std::optional<korvell::db::Connection> writer;
    if (c.held) {
      writer.emplace();
      ASSERT_TRUE(writer->open(inst.korcom()) && writer->executeScript("BEGIN IMMEDIATE;"))
          << writer->lastError().message;
    }
    DriverState d;
    d.core.programFolder = inst.folder();
    d.core.databaseWaitMs = 200;
    EXPECT_EQ(lesIni(d), c.runs);
    EXPECT_EQ(d.everyArticle, c.everyArticle);
    writer.reset();
    EXPECT_EQ(sql(inst.korcom(), font), c.recordFont);
    if (!c.runs) {
      EXPECT_EQ(d.core.deviceCount, 0) << "the run ended before the devices";
      EXPECT_NE(inst.log().find("Logg   : FEIL: registeret over siste sending av alle artikler kunne ikke "
                                "slettes (database is locked #5), kjøringen avbrytes"),
                std::string::npos)
          << inst.log();
    }
    EXPECT_EQ(sql(inst.globinst(), "SELECT EnhetNy FROM tblGlobaleInstillinger;"),
              c.held && c.enhetNy ? "1" : "0");
  }
}

TEST(TransferStart, CommandLines) {
  EXPECT_EQ(transferCommand("ZQ", "10.0.0.5", 3, "Vekt Fisk 1", "4711", 0),
            "zq_transfer.exe /h 10.0.0.5 /e 03 /n Vekt~Fisk~1 /i 4711 /v 0");
  EXPECT_EQ(transferCommand("PV", "p", 100, "", "", 1), "pv_transfer.exe /h p /e 100 /n  /i  /v 1");
  EXPECT_EQ(transferCommand("zq", "p", 1, "n", "i", 0), "");
  EXPECT_EQ(transferWindowStyle(1), 1);
  for (int v : {0, 2, 5, -1}) EXPECT_EQ(transferWindowStyle(v), 0);
}

TEST(Window, PlacementAndWait) {
  EXPECT_EQ(bottomRightPosition(QRect(0, 0, 1920, 1040), QSize(473, 113)), QPoint(1447, 927));
  EXPECT_EQ(centredPosition(QRect(0, 0, 1920, 1080), QSize(608, 393)), QPoint(656, 343));
  EXPECT_EQ(centredPosition(QRect(0, 0, 400, 300), QSize(609, 393)), QPoint(-104, -46));

  DriverState d;
  int pumped = 0;
  d.pumpEvents = [&](std::chrono::milliseconds) { ++pumped; };
  vent(d, 0);
  EXPECT_EQ(pumped, 0);
  const auto t0 = std::chrono::steady_clock::now();
  vent(d, 0.05);
  EXPECT_GT(pumped, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
}

}  // namespace
