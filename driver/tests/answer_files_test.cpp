// The files around a run: the table files in the device folders, the answer
// file from the transfer programs' fragments, and the input archive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <set>

#include "WholeFile.h"
#include "answerfile.h"
#include "archive.h"
#include "codepage.h"
#include "generation.h"
#include "helpers.h"
#include "log.h"
#include "run_xml.h"
#include "support/files.h"
#include "support/waits.h"
#include "tablefiles.h"
#include "tablewidths.h"

namespace {

using namespace korcom;
using testing_korcom::readFile;
using testing_korcom::writeFile;

struct FilesFixture : ::testing::Test {
  fs::path root;
  DriverState d;
  void SetUp() override {
    root = korvell::test::makeTempDir("korcom_files.");
    d.core.programFolder = root / "KorApp";
    d.answerFolder = root / "VEKT";
    fs::create_directories(d.core.programFolder);
    fs::create_directories(d.answerFolder);
    d.core.AktiverLogging = "1";
    d.builders = std::make_unique<OutputBuilders>();
  }
  void TearDown() override { fs::remove_all(root); }
  void devices(std::initializer_list<DeviceRow> rows) {
    d.core.devices = rows;
    d.core.deviceCount = static_cast<int>(d.core.devices.size());
    for (int i = 1; i <= d.core.deviceCount; ++i) fs::create_directories(deviceFolder(d, i));
  }
  fs::path dev(int n) { return deviceFolder(d, n); }
  static bool wellFormed(const fs::path& f) { return testing_korcom::wellFormedXml(f); }
  // Runs `step` while the disk fills up after `bytes` of any one file.
  static void withDiskFullAfter(rlim_t bytes, const std::function<void()>& step) {
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    step();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
  }
};

TEST_F(FilesFixture, TablesGoToTheDeviceFoldersByTypeAndLeaveNoStaleCopy) {
  devices({{"1", "True", "Vekt", "ZQ", "10.0.0.1"},
           {"2", "False", "Prismerker", "PV", "10.0.0.2"},
           {"3", "True", "Vekt 3", "zq", "10.0.0.3"},
           {"4", "True", "Borte", "ZQ", "10.0.0.4"}});
  fs::remove_all(dev(4));
  writeFile(dev(1) / "PLST.TXT", "old records");
  d.ini.outputtype = "txt";
  d.ini.outputdst = (d.core.programFolder / "ANNET").string();  // not PLST: the scales still get the table
  d.builders->byggerVarer.Add("0¤0123¤æ\r\n");
  d.builders->byggerAtst.Add("atst\r\n");
  lagreData(d);
  EXPECT_EQ(readFile(dev(1) / "PLST.TXT"),
            "0\xA4"
            "0123\xA4\xE6\r\n");
  EXPECT_EQ(readFile(dev(1) / "ATST.TXT"), "atst\r\n");
  EXPECT_EQ(readFile(dev(1) / "HKST.TXT"), "");
  EXPECT_EQ(readFile(dev(1) / "HPST.TXT"), "");
  EXPECT_FALSE(fs::exists(dev(1) / "PVDATA.TXT"));
  for (int n : {2, 3}) {
    EXPECT_EQ(readFile(dev(n) / "PVDATA.TXT"), std::string(kPvDataHeader) + std::string(kPvTextHeader)) << n;
    EXPECT_FALSE(fs::exists(dev(n) / "PLST.TXT"));
  }
  for (const char* f : {"PLST.TXT", "ATST.TXT", "PVDATA.TXT", "HKST.TXT", "HPST.TXT"}) {
    EXPECT_FALSE(fs::exists(d.core.programFolder / f)) << f;
  }
  // The missing folder shows in the final log line.
  const std::string log = readFile(d.core.programFolder / "korcom_always.log");
  EXPECT_NE(log.find("Slutt  : lagreData Path not found"), std::string::npos) << log;
}

// A named pipe at a table's name in the program folder, nobody reading it:
// the table is not written and no stale copy reaches the scale, the others
// arrive, and nothing waits for a reader.
TEST_F(FilesFixture, ANamedPipeAtATablesNameHoldsNothingUp) {
  devices({{"1", "True", "Vekt", "ZQ", "10.0.0.1"}});
  d.ini.outputtype = "txt";
  d.ini.outputdst = (d.core.programFolder / "PLST").string();
  const fs::path pipe = d.core.programFolder / "ATST.TXT";
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "held");
    fs::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    writeFile(dev(1) / "ATST.TXT", "old texts");
    d.builders = std::make_unique<OutputBuilders>();
    auto done = std::async(std::launch::async, [&] {
      if (streamed) streamTables(d);
      d.builders->byggerVarer.Add("0¤1000¤Vare¤\r\n");
      d.builders->byggerAtst.Add("atst\r\n");
      lagreData(d);
    });
    const bool ended =
        done.wait_for(korvell::test::patience(std::chrono::milliseconds(60000))) == std::future_status::ready;
    if (!ended) {
      const int r = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);  // lets the held write end
      done.wait();
      if (r >= 0) ::close(r);
    }
    ASSERT_TRUE(ended) << "held by the pipe";
    EXPECT_EQ(readFile(dev(1) / "PLST.TXT"),
              "0\xA4"
              "1000\xA4Vare\xA4\r\n");
    EXPECT_FALSE(fs::exists(dev(1) / "ATST.TXT")) << "the old texts would be sent as this run's";
  }
}

