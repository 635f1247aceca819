// The converter zqascii: command line, device files the engine reads, and
// text tables into table files, checked with the independent table-file
// reader tools/qdfile.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>

#include "InterfaceFields.h"
#include "ZqTestSupport.h"
#include "ZqTransfer.h"
#include "support/files.h"
#include "zqascii.h"

using namespace korvell::zqascii;
using korvell::shared::parseInterface;
namespace converter = korvell::converter;
using namespace zqtest;

namespace {

struct Zqascii : ::testing::Test {
  fs::path dir;
  void SetUp() override { dir = korvell::test::makeTempDir("zqa-"); }
  void TearDown() override { korvell::test::removeTree(dir); }
  int run(const std::vector<std::string>& args) {
    std::vector<std::string> full = {"/log" + (dir / "log.txt").string(),
                                     "/err" + (dir / "err.txt").string()};
    full.insert(full.end(), args.begin(), args.end());
    return korvell::zqascii::run(full);
  }
  // A template of the simulated scale's table, written by the independent writer.
  void mal(const std::string& table, const fs::path& to) {
    const std::string script =
        "import json,sys\n"
        "sys.path.insert(0, '" +
        kilde("tools/qdfile").string() +
        "')\n"
        "import qdfile\n"
        "l = json.load(open('" +
        kilde("tools/zqascii/sim/" + table + ".json").string() +
        "', encoding='latin-1'))\n"
        "t = {1:'STRING',2:'VARSTR',4:'GEWICHT',5:'GELD',6:'INTEGER'}\n"
        "spec = {'header_size': 2946, 'head': {'name': '" +
        table +
        "', 'vers': 2, 'rev': 50, 'prog': '100200V2.50'},\n"
        "  'fields': [{'symbol': f['sym'], 'length': f['len'], 'type': t[f['typ']], 'key': f['key'],\n"
        "              'optional': f['opt'], 'min': f['min'], 'max': f['max']} for f in l['fields']],\n"
        "  'records': [{'values': {f['sym']: (0 if f['typ'] != 1 and f['typ'] != 2 else 'old') for f in "
        "l['fields']}}]}\n"
        "open('" +
        to.string() + "', 'wb').write(qdfile.build_table(spec))\n";
    skriv(dir / "mal.py", script);
    ASSERT_EQ(std::system((std::string(KORVELL_PYTHON) + " " + (dir / "mal.py").string()).c_str()), 0);
  }
  // Converts <table>.TXT of dir into <table>.QD with <table>.IF: the
  // conversion fails with `code`, writes `reason` to the error file and
  // leaves <table>.QD holding `unchanged`.
  void expectRefused(const std::string& table, int code, const std::string& reason,
                     const std::string& unchanged) {
    fs::remove(dir / "err.txt");
    EXPECT_EQ(run({"/i" + (dir / (table + ".TXT")).string(), "/o" + (dir / (table + ".QD")).string(),
                   (dir / (table + ".IF")).string()}),
              code);
    EXPECT_NE(codepage::cp1252ToUtf8(les(dir / "err.txt")).find(reason), std::string::npos)
        << les(dir / "err.txt");
    EXPECT_EQ(les(dir / (table + ".QD")), unchanged);
  }
  // The records of a table file as the independent reader sees them, one
  // line per value: "record<TAB>symbol<TAB>json value".
  std::string dump(const fs::path& table) {
    const fs::path out = dir / "dump.txt";
    const std::string cmd = std::string(KORVELL_PYTHON) + " " + kilde("tools/qdfile/qdfile.py").string() +
                            " dump --lines " + table.string() + " > " + out.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return les(out);
  }
};

}  // namespace

TEST_F(Zqascii, CommandLine) {
  std::string why;
  auto a =
      parseArgs({"/log/a/l.txt", "/ERR/a/e.txt", "/si", "/t", "/i/a/in.txt", "/o/a/out", "/a/x.if"}, &why);
  ASSERT_TRUE(a) << why;
  EXPECT_EQ(a->log, "/a/l.txt");
  EXPECT_EQ(a->err, "/a/e.txt");
  EXPECT_EQ(a->input, "/a/in.txt");
  EXPECT_EQ(a->output, "/a/out");
  EXPECT_EQ(a->interfaceFile, "/a/x.if");
  EXPECT_TRUE(a->si && a->t);
  EXPECT_FALSE(parseArgs({"/x", "/ifoo", "/obar", "x.if"}, &why));
  EXPECT_FALSE(parseArgs({"/ifoo", "x.if"}, &why));
  EXPECT_FALSE(parseArgs({}, &why));
}

