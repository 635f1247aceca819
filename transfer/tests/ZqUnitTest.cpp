// The transfer program's procedures in-process: command line, parameter
// files, result codes, answer fragment, databases, identification, log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <set>

#include "ZqTestSupport.h"
#include "ZqTransfer.h"

using namespace korvell::zq;
using namespace zqtest;

namespace {

struct ZqTransferUnit : ::testing::Test {
  Installasjon inst;
  std::vector<std::string> sendt;
  std::unique_ptr<ZqTransfer> zq;
  void SetUp() override {
    sikreApp();
    ZqOptions o;
    o.programFolder = inst.enhet;
    o.databaseFolder = korvell::db::databaseFolder(korvell::db::defaultProgramFolder());
    o.statusObserver = [this](const std::string& s) { sendt.push_back(s); };
    zq = std::make_unique<ZqTransfer>(o);
    zq->st.g_AktiverLogging = "0";
  }
};

}  // namespace

TEST_F(ZqTransferUnit, ErrorFileBelowTheRootIsNamedInItsShortDriveLetterForm) {
  // However long the root folder is, the ELOG field holds the path as it reads
  // on Windows, which the engine maps back below the root.
  const fs::path enhet = inst.dbRoot / std::string(40, 'r') / "C/Programfiler/Korvell/KorApp/ENHET_02";
  fs::create_directories(enhet);
  setenv("KORVELL_ROOT", (inst.dbRoot / std::string(40, 'r')).c_str(), 1);
  ZqOptions o;
  o.programFolder = enhet;
  ZqTransfer lang(o);
  lang.writeDevtcpIf(0, "2");
  setenv("KORVELL_ROOT", inst.dbRoot.c_str(), 1);
  EXPECT_NE(les(enhet / "DEVTCPPL.if")
                .find("ELOG = \"C:\\Programfiler\\Korvell\\KorApp\\ENHET_02\\ERR_PLST.LOG\"\r\n"),
            std::string::npos);
}

TEST(ZqHelpers, NumbersAndTruthValues) {
  EXPECT_EQ(leadingNumber("47001"), 47001);
  EXPECT_EQ(leadingNumber(" 30 ; minutter"), 30);
  EXPECT_EQ(leadingNumber("2.5"), 2);  // half to even
  EXPECT_EQ(leadingNumber("3.5x"), 4);
  EXPECT_EQ(leadingNumber("abc"), 0);
  EXPECT_EQ(leadingNumber(""), 0);
  EXPECT_EQ(truthValue("0"), false);
  EXPECT_EQ(truthValue("FALSE"), false);
  EXPECT_EQ(truthValue("1"), true);
  EXPECT_EQ(truthValue("True"), true);
  EXPECT_EQ(truthValue("-2"), true);
  EXPECT_EQ(truthValue(""), std::nullopt);
  EXPECT_EQ(truthValue("ja"), std::nullopt);
  EXPECT_EQ(twoDigits("7"), "07");
  EXPECT_EQ(twoDigits(""), "0");
  EXPECT_EQ(twoDigits("123"), "123");
}

