// One delivery through the driver's main run, with stand-in transfer
// programs on a temporary drive root: the answer file, the archive, the ESS
// flag and the send marks, and the runs whose transfer programs misbehave.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QImage>
#include <QLockFile>
#include <fstream>
#include <sstream>

#include "run_support.h"
#include "run_xml.h"
#include "support/loopback.h"
#include "support/waits.h"

namespace {

using namespace testing_korcom;
using korcom::MainResult;

// A port per test program, so that the tests can run side by side: held by a
// lease for as long as the program runs. It stays below the kernel's
// ephemeral range (32768 and up), where any outgoing connection on the
// machine may hold it and the driver's listen would fail now and then.
int testPort() {
  static const korvell::test::LeasedPort port(20000, 6000);
  return port.port();
}

bool wellFormed(const fs::path& f) {
  return wellFormedXml(f);
}

TEST(RunDelivery, TwoScalesEndToEndAndTheSecondRunHasNothingToSend) {
  Installation inst(
      {{"Vekt 1", "127.0.0.2"}, {"Prismerker", "127.0.0.9", "PV", false}, {"Vekt Fisk", "127.0.0.3"}},
      testPort());
  const fs::path input = inst.delivery(5);
  const RunOutcome r = runDriver(input.string());
  ASSERT_FALSE(r.timedOut);
  EXPECT_TRUE(r.unloaded);
  EXPECT_EQ(r.exitCode, 0);

  const std::string answer = readFile(inst.answer());
  EXPECT_NE(answer.find("<machine name=\"Vekt 1(127.0.0.2)\">"), std::string::npos) << answer;
  EXPECT_NE(answer.find("<machine name=\"Vekt Fisk(127.0.0.3)\">"), std::string::npos) << answer;
  EXPECT_TRUE(wellFormed(inst.answer()));
  EXPECT_FALSE(fs::exists(input));
  EXPECT_TRUE(fs::exists(inst.folder() / "XML_utlegg" / input.filename()));
  EXPECT_EQ(readFile(inst.device(1) / "argv.txt"), "/h\n127.0.0.2\n/e\n01\n/n\nVekt~1\n/i\nDOC-4711\n/v\n0");
  EXPECT_EQ(readFile(inst.device(3) / "argv.txt"),
            "/h\n127.0.0.3\n/e\n03\n/n\nVekt~Fisk\n/i\nDOC-4711\n/v\n0");
  EXPECT_FALSE(fs::exists(inst.device(2) / "argv.txt")) << "inactive";
  EXPECT_TRUE(fs::exists(inst.device(2) / "PVDATA.TXT"));
  EXPECT_EQ(sql(inst.korcom(), "SELECT EnhetIdentAuth FROM tblEnheter ORDER BY rowid;"),
            "DOC-4711\n\nDOC-4711");
  EXPECT_EQ(sql(inst.korcom(), "SELECT count(*) FROM tblArtikkelMaster WHERE TransferStatus=1;"), "0");
  EXPECT_EQ(sql(inst.globinst(), "SELECT ESSdisable FROM tblGlobaleInstillinger;"), "0");
  const std::string plst = readFile(inst.device(1) / "PLST.TXT");
  EXPECT_NE(plst.find("0\xA4"
                      "1000\xA4"),
            std::string::npos);
  EXPECT_EQ(std::count(plst.begin(), plst.end(), '\n'), 5);
  const std::string log = inst.log();
  EXPECT_NE(log.find("KORCOM.EXE STARTER"), std::string::npos);
  EXPECT_NE(log.find("Sub main er ferdig"), std::string::npos);

  // The same delivery again: nothing changed, nothing is sent, the input stays.
  const fs::path again = inst.delivery(5);
  fs::remove(inst.device(1) / "argv.txt");
  const RunOutcome r2 = runDriver(again.string());
  ASSERT_FALSE(r2.timedOut);
  EXPECT_TRUE(r2.unloaded);
  EXPECT_NE(readFile(inst.answer()).find("INGEN OPPDATERTE PRODUKTER"), std::string::npos);
  EXPECT_TRUE(fs::exists(again));
  EXPECT_FALSE(fs::exists(inst.device(1) / "argv.txt")) << "no transfer program started";
}

TEST(RunDelivery, ProgramsThatNeverConnectOrEndEarlyStillCompleteTheRunOnce) {
  // Vekt 1 reports at once and ends before Vekt 2 has connected; Vekt 2
  // connects late and fails; Vekt 3 never connects; the labeller's program is
  // missing altogether.
  Installation inst(
      {{"Vekt 1", "127.0.0.2", "ZQ", true, R"({"wait": 0})"},
       {"Vekt 2", "127.0.0.3", "ZQ", true, R"({"wait": 1.0, "fail": true, "split": true})"},
       {"Vekt 3", "127.0.0.4", "ZQ", true, R"({"connect": false, "answer": false, "after": 0.5})"},
       {"Merker", "127.0.0.5", "PV", true}},
      testPort());
  fs::remove(inst.device(4) / "pv_transfer");
  const fs::path input = inst.delivery(3);
  // And a deletion, which the clean-up removes from the database after the start.
  std::string xml = readFile(input);
  xml.replace(xml.find("</items>"), 8,
              "<command><documentCommandHeader type=\"DELETE\"/><norPLU>456</norPLU></command></items>");
  writeFile(input, xml);
  const RunOutcome r = runDriver(input.string());
  ASSERT_FALSE(r.timedOut) << "the run hangs";
  EXPECT_TRUE(r.unloaded);
  const std::string answer = readFile(inst.answer());
  EXPECT_NE(answer.find("Vekt 1(127.0.0.2)"), std::string::npos);
  EXPECT_NE(answer.find("Vekt 2(127.0.0.3)"), std::string::npos) << "the late device's result is kept";
  EXPECT_NE(answer.find("<machine name=\"Vekt 3(127.0.0.4)\">\r\n<products>\r\n<product number=\"PLST\" "
                        "result=\"Q29001\">"),
            std::string::npos)
      << "the scale that never reported is answered with its tables failed: " << answer;
  EXPECT_EQ(std::count(answer.begin(), answer.end(), '\n'), 14) << answer;
  EXPECT_EQ(sql(inst.globinst(), "SELECT ESSdisable FROM tblGlobaleInstillinger;"), "1");
  // The failed delivery's articles stay marked for the next run.
  EXPECT_EQ(sql(inst.korcom(), "SELECT count(*) FROM tblArtikkelMaster WHERE TransferStatus=1;"), "4");
  EXPECT_EQ(sql(inst.korcom(),
                "SELECT ArtikkelStatus, TransferStatus FROM tblArtikkelMaster WHERE ArtikkelPLU='456';"),
            "1|1")
      << "the deletion is sent again";
  const std::string log = inst.log();
  EXPECT_EQ(log.find("Caller opprettsvarfil()"), log.rfind("Caller opprettsvarfil()")) << "completed twice";
}

TEST(RunDelivery, AProgramThatCannotStartOrIsKilledFailsTheRunAndTheArticlesStayMarked) {
  // The scale's program reports success; the labeller gets nothing, once
  // because its program is missing and once because it dies after reporting.
  for (const bool missing : {true, false}) {
    Installation inst({{"Vekt 1", "127.0.0.2"}, {"Merker", "127.0.0.5", "PV", true, R"({"killed": true})"}},
                      testPort());
    if (missing) fs::remove(inst.device(2) / "pv_transfer");
    const RunOutcome r = runDriver(inst.delivery(3).string());
    ASSERT_FALSE(r.timedOut);
    EXPECT_TRUE(r.unloaded);
    EXPECT_EQ(sql(inst.globinst(), "SELECT ESSdisable FROM tblGlobaleInstillinger;"), "1") << missing;
    EXPECT_EQ(sql(inst.korcom(), "SELECT count(*) FROM tblArtikkelMaster WHERE TransferStatus=1;"), "3")
        << missing;
  }
}

TEST(RunDelivery, StatusMessagesSplitJoinedPingDroppedFailureNoted) {
  qtApp();
  korcom::KorComApp app;
  app.d.core.AktiverLogging = "0";
  korcom::TransferConnection c;
  app.handleData(c, "Vekt 1 (ZQ): Overf");
  EXPECT_TRUE(app.d.core.statusList.empty());
  app.handleData(c, "øring startet...#PINGVekt 1: step#tail");
  app.handleData(c, "PING");
  ASSERT_EQ(app.d.core.statusList.size(), 2u);
  EXPECT_EQ(app.d.core.statusList[0], "Vekt 1 (ZQ): Overføring startet...");
  EXPECT_EQ(app.d.core.statusList[1], "Vekt 1: step");
  EXPECT_FALSE(app.d.overforingFeilet);
  app.handleData(c, "#Vekt 1@: Overføring feilet - ESS deaktivert for neste kjøring#");
  EXPECT_EQ(app.d.core.statusList.back(), "Vekt 1@: Overføring feilet - ESS deaktivert for neste kjøring");
  EXPECT_TRUE(app.d.overforingFeilet);
}

TEST(RunDelivery, BadDeliveryFilesLeaveDatabaseAndDeviceFoldersAsTheyWere) {
  Installation inst({{"Vekt 1", "127.0.0.2"}}, testPort());
  const std::string before = sql(inst.korcom(), ".dump");
  struct Case {
    const char* name;
    std::string content;  // empty: the file does not exist
  } cases[] = {
      {"missing", ""},
      {"malformed", "<?xml version=\"1.0\"?><delivery><items><command><norPLU>1</norPLU></items>"},
      {"cut off",
       "<?xml version=\"1.0\"?><delivery xmlns:sh=\"x\"><items><command><documentCommandHeader "
       "type=\"ADD\"/><norPLU>5</norPLU><shortText>Br"},
  };
  for (const Case& c : cases) {
    const fs::path input = inst.root() / "ordre_20240101_120000.xml";
    fs::remove(input);
    if (!c.content.empty()) writeFile(input, c.content);
    const RunOutcome r = runDriver(input.string());
    EXPECT_EQ(r.result, MainResult::EndedAtOnce) << c.name;
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(sql(inst.korcom(), ".dump"), before) << c.name;
    EXPECT_FALSE(fs::exists(inst.device(1) / "PLST.TXT")) << c.name;
    EXPECT_FALSE(fs::exists(inst.answer())) << c.name;
    EXPECT_EQ(fs::exists(input), !c.content.empty()) << c.name;
  }
  EXPECT_NE(inst.log().find("Kan ikke"), std::string::npos);
}

// Runs a delivery of three articles that cannot go through: the run ends at
// once with exit code 1, its file stays, and nothing is sent or answered.
void runDeliveryThatStays(Installation& inst) {
  const fs::path input = inst.delivery(3);
  const RunOutcome r = runDriver(input.string());
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.result, MainResult::EndedAtOnce);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(fs::exists(input)) << "the store's file is the only copy of the delivery";
  EXPECT_FALSE(fs::exists(inst.answer())) << "nothing is answered";
  EXPECT_FALSE(fs::exists(inst.device(1) / "argv.txt")) << "nothing is sent";
}