TEST_F(Zqascii, DeviceFileTheEngineReads) {
  const std::string elog = (dir / "ERR_PLST.LOG").string();
  skriv(dir / "DEVTCPPL.if", korvell::zq::devtcpIfText("7", elog));
  skriv(dir / "DEVTCP.TXT", "127.0.0.2\r\n");
  ASSERT_EQ(run({"/i" + (dir / "DEVTCP.TXT").string(), "/o" + (dir / "devtcppl").string(),
                 (dir / "DEVTCPPL.if").string()}),
            converter::kOk)
      << les(dir / "err.txt");
  // One record of the engine's 43 device fields, read back independently.
  const std::string d = dump(dir / "devtcppl");
  for (const std::string& want : std::vector<std::string>{
           "1\tDDID\t7\n", "1\tDEVI\t\"127.0.0.2\"\n", "1\tBASE\t1025\n", "1\tPROT\t1\n", "1\tRETR\t1\n",
           "1\tSTYP\t\"S\"\n", "1\tIAKT\t\"N\"\n", "1\tIDNA\t\"UHR\"\n", "1\tMOST\t4\n", "1\tLOZE\t3\n",
           "1\tELOG\t\"" + elog + "\"\n", "1\tINMO\t1\n", "1\tAUSW\t100\n", "1\tPARI\t\"\"\n", "1\tBAUD\t0\n",
           "1\tMTMO\t0\n", "1\tFCHA\t0\n"})
    EXPECT_NE(d.find(want), std::string::npos) << want << d;
  EXPECT_EQ(d.find("2\t"), std::string::npos);
  const std::string bytes = les(dir / "devtcppl");
  ASSERT_EQ(bytes.size(), 1346u + 2 + 282);
  EXPECT_EQ(bytes.substr(2, 6), "DEVICE");
  EXPECT_FALSE(fs::exists(dir / "err.txt"));
  // The address file as korapp writes it, without a line end, reads the same.
  skriv(dir / "DEVTCP.TXT", "10.0.0.5");
  ASSERT_EQ(run({"/i" + (dir / "DEVTCP.TXT").string(), "/o" + (dir / "devtcppl").string(),
                 (dir / "DEVTCPPL.if").string()}),
            converter::kOk);
}