TEST_F(ZqTransferUnit, CommandLineTable) {
  struct Case {
    std::string args;
    bool ok;
    std::string host, enhet, navn, ident;
    int stil;
    std::vector<std::string> tekster;
  };
  const std::vector<Case> cases = {
      {"/h 10.0.0.5 /e 3 /n Vekt~Fisk /i DOC1 /v 0", true, "10.0.0.5", "3", "Vekt Fisk", "DOC1", 0, {}},
      {"/H 10.0.0.5 /E 3 /N Vekt /I DOC1 /V 1", true, "10.0.0.5", "3", "Vekt", "DOC1", 1, {}},
      {"/h 10.0.0.5 /e 03",
       true,
       "10.0.0.5",
       "03",
       "",
       "",
       0,
       {"ENHET_: zq_transfer.exe -> For få parametere"}},
      {"/h 10.0.0.5 /e 03 /n Vekt /i D /v",
       false,
       "10.0.0.5",
       "03",
       "Vekt",
       "D",
       0,
       {"ENHET_03: zq_transfer.exe -> /v parameter må spesifiseres"}},
      {"/h 10.0.0.5 /e 03 /n Vekt 2 /i D /v 0",
       true,
       "10.0.0.5",
       "03",
       "Vekt",
       "D",
       0,
       {"ENHET_03: zq_transfer.exe -> Ukjent feil"}},
      {"/h 10.0.0.5  /e 03 /n V /i D /v 0",
       true,
       "10.0.0.5",
       "03",
       "V",
       "D",
       0,
       {"ENHET_: zq_transfer.exe -> Ukjent feil"}},
      {"", true, "", "", "", "", 0, {"ENHET_: zq_transfer.exe -> For få parametere"}},
      {"/h /e /e 1 /n V /i D /v abc", true, "/e", "1", "V", "D", 0, {}},
      {"/v 2.5 /h h /e 1 /n V /i D", true, "h", "1", "V", "D", 2, {}},
      {"/e 1 /n V /i D /v 0 /h",
       false,
       "",
       "1",
       "V",
       "D",
       0,
       {"ENHET_1: zq_transfer.exe -> Ingen host spesifisert"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    zq->st = ZqState{};
    zq->st.g_AktiverLogging = "0";
    sendt.clear();
    zq->lesKommandolinje(c.args);
    EXPECT_EQ(zq->st.g_KommandolinjeOK, c.ok);
    EXPECT_EQ(zq->st.g_Host, c.host);
    EXPECT_EQ(zq->st.g_Enhet, c.enhet);
    EXPECT_EQ(zq->st.g_EnhetNavn, c.navn);
    EXPECT_EQ(zq->st.g_IdentAuth, c.ident);
    EXPECT_EQ(zq->st.g_VinduStil, c.stil);
    EXPECT_EQ(sendt, c.tekster);
  }
}

TEST_F(ZqTransferUnit, ParameterFilesAreTheEnginesFortyFiveLines) {
  for (int i = 0; i < 3; ++i) zq->writeDevtcpIf(i, "2");
  zq->skrivDevtcpTxt("a-host-of-thirty-characters.no");
  const std::string pl = les(inst.enhet / "DEVTCPPL.if");
  ASSERT_GE(pl.size(), 2u);
  EXPECT_EQ(pl.substr(pl.size() - 2), "\r\n");
  std::vector<std::string> lines;
  std::stringstream ss(pl);
  for (std::string l; std::getline(ss, l);) lines.push_back(l.substr(0, l.size() - 1));
  ASSERT_EQ(lines.size(), 45u);
  EXPECT_EQ(lines[1], "DEVI,  20, C, 0, 1");
  EXPECT_EQ(lines[2], "cr,     1, H, 0, 1, 13");
  EXPECT_EQ(lines[3], "eol,    1, H, 0, 1, 10");
  EXPECT_EQ(lines[7], "DDID = 02");
  EXPECT_EQ(lines[24], "STYP = \"S\"");
  EXPECT_EQ(lines[30], "TELN = \"\"");
  EXPECT_EQ(lines[33], "ELOG = \"" + (inst.enhet / "ERR_PLST.LOG").string() + "\"");
  EXPECT_EQ(lines[44], "BLCK = 0");
  // The three files differ in line 34 only.
  std::string devt = les(inst.enhet / "DEVTCPDEVT.if");
  const std::string from = "ERR_DEVT.LOG", to = "ERR_PLST.LOG";
  devt.replace(devt.find(from), from.size(), to);
  EXPECT_EQ(devt, pl);
  EXPECT_EQ(les(inst.enhet / "DEVTCP.TXT"), "a-host-of-thirty-characters.no\r\n");
  EXPECT_NE(devtcpIfText("", "x").find("DDID = 0\r\n"), std::string::npos);
  EXPECT_NE(devtcpIfText("12", "x").find("DDID = 12\r\n"), std::string::npos);
}

TEST(ZqHelpers, ResultCodesComeOnlyFromEntryHeadLines) {
  EXPECT_EQ(entryCode("12.12.26 10:52:03 | H   PLST @  0 #M         0 #B        0 Q25093 L6"), "Q25093");
  EXPECT_EQ(entryCode("12.12.26 10:52:03 | S ATST   @  1 #M        10 #B        3 Q 5001 L3"), "Q 5001");
  EXPECT_EQ(entryCode("error file ZQCom"), std::nullopt);
  EXPECT_EQ(entryCode("ZQCom    : version      09.16.09.00"), std::nullopt);
  EXPECT_EQ(entryCode("12.12.26 10:52:03 | Queue full: Q-text"), std::nullopt);
  // The head may stand after other text holding "#B"; a head cut short or
  // bent names no code.
  EXPECT_EQ(entryCode("#B x | S PLST @ 1 #M 10 #B5 Q25093 L3"), "Q25093");
  for (const char* bent : {"#B 5 Q2509 L3", "#B 5 Q25093 L", "#B Q25093 L3", "#B 5 Q25093L3", "#B 5 Q250x3 L3"}) {
    EXPECT_EQ(entryCode(bent), std::nullopt) << bent;
  }
  // A broken file's endless run of blanks or digits is read in one pass.
  const std::string blanks = "#B" + std::string(300000, ' ') + "5 Q25093 L3";
  EXPECT_EQ(entryCode(blanks), "Q25093");
  EXPECT_EQ(entryCode("#B " + std::string(300000, '7')), std::nullopt);
}

TEST_F(ZqTransferUnit, ErrorFilesGiveProductLinesAndErrorRows) {
  {
    korvell::db::Connection c;
    c.open(inst.database(korvell::db::Database::StatusMeldinger));
    c.execute("INSERT OR REPLACE INTO tblStatusMeldinger VALUES(5001, '')");
  }
  const std::string head = "error file ZQCom\r\n\r\nZQCom    : version      09.16.09.00\r\n\r\n";
  auto linje = [](const std::string& kode) {
    return "12.12.26 10:52:03 | S ATST   @  1 #M        10 #B        3 " + kode +
           " L3\r\n12.12.26 10:52:03 | Queue error\r\n";
  };
  skriv(inst.enhet / "ERR_ATST.LOG",
        head + linje("Q25004") + linje("Q25004") + linje("Q25093") + linje("Q25004"));
  skriv(inst.enhet / "ERR_PLST.LOG", head + linje("Q 5001") + linje("Q 4242"));
  zq->st.g_Host = "10.0.0.5";
  zq->st.g_IdentAuth = "DOC-4711";
  zq->startSvarXml("Vekt & co", "10.0.0.5");
  zq->sjekkResultat("Vekt 1");
  EXPECT_TRUE(zq->st.g_OverforingFeilet);
  EXPECT_EQ(sendt.back(), "Vekt 1 (ZQ): Overføring feilet! ( PLST feilet! ATST feilet!)");
  const std::string svar = codepage::cp1252ToUtf8(les(inst.enhet / "SVAR_TMP.TXT"));
  EXPECT_EQ(svar,
            "<machine name=\"Vekt &amp; co(10.0.0.5)\">\r\n<products>\r\n"
            "<product number=\"PLST\" result=\"Q 5001\"> 5001</product>"
            "<product number=\"PLST\" result=\"Q 4242\">Ukjent status</product>"
            "<product number=\"ATST\" result=\"Q25004\">Feil ved oppkobling mot enheten</product>"
            "<product number=\"ATST\" result=\"Q25093\">Ugyldig kommando</product>"
            "<product number=\"ATST\" result=\"Q25004\">Feil ved oppkobling mot enheten</product>"
            "</products>\r\n</machine>\r\n");
  const auto rows =
      inst.sql(korvell::db::Database::FeilLogg,
               "SELECT EnhetsIP, StatusID, StatusMelding, IdentAuth FROM tblFeilMeldinger ORDER BY rowid");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"10.0.0.5", "4242", "Ukjent status", "DOC-4711"}));
  EXPECT_EQ(rows[1],
            (std::vector<std::string>{"10.0.0.5", "25004", "Feil ved oppkobling mot enheten", "DOC-4711"}));
}

