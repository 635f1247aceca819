// zq_transfer as a process in a device folder: with the stub engine, our
// converter and the zap tool, and the fake driver recording what it sends.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "ZqTestSupport.h"
#include "ZqTransfer.h"

using namespace zqtest;

namespace {

struct ZqTransferRun : ::testing::Test {
  Installasjon inst;
  FakeDriver driver;
  std::map<std::string, std::string> env;
  fs::path trace, sentFile;

  void SetUp() override {
    trace = inst.root / "trace.txt";
    sentFile = inst.root / "sent.jsonl";
    inst.enhetsmappe(kilde("transfer/tests/stubs/qdcwin"));
    inst.enhetsrad("Vekt 1", "127.0.0.2");
    env = {{"KORVELL_ZQ_START_WAIT", "0"},
           {"KORVELL_ZQ_TICK_MS", "60000"},
           {"STUB_DIR", kilde("tools/zqascii/sim").string()},
           {"STUB_TRACE", trace.string()},
           {"STUB_SENT", sentFile.string()}};
  }
  int kjor(const std::string& args = "/h 127.0.0.2 /e 1 /n Vekt~1 /i DOC1 /v 0",
           std::chrono::seconds frist = std::chrono::seconds(90)) {
    std::vector<std::string> argv = {(inst.enhet / "zq_transfer").string()};
    for (const std::string& t : splitt(args)) argv.push_back(t);
    Prosess p = Prosess::start(argv, env, inst.root, inst.root / "zq.out");
    return p.vent(frist);
  }
  static std::vector<std::string> splitt(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string t; std::getline(ss, t, ' ');) out.push_back(t);
    return out;
  }
  std::vector<std::string> traceLines() const {
    std::vector<std::string> out;
    std::stringstream ss(les(trace));
    for (std::string l; std::getline(ss, l);) out.push_back(l);
    return out;
  }
  std::string logg() const { return codepage::cp1252ToUtf8(les(inst.program / "korcom_ZQ.log")); }
  // One run against a fake driver of its own, started in the folder `navn`
  // below the root and stopped after the run; the run's exit code.
  int kjorMotEgenDriver(FakeDriver& d, const std::string& navn) {
    const fs::path dm = inst.root / navn;
    fs::create_directories(dm);
    d.start(dm);
    inst.ini(d.port);
    const int rc = kjor();
    d.p.stopp();
    return rc;
  }
  // The error log database made afresh for the next run of a test.
  void nyFeilLogg() {
    fs::remove(inst.database(korvell::db::Database::FeilLogg));
    std::string why;
    korvell::db::setupProgramFolder(korvell::db::defaultProgramFolder(), &why);
  }
};

}  // namespace