TEST_F(Zqascii, DeviceFileRefusesWhatTheEngineWouldCut) {
  const fs::path dev = dir / "devtcppl";
  skriv(dev, "previous");
  struct Case {
    std::string host, elog;
    int rc;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a-host-name-of-21-chr", "/k/ERR_PLST.LOG", converter::kInput, "posten tar høyst 20"},
      {"127.0.0.2", "/" + std::string(53, 'x') + "/ERR_PLST.LOG", converter::kInterfaceFile,
       "ELOG: teksten har 67 tegn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    fs::remove(dir / "err.txt");
    skriv(dir / "DEVTCPPL.if", korvell::zq::devtcpIfText("1", c.elog));
    skriv(dir / "DEVTCP.TXT", c.host + "\r\n");
    EXPECT_EQ(
        run({"/i" + (dir / "DEVTCP.TXT").string(), "/o" + dev.string(), (dir / "DEVTCPPL.if").string()}),
        c.rc);
    const std::string err = codepage::cp1252ToUtf8(les(dir / "err.txt"));
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_EQ(les(dev), "previous");
  }
  // 65 characters still fit.
  skriv(dir / "DEVTCPPL.if", korvell::zq::devtcpIfText("1", "/" + std::string(51, 'x') + "/ERR_PLST.LOG"));
  EXPECT_EQ(run({"/i" + (dir / "DEVTCP.TXT").string(), "/o" + dev.string(), (dir / "DEVTCPPL.if").string()}),
            converter::kOk);
}

TEST_F(Zqascii, TextTableReplacesTheTemplatesRecords) {
  mal("PLST", dir / "PLST.QD");
  fs::copy_file(kilde("tools/zqascii/install/PLST.IF"), dir / "PLST.IF");
  skriv(dir / "PLST.TXT", kPlstTxt);
  const std::string head = les(dir / "PLST.QD").substr(0, 2942);
  ASSERT_EQ(run({"/i" + (dir / "PLST.TXT").string(), "/o" + (dir / "PLST.QD").string(),
                 (dir / "PLST.IF").string()}),
            converter::kOk)
      << les(dir / "err.txt");
  const std::string out = les(dir / "PLST.QD");
  EXPECT_EQ(out.substr(0, 2942), head);         // header, PROG and version included, kept
  const std::string d = dump(dir / "PLST.QD");  // the reader prints UTF-8
  for (const char* want :
       {"1\tSTAT\t0\n", "1\tPNUM\t123\n", "1\tGPR1\t8990\n", "1\tEXPR\t7192\n", "1\tTARA\t5\n",
        "1\tHBA1\t12\n", "1\tOPRI\t1\n", "1\tOPLA\t2\n", "1\tETLA\t3\n",
        "1\tTREF\t\"001123000014003123004123005123006123007123008123009123010123\"\n", "1\tLOGO\t\"024\"\n",
        "1\tPLTE\t\"^02;Kyllingfilet<LF>^04;Norsk\"\n", "2\tPNUM\t7\n",
        "2\tPLTE\t\"^02;Grønnsaker<LF>^04;Norsk\"\n", "3\tSTAT\t1\n", "3\tPNUM\t12345\n", "3\tTARA\t0\n"})
    EXPECT_NE(d.find(want), std::string::npos) << want << "\n" << d;
  EXPECT_EQ(d.find("\"old\""), std::string::npos);  // the template's record is gone
  EXPECT_EQ(d.find("4\t"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "PLST.###"));
}

TEST_F(Zqascii, BadTextTableLeavesTheTableFileAsItWas) {
  mal("ATST", dir / "ATST.QD");
  fs::copy_file(kilde("tools/zqascii/install/ATST.IF"), dir / "ATST.IF");
  const std::string before = les(dir / "ATST.QD");
  struct Case {
    std::string txt;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"0\xA4"
       "001123\r\n",
       "linje 1: 2 felt, ventet 3"},
      {"0\xA4"
       "001123\xA4"
       "ok\r\n0\xA4"
       "12a\xA4"
       "x\r\n",
       "linje 2, TNUM: \"12a\" er ikke et tall"},
      // A key that can't be read names no record.
      {"0\xA4"
       "1 2\xA4"
       "x\r\n",
       "linje 1, TNUM: \"1 2\" er ikke et tall"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    skriv(dir / "ATST.TXT", c.txt);
    expectRefused("ATST", converter::kInput, c.reason, before);
  }
  // A template of another table is refused.
  skriv(dir / "ATST.TXT",
        "0\xA4"
        "001123\xA4"
        "ok\r\n");
  EXPECT_EQ(run({"/i" + (dir / "ATST.TXT").string(), "/o" + (dir / "ATST.QD").string(),
                 kilde("tools/zqascii/install/PLST.IF").string()}),
            converter::kTemplateUnusable);
  EXPECT_EQ(run({"/i" + (dir / "ATST.TXT").string(), "/o" + (dir / "none.QD").string(),
                 (dir / "ATST.IF").string()}),
            converter::kTemplateUnusable);
}

// What a power cut can leave of a template is told apart by its own exit
// code, on which the transfer program fetches the template again.
TEST_F(Zqascii, DamagedTemplateIsUnusable) {
  mal("PLST", dir / "good.QD");
  const std::string good = les(dir / "good.QD");
  fs::copy_file(kilde("tools/zqascii/install/PLST.IF"), dir / "PLST.IF");
  skriv(dir / "PLST.TXT", kPlstTxt);
  struct Case {
    std::string name, bytes, reason;
  };
  const std::vector<Case> cases = {
      {"empty", "", "malfilen gjelder tabell \"\""},
      {"cut inside its header", good.substr(0, 200), "malfilen kan ikke brukes (feil 103)"},
      {"zero-filled", std::string(good.size(), '\0'), "malfilen gjelder tabell \"\""},
      {"zero-filled behind its name", good.substr(0, 16) + std::string(good.size() - 16, '\0'),
       "PLST har ikke feltet STAT"},
      // Not an article's fault: no value at all fits such a field.
      {"a field's range impossible", medGrenser(good, "ETLA", 2130706432, 0),
       "malfilen kan ikke brukes (ETLA har grensene 2130706432 til 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    skriv(dir / "PLST.QD", c.bytes);
    expectRefused("PLST", converter::kTemplateUnusable, c.reason, c.bytes);
  }
}

// A copy that cannot be made or written (a full disk, here a file size
// limit; something left at the copy's name), whether the template's copy,
// the records going into it or the device file's copy, is no fault of the
// template: the error names the copy and the system's reason, the exit code
// stays the one on which the transfer program keeps the template, and the
// output is left as it was.
TEST_F(Zqascii, ACopyThatCannotBeWrittenNamesTheCopyAndTheSystemsReason) {
  mal("PLST", dir / "PLST.QD");
  const std::string templ = les(dir / "PLST.QD");
  fs::copy_file(kilde("tools/zqascii/install/PLST.IF"), dir / "PLST.IF");
  skriv(dir / "DEVTCPPL.if", korvell::zq::devtcpIfText("7", (dir / "ERR_PLST.LOG").string()));
  skriv(dir / "DEVTCP.TXT", "127.0.0.2\r\n");
  skriv(dir / "devtcppl", "an earlier device file");
  // Just above the template's size its copy is made, and after its emptied
  // header one article takes the place of the template's one record (every
  // field is optional: a record is as long as the next); the second does not
  // fit, whether another article follows it or the copy is closed behind it.
  const rlim_t aboveTheTemplate = templ.size() + 1;
  const std::string twoArticles = kPlstTxt.substr(0, kPlstTxt.find("\r\n", kPlstTxt.find("\r\n") + 2) + 2);
  ASSERT_LT(templ.size(), 65536u) << "the copy goes in one write";
  constexpr rlim_t kDeviceHeader = 1346;
  struct Case {
    std::string name;
    std::string output;   // "PLST.QD", or the device file "devtcppl"
    std::string records;  // PLST.TXT
    rlim_t limit;         // the largest file the run may write; 0: none, a folder stands at the copy's name
    int error;
  };
  const std::vector<Case> cases = {
      {"the disk full behind the copy's first bytes", "PLST.QD", kPlstTxt, 1000, EFBIG},
      {"the disk full while the records go in", "PLST.QD", kPlstTxt, aboveTheTemplate, EFBIG},
      {"the disk full at the last record, seen as the copy is closed", "PLST.QD", twoArticles,
       aboveTheTemplate, EFBIG},
      {"a folder at the copy's name", "PLST.QD", kPlstTxt, 0, EEXIST},
      {"the device file's copy full in its header", "devtcppl", "", kDeviceHeader - 1, EFBIG},
      {"the device file's copy full at its record", "devtcppl", "", kDeviceHeader + 1, EFBIG},
  };
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool device = c.output == "devtcppl";
    const fs::path copy = dir / (c.output + ".zqa");
    const std::string before = les(dir / c.output);
    skriv(dir / "PLST.TXT", c.records);
    fs::remove(dir / "err.txt");
    fs::remove(dir / "log.txt");
    if (c.limit == 0) fs::create_directories(copy / "inne");
    rlimit small = old;
    small.rlim_cur = c.limit;
    ASSERT_TRUE(c.limit == 0 || setrlimit(RLIMIT_FSIZE, &small) == 0);
    const int rc =
        run({"/i" + (dir / (device ? "DEVTCP.TXT" : "PLST.TXT")).string(), "/o" + (dir / c.output).string(),
             (dir / (device ? "DEVTCPPL.if" : "PLST.IF")).string()});
    setrlimit(RLIMIT_FSIZE, &old);
    if (c.limit == 0) fs::remove_all(copy);
    EXPECT_FALSE(fs::exists(copy)) << "a copy that could not be written is not left behind";
    EXPECT_EQ(rc, converter::kOutput);
    EXPECT_EQ(les(dir / "err.txt"),
              copy.string() + ": kan ikke skrives (" + std::strerror(c.error) + ")\r\n");
    EXPECT_EQ(les(dir / c.output), before);
  }
  std::signal(SIGXFSZ, oldHandler);
}

TEST_F(Zqascii, WorkFolderTablesWithTheirOwnSeparatorAndLayout) {
  // The tables korapp's sends convert, with the interface files installed in
  // its work folders: some made without a template, some ";"-separated.
  struct Case {
    std::string itf, txt, table;
    bool templ;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"DISPLAY/LAST.IF",
       "0\xA4"
       "000001\xA4Velkommen",
       "LAST",
       false,
       {"1\tSTAT\t0\n", "1\tLNUM\t1\n", "1\tLTXT\t\"Velkommen\"\n"}},
      {"TOPPBUNN/KFST.if",
       "0\xA4"
       "000001\xA4Topp\r\n0\xA4"
       "000002\xA4"
       "Bunn\r\n",
       "KFST",
       false,
       {"1\tKTXT\t\"Topp\"\n", "2\tKNUM\t2\n", "2\tKTXT\t\"Bunn\"\n"}},
      {"TASTATUR/FUCO.if",
       "0;123\r\n1;\r\n",
       "FUCO",
       false,
       {"1\tPNUM\t123\n", "2\tFNUM\t1\n", "2\tPNUM\t0\n"}},
      {"OPPBEVARING/ATST.if",
       "0;000002;Best f\xF8r\r\n",
       "ATST",
       true,
       {"1\tTNUM\t2\n", "1\tTEXT\t\"Best før\"\n"}},
      {"OPPBEVARING/STST.if",
       "0;000001;Kj\xF8l\xA4"
       "a\r\n",
       "ATST",
       true,
       {"1\tTEXT\t\"Kjøl¤a\"\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.itf);
    fs::remove(dir / "T.QD");
    if (c.templ) mal(c.table, dir / "T.QD");
    skriv(dir / "T.TXT", c.txt);
    const fs::path itf = kilde("tools/zqascii/install/arbeidsmapper/" + c.itf);
    // STST.if names its own table; the ATST template stands in for the check.
    std::string text = les(itf);
    if (c.itf == "OPPBEVARING/STST.if") text.replace(text.find("\r\nSTST\r\n"), 8, "\r\nATST\r\n");
    skriv(dir / "T.IF", text);
    ASSERT_EQ(run({"/i" + (dir / "T.TXT").string(), "/o" + (dir / "T.QD").string(), (dir / "T.IF").string()}),
              converter::kOk)
        << les(dir / "err.txt");
    const std::string d = dump(dir / "T.QD");
    for (const std::string& w : c.want) EXPECT_NE(d.find(w), std::string::npos) << w << "\n" << d;
  }
}

TEST_F(Zqascii, LayoutAndSeparatorSectionsAreChecked) {
  for (const char* bad : {"$QUELLE\nA, 1, C\n$QDZ\n$FELT\nAAAA, N, 1\n",      // a layout needs a table
                          "$QUELLE\nA, 1, C\n$QDZ\nT\n$FELT\nAAAA, X, 1\n",   // kind
                          "$QUELLE\nA, 1, C\n$QDZ\nT\n$FELT\nAAAA, N, 19\n",  // too many digits
                          "$QUELLE\nA, 1, C\n$QDZ\nT\n$TRENN\n\"ab\"\n"}) {
    std::string why;
    EXPECT_FALSE(parseInterface(bad, &why)) << bad;
    EXPECT_FALSE(why.empty());
  }
}

// The programs that write the text tables take their fields' widths from
// the interface file with the converter's own reader: a file the converter
// refuses gives them none.
TEST_F(Zqascii, AFileTheConverterRefusesGivesNoWidths) {
  mal("PLST", dir / "mal.QD");
  const std::string plstIf = les(kilde("tools/zqascii/install/PLST.IF"));
  skriv(dir / "PLST.TXT", kPlstTxt);
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = plstIf;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    const char* what;
    std::string text;
    int rc;
  };
  const Case cases[] = {
      {"the installed file", plstIf, converter::kOk},
      {"a field without a kind", replaced("TARA,     6, N", "TARA,     6"), converter::kInterfaceFile},
      {"a table name of seven characters", replaced("\r\nPLST\r\n", "\r\nPLSTXYZ\r\n"),
       converter::kInterfaceFile},
      {"a symbol of three characters", replaced("STAT = STATUS", "STA = STATUS"), converter::kInterfaceFile},
      {"a source field $QUELLE lacks", replaced("STAT = STATUS", "STAT = STAND"), converter::kInterfaceFile},
      {"a separator of two characters", plstIf + "$TRENN\r\n\"ab\"\r\n", converter::kInterfaceFile},
      {"a layout field of 19 digits", plstIf + "$FELT\r\nAAAA, N, 19\r\n", converter::kInterfaceFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    skriv(dir / "PLST.IF", c.text);
    fs::copy_file(dir / "mal.QD", dir / "PLST.QD", fs::copy_options::overwrite_existing);
    EXPECT_EQ(run({"/i" + (dir / "PLST.TXT").string(), "/o" + (dir / "PLST.QD").string(),
                   (dir / "PLST.IF").string()}),
              c.rc);
    EXPECT_EQ(korvell::shared::readQuelleFields(dir / "PLST.IF").has_value(), c.rc == converter::kOk);
  }
}

// Each width the programs read is the one beyond which the converter leaves a
// record out: a value of that many characters passes its field, one more is
// refused.
TEST_F(Zqascii, TheProgramsWidthsAreTheConvertersOwn) {
  for (const std::string table : {"PLST", "ATST"}) {
    SCOPED_TRACE(table);
    const auto fields = korvell::shared::readQuelleFields(kilde("tools/zqascii/install/" + table + ".IF"));
    ASSERT_TRUE(fields);
    const std::string sample = table == "PLST" ? kPlstTxt : kAtstTxt;
    std::vector<std::string> values;  // the sample's first record
    for (std::size_t at = 0, end = sample.find('\r'); at <= end;) {
      const std::size_t sep = std::min(sample.find('\xA4', at), end);
      values.push_back(sample.substr(at, sep - at));
      at = sep + 1;
    }
    const fs::path in = dir / (table + ".TXT");
    std::string txt;
    std::vector<std::string> wanted;  // for each record: the end of its error-file line, or "" for none
    std::size_t i = 0;
    for (const korvell::shared::SourceField& f : *fields) {
      if (f.kind == 'H') continue;
      ASSERT_LT(i, values.size());
      for (const int n : {f.width, f.width + 1}) {
        std::vector<std::string> v = values;
        v[i] = std::string(static_cast<std::size_t>(n), f.kind == 'N' ? '0' : 'x');
        for (std::size_t k = 0; k < v.size(); ++k) txt += (k ? "\xA4" : "") + v[k];
        txt += "\r\n";
        wanted.push_back(n > f.width ? ": felt " + f.name + ": " + std::to_string(n) + " tegn, høyst " +
                                           std::to_string(f.width)
                                     : "");
      }
      ++i;
    }
    EXPECT_EQ(i, values.size());
    skriv(in, txt);
    mal(table, dir / (table + ".QD"));
    fs::remove(dir / "err.txt");
    EXPECT_EQ(run({"/i" + in.string(), "/o" + (dir / (table + ".QD")).string(),
                   kilde("tools/zqascii/install/" + table + ".IF").string()}),
              converter::kRowsRefused);
    std::vector<std::string> err;
    std::istringstream lines(codepage::cp1252ToUtf8(les(dir / "err.txt")));
    for (std::string l; std::getline(lines, l);) err.push_back(l.substr(0, l.find('\r')));
    for (std::size_t r = 0; r < wanted.size(); ++r) {
      const std::string head = in.string() + " linje " + std::to_string(r + 1);
      const auto line = std::find_if(err.begin(), err.end(), [&](const std::string& l) {
        return l.rfind(head + ",", 0) == 0 || l.rfind(head + ":", 0) == 0;
      });
      if (wanted[r].empty()) {
        EXPECT_TRUE(line == err.end() || line->find(": felt ") == std::string::npos) << *line;
      } else {
        ASSERT_NE(line, err.end()) << head;
        EXPECT_TRUE(line->ends_with(wanted[r])) << *line << "\n" << wanted[r];
      }
    }
  }
}

// A record with any fault of its own is left out alone: a value the
// scale's template cannot take, one wider than its interface field, a number
// that is none. The table is made of the others, the error file names each
// record left out by its line and key, and the exit code says so. Only a key
// that can't be read fails the whole table.
TEST_F(Zqascii, RecordsTheTemplateCannotTakeAreLeftOutAlone) {
  mal("PLST", dir / "plain.QD");
  const std::string plain = les(dir / "plain.QD");
  const std::string withSign =
      medGrenser(medGrenser(plain, "GPR1", -999999999, 999999999), "EXPR", -999999999, 999999999);
  ASSERT_FALSE(withSign.empty());
  fs::copy_file(kilde("tools/zqascii/install/PLST.IF"), dir / "PLST.IF");
  const std::string in = (dir / "PLST.TXT").string();
  // A template whose prices, shelf life and label layout take no 0, and a
  // deletion of PLU 7 with every value but its status and key empty.
  std::string noZero = plain;
  for (const char* sym : {"GPR1", "EXPR", "HBA1", "ETLA"}) noZero = medGrenser(noZero, sym, 1, 999999);
  ASSERT_FALSE(noZero.empty());
  std::string deletion = kPlstTxt;
  {
    const std::size_t from = deletion.find(
        "0\xA4"
        "0007\xA4");
    const std::size_t to = deletion.find("\r\n", from);
    deletion.replace(from, to - from,
                     "1\xA4"
                     "0007\xA4\xA4\xA4\xA4\xA4\xA4\xA4\xA4\xA4\xA4\xA4");
  }
  std::string keyOutOfRange = kPlstTxt;
  keyOutOfRange.replace(keyOutOfRange.find("\xA4"
                                           "0007\xA4"),
                        6,
                        "\xA4"
                        "0000\xA4");
  std::string alsoNoNumber = medNegativPris();
  alsoNoNumber.replace(alsoNoNumber.find("\xA4"
                                         "12345\xA4"),
                       7,
                       "\xA4"
                       "1234x\xA4");
  // kPlstTxt with `from` of the second record (PLU 7) made `to`.
  const auto second = [](const std::string& from, const std::string& to) {
    std::string txt = kPlstTxt;
    const std::size_t at = txt.find(from, txt.find("\xA4"
                                                   "0007\xA4"));
    EXPECT_NE(at, std::string::npos) << from;
    return txt.replace(at, from.size(), to);
  };
  struct Case {
    std::string name, templ, txt;
    int rc;
    std::vector<std::string> plus;  // the PLUs in the table made
    std::string err;                // the error file
  };
  const std::vector<Case> cases = {
      {"negative price, template without sign",
       plain,
       medNegativPris(),
       converter::kRowsRefused,
       {"123", "12345"},
       in + " linje 2, PNUM 7: GPR1: -01990 ligger utenfor 0 til 999999999\r\n"},
      {"negative price, template with sign",
       withSign,
       medNegativPris(),
       converter::kOk,
       {"123", "7", "12345"},
       ""},
      {"a deletion's empty values, fields that take no 0",
       noZero,
       deletion,
       converter::kOk,
       {"123", "7", "12345"},
       ""},
      {"the key itself out of range",
       plain,
       keyOutOfRange,
       converter::kRowsRefused,
       {"123", "12345"},
       in + " linje 2, PNUM 0: PNUM: 0000 ligger utenfor 1 til 99999999\r\n"},
      {"a price that is no number",
       plain,
       second("\xA4"
              "001990\xA4",
              "\xA4"
              "19,90\xA4"),
       converter::kRowsRefused,
       {"123", "12345"},
       in + " linje 2, PNUM 7: GPR1: \"19,90\" er ikke et tall\r\n"},
      {"a label text wider than its interface field",
       plain,
       second("^02;Gr\xF8nnsaker<LF>^04;Norsk", std::string(400, 'x')),
       converter::kRowsRefused,
       {"123", "12345"},
       in + " linje 2, PNUM 7: felt ETIKETT: 400 tegn, høyst 399\r\n"},
      {"a key wider than its interface field",
       plain,
       second("0007", "000000007"),
       converter::kRowsRefused,
       {"123", "12345"},
       in + " linje 2, PNUM 7: felt PLU: 9 tegn, høyst 8\r\n"},
      {"a key that is no number beside a refused record",
       plain,
       alsoNoNumber,
       converter::kInput,
       {"0"},
       in + " linje 3, PNUM: \"1234x\" er ikke et tall\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    skriv(dir / "PLST.QD", c.templ);
    skriv(dir / "PLST.TXT", c.txt);
    fs::remove(dir / "err.txt");
    fs::remove(dir / "log.txt");
    EXPECT_EQ(run({"/i" + in, "/o" + (dir / "PLST.QD").string(), (dir / "PLST.IF").string()}), c.rc);
    EXPECT_EQ(codepage::cp1252ToUtf8(les(dir / "err.txt")), c.err);
    std::vector<std::string> plus;
    const std::string d = dump(dir / "PLST.QD");
    static const std::regex pnum("(^|\n)[0-9]+\tPNUM\t([0-9]+)\n");
    for (auto it = std::sregex_iterator(d.begin(), d.end(), pnum); it != std::sregex_iterator(); ++it)
      plus.push_back((*it)[2].str());
    EXPECT_EQ(plus, c.plus) << d;
    if (c.rc == converter::kRowsRefused) {
      EXPECT_NE(les(dir / "log.txt").find(" 2 poster fra " + in + ", 1 avvist\r\n"), std::string::npos)
          << les(dir / "log.txt");
    }
  }
}

// Anything but a regular file at a name the converter reads or appends to
// (here a named pipe nobody writes to or reads from) never holds it: a
// template counts as unusable, an input or interface file as unreadable, and
// a log or error file is left alone while the conversion goes on.
TEST_F(Zqascii, NamedPipesNeverHoldTheConverter) {
  mal("PLST", dir / "mal.QD");
  fs::copy_file(kilde("tools/zqascii/install/PLST.IF"), dir / "PLST.IF");
  struct Case {
    std::string pipe;  // the name made a pipe
    int rc;
    std::string says;  // on standard error
  };
  const std::vector<Case> cases = {
      {"PLST.QD", converter::kTemplateUnusable, "PLST.QD: malfilen er ikke en vanlig fil"},
      {"PLST.TXT", converter::kInput, "PLST.TXT: kan ikke leses"},
      {"PLST.IF", converter::kInterfaceFile, "PLST.IF: kan ikke leses"},
      {"log.txt", converter::kOk, "log.txt er ikke en vanlig fil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pipe);
    for (const char* f : {"PLST.QD", "PLST.TXT", "PLST.IF", "log.txt", "err.txt"}) fs::remove(dir / f);
    fs::copy_file(dir / "mal.QD", dir / "PLST.QD");
    skriv(dir / "PLST.TXT", kPlstTxt);
    skriv(dir / "PLST.IF", les(kilde("tools/zqascii/install/PLST.IF")));
    fs::remove(dir / c.pipe);
    ASSERT_EQ(::mkfifo((dir / c.pipe).c_str(), 0644), 0);
    if (c.rc == converter::kOk) {
      ASSERT_EQ(::mkfifo((dir / "err.txt").c_str(), 0644), 0);
    }
    Prosess p = Prosess::start(
        {ZQASCII_PROGRAM, "/log" + (dir / "log.txt").string(), "/err" + (dir / "err.txt").string(),
         "/i" + (dir / "PLST.TXT").string(), "/o" + (dir / "PLST.QD").string(), (dir / "PLST.IF").string()},
        {}, dir, dir / "out.txt");
    EXPECT_EQ(p.vent(std::chrono::seconds(60)), c.rc) << "-1: held by the pipe";
    const std::string out = codepage::cp1252ToUtf8(les(dir / "out.txt"));
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    if (c.rc == converter::kOk) {
      EXPECT_NE(dump(dir / "PLST.QD").find("3\tPNUM\t12345\n"), std::string::npos);
      EXPECT_EQ(fs::status(dir / "log.txt").type(), fs::file_type::fifo);
    }
  }
}