TEST_F(ZqTransferUnit, ErrorFileWithoutAnEntryStillNamesTheFailedTableInTheFragment) {
  // The engine ended after the header of its error messages file.
  skriv(inst.enhet / "ERR_PLST.LOG", "error file ZQCom\r\n\r\nZQCom    : version      09.16.09.00\r\n\r\n");
  zq->startSvarXml("Vekt 1", "10.0.0.5");
  zq->sjekkResultat("Vekt 1");
  EXPECT_TRUE(zq->st.g_OverforingFeilet);
  EXPECT_EQ(les(inst.enhet / "SVAR_TMP.TXT"),
            "<machine name=\"Vekt 1(10.0.0.5)\">\r\n<products>\r\n"
            "<product number=\"PLST\" result=\"Q29001\">ERR_PLST.LOG har ingen feilkode</product>"
            "</products>\r\n</machine>\r\n");
}

TEST_F(ZqTransferUnit, NoErrorFileIsSuccessWithAFourLineFragment) {
  zq->startSvarXml("Vekt 1", "10.0.0.5");
  zq->sjekkResultat("Vekt 1");
  EXPECT_FALSE(zq->st.g_OverforingFeilet);
  EXPECT_EQ(sendt, std::vector<std::string>{"Vekt 1 (ZQ): Overføring ferdig!"});
  EXPECT_EQ(les(inst.enhet / "SVAR_TMP.TXT"),
            "<machine name=\"Vekt 1(10.0.0.5)\">\r\n<products>\r\n</products>\r\n</machine>\r\n");
}