TEST_F(ZqTransferRun, SuccessfulRunSendsTheTextsInOrderAndCleansUp) {
  driver.start(inst.root);
  ASSERT_GT(driver.port, 0);
  inst.ini(driver.port);
  // The previous run's error file as the engine names it, and run files.
  skriv(inst.enhet / "ERR_PLST.LOG", "old\r\n");
  for (const char* f : {"qdc_cmd.log", "qdc_cmd.1", "PROG.2", "DEVTCP.IDX", "SVAR_TMP.TXT"})
    skriv(inst.enhet / f, "x");

  ASSERT_EQ(kjor(), 0) << les(inst.root / "zq.out");
  driver.p.stopp();

  const std::vector<std::string> expected = {
      "Vekt 1 (127.0.0.2)(ZQ): Overføring startet...",
      "Vekt 1 : Henter malfil PLST.QD",
      "Vekt 1 : PLST.QD er generert av PLST.TXT",
      "Vekt 1 : PLST.QD er sendt til enhet",
      "Vekt 1 : Henter malfil ATST.QD",
      "Vekt 1 : ATST.QD er generert av ATST.TXT",
      "Vekt 1 : ATST.QD er sendt til enhet",
      "Vekt 1 : Henter DEVT.QD",
      "Vekt 1 (ZQ): Overføring ferdig!",
      "Vekt 1 : Vekten er en Korvell ZQ Sim 200",
      "Vekt 1 : Program versjon: 2.50",
      "Vekt 1: Lagret enhetsinfo i databasen...",
  };
  EXPECT_EQ(driver.meldinger(), expected);
  // Windows-1252 on the wire: "ø" is one byte.
  EXPECT_NE(driver.bytes().find("Overf\xF8ring startet...#"), std::string::npos);

  const std::string d = inst.enhet.string() + "/";
  EXPECT_EQ(traceLines(), (std::vector<std::string>{
                              d + "devtcppl H PLST O " + d + "PLST.QD",
                              d + "devtcppl S PLST O " + d + "PLST.QD",
                              d + "devtcpat H ATST O " + d + "ATST.QD",
                              d + "devtcpat S ATST O " + d + "ATST.QD",
                              d + "devtcpdevt H DEVT 1 " + d + "DEVT.QD",
                          }));
  // What reached the "engine" is the text tables' rows.
  const std::string sent = les(sentFile);
  EXPECT_NE(sent.find("\"PNUM\": 123"), std::string::npos) << sent;
  EXPECT_NE(sent.find("Grønnsaker"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\"TNUM\": 2123"), std::string::npos) << sent;

  EXPECT_EQ(les(inst.enhet / "SVAR_TMP.TXT"),
            "<machine name=\"Vekt 1(127.0.0.2)\">\r\n<products>\r\n</products>\r\n</machine>\r\n");
  for (const char* f : {"ERR_PLST.LOG", "qdc_cmd.log", "qdc_cmd.1", "PROG.2", "DEVTCP.IDX", "ZQASCII_LOG.txt",
                        "ZQASCII_ERR.txt"})
    EXPECT_FALSE(fs::exists(inst.enhet / f)) << f;
  for (const char* f : {"devtcppl", "devtcpat", "devtcpdevt", "PLST.QD", "ATST.QD", "DEVT.QD"})
    EXPECT_TRUE(fs::exists(inst.enhet / f)) << f;
  const auto rows = inst.sql(korvell::db::Database::KorCom,
                             "SELECT EnhetsTypeBetegnelse, EnhetsProgramversjon FROM tblEnheter");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"ZQ Sim 200", "2.50"}));
  const std::string log = logg();
  EXPECT_NE(log.find(" ZQ STARTER!\r\n"), std::string::npos);
  EXPECT_NE(log.find("connectToServer... State=7 Err# 0 -> \r\n"), std::string::npos);
  EXPECT_NE(log.find("Vekt 1 /qdcwin /devtcppl S PLST O /PLST.QD\r\n"), std::string::npos);
  EXPECT_NE(log.find(" ZQ SLUTTER!\r\n"), std::string::npos);

  // A second run finds the tables and DEVT.QD there: no fetch, no zap.
  fs::remove(trace);
  driver.p.stopp();
  FakeDriver second;
  fs::create_directories(inst.root / "d2");
  second.start(inst.root / "d2");
  inst.ini(second.port);
  ASSERT_EQ(kjor(), 0);
  EXPECT_EQ(traceLines(), (std::vector<std::string>{d + "devtcppl S PLST O " + d + "PLST.QD",
                                                    d + "devtcpat S ATST O " + d + "ATST.QD"}));
  const auto m = second.meldinger();
  EXPECT_NE(std::find(m.begin(), m.end(), "Vekt 1 : Malfil PLST.QD eksisterte"), m.end());
  EXPECT_EQ(std::find(m.begin(), m.end(), "Vekt 1 : Henter DEVT.QD"), m.end());
  // A template kept from the first run is not this run's word from the
  // scale: no model is reported or stored from it.
  EXPECT_EQ(m.back(), "Vekt 1 (ZQ): Overføring ferdig!");
}

TEST_F(ZqTransferRun, RefusedAtstIsAFailedRunWithTheMarkAndAnErrorRow) {
  driver.start(inst.root);
  inst.ini(driver.port);
  env["STUB_FAIL"] = "ATST";
  ASSERT_EQ(kjor(), 0);
  driver.p.stopp();
  const auto m = driver.meldinger();
  ASSERT_GE(m.size(), 2u);
  EXPECT_NE(std::find(m.begin(), m.end(), "Vekt 1 : Feil ved sending ATST.QD til enhet"), m.end());
  EXPECT_NE(std::find(m.begin(), m.end(), "Vekt 1 (ZQ): Overføring feilet! ( ATST feilet!)"), m.end());
  EXPECT_EQ(m.back(), "Vekt 1@: Overføring feilet - ESS deaktivert for neste kjøring");
  EXPECT_EQ(codepage::cp1252ToUtf8(les(inst.enhet / "SVAR_TMP.TXT")),
            "<machine name=\"Vekt 1(127.0.0.2)\">\r\n<products>\r\n"
            "<product number=\"ATST\" result=\"Q25004\">Feil ved oppkobling mot enheten</product>"
            "</products>\r\n</machine>\r\n");
  const auto rows = inst.sql(korvell::db::Database::FeilLogg,
                             "SELECT EnhetsIP, StatusID, StatusMelding, IdentAuth FROM tblFeilMeldinger");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"127.0.0.2", "25004", "Feil ved oppkobling mot enheten", "DOC1"}));
}

