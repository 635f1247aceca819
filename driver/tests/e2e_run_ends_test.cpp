// The whole chain where a run cannot do its part: settings it cannot read,
// an answer it cannot write, and the bookkeeping of a scale's model that
// fails after the scale got its tables. A run the store must redo is never
// ended as a success, and the store's file leaves its place only with an
// answer; a run that did its part is not counted failed.
#include <gtest/gtest.h>

#include <map>

#include "chain_support.h"
#include "db.h"

namespace {

using namespace testing_korcom;

// An environment setting for the runs of one test.
struct Setting {
  std::string name;
  Setting(std::string n, const std::string& value) : name(std::move(n)) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~Setting() { ::unsetenv(name.c_str()); }
};

// A database held by another program, as korapp holds one while it writes.
struct Held {
  korvell::db::Connection c;
  explicit Held(const fs::path& file) {
    EXPECT_TRUE(c.open(file) && c.executeScript("BEGIN EXCLUSIVE;")) << c.lastError().message;
  }
};

class RunEnds : public Chain {
 protected:
  struct Outcome {
    int exitCode = -1;
    std::string errors;  // what korcom wrote on the standard error
  };
  // korcom on `input`, its standard error kept.
  Outcome korcomSaying(const fs::path& input) {
    ::setenv("KORCOM_WAIT_FACTOR", "0.01", 1);
    ::setenv("KORVELL_ZQ_START_WAIT", "0.2", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QProcess p;
    p.start(QString::fromStdString((folder() / "korcom").string()), {QString::fromStdString(input.string())});
    Outcome o;
    if (!p.waitForFinished(patienceMs(180000))) {
      p.kill();
      p.waitForFinished();
      return o;
    }
    o.exitCode = p.exitCode();
    o.errors = p.readAllStandardError().toStdString();
    return o;
  }
  std::string flags() { return sqlGlobinst("SELECT EnhetNy||ESSdisable FROM tblGlobaleInstillinger;"); }
  std::string marked() {
    return sqlKorCom("SELECT count(*) FROM tblArtikkelMaster WHERE TransferStatus<>0;");
  }
  fs::path archived(const fs::path& input) const { return folder() / "XML_utlegg" / input.filename(); }
  // The two logs, written in Windows-1252, as text.
  std::string driverLog() { return korvell::codepage::cp1252ToUtf8(log()); }
  std::string transferLog() const {
    return korvell::codepage::cp1252ToUtf8(readFile(folder() / "korcom_ZQ.log"));
  }
  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

// globinst.mdb held past the driver's wait, then missing: each run ends
// before anything is written, with the database's reason in the log and on
// the standard error. With the database back, the next run sends with the
// stored font codes.
TEST_F(RunEnds, SettingsThatCannotBeReadEndTheRunAndTheDeliveryWaits) {
  startScales();
  const fs::path input = delivery(4, 0);
  const auto want = readDelivery(input);
  const std::string flagsBefore = flags();
  const fs::path globinst = folder() / "database" / "globinst.mdb";
  {
    const Setting wait("KORCOM_DB_WAIT", "0.5");
    std::optional<Held> held;
    held.emplace(globinst);
    const Outcome locked = korcomSaying(input);
    held.reset();
    EXPECT_EQ(locked.exitCode, 1);
    EXPECT_NE(locked.errors.find("innstillingene i globinst.mdb kunne ikke leses (database is locked)"),
              std::string::npos)
        << locked.errors;
    EXPECT_NE(driverLog().find("innstillingene i globinst.mdb kunne ikke leses (database is locked"),
              std::string::npos);

    fs::rename(globinst, root / "globinst.away");
    const Outcome missing = korcomSaying(input);
    fs::rename(root / "globinst.away", globinst);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.errors.find("kunne ikke leses (unable to open database file"), std::string::npos)
        << missing.errors;
    EXPECT_NE(driverLog().find("kunne ikke leses (unable to open database file"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(answer()));
  EXPECT_TRUE(fs::exists(input));
  EXPECT_EQ(flags(), flagsBefore);
  EXPECT_EQ(sqlKorCom("SELECT count(*) FROM tblArtikkelMaster;"), "0");
  EXPECT_FALSE(fs::exists(root / "received2.json")) << "nothing went to a scale";

  ASSERT_EQ(korcom(input), 0);
  expectReceived(2, want);
  const std::string font = sqlGlobinst("SELECT EnhetFontArtikkelZQ FROM tblGlobaleInstillinger;");
  ASSERT_FALSE(font.empty());
  for (const auto& v : received(2)["PLST  "].toArray()) {
    const std::string plte = v.toObject()["PLTE"].toString().toStdString();
    EXPECT_EQ(plte.rfind(font, 0), 0u) << plte;
  }
  EXPECT_TRUE(fs::exists(answer()));
  EXPECT_TRUE(fs::exists(archived(input)));
  EXPECT_EQ(flags(), "00");
}

// Label layouts that cannot be read, after a good run and with a device
// added since: each run ends before the import, for either output, with
// the database's reason in the log and on the standard error (the one line
// there: no box); nothing is stored, sent or answered, and the new device's
// send of every article is carried on. With the table back the kept
// delivery goes, every article with its layout's storage text.
TEST_F(RunEnds, LabelLayoutsThatCannotBeReadEndTheRunAndTheDeliveryWaits) {
  startScales();
  const fs::path input = delivery(4, 0);
  ASSERT_EQ(korcom(input), 0);
  // The store's next delivery: the same articles, one price changed.
  fs::remove(answer());
  fs::remove(archived(input));
  delivery(4, 0);
  setPrice(input, "1001", "99.90");
  // The layout number each article is delivered with: korsetup's layout k
  // has the storage text k.
  std::map<std::string, std::string> layoutOf;
  const std::string xml = readFile(input);
  auto textOf = [&](const std::string& element, std::size_t& at) {
    at = xml.find("<" + element + ">", at) + element.size() + 2;
    return xml.substr(at, xml.find('<', at) - at);
  };
  for (std::size_t at = 0; xml.find("<norPLU>", at) != std::string::npos;) {
    const std::string plu = textOf("norPLU", at);
    layoutOf[plu] = textOf("norWeightItemType", at);
  }
  ASSERT_EQ(layoutOf.size(), 4u);
  sqlGlobinst("UPDATE tblGlobaleInstillinger SET EnhetNy=1;");
  const std::string articlesBefore = sqlKorCom("SELECT * FROM tblArtikkelMaster ORDER BY rowid;");
  auto sentTo = [&](int scale) { return received(scale)["PLST  "].toArray().size(); };
  const qsizetype sentBefore[] = {sentTo(2), sentTo(3)};

  struct Case {
    const char* what;
    const char* breakIt;
    const char* mend;
    const char* reason;
  } cases[] = {
      {"missing table", "ALTER TABLE tblTrykkbilder RENAME TO tblTrykkbilderBort;",
       "ALTER TABLE tblTrykkbilderBort RENAME TO tblTrykkbilder;", "no such table: tblTrykkbilder"},
      {"failed query", "ALTER TABLE tblTrykkbilder RENAME COLUMN fkOppbevaringTekst TO bort;",
       "ALTER TABLE tblTrykkbilder RENAME COLUMN bort TO fkOppbevaringTekst;",
       "no such column: fkOppbevaringTekst"},
  };
  for (const Case& c : cases) {
    for (const char* output : {"txt", "xml"}) {
      SCOPED_TRACE(std::string(c.what) + ", output " + output);
      setIniKey(folder(), "outputtype", output);
      sqlKorCom(c.breakIt);
      fs::remove(folder() / "korcom_always.log");
      const Outcome ended = korcomSaying(input);
      sqlKorCom(c.mend);
      EXPECT_EQ(ended.exitCode, 1);
      const std::string line = std::string("korcom: trykkbildene i tblTrykkbilder kunne ikke leses (") +
                               c.reason + "), kjøringen avbrytes\n";
      EXPECT_NE(ended.errors.find(line), std::string::npos) << ended.errors;
      EXPECT_EQ(count(ended.errors, "korcom: "), 1u) << "no box: " << ended.errors;
      EXPECT_NE(
          driverLog().find(std::string("Logg   : FEIL: trykkbildene i tblTrykkbilder kunne ikke leses (") +
                           c.reason),
          std::string::npos)
          << driverLog();
      EXPECT_EQ(driverLog().find("#05 Starter: lesXMLKilde"), std::string::npos);
      EXPECT_FALSE(fs::exists(answer()));
      EXPECT_TRUE(fs::exists(input));
      EXPECT_FALSE(fs::exists(archived(input)));
      EXPECT_EQ(sqlKorCom("SELECT * FROM tblArtikkelMaster ORDER BY rowid;"), articlesBefore);
      EXPECT_EQ(flags(), "01") << "the new device's request is carried by the failure flag";
      EXPECT_EQ(sentTo(2), sentBefore[0]);
      EXPECT_EQ(sentTo(3), sentBefore[1]);
    }
  }
  setIniKey(folder(), "outputtype", "txt");
  EXPECT_EQ(korcom(input), 0);
  for (int scale : {2, 3}) {
    SCOPED_TRACE(scale);
    // The storage text is the second text number of an article's references.
    std::map<std::string, std::string> storageText;
    const QJsonArray plst = received(scale)["PLST  "].toArray();
    for (qsizetype i = sentBefore[scale - 2]; i < plst.size(); ++i) {
      const QJsonObject r = plst[i].toObject();
      storageText[r["PNUM"].toString().toStdString()] = r["TREF"].toString().mid(6, 6).toStdString();
    }
    ASSERT_EQ(storageText.size(), layoutOf.size()) << "every article goes to the new device's scales";
    for (const auto& [plu, layout] : layoutOf)
      EXPECT_EQ(storageText[plu], std::string(6 - layout.size(), '0') + layout) << plu;
  }
  EXPECT_TRUE(fs::exists(answer()));
  EXPECT_TRUE(fs::exists(archived(input)));
  EXPECT_EQ(flags(), "00");
  EXPECT_EQ(marked(), "0");
}

// The answer folder's place taken by a plain file: a run that sent and a
// run with nothing to send both end with exit code 1 and leave the store's
// file where it is; with the folder back the next run answers and archives.
TEST_F(RunEnds, AnAnswerThatCannotBeWrittenLeavesTheDeliveryForTheNextRun) {
  startScales();
  const fs::path answers = answer().parent_path();
  fs::remove_all(answers);
  writeFile(answers, "x");
  const fs::path input = delivery(4, 0);
  EXPECT_EQ(korcom(input), 1);
  EXPECT_TRUE(fs::exists(input));
  EXPECT_FALSE(fs::exists(archived(input)));
  EXPECT_TRUE(fs::exists(folder() / "ENHET_01" / "SVAR_TMP.TXT")) << "the fragment stays";
  EXPECT_EQ(flags(), "00") << "the transfers went well";
  EXPECT_EQ(marked(), "0");

  // The store sends the file again: nothing is due, and still no answer.
  EXPECT_EQ(korcom(input), 1);
  EXPECT_TRUE(fs::exists(input));
  EXPECT_NE(driverLog().find("#16 Starter: ess_Svarfil"), std::string::npos);

  fs::remove(answers);
  fs::create_directories(answers);
  setPrice(input, "1000", "12.50");
  ASSERT_EQ(korcom(input), 0);
  EXPECT_TRUE(fs::exists(answer()));
  EXPECT_FALSE(fs::exists(input));
  EXPECT_TRUE(fs::exists(archived(input)));
}

// The scale's model stored after its tables went: with KorCom.mdb held past
// the transfer program's wait, and with the scale's address changed in the
// meantime, that bookkeeping fails. The scales got every article: the run
// is not counted failed, and the failure is in the transfer log.
TEST_F(RunEnds, ModelBookkeepingThatFailsDoesNotFailTheRun) {
  startScales();
  const Setting wait("KORVELL_ZQ_DB_WAIT", "0.5");
  auto expectClean = [&](const std::string& why) {
    EXPECT_EQ(driverLog().find("overføringen feilet"), std::string::npos) << driverLog();
    EXPECT_EQ(flags(), "00");
    EXPECT_EQ(marked(), "0");
    EXPECT_NE(transferLog().find("FEIL: lagreTypeAndProgramVersion_ADOMSSQL " + why), std::string::npos)
        << transferLog();
    EXPECT_EQ(readFile(answer()).find("result="), std::string::npos) << readFile(answer());
  };
  {
    SCOPED_TRACE("held");
    const fs::path input = delivery(4, 0);
    QProcess p;
    startKorcom(p, input);
    // Both transfer programs have started (the driver is done with
    // KorCom.mdb until the end of the run): hold it until both have ended.
    // Each logs its start twice, once as the text it sent the driver ("#").
    ASSERT_TRUE(waitWhileRunning(
        p, [&] { return count(transferLog(), "(ZQ): Overføring startet...#") == 2; }, milliseconds(120000)))
        << transferLog();
    std::optional<Held> held;
    held.emplace(folder() / "database" / "KorCom.mdb");
    ASSERT_TRUE(waitWhileRunning(
        p, [&] { return count(transferLog(), "ZQ SLUTTER!") == 2; }, milliseconds(120000)));
    held.reset();
    ASSERT_TRUE(waitForEnd(p, milliseconds(120000)));
    EXPECT_EQ(p.exitCode(), 0);
    expectClean("(5) database is locked");
  }
  {
    SCOPED_TRACE("address changed");
    fs::remove(folder() / "korcom_ZQ.log");
    fs::remove(folder() / "korcom_always.log");
    // The model is stored from a template fetched in the run.
    for (const char* device : {"ENHET_01", "ENHET_02"}) fs::remove(folder() / device / "PLST.QD");
    const fs::path input = delivery(4, 0, 2000);
    QProcess p;
    startKorcom(p, input);
    // Changed after the driver read the devices, before the model is stored.
    ASSERT_TRUE(waitWhileRunning(
        p, [&] { return driverLog().find("Slutt  : lesEnheter_ADO") != std::string::npos; },
        milliseconds(120000)));
    korvell::db::Connection c;
    ASSERT_TRUE(c.open(folder() / "database" / "KorCom.mdb"));
    ASSERT_TRUE(c.execute("UPDATE tblEnheter SET EnhetsIP='10.9.9.9' WHERE EnhetsNavn='Vekt 1'"));
    c.close();
    ASSERT_TRUE(waitForEnd(p, milliseconds(180000)));
    EXPECT_EQ(p.exitCode(), 0);
    expectClean("(3021) Ingen enhet med adressen " + net + ".2 i tblEnheter");
  }
}

}  // namespace