// The device folder is shared: links placed at the names of the files the
// program writes whole, or at its log, are never written through.
TEST_F(ZqTransferUnit, FilesAndTheLogAreNeverWrittenThroughALink) {
  const fs::path annen = inst.dbRoot / "annen.txt";
  skriv(annen, "noe annet");
  const fs::path logg = inst.enhet.parent_path() / "korcom_ZQ.log";
  for (const fs::path& p :
       {inst.enhet / "SVAR_TMP.TXT", inst.enhet / "DEVTCP.TXT", inst.enhet / "DEVTCPPL.if", logg}) {
    fs::remove(p);
    fs::create_symlink(annen, p);
  }
  zq->st.g_AktiverLogging = "1";
  zq->skrivLogg("en linje");
  zq->skrivDevtcpTxt("10.0.0.5");
  zq->writeDevtcpIf(0, "1");
  zq->startSvarXml("Vekt 1", "10.0.0.5");
  zq->sjekkResultat("Vekt 1");
  EXPECT_EQ(les(annen), "noe annet");
  EXPECT_EQ(les(inst.enhet / "SVAR_TMP.TXT"),
            "<machine name=\"Vekt 1(10.0.0.5)\">\r\n<products>\r\n</products>\r\n</machine>\r\n");
  EXPECT_EQ(les(inst.enhet / "DEVTCP.TXT"), "10.0.0.5\r\n");
  EXPECT_FALSE(fs::is_symlink(inst.enhet / "DEVTCPPL.if"));
}

TEST_F(ZqTransferUnit, MissingErrorDatabaseIsReportedAndTheRunGoesOn) {
  fs::remove(inst.database(korvell::db::Database::FeilLogg));
  zq->LoggFeil_ADO("10.0.0.5", "25004", "x", "D");
  ASSERT_EQ(sendt.size(), 1u);
  EXPECT_EQ(sendt[0].rfind(": Feil ved lagring av feilmelding: ", 0), 0u) << sendt[0];
  EXPECT_FALSE(inst.sql(korvell::db::Database::StatusMeldinger, "SELECT 1").empty());
}

TEST_F(ZqTransferUnit, IdentificationFromTheHeaderAndTheModelTable) {
  auto header = [&](const std::string& prog, int vers, int rev, int size = 2946) {
    std::string h(static_cast<std::size_t>(size), '\0');
    h[0] = static_cast<char>(size & 0xFF);
    h[1] = static_cast<char>(size >> 8);
    h.replace(2, 4, "PLST");
    h[16] = static_cast<char>(vers);
    h[18] = static_cast<char>(rev);
    h.replace(24, prog.size(), prog);
    skriv(inst.enhet / "PLST.QD", h);
  };
  header("100200V2.50", 2, 50);
  ScaleId id = readScaleId(inst.enhet / "PLST.QD");
  EXPECT_EQ(id.programName, "1002002.50");
  EXPECT_EQ(id.typeNumber, "100200");
  EXPECT_EQ(id.versjon, "2.50");
  EXPECT_EQ(findModel(inst.program / "vektmodeller.txt", id.typeNumber), "ZQ Sim 200");
  EXPECT_EQ(findModel(inst.program / "vektmodeller.txt", "999999"), "");
  header("123456v1.23u", 3, 7);
  id = readScaleId(inst.enhet / "PLST.QD");
  EXPECT_EQ(id.programName, "1234561.23");
  EXPECT_EQ(id.versjon, "3.07");
  header("ZQ", 1, 0, 1000);  // no table file
  EXPECT_EQ(readScaleId(inst.enhet / "PLST.QD").typeNumber, "");
  fs::remove(inst.enhet / "PLST.QD");
  EXPECT_EQ(readScaleId(inst.enhet / "PLST.QD").programName, "");
}