// A job that got no answer from the scale at all (no connection, or a
// silent one) ends the run's jobs on it; any other failure does not.
TEST_F(ZqTransferRun, AScaleThatDoesNotAnswerGetsNoFurtherJobs) {
  driver.start(inst.root);
  inst.ini(driver.port);
  env["STUB_FAIL"] = "all";
  for (const char* code : {"25069", "25212", "25004"}) {
    SCOPED_TRACE(code);
    env["STUB_FAIL_CODE"] = code;
    fs::remove(trace);
    for (const char* f : {"PLST.QD", "ATST.QD", "DEVT.QD"}) fs::remove(inst.enhet / f);
    ASSERT_EQ(kjor(), 0);
    const bool stille = std::string(code) != "25004";
    const auto jobs = traceLines();
    ASSERT_FALSE(jobs.empty());
    EXPECT_NE(jobs[0].find(" H PLST "), std::string::npos) << jobs[0];
    EXPECT_EQ(jobs.size(), stille ? 1u : 3u) << les(trace);
    const std::string svar = codepage::cp1252ToUtf8(les(inst.enhet / "SVAR_TMP.TXT"));
    EXPECT_NE(svar.find("<product number=\"PLST\" result=\"Q" + std::string(code) + "\">"), std::string::npos)
        << svar;
    EXPECT_NE(svar.find("<product number=\"ATST\""), std::string::npos) << svar;
    EXPECT_EQ(svar.find("enheten svarte ikke") != std::string::npos, stille) << svar;
  }
  // No template came from the scale: the log names no model, nothing was
  // stored, and the driver hears of the failed run with its mark.
  const std::string log = logg();
  EXPECT_EQ(log.find("Vekten er en Korvell"), std::string::npos) << log;
  EXPECT_EQ(log.find("Lagret enhetsinfo"), std::string::npos) << log;
  driver.p.stopp();
  EXPECT_EQ(driver.meldinger().back(), "Vekt 1@: Overføring feilet - ESS deaktivert for neste kjøring");
  EXPECT_EQ(
      inst.sql(korvell::db::Database::KorCom,
               "SELECT ifnull(EnhetsTypeBetegnelse,'-'), ifnull(EnhetsProgramversjon,'-') FROM tblEnheter"),
      (std::vector<std::vector<std::string>>{{"-", "-"}}));
}