TEST(RunDelivery, ADeliveryThatCannotBeStoredIsNeitherSentNorAnsweredAndItsFileStays) {
  // An article of an earlier failed run is still marked; the new delivery's
  // articles cannot be stored (the table refuses new rows).
  Installation inst({{"Vekt 1", "127.0.0.2"}}, testPort());
  sql(inst.korcom(),
      "INSERT INTO tblArtikkelMaster(ArtikkelStatus,ArtikkelPLU,TransferStatus) VALUES('0','999',1);"
      "CREATE TRIGGER full BEFORE INSERT ON tblArtikkelMaster BEGIN SELECT RAISE(ABORT,'disk full'); END;");
  const std::string before = sql(inst.korcom(), ".dump");
  runDeliveryThatStays(inst);
  EXPECT_EQ(sql(inst.korcom(), ".dump"), before) << "the earlier mark stays";
}

TEST(RunDelivery, MarkedArticlesThatCannotBeReadAreNeitherSentNorAnsweredAndTheFileStays) {
  // An article of an earlier failed run is still marked, but its row can no
  // longer be read: its long declaration runs into a damaged page. The new
  // delivery's articles are stored all the same.
  Installation inst({{"Vekt 1", "127.0.0.2"}}, testPort());
  sql(inst.korcom(),
      "INSERT INTO tblArtikkelMaster(ArtikkelStatus,ArtikkelPLU,ArtikkelDeklarasjon,TransferStatus) "
      "VALUES('0','999',printf('%.*c',20000,'x'),1);");
  const int pageSize = std::stoi(sql(inst.korcom(), "PRAGMA page_size;"));
  std::istringstream pages(sql(inst.korcom(),
                               "SELECT pageno FROM dbstat WHERE name='tblArtikkelMaster' AND "
                               "pagetype='overflow';"));
  {
    // Every overflow page ends its chain: the declaration is cut short.
    std::fstream db(inst.korcom(), std::ios::in | std::ios::out | std::ios::binary);
    int damaged = 0;
    for (long long page; pages >> page; ++damaged) {
      db.seekp((page - 1) * pageSize);
      db.write("\0\0\0\0", 4);
    }
    ASSERT_GT(damaged, 1);
    ASSERT_TRUE(db.good());
  }
  runDeliveryThatStays(inst);
  EXPECT_EQ(sql(inst.korcom(), "SELECT count(*) FROM tblArtikkelMaster WHERE TransferStatus=1;"), "4")
      << "the marks stay for the next run";
  EXPECT_NE(inst.log().find("varene som skal sendes kunne ikke leses"), std::string::npos);
}