TEST_F(ZqTransferUnit, DeviceRowWithQuoteInTheAddressIsUpdatedWithoutABox) {
  inst.enhetsrad("Vekt 1", "o'hara.local");
  inst.enhetsrad("Vekt 1b", "o'hara.local");
  zq->lagreTypeAndProgramVersion_ADO("ZQ Sim 200", "2.50", "o'hara.local", "Vekt 1");
  EXPECT_EQ(sendt, std::vector<std::string>{"Vekt 1: Lagret enhetsinfo i databasen..."});
  const auto rows =
      inst.sql(korvell::db::Database::KorCom,
               "SELECT EnhetsTypeBetegnelse, EnhetsProgramversjon FROM tblEnheter ORDER BY rowid");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"ZQ Sim 200", "2.50"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"NULL", "NULL"}));
  // No row for the address (it changed in korapp during the run): the
  // driver hears of it without the failure mark, since the scale got its
  // tables; nothing waits, and the log tells why.
  sendt.clear();
  zq->st.g_AktiverLogging = "1";
  zq->lagreTypeAndProgramVersion_ADO("M", "1.00", "10.9.9.9", "Vekt 9");
  ASSERT_EQ(sendt.size(), 1u);
  EXPECT_EQ(sendt[0], "Vekt 9: FEIL: (3021) Ingen enhet med adressen 10.9.9.9 i tblEnheter");
  EXPECT_NE(les(inst.program / "korcom_ZQ.log")
                .find("FEIL: lagreTypeAndProgramVersion_ADOMSSQL (3021) Ingen enhet med adressen 10.9.9.9"),
            std::string::npos);
}

TEST_F(ZqTransferUnit, LogFollowsTheLoggingSetting) {
  const fs::path logg = inst.program / "korcom_ZQ.log";
  zq->st.g_AktiverLogging = "0";
  zq->skrivLogg("av");
  EXPECT_FALSE(fs::exists(logg));
  zq->st.g_AktiverLogging = "";  // key missing: written all the same
  zq->skrivLogg("uten nøkkel");
  zq->st.g_AktiverLogging = "1";
  zq->skrivLogg("på");
  const std::string text = les(logg);
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 19u + 1 + std::string("uten n\xF8kkel\r").size());
  EXPECT_EQ(lines[0].substr(19), " uten n\xF8kkel\r");  // Windows-1252
  EXPECT_EQ(lines[1].substr(19), " p\xE5\r");
  EXPECT_EQ(lines[0][2], '.');
  EXPECT_EQ(lines[0][13], ':');
}

// What a store reads when a scale fails: the status texts of the engine's
// result codes in the answer fragment, and the engine's own words in
// korcom_ZQ.log.

// An error messages file as the engine leaves it: the header block, then one
// entry per error, its head line followed by its text padded to 80 places.
static std::string feilfil(const std::string& tabell, const std::string& kode, const std::string& tekst) {
  auto pad = [](std::string s) {
    s.resize(std::max<std::size_t>(s.size(), 80), ' ');
    return s;
  };
  return "error file ZQCom\r\nZQCom    : version      01.00.00.00\r\n           program      qdcwin \r\n\r\n"
         "12.12.26 10:52:03 | S " +
         tabell + "   @  1 #M         0 #B        0 " + kode + " L4\r\n" +
         pad("12.12.26 10:52:03 | " + tekst) + "\r\n";
}

TEST_F(ZqTransferUnit, RefusedAndSilentScalesAreNamedInNorwegianAndTheEngineTextIsLogged) {
  zq->st.g_AktiverLogging = "1";
  skriv(inst.enhet / "ERR_PLST.LOG",
        feilfil("PLST", "Q25212", ">no connection 127.0.0.2[127.0.0.2] sockerr: 111"));
  skriv(inst.enhet / "ERR_ATST.LOG", feilfil("ATST", "Q25069", "TCPRead: no answer"));
  zq->st.g_EnhetNavn = "Vekt 1";
  zq->st.g_Host = "127.0.0.2";
  zq->startSvarXml("Vekt 1", "127.0.0.2");
  zq->sjekkResultat("Vekt 1");
  EXPECT_EQ(
      codepage::cp1252ToUtf8(les(inst.enhet / "SVAR_TMP.TXT")),
      "<machine name=\"Vekt 1(127.0.0.2)\">\r\n<products>\r\n"
      "<product number=\"PLST\" result=\"Q25212\">Enheten nekter forbindelse eller kan ikke nås</product>"
      "<product number=\"ATST\" result=\"Q25069\">Enheten svarer ikke: ikke noe svar innen tidsfristen"
      "</product></products>\r\n</machine>\r\n");
  const std::string l = codepage::cp1252ToUtf8(les(inst.program / "korcom_ZQ.log"));
  EXPECT_NE(l.find("Vekt 1 : PLST feilet: Q25212 Enheten nekter forbindelse eller kan ikke nås -- qdcwin: "
                   ">no connection 127.0.0.2[127.0.0.2] sockerr: 111\r\n"),
            std::string::npos)
      << l;
  EXPECT_NE(
      l.find("Vekt 1 : ATST feilet: Q25069 Enheten svarer ikke: ikke noe svar innen tidsfristen -- qdcwin: "
             "TCPRead: no answer\r\n"),
      std::string::npos)
      << l;
  // The header block is not taken for an entry's text.
  EXPECT_EQ(l.find("ZQCom"), std::string::npos);
}