// A child that is missing, crashes or refuses its input leaves no error
// messages file; the table has failed all the same.
TEST_F(ZqTransferRun, MissingOrBrokenChildrenFailTheirTables) {
  struct Case {
    std::string navn;
    std::function<void()> oppsett;
    std::string feilet;
    std::string grunn;  // start of the product line's text
  };
  const std::vector<Case> cases = {
      {"engine missing", [&] { fs::remove(inst.enhet / "qdcwin"); }, "( PLST feilet! ATST feilet!)",
       "Malfil PLST.QD ble ikke hentet: qdcwin kunne ikke startes"},
      {"engine crashes", [&] { env["STUB_CRASH"] = "PLST"; }, "( PLST feilet!)",
       "Malfil PLST.QD ble ikke hentet: qdcwin ble avbrutt (signal 9)"},
      {"engine's send fails without an error file", [&] { env["STUB_SILENT"] = "PLST"; }, "( PLST feilet!)",
       "PLST.QD ble ikke sendt: qdcwin endte med kode 99"},
      {"converter crashes", [&] { inst.program_(kilde("transfer/tests/stubs/zqascii_crash"), "zqascii"); },
       "( PLST feilet! ATST feilet!)", "Enhetsfilen devtcppl ble ikke laget: zqascii ble avbrutt (signal 9)"},
      {"converter refuses a line",
       [&] {
         skriv(inst.enhet / "PLST.TXT",
               "0\xA4"
               "12x\r\n");
       },
       "( PLST feilet!)", "PLST.QD ble ikke generert: zqascii: "},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.navn);
    for (const char* f : {"PLST.QD", "ATST.QD", "SVAR_TMP.TXT"}) fs::remove(inst.enhet / f);
    fs::remove(trace);
    fs::remove(sentFile);
    inst.program_(ZQASCII_PROGRAM, "zqascii");
    inst.program_(kilde("transfer/tests/stubs/qdcwin"), "qdcwin");
    skriv(inst.enhet / "PLST.TXT", kPlstTxt);
    env.erase("STUB_CRASH");
    env.erase("STUB_SILENT");
    c.oppsett();
    FakeDriver d;
    ASSERT_EQ(kjorMotEgenDriver(d, "d" + std::to_string(++n)), 0);
    const auto m = d.meldinger();
    EXPECT_NE(std::find(m.begin(), m.end(), "Vekt 1 (ZQ): Overføring feilet! " + c.feilet), m.end());
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back(), "Vekt 1@: Overføring feilet - ESS deaktivert for neste kjøring");
    const std::string svar = codepage::cp1252ToUtf8(les(inst.enhet / "SVAR_TMP.TXT"));
    EXPECT_NE(svar.find("<product number=\"PLST\" result=\"Q29001\">" + c.grunn), std::string::npos) << svar;
    const std::string sent = les(sentFile);
    // Nothing of PLST reached the engine's send; a refused conversion must
    // not send last run's table either.
    EXPECT_EQ(sent.find("\"PLST\""), std::string::npos) << sent;
    nyFeilLogg();
  }
}

// A template left unusable by an earlier run (here: empty) is fetched again
// in the same run; only one fetched afresh and still unusable fails its
// table, after a single fetch.
TEST_F(ZqTransferRun, UnusableTemplateIsFetchedAgainOnce) {
  const std::string d = inst.enhet.string() + "/";
  struct Case {
    std::string navn;
    bool frisk;  // the scale's template is usable
  };
  int n = 0;
  for (const Case& c :
       std::vector<Case>{{"fetched template usable", true}, {"fetched still unusable", false}}) {
    SCOPED_TRACE(c.navn);
    skriv(inst.enhet / "PLST.QD", "");
    fs::remove(inst.enhet / "ATST.QD");
    fs::remove(trace);
    fs::remove(sentFile);
    if (c.frisk)
      env.erase("STUB_BAD_TEMPLATE");
    else
      env["STUB_BAD_TEMPLATE"] = "PLST";
    FakeDriver drv;
    ASSERT_EQ(kjorMotEgenDriver(drv, "t" + std::to_string(++n)), 0);
    const auto jobs = traceLines();
    ASSERT_GE(jobs.size(), 2u) << les(trace);
    EXPECT_EQ(jobs[0], d + "devtcppl H PLST O " + d + "PLST.QD");
    EXPECT_EQ(jobs[1],
              c.frisk ? d + "devtcppl S PLST O " + d + "PLST.QD" : d + "devtcpat H ATST O " + d + "ATST.QD");
    EXPECT_NE(
        logg().find("Vekt 1 : Malfil PLST.QD kan ikke brukes (" + d + "PLST.QD: malfilen gjelder tabell"),
        std::string::npos);
    const std::string svar = codepage::cp1252ToUtf8(les(inst.enhet / "SVAR_TMP.TXT"));
    if (c.frisk) {
      EXPECT_EQ(svar, "<machine name=\"Vekt 1(127.0.0.2)\">\r\n<products>\r\n</products>\r\n</machine>\r\n");
      EXPECT_NE(les(sentFile).find("\"PNUM\": 123"), std::string::npos);
    } else {
      EXPECT_NE(svar.find("<product number=\"PLST\" result=\"Q29001\">PLST.QD ble ikke generert: zqascii: "
                          "PLST har ikke feltet"),
                std::string::npos)
          << svar;
      EXPECT_EQ(svar.find("\"ATST\""), std::string::npos) << svar;
    }
    nyFeilLogg();
  }
}

