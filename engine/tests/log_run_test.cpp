// Whole engine runs with the reporting behind the run control: a failing job
// leaves the error messages file with its header block and the code after "Q",
// a clean run leaves none, and the console stays free of escape bytes when its
// output is not a terminal.
#include <gtest/gtest.h>

#include <map>

#include "core/qdcstate.h"
#include "report/console.h"
#include "report/qdclog.h"
#include "run/qdcrun.h"
#include "tests/log_util.h"

using namespace logtest;

namespace {

class EngineRun : public ::testing::Test {
 protected:
  void SetUp() override { out = std::tmpfile(); }
  void TearDown() override { std::fclose(out); }

  // One run of the engine; `job` stands in for the job driver.
  int run(const std::function<uint16_t(QdcState&, QdcJob&)>& job) {
    QdcState s;
    s.own_signals = false;
    s.out = out;
    std::map<std::string, std::string> env = {{"QDC_INIT", dir.path.string()}, {"LOGZ", "5"}};
    s.environment = [env](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    qdclog_install(s.hooks);
    console_install(s.hooks);
    s.hooks.tcm = job;
    return qdc_main(s, {"qdcwin", dir / "DEVTCP.QD", "S", "PLST", "1", "/err" + (dir / "ERR_PLST.LOG")});
  }

  TempDir dir;
  std::FILE* out = nullptr;
};

TEST_F(EngineRun, ErrorFileTellsFailureFromSuccess) {
  // No device file yet: the default one is written, and the run says so in
  // the error messages file.
  EXPECT_EQ(run([](QdcState&, QdcJob&) -> uint16_t { return 0; }), 4);
  std::string err = slurp(dir / "ERR_PLST.LOG");
  EXPECT_EQ(err.rfind("error file ZQCom\r\n\r\nZQCom    : version      09.16.09.00\r\n", 0), 0u) << err;
  EXPECT_NE(err.find("Q25163 L6\r\n"), std::string::npos) << err;
  EXPECT_NE(err.find(">QDC_GO file error, name, path, etc. "), std::string::npos);
  fs::remove(dir / "ERR_PLST.LOG");

  // A clean job: no error messages file.
  EXPECT_EQ(run([](QdcState& s, QdcJob&) -> uint16_t { return s.hooks.openlogs(s); }), 0);
  EXPECT_FALSE(fs::exists(dir / "ERR_PLST.LOG"));

  // A failing job: header block first, then the entry with its code.
  EXPECT_EQ(run([](QdcState& s, QdcJob&) -> uint16_t {
              s.hooks.openlogs(s);
              s.hooks.status_error(s, "TCPRead: no answer", 25069, 4);
              return 25069;
            }),
            99);
  err = slurp(dir / "ERR_PLST.LOG");
  std::vector<std::string> l = crlf_lines(err);
  ASSERT_GE(l.size(), 10u);
  EXPECT_EQ(l[0], "error file ZQCom");
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2], "ZQCom    : version      09.16.09.00");
  EXPECT_EQ(l[7], "");
  EXPECT_EQ(l[8].substr(20), "S   PLST @  1 #M         0 #B        0 Q25069 L4");
  EXPECT_EQ(l[9].substr(20), padded("TCPRead: no answer", 58));

  // The batch log is a ring of LOGZ lines of 80 bytes over all these runs.
  std::string bat = slurp(dir / "qdc_bat.log");
  EXPECT_EQ(bat.size(), 5u * 80u);
  for (const std::string& line : crlf_lines(bat)) EXPECT_EQ(line.size(), 78u);
  // The status log goes at the end of each run (QDC_LOG unset).
  EXPECT_FALSE(fs::exists(dir / "qdc_stat.log"));
  // Output is a file here: not one escape byte.
  EXPECT_EQ(slurp(out).find('\x1b'), std::string::npos);
}

}  // namespace