// Every result code written in the engine's sources, in decimal (25xxx) or
// in hexadecimal (0x61xx, 0x62xx), and the table library's and the character
// sets' codes, has a text of its own in a new installation.
TEST_F(ZqTransferUnit, EveryResultCodeOfTheEngineHasAText) {
  const std::regex code(R"(\b(25[0-3][0-9]{2})\b|\b0x(6[12][0-9A-Fa-f]{2})\b)");
  const std::regex small(R"((QD_ERR_\w+|CP_NO\w+) = ([0-9]+);)");
  std::set<int> codes;
  const fs::path engine = kilde("engine");
  for (auto it = fs::recursive_directory_iterator(engine); it != fs::recursive_directory_iterator(); ++it) {
    const std::string leaf = it->path().filename().string();
    if (it->is_directory() && (leaf == "tests" || leaf == "bench" || leaf == "fuzz")) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string text = les(it->path());
    for (std::sregex_iterator m(text.begin(), text.end(), code), end; m != end; ++m) {
      codes.insert((*m)[1].matched ? std::stoi((*m)[1].str()) : std::stoi((*m)[2].str(), nullptr, 16));
    }
    for (std::sregex_iterator m(text.begin(), text.end(), small), end; m != end; ++m) {
      codes.insert(std::stoi((*m)[2].str()));
    }
  }
  ASSERT_TRUE(codes.count(25212) && codes.count(25069) && codes.count(100)) << "the scan found the codes";
  for (int c : codes) {
    EXPECT_NE(zq->hentStatusMelding_ADO(static_cast<std::uint16_t>(c)), "Ukjent status") << c;
  }
}