TEST_F(ZqTransferRun, ErrorFilePathThatDoesNotFitFailsLoudly) {
  // A device folder whose error file path is longer than the engine's
  // 65-character ELOG field.
  const fs::path lang = inst.program / std::string(40, 'x');
  fs::create_directories(lang);
  fs::rename(inst.enhet, lang / "ENHET_01");
  inst.enhet = lang / "ENHET_01";
  inst.program = lang;
  driver.start(inst.root);
  inst.ini(driver.port);
  fs::copy_file(kilde("transfer/vektmodeller.txt"), lang / "vektmodeller.txt");
  ASSERT_EQ(kjor(), 0);
  driver.p.stopp();
  const auto m = driver.meldinger();
  EXPECT_NE(std::find(m.begin(), m.end(), "Vekt 1 : Feil ved generering av PLST DEVTCP"), m.end());
  EXPECT_NE(std::find(m.begin(), m.end(), "Vekt 1 (ZQ): Overføring feilet! ( PLST feilet! ATST feilet!)"),
            m.end());
  EXPECT_EQ(m.back(), "Vekt 1@: Overføring feilet - ESS deaktivert for neste kjøring");
  const std::string svar = codepage::cp1252ToUtf8(les(inst.enhet / "SVAR_TMP.TXT"));
  EXPECT_NE(svar.find("ELOG: teksten har"), std::string::npos) << svar;
  EXPECT_TRUE(les(trace).empty());  // the engine never ran on a device file it would misread
}

TEST_F(ZqTransferRun, RejectedCommandLineRunsNothing) {
  driver.start(inst.root);
  inst.ini(driver.port);
  ASSERT_EQ(kjor("/h 10.0.0.5 /e 03 /n Vekt /i D /v"), 0);
  driver.p.stopp();
  EXPECT_EQ(driver.meldinger(), (std::vector<std::string>{
                                    "ENHET_03: zq_transfer.exe -> /v parameter må spesifiseres",
                                    "Vekt (10.0.0.5)(ZQ): Overføring do not run.......",
                                }));
  EXPECT_FALSE(fs::exists(trace));
  EXPECT_FALSE(fs::exists(inst.enhet / "SVAR_TMP.TXT"));
}

TEST_F(ZqTransferRun, DriverVanishingMidRunEndsTheProgramAtTheNextProbe) {
  // The driver reads two texts and is gone; a "minute" lasts 200 ms.
  driver.start(inst.root, {"--close-after", "2", "--stop-after"});
  inst.ini(driver.port, "0");
  env["KORVELL_ZQ_TICK_MS"] = "200";
  // A slow engine keeps the run going past the probe.
  inst.program_(kilde("transfer/tests/stubs/qdcwin"), "qdcwin.stub");
  skriv(inst.enhet / "qdcwin", "#!/bin/sh\nsleep 1\nexec \"$(dirname \"$0\")/qdcwin.stub\" \"$@\"\n");
  fs::permissions(inst.enhet / "qdcwin", fs::perms::owner_all, fs::perm_options::add);
  ASSERT_EQ(kjor("/h 127.0.0.2 /e 1 /n Vekt~1 /i DOC1 /v 0", std::chrono::seconds(30)), 0);
  EXPECT_EQ(driver.meldinger().size(), 2u);
  const std::string log = logg();
  EXPECT_NE(log.find("FEIL: isKorcomAlive (40006)"), std::string::npos);
  EXPECT_EQ(log.find("ZQ SLUTTER!"), std::string::npos);  // ended at once
  EXPECT_FALSE(fs::exists(inst.enhet / "SVAR_TMP.TXT"));
}

TEST_F(ZqTransferRun, LiveDriverIsProbedAndTheRunCompletes) {
  driver.start(inst.root);
  inst.ini(driver.port, "2");  // a probe every second "minute" of 100 ms
  env["KORVELL_ZQ_TICK_MS"] = "100";
  inst.program_(kilde("transfer/tests/stubs/qdcwin"), "qdcwin.stub");
  skriv(inst.enhet / "qdcwin", "#!/bin/sh\nsleep 0.5\nexec \"$(dirname \"$0\")/qdcwin.stub\" \"$@\"\n");
  fs::permissions(inst.enhet / "qdcwin", fs::perms::owner_all, fs::perm_options::add);
  ASSERT_EQ(kjor(), 0);
  driver.p.stopp();
  const std::string bytes = driver.bytes();
  EXPECT_NE(bytes.find("PING"), std::string::npos);
  EXPECT_EQ(bytes.find("PING#"), std::string::npos);  // the probe carries no "#"
  EXPECT_NE(bytes.find("Overf\xF8ring ferdig!#"), std::string::npos);
  EXPECT_NE(logg().find("ZQ SLUTTER!"), std::string::npos);
}