// Held until the end or written as they are made, a table cut short is
// never handed on.
TEST_F(FilesFixture, ATableCutShortByAFullDiskReachesNoDeviceFolder) {
  devices({{"1", "True", "Vekt", "ZQ", "10.0.0.1"}});
  d.ini.outputtype = "txt";
  d.ini.outputdst = (d.core.programFolder / "PLST").string();
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "held");
    writeFile(dev(1) / "PLST.TXT", "old records");
    // Emptied in place, below the size limit: the run keeps its log open.
    writeFile(d.core.programFolder / "korcom_always.log", "");
    d.builders = std::make_unique<OutputBuilders>();
    // The disk fills up after 2 kB of a file.
    withDiskFullAfter(2048, [&] {
      if (streamed) streamTables(d);
      for (int i = 0; i < 400; ++i)
        d.builders->byggerVarer.Add("0¤" + std::to_string(1000 + i) + "¤Vare¤\r\n");
      d.builders->byggerAtst.Add("atst\r\n");
      lagreData(d);
    });
    EXPECT_FALSE(fs::exists(dev(1) / "PLST.TXT"))
        << "part of the articles would be sent as the whole delivery";
    EXPECT_EQ(readFile(dev(1) / "ATST.TXT"), "atst\r\n");
    const std::string log = readFile(d.core.programFolder / "korcom_always.log");
    EXPECT_NE(log.find("Slutt  : lagreData "), std::string::npos) << log;
    EXPECT_EQ(log.find("Slutt  : lagreData  #0"), std::string::npos) << log;
  }
}

// Tables written row by row as generation makes them are, byte for byte,
// the tables written whole at the end, for the scales, the labellers and
// the XML output.
TEST_F(FilesFixture, TablesWrittenAsTheyAreMadeAreTheTablesWrittenWhole) {
  devices({{"1", "True", "Vekt", "ZQ", "10.0.0.1"}, {"2", "True", "Prismerker", "PV", "10.0.0.2"}});
  d.ini.outputdst = (d.core.programFolder / "PLST").string();
  for (int i = 0; i < 3; ++i) {
    ArticleRecord a;
    a[ArtikkelStatus] = "0";
    a[ArtikkelPLU] = std::to_string(120 + i);
    a[ArtikkelNavn] = "Røkt ørret <" + std::to_string(i) + ">";
    a[ArtikkelPrisink] = i == 1 ? "-3450" : "8990";
    a[ArtikkelDeklarasjon] = std::string(i == 2 ? 400 : 20, 'x') + " æøå € \u2603";
    a[norLabelText1] = "Ørret";
    a[ArtikkelEnergyInKCal] = "1000";
    d.core.exportArticles.push_back(a);
  }
  for (const char* type : {"txt", "xml"}) {
    d.ini.outputtype = type;
    std::map<std::string, std::string> files[2];
    for (const bool streamed : {false, true}) {
      d.builders = std::make_unique<OutputBuilders>();
      if (streamed) streamTables(d);
      genererData(d);
      lagreData(d);
      for (const fs::path& f :
           {dev(1) / "PLST.TXT", dev(1) / "ATST.TXT", dev(1) / "HKST.TXT", dev(1) / "HPST.TXT",
            dev(2) / "PVDATA.TXT", d.core.programFolder / "PLST.XML"}) {
        if (fs::exists(f)) files[streamed][f.string()] = readFile(f);
        fs::remove(f);
      }
    }
    EXPECT_EQ(files[0].size(), std::string(type) == "txt" ? 5u : 1u) << type;
    EXPECT_EQ(files[0], files[1]) << type;
  }
}

TEST_F(FilesFixture, AnswerFileNameComesFromTheFileName) {
  EXPECT_EQ(answerFilePath(d, "/data/in/ordre_20240101_120000.xml").filename(), "SVAR_0240101_120000.xml");
  EXPECT_EQ(answerFilePath(d, "\"/data/in/ordre_20240101_120000.xml\"").filename(),
            "SVAR_0240101_120000.xml");
  // A short name no longer points into a sub-folder.
  EXPECT_EQ(answerFilePath(d, "C:\\VEKT\\in\\a.xml"), d.answerFolder / "SVAR_a.xml");
}

TEST_F(FilesFixture, AnswerJoinsActiveFragmentsAsWellFormedUtf8) {
  devices({{"1", "True", "Vekt 1", "ZQ", "10.0.0.1"},
           {"2", "False", "Av", "ZQ", "10.0.0.2"},
           {"3", "True", "Fisk & Kjøtt", "ZQ", "10.0.0.3"}});
  writeFile(dev(1) / "SVAR_TMP.TXT",
            "<machine name=\"Vekt 1(10.0.0.1)\">\r\n<products>\r\n<product number=\"PLST\" result=\"Q25004\">"
            "Feil ved oppkobling mot enheten</product></products>\r\n</machine>\r\n");
  writeFile(dev(2) / "SVAR_TMP.TXT", "<machine name=\"Av\">\r\n</machine>\r\n");
  // Unescaped texts in Windows-1252, and a fragment that breaks off.
  writeFile(dev(3) / "SVAR_TMP.TXT",
            "<machine name=\"Fisk & Kj\xF8tt(10.0.0.3)\">\r\n<products>\r\n<product number=\"ATST\" "
            "result=\"Q 5001\">Ugyldig <verdi> & s\xE5nt &amp; &#248;</product>");
  d.archivePath = "\"/data/in/ordre_20240101_120000.xml\"";
  opprettSvarFil(d);
  const fs::path answer = d.answerFolder / "SVAR_0240101_120000.xml";
  ASSERT_TRUE(fs::exists(answer));
  const std::string doc = readFile(answer);
  EXPECT_TRUE(
      doc.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<machines>\r\n<machine name=\"Vekt "
                      "1(10.0.0.1)\">\r\n<products>\r\n<product number=\"PLST\" result=\"Q25004\">"))
      << doc;
  EXPECT_TRUE(doc.ends_with("</machines>"));
  EXPECT_NE(doc.find("Fisk &amp; Kjøtt(10.0.0.3)"), std::string::npos) << doc;
  EXPECT_NE(doc.find("Ugyldig &lt;verdi&gt; &amp; sånt &amp; &#248;"), std::string::npos) << doc;
  EXPECT_EQ(doc.find("Av"), std::string::npos) << "inactive device";
  EXPECT_TRUE(wellFormed(answer)) << doc;
  EXPECT_FALSE(fs::exists(dev(1) / "SVAR_TMP.TXT"));
  EXPECT_FALSE(fs::exists(dev(3) / "SVAR_TMP.TXT"));
  EXPECT_TRUE(fs::exists(dev(2) / "SVAR_TMP.TXT"));
  EXPECT_EQ(d.inputPath, answer.string());
  EXPECT_TRUE(d.overforingFeilet) << "the scales' fragments list failed tables";
}