// The converter's line for a record it left out is read back as it was
// written; a line of any other kind (a failed conversion's reason, another
// table's record) is none. The transfer program's log names the record.
TEST(ZqHelpers, RefusedRecordLinesAreReadInTheConvertersForm) {
  const std::string in = "/k/ENHET_01/PLST.TXT";
  using korvell::converter::RefusedRow;
  const struct {
    std::string line;
    std::optional<RefusedRow> row;
    std::string logged;
  } cases[] = {
      {in + " linje 2, PNUM 1005: GPR1: -03450 ligger utenfor 0 til 999999999",
       RefusedRow{in, 2, "PNUM", "1005", "GPR1: -03450 ligger utenfor 0 til 999999999"},
       "PLU 1005 er avvist: GPR1: -03450 ligger utenfor 0 til 999999999"},
      {in + " linje 14, TNUM 101005: felt TEKST: 2701 tegn, høyst 2000",
       RefusedRow{in, 14, "TNUM", "101005", "felt TEKST: 2701 tegn, høyst 2000"},
       "PLU 1005 (tekst 10) er avvist: felt TEKST: 2701 tegn, høyst 2000"},
      {in + " linje 3, ENUM 7: EDEF: x: y", RefusedRow{in, 3, "ENUM", "7", "EDEF: x: y"},
       "ENUM 7 er avvist: EDEF: x: y"},
      {in + " linje 5: LTXT: z", RefusedRow{in, 5, "", "", "LTXT: z"}, "Linje 5 er avvist: LTXT: z"},
      {in + " linje 2, GPR1: \"x\" er ikke et tall", std::nullopt, ""},     // a key that could not be read
      {"/k/ENHET_01/ATST.TXT linje 2, TNUM 1: TEXT: x", std::nullopt, ""},  // another table's
      {in + ": kan ikke leses", std::nullopt, ""},
      {in + " linje x, PNUM 1: y", std::nullopt, ""},
      {in + " linje 0, PNUM 1: y", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto row = korvell::converter::parseRefusalLine(c.line, in);
    ASSERT_EQ(row.has_value(), c.row.has_value());
    if (!row) continue;
    EXPECT_EQ(row->input, c.row->input);
    EXPECT_EQ(row->line, c.row->line);
    EXPECT_EQ(row->keySymbol, c.row->keySymbol);
    EXPECT_EQ(row->key, c.row->key);
    EXPECT_EQ(row->reason, c.row->reason);
    EXPECT_EQ(korvell::converter::refusalLine(*row), c.line);
    EXPECT_EQ(refusedRowText(*row), c.logged);
  }
  // A text is named as the answer names it, by its article's PLU and its
  // number among the article's texts; the text number on the next line
  // tells text 1 of a PLU with a leading zero from text 10.
  const struct {
    std::string key, nextKey, named;
  } texts[] = {
      {"32556", "42556", "PLU 2556 (tekst 3)"},
      {"14008", "24008", "PLU 4008 (tekst 1)"},
      {"104008", "14009", "PLU 4008 (tekst 10)"},
      {"104008", "204008", "PLU 04008 (tekst 1)"},
      {"104008", "", "PLU 4008 (tekst 10)"},
      {"930042", "1000", "PLU 30042 (tekst 9)"},
      {"7", "", "Tekst 7"},
  };
  for (const auto& t : texts) {
    const RefusedRow row{in, 4, "TNUM", t.key, "TEXT: x"};
    EXPECT_EQ(refusedRowText(row, t.nextKey), t.named + " er avvist: TEXT: x") << t.key << " " << t.nextKey;
  }
}

// Each reason the converter gives for a value it cannot take is read back
// as it was written: its field, its value and its limits. Words of another
// form, or with a number beyond what the converter writes there, keep their
// field and come back whole; a text that names no field is none.
TEST(ZqHelpers, ValueReasonsAreReadAsTheConverterWritesThem) {
  using korvell::converter::ValueReason;
  using Kind = ValueReason::Kind;
  const std::string zeros(300000, '0');
  const struct {
    ValueReason reason;
    std::string text;
  } written[] = {
      {{Kind::Length, "TEXT", false, "", 330, 300, 0, 0, 0},
       "TEXT: teksten har 330 tegn, feltet tar høyst 300"},
      {{Kind::Length, "ETIKETT", true, "", 400, 399, 0, 0, 0}, "felt ETIKETT: 400 tegn, høyst 399"},
      {{Kind::Digits, "GPR1", false, "+1234567890", 0, 9, 0, 0, 0},
       "GPR1: +1234567890 har flere enn 9 sifre"},
      {{Kind::Range, "GPR1", false, "-03450", 0, 0, 0, 999999999, 0},
       "GPR1: -03450 ligger utenfor 0 til 999999999"},
      {{Kind::Range, "TARA", false, "-" + zeros + "7", 0, 0, INT64_MIN, -1, 0},
       "TARA: -" + zeros + "7 ligger utenfor -9223372036854775808 til -1"},
      {{Kind::TooLarge, "TARA", false, "70000", 0, 0, 0, 0, 0}, "TARA: 70000 får ikke plass i feltet"},
      {{Kind::NullCharacter, "TEXT", false, "", 0, 0, 0, 0, 0}, "TEXT: teksten holder et nulltegn"},
      {{Kind::NotANumber, "GPR1", false, "1\" er ikke et tall, 2", 0, 0, 0, 0, 0},
       "GPR1: \"1\" er ikke et tall, 2\" er ikke et tall"},
      {{Kind::FieldType, "DATE", false, "", 0, 0, 0, 0, 9}, "DATE: felttype 9 kan ikke fylles fra tekst"},
  };
  for (const auto& w : written) {
    SCOPED_TRACE(w.text.substr(0, 80));
    EXPECT_EQ(korvell::converter::valueReasonText(w.reason), w.text);
    EXPECT_EQ(korvell::converter::parseValueReason(w.text), w.reason);
  }
  // Words of no form, or with a number beyond what the converter writes
  // there: the field is still read, its words kept whole.
  const struct {
    std::string text, field, words;
    bool textTableField = false;
  } others[] = {
      {"GPR1: 1 har flere enn 99999999999999999999 sifre", "GPR1",
       "1 har flere enn 99999999999999999999 sifre"},
      {"TEXT: teksten har 330 tegn, feltet tar høyst 99999999999", "TEXT",
       "teksten har 330 tegn, feltet tar høyst 99999999999"},
      {"TEXT: teksten har 99999999999999999999999 tegn, feltet tar høyst 3", "TEXT",
       "teksten har 99999999999999999999999 tegn, feltet tar høyst 3"},
      {"GPR1: -03450 ligger utenfor 0 til 99999999999999999999", "GPR1",
       "-03450 ligger utenfor 0 til 99999999999999999999"},
      {"GPR1: -03450 ligger utenfor +0 til 5", "GPR1", "-03450 ligger utenfor +0 til 5"},
      {"GPR1: -03450 ligger utenfor 0 til", "GPR1", "-03450 ligger utenfor 0 til"},
      {"GPR1: -03450 ligger utenfor  til 5", "GPR1", "-03450 ligger utenfor  til 5"},
      {"GPR1: ligger utenfor 0 til 5", "GPR1", "ligger utenfor 0 til 5"},
      {"GPR1: - får ikke plass i feltet", "GPR1", "- får ikke plass i feltet"},
      {"GPR1: 1 får ikke plass i feltet.", "GPR1", "1 får ikke plass i feltet."},
      {"GPR1: 1.5 får ikke plass i feltet", "GPR1", "1.5 får ikke plass i feltet"},
      {"GPR1: \"x er ikke et tall", "GPR1", "\"x er ikke et tall"},
      {"DATE: felttype - kan ikke fylles fra tekst", "DATE", "felttype - kan ikke fylles fra tekst"},
      {"TEXT: 3 tegn, høyst 2", "TEXT", "3 tegn, høyst 2"},
      {"TEXT: teksten har 3 tegn", "TEXT", "teksten har 3 tegn"},
      {"TEXT: lang", "TEXT", "lang"},
      {"TEXT: ", "TEXT", ""},
      {"felt ETIKETT: teksten har 3 tegn, feltet tar høyst 2", "ETIKETT",
       "teksten har 3 tegn, feltet tar høyst 2", true},
      {"felt ETIKETT: 3 tegn, høyst", "ETIKETT", "3 tegn, høyst", true},
  };
  for (const auto& o : others) {
    SCOPED_TRACE(o.text);
    const auto r = korvell::converter::parseValueReason(o.text);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, Kind::Other);
    EXPECT_EQ(r->field, o.field);
    EXPECT_EQ(r->textTableField, o.textTableField);
    EXPECT_EQ(r->value, o.words);
    EXPECT_EQ(korvell::converter::valueReasonText(*r), o.text);
  }
  // No field: nothing.
  for (const char* text : {"GPR1 1 får ikke plass i feltet", ": 1 får ikke plass i feltet",
                           "felt : 3 tegn, høyst 2", "felt ", ""}) {
    EXPECT_EQ(korvell::converter::parseValueReason(text), std::nullopt) << text;
  }
}