TEST(RunDelivery, UsageWithoutInputFileAndXmlOutputEndTheProgram) {
  Installation inst({{"Vekt 1", "127.0.0.2"}}, testPort());
  RunOutcome r = runDriver("\"\"");
  EXPECT_EQ(r.result, MainResult::Ended);
  EXPECT_FALSE(fs::exists(inst.answer()));
  EXPECT_NE(inst.log().find("Slutt  : parseCmdLine  #0 DoRun=False"), std::string::npos);

  inst.set("outputtype", "xml");
  const fs::path input = inst.delivery(2);
  r = runDriver(input.string());
  EXPECT_EQ(r.result, MainResult::Ended);
  EXPECT_TRUE(fs::exists(inst.folder() / "PLST.XML"));
  EXPECT_TRUE(wellFormed(inst.folder() / "PLST.XML"));
  EXPECT_TRUE(fs::exists(input)) << "no archive without transfers";
  EXPECT_FALSE(fs::exists(inst.answer()));
  EXPECT_EQ(sql(inst.korcom(), "SELECT count(*) FROM tblArtikkelMaster WHERE TransferStatus=1;"), "2");
}

TEST(RunDelivery, SecondInstanceEndsBeforeTouchingTheDatabase) {
  Installation inst({{"Vekt 1", "127.0.0.2"}}, testPort());
  sql(inst.globinst(), "UPDATE tblGlobaleInstillinger SET EnhetNy=1;");
  QLockFile other(QString::fromStdString((inst.folder() / "korcom.lock").string()));
  ASSERT_TRUE(other.tryLock(0));
  testing::internal::CaptureStderr();
  const RunOutcome r = runDriver(inst.delivery(1).string());
  const std::string stderrText = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.result, MainResult::EndedAtOnce);
  EXPECT_NE(stderrText.find("KORCOM.EXE KJØRER ALLEREDE"), std::string::npos) << stderrText;
  EXPECT_EQ(sql(inst.globinst(), "SELECT EnhetNy FROM tblGlobaleInstillinger;"), "1");
  EXPECT_NE(inst.log().find("KORCOM.EXE KJØRER ALLEREDE LUKKER APPLIKASJONEN!"), std::string::npos);
}