TEST_F(FilesFixture, AScaleFragmentListingAFailedTableFailsTheRunWithoutTheServerReport) {
  struct Case {
    const char* products;
    bool failed;
  } cases[] = {
      {"", false},
      {"<product number=\"PLST\" result=\"0\">OK</product>", false},
      {"<product number=\"PLST\" result=\"Q25004\">Feil ved oppkobling mot enheten</product>", true},
      {"<product number=\"ATST\" result=\"\">ATST.QD ble ikke sendt</product>", true},
  };
  devices({{"1", "True", "Vekt 1", "ZQ", "10.0.0.1"}});
  d.archivePath = "/in/ordre_20240101_120000.xml";
  for (const Case& c : cases) {
    d.overforingFeilet = false;
    writeFile(dev(1) / "SVAR_TMP.TXT", std::string("<machine name=\"Vekt 1(10.0.0.1)\">\r\n<products>\r\n") +
                                           c.products + "</products>\r\n</machine>\r\n");
    opprettSvarFil(d);
    EXPECT_EQ(d.overforingFeilet, c.failed) << c.products;
  }
}

// The lines behind a scale's machine element name the records its converter
// left out by the line this run wrote them on: each becomes a product of that
// machine naming the article by its PLU (a text with its index, which its
// number alone cannot give: 104008 is text 10 of PLU 4008 and text 1 of PLU
// 04008), and the article stays due while the run counts as good. A line
// that names no record this run wrote fails the run; the lines themselves
// never reach the answer. Each is refused in the delivery's words: the
// elements the field is made of, the value as delivered and the limit in the
// delivery's form, as the scale's interface files tie the converter's field
// to the line's; a text says what else of the article went: all of it, or
// where the scale left out its record or another of its texts too, only the
// texts and record it took. Without those files the converter's words stay;
// the answer asks them as the run's import read them.
TEST_F(FilesFixture, RecordsAScalesConverterLeftOutAreNamedByTheirArticlesAndKeptDue) {
  devices({{"1", "True", "Vekt 1", "ZQ", "10.0.0.1"}});
  d.archivePath = "/in/ordre_20240101_120000.xml";
  // The third is a deletion: a scale refusing it cannot take its key and
  // never held the article, so it keeps no mark.
  for (const char* plu : {"4008", "04008", "123456789"}) {
    ArticleRecord a{};
    a[ArtikkelPLU] = plu;
    a[ArtikkelStatus] = plu == std::string("123456789") ? "1" : "0";
    if (a[ArtikkelStatus] == "0") {
      a[ArtikkelPrisink] = "-3450";
      a[ArtikkelPriseks] = "-2760";
    }
    if (plu == std::string("4008")) a[ArtikkelFett] = "12.5";
    if (plu == std::string("04008")) {
      a[norLabelText1] = "Brød";
      a[ArtikkelDeklarasjon] = std::string(300, 'd');
    }
    d.core.exportArticles.push_back(a);
  }
  for (std::uint32_t article : {0, 1, 2}) d.lineOrigins.addPlst(article);
  d.lineOrigins.addAtst(0, 10);
  d.lineOrigins.addAtst(1, 1);
  const std::string rest = "; resten av varen (pris og de andre tekstene) er sendt til vekten";
  // Both articles' records were left out too: each text's refusal names
  // the article's other texts alone.
  const std::string restBut10 =
      "; av resten av varen er bare tekst 1, tekst 2, tekst 3, tekst 4, tekst 5, tekst 6, tekst 7 og tekst 8 "
      "sendt til vekten";
  const std::string restBut1 =
      "; av resten av varen er bare tekst 2, tekst 3, tekst 4, tekst 5, tekst 6, tekst 7, tekst 8 og tekst "
      "10 "
      "sendt til vekten";
  struct Case {
    std::string lines;
    std::vector<std::string> products;
    bool failed;
    std::set<std::string> kept;
    bool interfaceFiles = true;
    bool goneAfterImport = false;  // the files removed once the run has read them
  };
  const Case cases[] = {
      {"ATST.TXT linje 1, TNUM 104008: TEXT: lang\r\n"
       "ATST.TXT linje 2, TNUM 104008: TEXT: teksten har 330 tegn, feltet tar høyst 300\r\n"
       "PLST.TXT linje 2, PNUM 4008: GPR1: -03450 ligger utenfor 0 til 999999999\r\n"
       "PLST.TXT linje 1, PNUM 4008: EXPR: -02760 ligger utenfor 0 til 999999999\r\n",
       {"<product number=\"ATST\" result=\"Q29002\">PLU 4008 (tekst 10) er avvist: norNutritionFat "
        "&quot;12.5&quot; "
        "tas ikke av denne vekten (TEXT: lang)" +
            restBut10 + "</product>",
        "<product number=\"ATST\" result=\"Q29002\">PLU 04008 (tekst 1) er avvist: norLabelInfo (hylletekst "
        "1) "
        "&quot;Brød&quot; og norDeclarationOfContent &quot;" +
            std::string(40, 'd') + "&#8230;&quot; har til sammen 304 tegn, denne vekten tar høyst 274" +
            restBut1 + "</product>",
        "<product number=\"PLST\" result=\"Q29002\">PLU 04008 er avvist: tradeItemPrice -34.50 ligger "
        "utenfor det "
        "denne vekten tar (0.00 til 9999999.99 kroner)</product>",
        "<product number=\"PLST\" result=\"Q29002\">PLU 4008 er avvist: tradeItemPrice -34.50 og taxAmount "
        "-6.90 gir "
        "pris uten mva. -27.60, som ligger utenfor det denne vekten tar (0.00 til 9999999.99 "
        "kroner)</product>"},
       false,
       {"4008", "04008"}},
      {"PLST.TXT linje 2, PNUM 4008: GPR1: -03450 ligger utenfor 0 til 999999999\r\n",
       {"<product number=\"PLST\" result=\"Q29002\">PLU 04008 er avvist: varen tas ikke av denne vekten "
        "(GPR1: "
        "-03450 ligger utenfor 0 til 999999999)</product>"},
       false,
       {"04008"},
       false},
      {"PLST.TXT linje 3, PNUM 123456789: PNUM: 123456789 ligger utenfor 1 til 99999999\r\n",
       {"<product number=\"PLST\" result=\"Q29002\">PLU 123456789 er avvist: norPLU 123456789 ligger utenfor "
        "det denne vekten tar (1 til 99999999)</product>"},
       false,
       {}},
      // The run's answer asks the files as its import read them.
      {"PLST.TXT linje 3, PNUM 123456789: PNUM: 123456789 ligger utenfor 1 til 99999999\r\n",
       {"<product number=\"PLST\" result=\"Q29002\">PLU 123456789 er avvist: norPLU 123456789 ligger utenfor "
        "det denne vekten tar (1 til 99999999)</product>"},
       false,
       {},
       true,
       true},
      // A broken transfer program's reasons: a value of any length, numbers
      // beyond any the driver can hold. Read in time in proportion to their
      // length, a number that does not fit leaves the converter's words.
      {"PLST.TXT linje 2, PNUM 4008: GPR1: -" + std::string(300000, '0') +
           "3450 ligger utenfor 0 til 999999999\r\n",
       {"<product number=\"PLST\" result=\"Q29002\">PLU 04008 er avvist: tradeItemPrice -34.50 ligger "
        "utenfor det denne vekten tar (0.00 til 9999999.99 kroner)</product>"},
       false,
       {"04008"}},
      {"PLST.TXT linje 2, PNUM 4008: GPR1: -03450 ligger utenfor 0 til 99999999999999999999\r\n"
       "PLST.TXT linje 1, PNUM 4008: GPR1: 1 har flere enn 99999999999999999999 sifre\r\n"
       "ATST.TXT linje 2, TNUM 104008: TEXT: teksten har 330 tegn, feltet tar høyst 99999999999\r\n",
       {"<product number=\"PLST\" result=\"Q29002\">PLU 04008 er avvist: tradeItemPrice -34.50 tas ikke av "
        "denne vekten (GPR1: -03450 ligger utenfor 0 til 99999999999999999999)</product>",
        "<product number=\"PLST\" result=\"Q29002\">PLU 4008 er avvist: tradeItemPrice -34.50 tas ikke av "
        "denne "
        "vekten (GPR1: 1 har flere enn 99999999999999999999 sifre)</product>",
        "<product number=\"ATST\" result=\"Q29002\">PLU 04008 (tekst 1) er avvist: norLabelInfo (hylletekst "
        "1) "
        "&quot;Brød&quot; og norDeclarationOfContent &quot;" +
            std::string(40, 'd') +
            "&#8230;&quot; tas ikke av denne vekten (TEXT: teksten har 330 tegn, feltet tar høyst "
            "99999999999)" +
            restBut1 + "</product>"},
       false,
       {"4008", "04008"}},
      {"ATST.TXT linje 1, TNUM 104008: TEXT: lang\r\n",
       {"<product number=\"ATST\" result=\"Q29002\">PLU 4008 (tekst 10) er avvist: norNutritionFat "
        "&quot;12.5&quot; tas ikke av denne vekten (TEXT: lang)" +
        rest + "</product>"},
       false,
       {"4008"}},
      {"PLST.TXT linje 1, PNUM 999: x\r\nATST.TXT linje 3, TNUM 14008: y\r\n",
       {"<product number=\"PLST\" result=\"Q29002\">PLST.TXT linje 1 (PNUM 999) er avvist: x</product>",
        "<product number=\"ATST\" result=\"Q29002\">ATST.TXT linje 3 (TNUM 14008) er avvist: y</product>"},
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    d.overforingFeilet = false;
    d.keptMarks.clear();
    for (const char* name : {"PLST.IF", "ATST.IF"}) {
      if (c.interfaceFiles)
        writeFile(dev(1) / name, testing_korcom::installedInterface(name));
      else
        fs::remove(dev(1) / name);
    }
    // Each case a run of its own, whose import reads the scales' files.
    readTableWidths(d.core);
    if (c.goneAfterImport)
      for (const char* name : {"PLST.IF", "ATST.IF"}) fs::remove(dev(1) / name);
    // Fragments are written in Windows-1252.
    writeFile(
        dev(1) / "SVAR_TMP.TXT",
        korvell::codepage::utf8ToCp1252(
            "<machine name=\"Vekt 1(10.0.0.1)\">\r\n<products>\r\n</products>\r\n</machine>\r\n" + c.lines));
    ASSERT_TRUE(opprettSvarFil(d));
    const fs::path answer = d.answerFolder / "SVAR_0240101_120000.xml";
    std::string products;
    for (const std::string& p : c.products) products += p;
    EXPECT_EQ(readFile(answer),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<machines>\r\n<machine name=\"Vekt "
              "1(10.0.0.1)\">\r\n<products>\r\n" +
                  products + "</products>\r\n</machine>\r\n</machines>");
    EXPECT_TRUE(wellFormed(answer));
    EXPECT_EQ(d.overforingFeilet, c.failed);
    EXPECT_EQ(d.keptMarks, c.kept);
  }
}

// A fragment line that is neither a line of the scale's machine element nor
// a refusal line comes from a broken transfer program: not one of its bytes
// reaches the answer, the scale's machine names it by its line number, the
// run counts as failed, and the log has one entry for the fragment, showing
// its first such line cut to 200 characters.
TEST_F(FilesFixture, ForeignLinesOfAFragmentFailTheRunAndStayOutOfTheAnswer) {
  devices({{"1", "True", "Vekt 1", "ZQ", "10.0.0.1"}});
  d.archivePath = "/in/ordre_20240101_120000.xml";
  ArticleRecord a{};
  a[ArtikkelPLU] = "4008";
  d.core.exportArticles.push_back(a);
  d.lineOrigins.addPlst(0);
  const std::string machine = "<machine name=\"Vekt 1(10.0.0.1)\">\r\n";
  const std::string head = machine + "<products>\r\n";
  const std::string failed = "<product number=\"PLST\" result=\"Q25004\">Feil</product>";
  const std::string refusal = "PLST.TXT linje 1, PNUM 4008: GPR1: -03450 ligger utenfor 0 til 999999999\r\n";
  const std::string refused =
      "<product number=\"PLST\" result=\"Q29002\">PLU 4008 er avvist: varen tas ikke av denne vekten (GPR1: "
      "-03450 ligger utenfor 0 til 999999999)</product>";
  const auto named = [](int line) {
    return "<product number=\"SVAR_TMP.TXT\" result=\"Q29002\">SVAR_TMP.TXT linje " + std::to_string(line) +
           " er ukjent, overføringen regnes som feilet</product>";
  };
  const std::string longLine = "JUNK" + std::string(300000, 'j');
  struct Case {
    std::string what, fragment, products, logged;
  };
  const Case cases[] = {
      {"after the element", head + "</products>\r\n</machine>\r\nJUNK\x01 etter\r\n", named(5),
       "1 ukjent(e) linje(r), overføringen regnes som feilet; linje 5: JUNK<SOH> etter"},
      {"inside the element", head + "JUNK inne\x1B[2J\r\n" + failed + "</products>\r\n</machine>\r\n",
       failed + named(3), "1 ukjent(e) linje(r), overføringen regnes som feilet; linje 3: JUNK inne<ESC>[2J"},
      {"inside, after, and a long one among refusal lines",
       machine + "JUNK<products>\r\n<products>\r\n</products>\r\n</machine>\r\n" + refusal + longLine +
           "\r\nJUNK\r",
       refused + named(2) + named(7) + named(8),
       "3 ukjent(e) linje(r), overføringen regnes som feilet; linje 2: JUNK<products>"},
      {"a product line cut short", head + "<product number=\"PLST\" result=\"Q1\">JUNK</products>\r\n",
       named(3),
       "1 ukjent(e) linje(r), overføringen regnes som feilet; linje 3: <product number=\"PLST\" "
       "result=\"Q1\">JUNK</products>"},
      {"no machine line at all", "JUNK\r\n" + longLine, named(1) + named(2),
       "2 ukjent(e) linje(r), overføringen regnes som feilet; linje 1: JUNK"},
      {"the long line first", head + longLine + "\r\n</products>\r\n</machine>\r\n", named(3),
       "1 ukjent(e) linje(r), overføringen regnes som feilet; linje 3: " + longLine.substr(0, 200)},
      // A machine line the answer could not carry as one: the scale is
      // named by its device row, and its element's lines have no machine.
      {"a carriage return in the machine name",
       "<machine name=\"JUNK\r(10.0.0.1)\">\r\n<products>\r\n</products>\r\n</machine>\r\n",
       named(1) + named(2) + named(3) + named(4),
       "4 ukjent(e) linje(r), overføringen regnes som feilet; linje 1: <machine "
       "name=\"JUNK<LF>(10.0.0.1)\">"},
      {"text behind the machine line", "<machine name=\"Vekt 1(10.0.0.1)\">JUNK\r\n</machine>\r\n",
       named(1) + named(2),
       "2 ukjent(e) linje(r), overføringen regnes som feilet; linje 1: <machine name=\"Vekt "
       "1(10.0.0.1)\">JUNK"},
      {"a second products element",
       head +
           "</products>\r\n<products>\r\n<product number=\"PLST\" result=\"Q1\">JUNK</product></products>\r\n"
           "</machine>\r\n",
       named(4) + named(5), "2 ukjent(e) linje(r), overføringen regnes som feilet; linje 4: <products>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.overforingFeilet = false;
    writeFile(d.core.programFolder / "korcom_always.log", "");
    writeFile(dev(1) / "SVAR_TMP.TXT", korvell::codepage::utf8ToCp1252(c.fragment));
    ASSERT_TRUE(opprettSvarFil(d));
    const fs::path answer = d.answerFolder / "SVAR_0240101_120000.xml";
    const std::string doc = readFile(answer);
    EXPECT_EQ(doc.find("JUNK"), std::string::npos) << doc.substr(0, 2000);
    EXPECT_EQ(doc.find("jjj"), std::string::npos);
    EXPECT_TRUE(wellFormed(answer)) << doc.substr(0, 2000);
    EXPECT_TRUE(d.overforingFeilet);
    EXPECT_EQ(doc, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<machines>\r\n" + machine +
                       "<products>\r\n" + c.products + "</products>\r\n</machine>\r\n</machines>");
    const std::string log =
        korvell::codepage::cp1252ToUtf8(readFile(d.core.programFolder / "korcom_always.log"));
    EXPECT_NE(log.find(" -- Logg   : SVAR_TMP.TXT fra Vekt 1 har " + c.logged + "\r\n"), std::string::npos)
        << log.substr(0, 3000);
    std::size_t entries = 0;
    for (std::size_t at = log.find("ukjent(e) linje(r)"); at != std::string::npos;
         at = log.find("ukjent(e) linje(r)", at + 1))
      ++entries;
    EXPECT_EQ(entries, 1u) << log.substr(0, 3000);
    EXPECT_LT(log.size(), 10000u) << "the long line is cut";
  }
}

// A broken transfer program may write lines of any length: each of these,
// inside the products element, is a foreign line like any other. Reading
// them takes time in proportion to their length (no nesting or backtracking
// per character that a long line could overflow the stack with, no copy of
// the line's rest at each '<'): the answer is written, the scale's run has
// failed, and none of their bytes is in the answer.
TEST_F(FilesFixture, LongForeignLinesOfAFragmentEndTheRunAndStayOutOfTheAnswer) {
  devices({{"1", "True", "Vekt 1", "ZQ", "10.0.0.1"}});
  d.archivePath = "/in/ordre_20240101_120000.xml";
  const std::string machine = "<machine name=\"Vekt 1(10.0.0.1)\">\r\n";
  const std::string named =
      "<product number=\"SVAR_TMP.TXT\" result=\"Q29002\">SVAR_TMP.TXT linje 3 er ukjent, overføringen "
      "regnes som feilet</product>";
  const std::string tag = "<product number=\"x\" result=\"";
  std::string repeated;
  for (int i = 0; i < 300000; ++i) repeated += tag;
  const std::string cases[][2] = {
      {"an open product tag", "<product number=\"" + std::string(300000 - 17, 'a')},
      {"angle brackets", std::string(300000, '<')},
      {"open product tags", repeated},
  };
  for (const auto& [what, line] : cases) {
    SCOPED_TRACE(what);
    d.overforingFeilet = false;
    writeFile(dev(1) / "SVAR_TMP.TXT",
              machine + "<products>\r\n" + line + "\r\n</products>\r\n</machine>\r\n");
    ASSERT_TRUE(opprettSvarFil(d));
    const fs::path answer = d.answerFolder / "SVAR_0240101_120000.xml";
    EXPECT_EQ(readFile(answer), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<machines>\r\n" + machine +
                                    "<products>\r\n" + named + "</products>\r\n</machine>\r\n</machines>");
    EXPECT_TRUE(d.overforingFeilet);
  }
}

// Lines of the machine element, and whatever a labeller's program writes,
// reach the answer escaped however long they are, read in time in proportion
// to their length.
TEST_F(FilesFixture, LongLinesReachTheAnswerEscaped) {
  devices({{"1", "True", "Vekt 1", "ZQ", "10.0.0.1"}, {"2", "True", "Merker", "PV", "10.0.0.2"}});
  d.archivePath = "/in/ordre_20240101_120000.xml";
  const std::string name(300000, 'n');
  const std::string number(300000, '9');
  const std::string brackets(300000, '<');
  std::string lt;
  for (std::size_t i = 0; i < brackets.size(); ++i) lt += "&lt;";
  std::string repeated, repeatedEscaped;
  for (int i = 0; i < 300000; ++i) {
    repeated += "<product number=\"x\" result=\"";
    repeatedEscaped += "&lt;product number=&quot;x&quot; result=&quot;";
  }
  writeFile(dev(1) / "SVAR_TMP.TXT", "<machine name=\"" + name + "\">\r\n<products>\r\n<product number=\"" +
                                         number + "\" result=\"0\">" + brackets +
                                         "</product></products>\r\n</machine>\r\n");
  writeFile(dev(2) / "SVAR_TMP.TXT", "<machine name=\"Merker\">\r\n<products>\r\n" + brackets + "\r\n" +
                                         repeated + "\r\n<product number=\"" + number + "\r\n");
  ASSERT_TRUE(opprettSvarFil(d));
  const fs::path answer = d.answerFolder / "SVAR_0240101_120000.xml";
  const std::string doc = readFile(answer);
  EXPECT_EQ(doc, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<machines>\r\n<machine name=\"" + name +
                     "\">\r\n<products>\r\n<product number=\"" + number + "\" result=\"0\">" + lt +
                     "</product></products>\r\n</machine>\r\n<machine name=\"Merker\">\r\n<products>\r\n" +
                     lt + "\r\n" + repeatedEscaped + "\r\n&lt;product number=&quot;" + number +
                     "\r\n</products></machine>\r\n</machines>");
  EXPECT_TRUE(wellFormed(answer));
  EXPECT_FALSE(d.overforingFeilet);
}

TEST_F(FilesFixture, MissingFragmentOfAScaleCountsAsFailedAndUnwritableAnswerKeepsFragments) {
  devices({{"1", "True", "Vekt 1", "ZQ", "10.0.0.1"}, {"2", "True", "Vekt 2", "ZQ", "10.0.0.2"}});
  writeFile(dev(1) / "SVAR_TMP.TXT", "<machine name=\"Vekt 1(10.0.0.1)\">\r\n</machine>\r\n");
  d.archivePath = "/in/ordre_20240101_120000.xml";
  // The answer folder's place is taken by a file: nothing can be written.
  fs::remove_all(d.answerFolder);
  writeFile(d.answerFolder, "x");
  opprettSvarFil(d);
  EXPECT_TRUE(d.overforingFeilet);
  EXPECT_TRUE(fs::exists(dev(1) / "SVAR_TMP.TXT")) << "the result stays for a later look";
}

TEST_F(FilesFixture, AFragmentThatCannotBeReadFailsTheScaleAndStays) {
  devices({{"1", "True", "Vekt 1", "ZQ", "10.0.0.1"}, {"2", "True", "Vekt 2", "ZQ", "10.0.0.2"}});
  d.archivePath = "/in/ordre_20240101_120000.xml";
  const fs::path fragment = dev(1) / "SVAR_TMP.TXT";
  const std::string good = "<machine name=\"Vekt 2(10.0.0.2)\">\r\n</machine>\r\n";
  // The scale stays in the answer, each table it sends failed.
  const std::string unanswered =
      "<machine name=\"Vekt 1(10.0.0.1)\">\r\n<products>\r\n"
      "<product number=\"PLST\" result=\"Q29001\">Tabellen ble ikke sendt til enheten (overføringsprogrammet "
      "ga "
      "ikke noe svar)</product><product number=\"ATST\" result=\"Q29001\">Tabellen ble ikke sendt til "
      "enheten "
      "(overføringsprogrammet ga ikke noe svar)</product></products>\r\n</machine>\r\n";
  struct Case {
    const char* name;
    bool rootReadsIt;
    std::function<int()> make;  // makes the unreadable fragment; a descriptor to close or -1
  } cases[] = {
      {"a socket in its place", false,
       [&] {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         std::snprintf(a.sun_path, sizeof a.sun_path, "%s", fragment.c_str());
         EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0) << fragment;
         return fd;
       }},
      {"no read permission", true,
       [&] {
         writeFile(fragment, "<machine name=\"Vekt 1(10.0.0.1)\">\r\n</machine>\r\n");
         fs::permissions(fragment, fs::perms::none);
         return -1;
       }},
  };
  for (const Case& c : cases) {
    if (c.rootReadsIt && ::geteuid() == 0) continue;
    d.overforingFeilet = false;
    writeFile(dev(2) / "SVAR_TMP.TXT", good);
    const int fd = c.make();
    opprettSvarFil(d);
    if (fd >= 0) ::close(fd);
    EXPECT_TRUE(d.overforingFeilet) << c.name;
    EXPECT_TRUE(fs::exists(fragment)) << c.name << ": the scale's result stays for a later look";
    EXPECT_EQ(
        readFile(d.answerFolder / "SVAR_0240101_120000.xml"),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<machines>\r\n" + unanswered + good + "</machines>")
        << c.name;
    EXPECT_FALSE(fs::exists(dev(2) / "SVAR_TMP.TXT")) << c.name;
    fs::remove(fragment);
  }
  const std::string log = readFile(d.core.programFolder / "korcom_always.log");
  EXPECT_NE(log.find("Logg   : SVAR_TMP.TXT fra Vekt 1 kunne ikke leses"), std::string::npos) << log;
}

// A fragment left by an earlier run (its answer could not be written) is
// moved aside before the transfers start, renamed after its own time and
// never over another kept one; an inactive device's is left alone. One that
// cannot be moved is not read at the end of the run: the scale counts as
// unanswered, the file stays, and a fragment this run writes there is read.
TEST_F(FilesFixture, AnEarlierRunsFragmentIsMovedAsideOrElseNotRead) {
  devices({{"1", "True", "Vekt 1", "ZQ", "10.0.0.1"},
           {"2", "False", "Av", "ZQ", "10.0.0.2"},
           {"3", "True", "Vekt 3", "ZQ", "10.0.0.3"}});
  d.archivePath = "/in/ordre_20240101_120000.xml";
  const std::string old1 =
      "<machine name=\"Vekt 1(10.0.0.1)\">\r\n<products>\r\n</products>\r\n</machine>\r\n";
  const std::string old3 =
      "<machine name=\"Vekt 3(10.0.0.3)\">\r\n<products>\r\n</products>\r\n</machine>\r\n";
  const std::time_t when = 1700000000;
  std::tm t{};
  localtime_r(&when, &t);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &t);
  const auto kept = [&](int n, const std::string& suffix) {
    return dev(n) / ("SVAR_TMP_" + std::string(stamp) + suffix + ".TXT");
  };
  for (int n : {1, 2, 3}) {
    writeFile(dev(n) / "SVAR_TMP.TXT", n == 3 ? old3 : old1);
    const utimbuf times{when, when};
    ASSERT_EQ(::utime((dev(n) / "SVAR_TMP.TXT").c_str(), &times), 0);
  }
  writeFile(kept(1, ""), "kept before");
  // Every name the third one could be kept under is taken.
  writeFile(kept(3, ""), "taken");
  for (int k = 2; k <= 100; ++k) writeFile(kept(3, "_" + std::to_string(k)), "taken");

  moveEarlierFragmentsAside(d);
  EXPECT_FALSE(fs::exists(dev(1) / "SVAR_TMP.TXT"));
  EXPECT_EQ(readFile(kept(1, "_2")), old1);
  EXPECT_EQ(readFile(kept(1, "")), "kept before");
  EXPECT_EQ(readFile(dev(2) / "SVAR_TMP.TXT"), old1) << "an inactive device's is neither read nor moved";
  EXPECT_EQ(readFile(dev(3) / "SVAR_TMP.TXT"), old3) << "could not be moved";
  for (int k = 2; k <= 100; ++k) EXPECT_EQ(readFile(kept(3, "_" + std::to_string(k))), "taken");

  // No transfer program ran: neither scale is answered with the old success.
  opprettSvarFil(d);
  const std::string unanswered = "result=\"Q29001\">Tabellen ble ikke sendt til enheten";
  std::string doc = readFile(d.answerFolder / "SVAR_0240101_120000.xml");
  for (const char* scale : {"Vekt 1(10.0.0.1)", "Vekt 3(10.0.0.3)"}) {
    const auto at = doc.find(std::string("<machine name=\"") + scale +
                             "\">\r\n<products>\r\n<product number=\"PLST\" " + unanswered);
    EXPECT_NE(at, std::string::npos) << scale << doc;
  }
  EXPECT_TRUE(d.overforingFeilet);
  EXPECT_EQ(readFile(dev(3) / "SVAR_TMP.TXT"), old3) << "kept for a later look";
  const std::string log =
      korvell::codepage::cp1252ToUtf8(readFile(d.core.programFolder / "korcom_always.log"));
  EXPECT_NE(log.find("er fra en tidligere kjøring og kunne ikke flyttes"), std::string::npos) << log;

  // The third scale's program writes this run's fragment (a new file at the
  // name, as the transfer program writes it): that one is read.
  d.overforingFeilet = false;
  writeFile(dev(1) / "SVAR_TMP.TXT", old1);
  ASSERT_EQ(korvell::shared::writeWholeFile(dev(3) / "SVAR_TMP.TXT", old3), 0);
  opprettSvarFil(d);
  doc = readFile(d.answerFolder / "SVAR_0240101_120000.xml");
  EXPECT_EQ(doc,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<machines>\r\n" + old1 + old3 + "</machines>");
  EXPECT_FALSE(d.overforingFeilet);
  EXPECT_FALSE(fs::exists(dev(3) / "SVAR_TMP.TXT"));
}

TEST_F(FilesFixture, NoFragmentsAndTheEssAnswer) {
  devices({{"1", "True", "Vekt 1", "PV", "10.0.0.1"}});
  d.archivePath = "/in/ordre_20240101_120000.xml";
  opprettSvarFil(d);
  EXPECT_EQ(readFile(d.answerFolder / "SVAR_0240101_120000.xml"),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<machines>\r\n</machines>");
  EXPECT_FALSE(d.overforingFeilet) << "a labeller's program is an outside one";
  ess_svarfil(d);
  const fs::path f = d.answerFolder / "SVAR_0240101_120000.xml";
  EXPECT_EQ(
      readFile(f),
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<machines>\r\n<machine name=\"ESSMELDING\">\r\n"
      "<products>\r\n<product number=\"ESS\" result=\"0\">INGEN OPPDATERTE PRODUKTER</product></products>\r\n"
      "</machine>\r\n\r\n</machines>");
  EXPECT_TRUE(wellFormed(f));
}

void setAge(const fs::path& f, std::chrono::seconds age, fs::file_time_type now) {
  fs::last_write_time(f, now - age);
}

TEST_F(FilesFixture, ArchiveCopiesPrunesAndRemovesTheInput) {
  const fs::path archive = d.core.programFolder / "XML_utlegg";
  const fs::path input = root / "ordre_20240101_120000.xml";
  writeFile(input, "<x/>");
  // An input older than the age limit is archived, not pruned at once.
  const auto now = fs::file_time_type::clock::now();
  setAge(input, std::chrono::hours(24 * 5), now);
  fs::create_directories(archive / "sub");
  writeFile(archive / "exactly.xml", "a");
  writeFile(archive / "older.xml", "b");
  setAge(archive / "exactly.xml", std::chrono::hours(72) - std::chrono::seconds(5), now);
  setAge(archive / "older.xml", std::chrono::hours(72) + std::chrono::seconds(1), now);
  d.archivePath = "\"" + input.string() + "\"";
  slettVektFil(d);
  EXPECT_FALSE(fs::exists(input));
  EXPECT_EQ(readFile(archive / "ordre_20240101_120000.xml"), "<x/>");
  EXPECT_TRUE(fs::exists(archive / "exactly.xml"));
  EXPECT_FALSE(fs::exists(archive / "older.xml"));
  EXPECT_TRUE(fs::exists(archive / "sub"));
}

TEST_F(FilesFixture, ArchiveOffDeletesWithoutCopyAndAFailedCopyKeepsTheInput) {
  const fs::path input = root / "ordre_20240101_120000.xml";
  writeFile(input, "<x/>");
  d.core.AktiverLogging = "False";
  d.archivePath = input.string();
  slettVektFil(d);
  EXPECT_FALSE(fs::exists(input));
  EXPECT_FALSE(fs::exists(d.core.programFolder / "XML_utlegg"));

  d.core.AktiverLogging = "1";
  writeFile(input, "<x/>");
  // The archive folder's place is taken by a file: the copy fails.
  writeFile(d.core.programFolder / "XML_utlegg", "x");
  d.archivePath = input.string();
  slettVektFil(d);
  EXPECT_TRUE(fs::exists(input)) << "the store's only copy stays";
}

TEST_F(FilesFixture, AnArchiveCopyCutShortByAFullDiskLeavesNoCopyAndTheInputStays) {
  const fs::path input = root / "ordre_20240101_120000.xml";
  writeFile(input, "<x>" + std::string(64 * 1024, 'a') + "</x>");
  const fs::path archive = d.core.programFolder / "XML_utlegg";
  fs::create_directories(archive);
  d.archivePath = input.string();
  withDiskFullAfter(16 * 1024, [&] { slettVektFil(d); });
  EXPECT_TRUE(fs::exists(input)) << "the store's only copy stays";
  EXPECT_TRUE(fs::is_empty(archive)) << "no cut-off copy, no temporary file";
  EXPECT_NE(readFile(d.core.programFolder / "korcom_always.log").find("kopien feilet"), std::string::npos);
}

// The answer folder is shared with the store system: a link placed at the
// answer's name is replaced by the answer, and the file it named stays as it was.
TEST_F(FilesFixture, AnswerFileReplacesALinkAtItsNameAndNeverWritesThroughIt) {
  devices({{"1", "True", "Vekt", "ZQ", "10.0.0.1"}});
  writeFile(dev(1) / "SVAR_TMP.TXT",
            "<machine name=\"Vekt(10.0.0.1)\">\r\n<products>\r\n</products>\r\n</machine>\r\n");
  d.archivePath = (root / "ordre_20240101_120000.xml").string();
  const fs::path other = root / "other.txt";
  writeFile(other, "someone else's");
  fs::create_symlink(other, answerFilePath(d, d.archivePath));
  opprettSvarFil(d);
  EXPECT_EQ(readFile(other), "someone else's");
  EXPECT_FALSE(fs::is_symlink(answerFilePath(d, d.archivePath)));
  EXPECT_TRUE(wellFormed(answerFilePath(d, d.archivePath)));
  // The ESS answer likewise, and no temporary file is left beside either.
  fs::remove(answerFilePath(d, d.archivePath));
  fs::create_symlink(other, answerFilePath(d, d.archivePath));
  ess_svarfil(d);
  EXPECT_EQ(readFile(other), "someone else's");
  EXPECT_NE(readFile(answerFilePath(d, d.archivePath)).find("INGEN OPPDATERTE"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(d.answerFolder), fs::directory_iterator()), 1);
}

// The driver's log in a shared folder: a link at its name is not followed.
TEST_F(FilesFixture, TheLogIsNotWrittenThroughALink) {
  const fs::path other = root / "other.txt";
  writeFile(other, "someone else's");
  fs::create_symlink(other, d.core.programFolder / "korcom_always.log");
  skrivLogg(d.core, "Logg   : en linje");
  EXPECT_EQ(readFile(other), "someone else's");
}

}  // namespace