// The files the program reads from its folders are taken only when they are
// regular files: a named pipe at one (nobody writing to it) holds nothing,
// and counts as a file that cannot be read.
TEST_F(ZqTransferUnit, ReadersAreNeverHeldByANamedPipe) {
  const auto ends = [](const fs::path& pipe, const std::function<void()>& read) {
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(korvell::test::patience(std::chrono::milliseconds(20000))) == std::future_status::ready)
      return;
    ADD_FAILURE() << "held by " << pipe;
    // A writer that comes and goes lets the held open and read end.
    const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ::close(fd);
    done.wait();
  };
  for (const fs::path& p :
       {inst.enhet / "ERR_PLST.LOG", inst.enhet / "PLST.QD", inst.program / "vektmodeller.txt"}) {
    fs::remove(p);
    ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << p;
  }
  ends(inst.enhet / "ERR_PLST.LOG", [&] {
    zq->startSvarXml("Vekt 1", "10.0.0.5");
    zq->sjekkResultat("Vekt 1");
  });
  EXPECT_TRUE(zq->st.g_OverforingFeilet);
  EXPECT_NE(les(inst.enhet / "SVAR_TMP.TXT")
                .find("<product number=\"PLST\" result=\"Q29001\">ERR_PLST.LOG kunne ikke leses</product>"),
            std::string::npos);
  ends(inst.enhet / "PLST.QD", [&] { EXPECT_EQ(readScaleId(inst.enhet / "PLST.QD").programName, ""); });
  ends(inst.program / "vektmodeller.txt",
       [&] { EXPECT_EQ(findModel(inst.program / "vektmodeller.txt", "100200"), ""); });
}