TEST(RunDelivery, StatusWindowShowsTheListAndTheProgressBarDuringARun) {
  Installation inst({{"Vekt 1", "127.0.0.2", "ZQ", true, R"({"hold": 1.0})"},
                     {"Vekt 2", "127.0.0.3", "ZQ", true, R"({"hold": 1.0})"}},
                    testPort());
  inst.set("hasgui", "1");
  inst.set("debugmode", "1");  // the debug window is large enough to show the list
  QImage shot;
  int listed = 0, barMax = 0;
  const RunOutcome r = runDriver(inst.delivery(2).string(), 30000, [&](korcom::KorComApp& app) {
    // In debug mode the window stays after the run until its button is pressed.
    if (app.completed() && app.form().btn_lukkprogram->isEnabled()) app.form().btn_lukkprogram->click();
    if (!shot.isNull() || app.d.numSockets < 2) return;
    app.form().Timer_updateprogress_Timer();
    listed = app.form().lst_enhetStatusDisp->count();
    barMax = app.form().showProgress.Max();
    shot = app.form().grab().toImage();
  });
  ASSERT_FALSE(r.timedOut);
  ASSERT_FALSE(shot.isNull()) << "both transfer programs were never connected at once";
  EXPECT_GT(listed, 3);
  EXPECT_EQ(barMax, 5);
  const fs::path png = fs::path(KORVELL_BINARY_DIR) / "driver" / "korcom_status_window.png";
  EXPECT_TRUE(shot.save(QString::fromStdString(png.string())));
  EXPECT_GE(shot.width(), 9120 / 15 - 1);
  // The list shows dark text on white somewhere below the bar.
  bool text = false;
  for (int y = 1830 / 15 + 5; y < shot.height() && !text; ++y) {
    for (int x = 10; x < shot.width() - 10 && !text; ++x) text = qGray(shot.pixel(x, y)) < 100;
  }
  EXPECT_TRUE(text);
}

}  // namespace

