// The option parser, the usage text and the job file.
#include "core/qdcenv.h"
#include "tests/run_fixture.h"

namespace {

struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  std::uint16_t result;
  std::map<std::string, std::string> texts;  // field -> expected value
  std::int32_t wait = -1;
};

std::string field(QdcCmdPar& p, const std::string& name) {
  for (std::size_t r = 0; r < 19; ++r)
    if (std::string(g_cmdlCtrl[r].name).substr(0, g_cmdlCtrl[r].compared) == name)
      return *qdc_cmdpar_text(p, r);
  ADD_FAILURE() << "no field " << name;
  return {};
}

class CmdlTest : public RunFixture {};

TEST_F(CmdlTest, ParsesTableOfCommandLines) {
  const std::string s256(256, 'a'), s257(257, 'a');
  const std::vector<ParseCase> cases = {
      {"positional",
       {"devtcp", "H", "ATST", "O", "ATST.QD"},
       0,
       {{"devf", "devtcp"}, {"cmd", "H"}, {"tab", "ATST"}, {"tid", "O"}, {"datf", "ATST.QD"}}},
      {"option first shifts the positionals",
       {"/trcm3", "dev"},
       QDC_E_MISSING,
       {{"cmd", "dev"}, {"devf", ""}}},
      {"option value run together", {"d", "/cmdS"}, 0, {{"cmd", "S"}}},
      {"blank belongs to the value", {"d", "/cmd S"}, 0, {{"cmd", " S"}}},
      {"option twice: second wins", {"d", "S", "/tabPLST", "/tabATST"}, 0, {{"tab", "ATST"}}},
      {"path as positional",
       {"/var/x/dev", "S", "PLST", "1", "/tmp/PLST.QD"},
       0,
       {{"devf", "/var/x/dev"}, {"datf", "/tmp/PLST.QD"}}},
      {"unknown slash word is positional", {"/zzz", "S"}, 0, {{"devf", "/zzz"}}},
      {"value with slashes", {"d", "S", "/err/var/log/x.log"}, 0, {{"err", "/var/log/x.log"}}},
      {"seventh positional", {"a", "b", "c", "d", "e", "f", "g"}, QDC_E_LETTER, {{"parf", "f"}}},
      {"256 characters accepted", {"d", "S", "/datd" + s256}, 0, {{"datd", s256}}},
      {"257 characters refused", {"d", "S", "/datd" + s257}, QDC_E_OPTION, {{"datd", ""}}},
      {"long table name kept for the job check", {"d", "S", "PLSTXYZ"}, 0, {{"tab", "PLSTXYZ"}}},
      {"host longer than its field",
       {"d", "S", "/host" + std::string(128, 'h')},
       QDC_E_OPTION,
       {{"host", ""}}},
      {"host at its field width",
       {"d", "S", "/host" + std::string(127, 'h')},
       0,
       {{"host", std::string(127, 'h')}}},
      {"parameter table longer than 6", {"d", "S", "/ptabABCDEFG"}, QDC_E_OPTION, {{"ptab", ""}}},
      {"positional of two words", {"d", "S", "PLST", "1", "my table.QD"}, QDC_E_OPTION, {{"datf", ""}}},
      {"positional with surrounding blanks", {" d ", "S"}, 0, {{"devf", "d"}}},
      {"no device file", {"/cmdS"}, QDC_E_MISSING, {}},
      {"polling needs no device file", {"/wait100"}, 0, {}, 100},
      {"fields before an error stay",
       {"d", "S", "/tabPLST", "/host" + std::string(200, 'h'), "/tidX"},
       QDC_E_OPTION,
       {{"tab", "PLST"}, {"tid", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    std::vector<std::string> argv{"qdcwin"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(qdc_cmdl(*s, argv), c.result);
    for (const auto& [name, value] : c.texts) EXPECT_EQ(field(s->g_cmdpar, name), value) << name;
    EXPECT_EQ(s->g_cmdpar.wait, c.wait);
  }
}

TEST_F(CmdlTest, IntegerOptions) {
  EXPECT_EQ(qdc_cmdl(*s, {"q", "d", "S", "/waitX", "/test7", "/lsiz-5", "/ment2", "/filt+3"}), 0);
  EXPECT_EQ(s->g_cmdpar.wait, -1);  // no number: the field keeps its value
  EXPECT_EQ(s->g_cmdpar.test, 7);
  EXPECT_EQ(s->g_cmdpar.lsiz, -5);
  EXPECT_EQ(s->g_cmdpar.ment, 2);
  EXPECT_EQ(s->g_cmdpar.filt, 3);
}

TEST_F(CmdlTest, ErrorsPrintTheirTextAndTheUsage) {
  EXPECT_EQ(qdc_cmdl(*s, {"q", "a", "b", "c", "d", "e", "f", "g"}), QDC_E_LETTER);
  std::string text = printed();
  EXPECT_EQ(text.rfind("\nparameter nr 7 without parameter prefix /\n", 0), 0u) << text;
  EXPECT_NE(text.find("usage: zqcom"), std::string::npos);

  EXPECT_EQ(qdc_cmdl(*s, {"q", "d", "S", "/datd" + std::string(300, 'x')}), QDC_E_OPTION);
  text = printed();
  EXPECT_EQ(text.rfind("\npassed parameter nr 3 is too long\n", 0), 0u) << text;
}

TEST_F(CmdlTest, ResetKeepsTheFieldsThatSurviveAJobFile) {
  ASSERT_EQ(qdc_cmdl(*s, {"q", "d", "S", "PLST", "1", "PLST.QD", "P.QD", "/stafST", "/userU", "/passP",
                          "/trcm2", "/wait500", "/tabX", "/disp3"}),
            0);
  ASSERT_EQ(qdc_cmdl(*s, {"job", "d2", "H"}), 0);
  const QdcCmdPar& p = s->g_cmdpar;
  EXPECT_EQ(p.parf, "P.QD");
  EXPECT_EQ(p.staf, "ST");
  EXPECT_EQ(p.user, "U");
  EXPECT_EQ(p.pass, "P");
  EXPECT_EQ(p.trcm, 2);
  EXPECT_EQ(p.wait, -1);
  EXPECT_EQ(p.disp, 0);
  EXPECT_EQ(p.tab, "");
  EXPECT_EQ(p.datf, "");
  EXPECT_EQ(p.devf, "d2");
}

TEST_F(CmdlTest, MissingDeviceFileLeavesTheFailureInTheErrorFile) {
  EXPECT_EQ(qdc_cmdl(*s, {"q"}), QDC_E_MISSING);
  s->hooks.log_close(*s);
  const std::string err = readBytes("qdc_err.log");
  EXPECT_NE(err.find(">QDC_BAT  file name is missing, ABORTION"), std::string::npos) << err;
  EXPECT_NE(err.find("ZQCom WIN   Vers. 9.16   (ENG)"), std::string::npos) << err;
}

TEST_F(CmdlTest, UsageText) {
  qdc_usage(*s);
  const std::string expected =
      "ZQCom WIN   Vers. 9.16   (ENG) \n"
      "\n"
      "usage: zqcom /devf /cmd  /tab  /tid  /datf /parf /ptab /ptyp /pext /datd /staf /log  /err  /debg "
      "/trcf /conf /host /user /pass /wait /disp /test /trcm /lsiz /ment /filt \n"
      "\n"
      "Parameters:\n"
      "        /devf: device file name\n"
      "        /cmd : transmission command\n"
      "        /tab : data table name\n"
      "        /tid : ZQ scale-ID\n"
      "        /datf: data file name\n"
      "        /parf: optional: parameter file name\n"
      "        /ptab: optional: parameter table name\n"
      "        /ptyp: optional: parameter type\n"
      "        /pext: optional: parameter extension\n"
      "        /datd: optional: data directory name\n"
      "        /staf: optional: status file name\n"
      "        /log : optional: log file name\n"
      "        /err : optional: error messages file name\n"
      "        /debg: optional: debug info file name\n"
      "        /trcf: optional: trace file name\n"
      "        /conf: optional: configuration file name\n"
      "        /host: optional: ZQ host name or device name\n"
      "        /user: optional: ZQ user name for FTP server\n"
      "        /pass: optional: ZQ password for FTP server\n"
      "        /wait: optional: polling cycle [ms]\n"
      "        /disp: optional: display mode\n"
      "        /test: optional: test mode [0..9]\n"
      "        /trcm: optional: trace mode [0..3]\n"
      "        /lsiz: optional: max. 0xFFFFFFFF\n"
      "        /ment: optional: menu time [0..2]\n"
      "        /filt: optional: data filter mode [0..9]\n"
      "\n\n";
  EXPECT_EQ(printed(), expected);
}

struct JobFileCase {
  const char* name;
  const char* content;  // nullptr: no job file
  std::uint16_t result;
  const char* devf;
  const char* tab;
};

TEST_F(CmdlTest, JobFiles) {
  const std::vector<JobFileCase> cases = {
      {"single blanks", "dev S PLST 1 PLST.QD\n", 0, "dev", "PLST"},
      {"runs of blanks and tabs", "  \t dev \t S   PLST\t1 PLST.QD   \r\n", 0, "dev", "PLST"},
      {"no line end", "dev S ATST", 0, "dev", "ATST"},
      {"only a line end", "\n", QDC_E_JOBEMPTY, "", ""},
      {"empty file", "", QDC_E_JOBEMPTY, "", ""},
      {"no job file", nullptr, QDC_E_NOJOBFILE, "", ""},
      {"more than 19 words", "a b c d e f g h i j k l m n o p q r s t u v\n", QDC_E_LETTER, "a", "c"},
      {"options in a job file", "dev H ATST 0 /wait300 /ptabPLST\n", 0, "dev", "ATST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    s->g_cmdpar.cmd = "S";
    if (c.content) writeBytes("qdc_cmd.dat", c.content);
    EXPECT_EQ(qdc_rjob(*s, "", 1), c.result);
    EXPECT_FALSE(fs::exists("qdc_cmd.dat")) << "a job file is consumed by reading it";
    if (c.result == QDC_E_JOBEMPTY) {
      EXPECT_EQ(s->g_cmdpar.cmd, "");
    }
    if (c.result != QDC_E_JOBEMPTY && c.result != QDC_E_NOJOBFILE) {
      EXPECT_EQ(s->g_cmdpar.devf, c.devf);
      EXPECT_EQ(s->g_cmdpar.tab, c.tab);
    }
  }
}

TEST_F(CmdlTest, JobFileReadsOnlyItsFirst255Characters) {
  std::string line = "dev S PLST 1 " + std::string(260, 'x') + " /wait1\n";
  writeBytes("qdc_cmd.dat", line);
  EXPECT_EQ(qdc_rjob(*s, "", 1), 0);
  EXPECT_EQ(s->g_cmdpar.datf, std::string(255 - 13, 'x'));
  EXPECT_EQ(s->g_cmdpar.wait, -1);
}

TEST_F(CmdlTest, JobFileModeTwoRemovesAndTraces) {
  s->testmode = 5;
  s->debug_file = std::fopen("trace.txt", "w");
  writeBytes("jobs.txt", "dev T\n");
  EXPECT_EQ(qdc_rjob(*s, "jobs.txt", 2), 0);
  EXPECT_FALSE(fs::exists("jobs.txt"));
  EXPECT_EQ(qdc_rjob(*s, "jobs.txt", 2), QDC_E_NOJOBFILE);
  std::fflush(s->debug_file);
  const std::string trace = readBytes("trace.txt");
  EXPECT_NE(trace.find("qdc_rjob: Read job file: jobs.txt\n"), std::string::npos);
  EXPECT_NE(trace.find("qdc_rjob: Open error job file: jobs.txt\n"), std::string::npos);
  EXPECT_NE(trace.find("qdc_rjob: Remove job file: jobs.txt\n"), std::string::npos);
}

}  // namespace