TEST_F(ZqTransferRun, NoDriverListeningTheRunStillGoesAhead) {
  inst.ini(1);  // nothing listens on port 1
  env["KORVELL_ZQ_TICK_MS"] = "60000";
  ASSERT_EQ(kjor(), 0);
  const std::string log = logg();
  EXPECT_NE(log.find("connectToServer... State=9"), std::string::npos);
  EXPECT_NE(log.find("updateServer... State=9 msg=Vekt 1 (ZQ): Overføring ferdig!#"), std::string::npos);
  EXPECT_TRUE(fs::exists(inst.enhet / "SVAR_TMP.TXT"));
}

// A driver port that takes no more connections (its accept queue full, as a
// driver that stopped reading leaves it): the handshake never completes, so
// the wait for the connection ends at its deadline, is logged as a failed
// connection and the run goes ahead as without a driver. The deadline is
// 10 s; the test shortens it.
TEST_F(ZqTransferRun, DriverPortWhoseHandshakeNeverCompletes) {
  EXPECT_EQ(korvell::zq::ZqOptions{}.connectDeadline, std::chrono::seconds(10));
  const int lytter = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in adr{};
  adr.sin_family = AF_INET;
  adr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof adr;
  ASSERT_EQ(::bind(lytter, reinterpret_cast<sockaddr*>(&adr), sizeof adr), 0);
  ASSERT_EQ(::listen(lytter, 0), 0);
  ASSERT_EQ(::getsockname(lytter, reinterpret_cast<sockaddr*>(&adr), &len), 0);
  // One connection never accepted fills a queue of backlog 0: the kernel
  // drops every later handshake's first packet.
  const int fyll = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(fyll, reinterpret_cast<sockaddr*>(&adr), sizeof adr), 0);
  inst.ini(ntohs(adr.sin_port));
  env["KORVELL_ZQ_CONNECT_WAIT"] = "0.5";
  const int rc = kjor("/h 127.0.0.2 /e 1 /n Vekt~1 /i DOC1 /v 0", std::chrono::seconds(60));
  ::close(fyll);
  ::close(lytter);
  ASSERT_EQ(rc, 0) << logg();
  const std::string log = logg();
  EXPECT_NE(log.find("connectToServer... State=9 Err# 10060 -> Connection timed out\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("updateServer... State=9 msg=Vekt 1 (ZQ): Overføring ferdig!#"), std::string::npos);
  EXPECT_NE(log.find(" ZQ SLUTTER!\r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(inst.enhet / "SVAR_TMP.TXT"));
}

// One article the scale's template cannot take keeps no other from the
// scale: the table is sent without it and counts as sent, and the fragment
// hands the converter's line for it on to the driver, which names it.
TEST_F(ZqTransferRun, AnArticleTheTemplateCannotTakeIsReportedAloneAndTheTableSent) {
  driver.start(inst.root);
  inst.ini(driver.port);
  skriv(inst.enhet / "PLST.TXT", medNegativPris());
  ASSERT_EQ(kjor(), 0) << les(inst.root / "zq.out");
  driver.p.stopp();
  const auto m = driver.meldinger();
  for (const char* want : {"Vekt 1 : PLST.QD er generert av PLST.TXT", "Vekt 1 : PLST.QD er sendt til enhet",
                           "Vekt 1 (ZQ): Overføring ferdig!"})
    EXPECT_NE(std::find(m.begin(), m.end(), want), m.end()) << want;
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back().find('@'), std::string::npos) << m.back();
  EXPECT_EQ(codepage::cp1252ToUtf8(les(inst.enhet / "SVAR_TMP.TXT")),
            "<machine name=\"Vekt 1(127.0.0.2)\">\r\n<products>\r\n</products>\r\n</machine>\r\n"
            "PLST.TXT linje 2, PNUM 7: GPR1: -01990 ligger utenfor 0 til 999999999\r\n");
  const std::string sent = les(sentFile);
  EXPECT_NE(sent.find("\"PNUM\": 123,"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\"PNUM\": 12345,"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("\"PNUM\": 7,"), std::string::npos) << sent;
  EXPECT_NE(logg().find("Vekt 1 : PLST: PLU 7 er avvist: GPR1: -01990 ligger utenfor 0 til 999999999\r\n"),
            std::string::npos)
      << logg();
}

// The converter quotes a value it cannot take: a line break or another
// control character in it shows in korcom_ZQ.log as the driver's log shows
// it, and the entry stays one line.
TEST_F(ZqTransferRun, AConverterReasonHoldingALineBreakStaysOneLogEntry) {
  driver.start(inst.root);
  inst.ini(driver.port);
  std::string txt = kPlstTxt;
  const std::string from =
      "\xA4"
      "001990\xA4";
  txt.replace(txt.find(from), from.size(),
              "\xA4"
              "01\r\x1B"
              "990\xA4");
  skriv(inst.enhet / "PLST.TXT", txt);
  ASSERT_EQ(kjor(), 0) << les(inst.root / "zq.out");
  driver.p.stopp();
  const std::string log = logg();
  EXPECT_NE(log.find("Vekt 1 : PLST: PLU 7 er avvist: GPR1: \"01<LF><ESC>990\" er ikke et tall\r\n"),
            std::string::npos)
      << log;
  for (std::size_t at = log.find('\r'); at != std::string::npos; at = log.find('\r', at + 1))
    EXPECT_EQ(log.substr(at, 2), "\r\n") << log.substr(at > 200 ? at - 200 : 0, 400);
  EXPECT_EQ(log.find('\x1B'), std::string::npos) << log;
}

// Named pipes in the device folder never hold the run: a template that is a
// pipe is removed and fetched again, and a converter log and error file
// that are pipes are left alone (the converter's refusals then unnamed, but
// reported all the same).
TEST_F(ZqTransferRun, NamedPipesInTheDeviceFolderNeverHoldTheRun) {
  struct Case {
    std::string navn;
    std::vector<std::string> pipes;
    std::string plst;
    std::string product;  // the fragment's product, if any
    std::string why;      // the converter's reason in the log
  };
  const std::string d = inst.enhet.string() + "/";
  const std::vector<Case> cases = {
      {"templates", {"PLST.QD", "ATST.QD"}, kPlstTxt, "", d + "PLST.QD: malfilen er ikke en vanlig fil"},
      {"the converter's log and error file",
       {"PLST.QD", "ZQASCII_LOG.txt", "ZQASCII_ERR.txt"},
       medNegativPris(),
       "<product number=\"PLST\" result=\"Q29002\">PLST: noen poster er avvist (ZQASCII_ERR.txt kunne ikke "
       "leses)</product>",
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.navn);
    for (const char* f : {"PLST.QD", "ATST.QD", "SVAR_TMP.TXT"}) fs::remove(inst.enhet / f);
    fs::remove(inst.program / "korcom_ZQ.log");
    fs::remove(trace);
    fs::remove(sentFile);
    skriv(inst.enhet / "PLST.TXT", c.plst);
    for (const std::string& p : c.pipes) ASSERT_EQ(::mkfifo((inst.enhet / p).c_str(), 0644), 0) << p;
    FakeDriver drv;
    ASSERT_EQ(kjorMotEgenDriver(drv, "p" + std::to_string(++n)), 0) << "-1: held by a pipe";
    const auto jobs = traceLines();
    ASSERT_GE(jobs.size(), 2u) << les(trace);
    EXPECT_EQ(jobs[0], d + "devtcppl H PLST O " + d + "PLST.QD");
    EXPECT_EQ(jobs[1], d + "devtcppl S PLST O " + d + "PLST.QD");
    EXPECT_NE(les(sentFile).find("\"PNUM\": 123,"), std::string::npos);
    EXPECT_EQ(codepage::cp1252ToUtf8(les(inst.enhet / "SVAR_TMP.TXT")),
              "<machine name=\"Vekt 1(127.0.0.2)\">\r\n<products>\r\n" + c.product +
                  "</products>\r\n</machine>\r\n");
    EXPECT_NE(logg().find("Vekt 1 : Malfil PLST.QD kan ikke brukes (" + c.why + "), hentes på nytt"),
              std::string::npos)
        << logg();
    nyFeilLogg();
  }
}