namespace {

// A TCP connection from this test process, which the run did not start.
int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

TEST(RunDelivery, AConnectionFromAProcessTheRunDidNotStartNeitherHoldsTheRunNorFailsIt) {
  Installation inst({{"Vekt 1", "127.0.0.2", "ZQ", true, R"({"hold": 0.5})"}}, testPort());
  int foreign = -1;
  const RunOutcome r = runDriver(inst.delivery(3).string(), 15000, [&](korcom::KorComApp&) {
    if (foreign >= 0) return;
    foreign = connectTo(testPort());
    const std::string text = "Vekt 1@: Overføring feilet - ESS deaktivert for neste kjøring#";
    if (foreign >= 0) {
      EXPECT_GT(::send(foreign, text.data(), text.size(), 0), 0);
    }
  });
  ASSERT_GE(foreign, 0);
  ::close(foreign);
  ASSERT_FALSE(r.timedOut) << "the foreign connection holds the run";
  EXPECT_TRUE(r.unloaded);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(sql(inst.globinst(), "SELECT ESSdisable FROM tblGlobaleInstillinger;"), "0")
      << "the foreign text failed the run";
  EXPECT_NE(inst.log().find("er ikke fra et overføringsprogram i denne kjøringen"), std::string::npos);
}

TEST(RunDelivery, AnArticleWhosePluIsNoNumberIsRefusedAndTheOthersAreSent) {
  Installation inst({{"Vekt 1", "127.0.0.2"}}, testPort());
  const fs::path input = inst.delivery(3);
  std::string xml = readFile(input);
  const auto at = xml.find("<norPLU>") + 8;
  const std::string bad = "7738¤1";
  xml.replace(at, xml.find("</norPLU>", at) - at, bad);
  writeFile(input, xml);
  const RunOutcome r = runDriver(input.string());
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  const std::string plst = korvell::codepage::cp1252ToUtf8(readFile(inst.device(1) / "PLST.TXT"));
  EXPECT_EQ(std::count(plst.begin(), plst.end(), '\n'), 2) << plst;
  EXPECT_EQ(plst.find("7738"), std::string::npos) << plst;
  EXPECT_EQ(sql(inst.korcom(), "SELECT count(*) FROM tblArtikkelMaster;"), "2");
  const std::string answer = readFile(inst.answer());
  EXPECT_NE(answer.find("<product number=\"PLST\" result=\"Q29002\">PLU " + bad + " er avvist"),
            std::string::npos)
      << answer;
  EXPECT_TRUE(wellFormed(inst.answer()));
  EXPECT_NE(inst.log().find("PLU " + bad + " er avvist"), std::string::npos);
}

TEST(RunDelivery, ARunWhoseFailureMemoryCannotBeSetEndsBeforeAnythingIsStoredOrSent) {
  // The disk is full: the ESS flag cannot be set to "due" before the
  // delivery is stored. A run on could be cut off with the delivery stored
  // and taken for sent; it ends instead, and the store's file stays.
  Installation inst({{"Vekt 1", "127.0.0.2"}}, testPort());
  sql(inst.globinst(),
      "CREATE TRIGGER full BEFORE UPDATE ON tblGlobaleInstillinger BEGIN SELECT RAISE(ABORT,'disk full'); "
      "END;");
  const fs::path input = inst.delivery(3);
  const RunOutcome r = runDriver(input.string());
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(fs::exists(input));
  EXPECT_FALSE(fs::exists(inst.device(1) / "argv.txt")) << "a transfer program was started";
  EXPECT_EQ(sql(inst.korcom(), "SELECT count(*) FROM tblArtikkelMaster;"), "0");
  EXPECT_NE(inst.log().find("ESS-flagget kunne ikke lagres"), std::string::npos);
}

TEST(RunDelivery, ARunWhoseAnswerFileCannotBeWrittenEndsWithAnErrorExit) {
  Installation inst({{"Vekt 1", "127.0.0.2"}}, testPort());
  // The answer folder's place is taken by a file.
  fs::remove_all(inst.answer().parent_path());
  writeFile(inst.answer().parent_path(), "x");
  const fs::path input = inst.delivery(3);
  const RunOutcome r = runDriver(input.string());
  ASSERT_FALSE(r.timedOut);
  EXPECT_TRUE(r.unloaded);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(fs::exists(inst.device(1) / "SVAR_TMP.TXT")) << "the fragment stays";
}

namespace {

// A run without window stands behind its tray icon: the start and the end
// balloon, the icon gone at the end; and services.bat of the program folder,
// when there is one, is started and not waited for.
TEST(RunDelivery, ARunWithoutWindowShowsItsBalloonsAndStartsServicesBat) {
  for (const bool script : {true, false}) {
    Installation inst({{"Vekt 1", "127.0.0.2"}}, testPort());
    const fs::path marker = inst.root() / "services.ran";
    // The script stands a while before it writes, so a driver that waited
    // for it would see the marker at its end.
    if (script) writeFile(inst.folder() / "services.bat", "sleep 1\necho ran > '" + marker.string() + "'\n");
    std::vector<korcom::SysTray::Balloon> balloons;
    bool iconLeft = true;
    std::string version;
    const RunOutcome r = runDriver(inst.delivery(1).string(), 30000, {}, [&](korcom::KorComApp& app) {
      balloons = app.tray().balloons();
      iconLeft = app.tray().added();
      version = app.d.versionText;
    });
    ASSERT_FALSE(r.timedOut) << script;
    ASSERT_TRUE(r.unloaded);
    ASSERT_EQ(balloons.size(), 2u);
    for (const auto& b : balloons) {
      EXPECT_EQ(b.title, "KorCom (" + version + ")");
      EXPECT_EQ(b.timeoutMs, 3000);
    }
    EXPECT_EQ(balloons[0].text, "Korvell vektoverføring har startet");
    EXPECT_EQ(balloons[1].text, "Vektoverføringen er ferdig ");
    EXPECT_FALSE(iconLeft);
    const std::string log = inst.log();
    for (const char* line : {"Slutt  : initSysTray", "Slutt  : visBalongTips", "Slutt  : removeStsTray"})
      EXPECT_NE(log.find(line), std::string::npos) << line;
    if (script) {
      EXPECT_NE(log.find("Logg  :   Services.bat eksisterer, scriptet starter "), std::string::npos);
      EXPECT_FALSE(fs::exists(marker)) << "the driver does not wait for the script";
      // The shell makes the file before it writes into it: wait for the text.
      korvell::test::waitFor([&] { return readFile(marker) == "ran\n"; }, std::chrono::milliseconds(10000));
      EXPECT_EQ(readFile(marker), "ran\n");
    } else {
      EXPECT_NE(
          log.find("Logg  :   C:\\Programfiler\\Korvell\\KorApp\\services.bat er ikke opprettet, service "
                   "scriptet starter ikke."),
          std::string::npos);
    }
  }
}

// Balloons before the icon is added or after it is removed show nowhere, and
// long texts are cut to the icon's fields.
TEST(RunDelivery, BalloonsNeedTheIconAndFitItsFields) {
  qtApp();
  korcom::DriverState d;
  QWidget form;
  korcom::SysTray tray;
  tray.visBalongTips(d, "KorCom", "for tidlig");
  tray.initSysTray(d, form);
  EXPECT_TRUE(tray.added());
  tray.visBalongTips(d, std::string(70, 'T'), std::string(300, 'x'));
  tray.removeSysTray(d);
  tray.visBalongTips(d, "KorCom", "for sent");
  ASSERT_EQ(tray.balloons().size(), 1u);
  EXPECT_EQ(tray.balloons()[0].title, std::string(63, 'T'));
  EXPECT_EQ(tray.balloons()[0].text, std::string(255, 'x'));
  EXPECT_FALSE(tray.added());
}

}  // namespace
