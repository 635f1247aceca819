// The engine's main road as the transfer program runs it in one device folder,
// against the protocol-1 simulator on loopback: template fetch, zap, send of
// PLST and ATST, fetch of DEVT; a connection that breaks in the middle of a
// send; a device error at level 6; a device that never answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/qdcstate.h"
#include "jobs/qdctcm.h"
#include "report/qdclog.h"
#include "support/command.h"
#include "tests/road_util.h"

namespace {

using namespace std::chrono_literals;
using road::fs::exists;

class Road : public road::Folder {
 protected:
  // A table file of `table`'s layout with `records` records, made from the
  // device's description by a template fetch.
  int qdc_zap_and_fill(const std::string& table, int records) {
    const std::string qd = table + ".QD";
    if (qdcwin({"DEVTCP", "H", table, "O", qd}) != 0 || qd_zap(qd) != 0) return -1;
    return helper({"fill", qd, qd, std::to_string(records)});
  }

  // The template fetch of `table` and the zap that empties it, then the
  // file filled with `records` records as the converter would fill it.
  void template_and_fill(const std::string& table, int records) {
    const std::string qd = table + ".QD";
    ASSERT_EQ(qdcwin({"DEVTCP", "H", table, "O", qd}), 0) << road::slurp(at("qdcwin.out"));
    EXPECT_FALSE(exists(at("ERR_" + table + ".LOG")));
    ASSERT_EQ(qd_zap(qd), 0) << road::slurp(at("zap.out"));
    ASSERT_EQ(helper({"count", qd}), 0);
    EXPECT_EQ(helper_out(), "0 0\n");
    ASSERT_EQ(helper({"fill", qd, qd, std::to_string(records)}), 0) << helper_out();
  }
};

TEST_F(Road, TemplateFetchZapAndSendOfPlst) {
  ASSERT_EQ(helper({"simtable", "plst.json", "2000", "1"}), 0);
  start_sim({"PLST=" + at("plst.json").string()});
  device("ERR_PLST.LOG");
  // The template fetch brings the device's whole table.
  ASSERT_EQ(qdcwin({"DEVTCP", "H", "PLST", "O", "PLST.QD"}), 0) << road::slurp(at("qdcwin.out"));
  EXPECT_FALSE(exists(at("ERR_PLST.LOG")));
  EXPECT_EQ(helper({"fetched", "PLST.QD", "plst.json"}), 0) << helper_out();
  ASSERT_EQ(helper({"count", "PLST.QD"}), 0);
  EXPECT_EQ(helper_out(), "2000 2000\n");
  // The first job made the init marker from the program table.
  EXPECT_TRUE(exists(at("qdcinit.1")));

  ASSERT_EQ(qd_zap("PLST.QD"), 0);
  ASSERT_EQ(helper({"fill", "PLST.QD", "PLST.QD", "2000"}), 0) << helper_out();
  ASSERT_EQ(qdcwin({"DEVTCP", "S", "PLST", "O", "PLST.QD"}), 0) << road::slurp(at("qdcwin.out"));
  EXPECT_FALSE(exists(at("ERR_PLST.LOG"))) << road::slurp(at("ERR_PLST.LOG"));
  EXPECT_EQ(helper({"sent", "PLST.QD", received(), "PLST"}), 0) << helper_out();
  // The data file is the caller's: the engine leaves it as it was.
  ASSERT_EQ(helper({"count", "PLST.QD"}), 0);
  EXPECT_EQ(helper_out(), "2000 2000\n");
}

TEST_F(Road, SendOfAtstAndFetchOfTheDeviceTable) {
  ASSERT_EQ(helper({"simtable", "atst.json", "40", "2"}), 0);
  ASSERT_EQ(helper({"simtable", "devt.json", "25", "5"}), 0);
  start_sim({"ATST=" + at("atst.json").string(), "DEVT=" + at("devt.json").string()});
  device("ERR_ATST.LOG");
  template_and_fill("ATST", 300);
  ASSERT_EQ(qdcwin({"DEVTCP", "S", "ATST", "O", "ATST.QD"}), 0) << road::slurp(at("qdcwin.out"));
  EXPECT_FALSE(exists(at("ERR_ATST.LOG")));
  EXPECT_EQ(helper({"sent", "ATST.QD", received(), "ATST"}), 0) << helper_out();

  device("ERR_DEVT.LOG");
  ASSERT_EQ(qdcwin({"DEVTCP", "H", "DEVT", "1", "DEVT.QD"}), 0) << road::slurp(at("qdcwin.out"));
  EXPECT_FALSE(exists(at("ERR_DEVT.LOG")));
  EXPECT_EQ(helper({"fetched", "DEVT.QD", "devt.json"}), 0) << helper_out();
}

TEST_F(Road, ConnectionClosedAfterRecord40ResumesWithoutLossOrDuplicate) {
  ASSERT_EQ(helper({"simtable", "plst.json", "10", "1"}), 0);
  start_sim({"PLST=" + at("plst.json").string()});
  device("ERR_PLST.LOG");
  template_and_fill("PLST", 100);
  // With the marker there, a connection carries the attribute request and
  // then one telegram per record: the 42nd telegram is record 41.
  start_sim({"PLST=" + at("plst.json").string()}, {"--close-after", "42"});
  // One repetition, and a short pause before reconnecting.
  device("ERR_PLST.LOG", {"RCMD=1", "TOUT=50"});
  ASSERT_EQ(qdcwin({"DEVTCP", "S", "PLST", "O", "PLST.QD"}), 0) << road::slurp(at("qdcwin.out"));
  EXPECT_EQ(helper({"sent", "PLST.QD", received(), "PLST"}), 0) << helper_out();
  // The second connection began again with record 41.
  const std::string wire = road::slurp(at("wire.log"));
  const auto first41 = wire.find("\x1bPLNU41\x1b");
  ASSERT_NE(first41, std::string::npos);
  EXPECT_NE(wire.find("\x1bPLNU41\x1b", first41 + 1), std::string::npos);
}

TEST_F(Road, DeviceErrorAtLevel6EndsTheRunAtOnce) {
  ASSERT_EQ(helper({"simtable", "plst.json", "10", "1"}), 0);
  start_sim({"PLST=" + at("plst.json").string()});
  device("ERR_PLST.LOG");
  template_and_fill("PLST", 50);
  start_sim({"PLST=" + at("plst.json").string()},
            {"--quit", "52050", "--quit-at", "5", "--elev", "60", "--elev-at", "5"});
  device("ERR_PLST.LOG", {"RCMD=2"});
  EXPECT_NE(qdcwin({"DEVTCP", "S", "PLST", "O", "PLST.QD"}), 0);
  ASSERT_TRUE(exists(at("ERR_PLST.LOG")));
  EXPECT_NE(road::slurp(at("ERR_PLST.LOG")).find("Q52050"), std::string::npos)
      << road::slurp(at("ERR_PLST.LOG"));
  // Nothing after the refused record: no repetition, no reconnection.
  const std::string wire = road::slurp(at("wire.log"));
  EXPECT_EQ(wire.find("\x1bPLNU6\x1b"), std::string::npos);
  EXPECT_EQ(wire.find("PROG  "), std::string::npos);
}

TEST_F(Road, InitialiseUnlockAndDisconnect) {
  ASSERT_EQ(helper({"simtable", "plst.json", "3", "1"}), 0);
  start_sim({"PLST=" + at("plst.json").string()});
  device("ERR_PLST.LOG");
  // The program table goes straight into the marker.
  ASSERT_EQ(qdcwin({"DEVTCP", "I"}), 0) << road::slurp(at("qdcwin.out"));
  const std::string marker = road::slurp(at("qdcinit.1"));
  ASSERT_EQ(marker.size(), 2946u);
  EXPECT_EQ(marker[16], 2);
  EXPECT_EQ(marker[18], 50);
  // The operator's unlock removes a lock left behind, whoever holds it.
  road::fs::create_directory(at("init"));
  const std::vector<std::string> env = {"QDC_LOCK=1", "QDC_INIT=" + at("init").string()};
  std::ofstream(at("init/qdc_lock.1")) << "1 device locked";
  EXPECT_EQ(qdcwin({"DEVTCP", "U", "PLST", "O"}, env), 0) << road::slurp(at("qdcwin.out"));
  EXPECT_FALSE(exists(at("init/qdc_lock.1")));
  // With the lock switched on a job leaves no lock behind.
  road::fs::copy_file(at("qdcinit.1"), at("init/qdcinit.1"));
  ASSERT_EQ(qdc_zap_and_fill("PLST", 5), 0);
  EXPECT_EQ(qdcwin({"DEVTCP", "S", "PLST", "O", "PLST.QD"}, env), 0) << road::slurp(at("qdcwin.out"));
  EXPECT_FALSE(exists(at("init/qdc_lock.1")));
  // The disconnect removes the marker.
  EXPECT_EQ(qdcwin({"DEVTCP", "T"}), 0) << road::slurp(at("qdcwin.out"));
  EXPECT_FALSE(exists(at("qdcinit.1")));
}

// A device file with MOST 3 (check the line first) on a TCP scale: the
// hang-up run once after the first opening must leave the batch connection
// ready to open again, or every job after it writes to a closed socket.
TEST_F(Road, CheckTheLineFirstOnTcpRunsParameterFetchAndSend) {
  ASSERT_EQ(helper({"simtable", "plst.json", "30", "1"}), 0);
  start_sim({"PLST=" + at("plst.json").string()});
  device("ERR_PLST.LOG", {"MOST=3", "TELN=127.0.0.1"});  // MOST 3 takes the host from TELN
  // The parameter job sets the connection up (no marker yet), the fetch and
  // the send run on the marker it made.
  ASSERT_EQ(qdcwin({"DEVTCP", "N", "UHR", "1"}), 0) << road::slurp(at("qdcwin.out"));
  EXPECT_FALSE(exists(at("ERR_PLST.LOG"))) << road::slurp(at("ERR_PLST.LOG"));
  EXPECT_TRUE(exists(at("qdcinit.1")));
  ASSERT_EQ(qdcwin({"DEVTCP", "H", "PLST", "O", "PLST.QD"}), 0) << road::slurp(at("qdcwin.out"));
  EXPECT_EQ(helper({"fetched", "PLST.QD", "plst.json"}), 0) << helper_out();
  ASSERT_EQ(qd_zap("PLST.QD"), 0);
  ASSERT_EQ(helper({"fill", "PLST.QD", "PLST.QD", "40"}), 0) << helper_out();
  ASSERT_EQ(qdcwin({"DEVTCP", "S", "PLST", "O", "PLST.QD"}), 0) << road::slurp(at("qdcwin.out"));
  EXPECT_FALSE(exists(at("ERR_PLST.LOG"))) << road::slurp(at("ERR_PLST.LOG"));
  EXPECT_EQ(helper({"sent", "PLST.QD", received(), "PLST"}), 0) << helper_out();
  // Each job also holds without the marker: the connection is set up anew.
  start_sim({"PLST=" + at("plst.json").string()});
  device("ERR_PLST.LOG", {"MOST=3", "TELN=127.0.0.1"});
  for (const char* letter : {"H", "S"}) {
    SCOPED_TRACE(letter);
    road::fs::remove(at("qdcinit.1"));
    const std::string file = std::string(letter) == "H" ? "FETCHED.QD" : "PLST.QD";
    ASSERT_EQ(qdcwin({"DEVTCP", letter, "PLST", "O", file}), 0) << road::slurp(at("qdcwin.out"));
    EXPECT_FALSE(exists(at("ERR_PLST.LOG"))) << road::slurp(at("ERR_PLST.LOG"));
  }
  EXPECT_EQ(helper({"fetched", "FETCHED.QD", "plst.json"}), 0) << helper_out();
  EXPECT_EQ(helper({"sent", "PLST.QD", received(), "PLST"}), 0) << helper_out();
}

// A fetch does not know how many records the device holds. None of its
// lines (logs, status file, status screen) shows the mark for that: while
// nothing has arrived the total is blank, then it is the count received.
TEST_F(Road, FetchLinesShowTheCountReceivedAsTheTotal) {
  if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script (util-linux) is not installed";
  ASSERT_EQ(helper({"simtable", "plst.json", "30", "1"}), 0);
  start_sim({"PLST=" + at("plst.json").string()});
  device("ERR_PLST.LOG");
  road::fs::create_directory(at("logs"));
  const std::string engine = korvell::test::builtProgram("engine/qdcwin").string();
  // On a terminal, so that the status screen is drawn (row 3: LOZE 3).
  const korvell::test::CommandResult run = korvell::test::runCommand(
      "cd '" + dir.string() + "' && QDC_LOG='" + at("logs").string() + "' script -eqc \"'" + engine +
      "' DEVTCP H PLST O PLST.QD\" /dev/null </dev/null 2>&1");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(helper({"fetched", "PLST.QD", "plst.json"}), 0) << helper_out();

  const std::string bat = road::slurp(at("logs/qdc_bat.log"));
  for (const char* name : {"qdc_bat.log", "qdc_cmd.log", "qdc_stat.log"})
    EXPECT_EQ(road::slurp(at(std::string("logs/") + name)).find("429496729"), std::string::npos) << name;
  EXPECT_EQ(run.out.find("429496729"), std::string::npos);
  EXPECT_EQ(road::slurp(at("logs/qdc_stat.log")), "H;PLST  ; 0;    30;    30;    0;0");
  // Every fetch line of the log gives the count received so far as the total.
  std::size_t lines = 0;
  for (std::size_t p = bat.find("h PLST   @"); p != std::string::npos;
       p = bat.find("h PLST   @", p + 1), ++lines) {
    const std::string line = bat.substr(p, 42);
    EXPECT_EQ(std::stoul(line.substr(16, 10)), std::stoul(line.substr(29, 9))) << line;
  }
  EXPECT_GE(lines, 30u);
  EXPECT_NE(bat.find("H   PLST @  0 #M        30 #B       30 Q    0 L0"), std::string::npos) << bat;
  // The screen's total stays blank until the first record, then counts.
  const std::string blank_total = "\x1b[3;42H         \x1b[3;54H";
  const std::string first_total =
      "\x1b[3;42H         \x1b[3;42H        1\x1b[3;54H         \x1b[3;54H        1";
  EXPECT_NE(run.out.find(blank_total), std::string::npos);
  EXPECT_NE(run.out.find(first_total), std::string::npos);
}

// An init marker holding garbage (another header size, or a header cut
// short) gives no device version: the job sets the connection up again as
// without a marker, which asks the device, sends the whole records and makes
// the marker anew; read as version 0 it sent the table without its text field.
TEST_F(Road, GarbageInitMarkerIsSetUpAgain) {
  ASSERT_EQ(helper({"simtable", "plst.json", "10", "1"}), 0);
  start_sim({"PLST=" + at("plst.json").string()});
  device("ERR_PLST.LOG");
  template_and_fill("PLST", 20);
  const std::string good = road::slurp(at("qdcinit.1"));
  ASSERT_EQ(good.size(), 2946u);
  for (const std::string& garbage : {std::string("\x07\x00garbage", 9), good.substr(0, 1000)}) {
    SCOPED_TRACE(garbage.size());
    korvell::test::writeBytes(at("qdcinit.1"), garbage);
    start_sim({"PLST=" + at("plst.json").string()});
    device("ERR_PLST.LOG");
    const std::size_t before = road::slurp(at("wire.log")).size();
    ASSERT_EQ(qdcwin({"DEVTCP", "S", "PLST", "O", "PLST.QD"}), 0) << road::slurp(at("qdcwin.out"));
    EXPECT_FALSE(exists(at("ERR_PLST.LOG"))) << road::slurp(at("ERR_PLST.LOG"));
    EXPECT_EQ(helper({"sent", "PLST.QD", received(), "PLST"}), 0) << helper_out();
    EXPECT_NE(road::slurp(at("wire.log")).find("PROG  ", before), std::string::npos);
    const std::string made = road::slurp(at("qdcinit.1"));
    ASSERT_EQ(made.size(), 2946u);
    EXPECT_EQ(made.substr(16, 4), good.substr(16, 4));
  }
}

// The device describes the table without the file's key field (another
// model, a garbled answer): the records would go out without their key and
// overwrite one another, so none goes out and the job fails.
TEST_F(Road, DeviceLayoutWithoutTheKeyFieldFailsTheSend) {
  ASSERT_EQ(helper({"simtable", "plst.json", "10", "1"}), 0);
  start_sim({"PLST=" + at("plst.json").string()});
  device("ERR_PLST.LOG");
  template_and_fill("PLST", 20);
  std::ofstream(at("nokey.json"))
      << R"({"fields": [{"sym": "PLTE", "len": 40, "min": 0, "max": 0, "typ": 1, "key": 0, "opt": 1},)"
      << R"( {"sym": "GPR1", "len": 7, "min": 0, "max": 9999999, "typ": 5, "key": 0, "opt": 1}], "records": []})";
  start_sim({"PLST=" + at("nokey.json").string()});
  device("ERR_PLST.LOG");
  EXPECT_NE(qdcwin({"DEVTCP", "S", "PLST", "O", "PLST.QD"}), 0) << road::slurp(at("qdcwin.out"));
  ASSERT_TRUE(exists(at("ERR_PLST.LOG"))) << road::slurp(at("qdcwin.out"));
  const std::string err = road::slurp(at("ERR_PLST.LOG"));
  EXPECT_NE(err.find("Q25146 L6"), std::string::npos) << err;
  EXPECT_NE(err.find("PLNU"), std::string::npos) << err;
  EXPECT_EQ(road::slurp(at("wire.log")).find("\x1bS01\x1b"), std::string::npos);
}

// Letters the job driver refuses (the batch connection's own, or a typo):
// nothing is opened, but the error messages file says why, for the callers
// judge a run by that file alone.
TEST_F(Road, RefusedCommandLetterLeavesTheErrorEntryAndNothingElse) {
  device("ERR.LOG");
  for (const char* letter : {"Z", "W", "B", "L", "M", "P"}) {
    SCOPED_TRACE(letter);
    EXPECT_EQ(qdcwin({"DEVTCP", letter, "X", "1"}), 10) << road::slurp(at("qdcwin.out"));
    ASSERT_TRUE(exists(at("ERR.LOG")));
    const std::string err = road::slurp(at("ERR.LOG"));
    EXPECT_NE(err.find("| " + std::string(letter) + "      X @  1 #M         0 #B        0 Q25093 L6"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(">QDC_GO invalid command"), std::string::npos) << err;
    std::vector<std::string> names;
    for (const auto& e : road::fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DEVTCP", "ERR.LOG", "helper.out", "qdcwin.out"}));
    road::fs::remove(at("ERR.LOG"));
  }
}

// The device folder is shared: a link placed under a name the engine writes
// must not make it write elsewhere. Files made whole replace the link; logs
// that grow in place refuse it. The link's target stays as it was.
TEST_F(Road, LinksUnderTheEnginesFileNamesLeaveTheirTargetsAlone) {
  ASSERT_EQ(helper({"simtable", "plst.json", "10", "1"}), 0);
  start_sim({"PLST=" + at("plst.json").string()});
  device("ERR_PLST.LOG");
  template_and_fill("PLST", 5);
  road::fs::remove(at("qdcinit.1"));
  std::ofstream(at("victim")) << "keep me";
  auto link = [&](const char* name) {
    road::fs::remove(at(name));
    road::fs::create_symlink(at("victim"), at(name));
  };
  // Made whole: the init marker, and the ping output (one repetition with
  // a pause: the engine pings before it connects).
  for (const char* name : {"qdcinit.1", "ping.1"}) link(name);
  device("ERR_PLST.LOG", {"RCMD=1", "MTMO=1"});
  ASSERT_EQ(qdcwin({"DEVTCP", "I"}), 0) << road::slurp(at("qdcwin.out"));
  EXPECT_EQ(road::slurp(at("victim")), "keep me");
  EXPECT_FALSE(road::fs::is_symlink(at("qdcinit.1")));
  EXPECT_EQ(road::fs::file_size(at("qdcinit.1")), 2946u);
  EXPECT_FALSE(road::fs::is_symlink(at("ping.1")));
  // The status line and the marker of the data file in use.
  for (const char* name : {"qdc_stat.1", "PLST.QD.tmp"}) link(name);
  ASSERT_EQ(qdcwin({"DEVTCP", "S", "PLST", "O", "PLST.QD"}), 0) << road::slurp(at("qdcwin.out"));
  EXPECT_EQ(road::slurp(at("victim")), "keep me");
  EXPECT_EQ(helper({"sent", "PLST.QD", received(), "PLST"}), 0) << helper_out();

  // A refused connection with the status screen on runs trace-route.
  stop_sim();
  link("tracert.1");
  device("ERR_PLST.LOG");
  EXPECT_NE(qdcwin({"DEVTCP", "S", "PLST", "O", "PLST.QD"}), 0);
  EXPECT_EQ(road::slurp(at("victim")), "keep me");
  EXPECT_FALSE(road::fs::is_symlink(at("tracert.1")));

  // Logs that grow in place.
  for (const char* name : {"qdc_bat.1", "qdc_cmd.1", "ERR_PLST.LOG"}) link(name);
  qdcwin({"DEVTCP", "S", "PLST", "O", "PLST.QD"});
  EXPECT_EQ(road::slurp(at("victim")), "keep me");
  for (const char* name : {"qdc_bat.1", "qdc_cmd.1", "ERR_PLST.LOG"})
    EXPECT_TRUE(road::fs::is_symlink(at(name))) << name;
}

// A table with a weight field (GEWICHT), which the telegram conversion does
// not carry: neither direction may pass for done.
class RoadWeight : public Road {
 protected:
  static constexpr const char* kFields =
      R"([{"sym": "PLNU", "len": 6, "min": 1, "max": 999999, "typ": 6, "key": 1, "opt": 1},)"
      R"( {"sym": "TARA", "len": 5, "min": 0, "max": 99999, "typ": 4, "key": 0, "opt": 1},)"
      R"( {"sym": "PLTE", "len": 20, "min": 0, "max": 0, "typ": 1, "key": 0, "opt": 1}])";

  void SetUp() override {
    Road::SetUp();
    std::ofstream(at("gew.json")) << R"({"fields": )" << kFields
                                  << R"(, "records": [{"PLNU": "1", "TARA": "120", "PLTE": "Epler"},)"
                                  << R"( {"PLNU": "2", "TARA": "0", "PLTE": "Paerer"}]})";
    // The first device file is made with the logs of that run removed, the
    // simulator's own among them: it starts anew behind it.
    start_sim({"PLST=" + at("gew.json").string()});
    device("ERR_PLST.LOG");
    start_sim({"PLST=" + at("gew.json").string()});
    device("ERR_PLST.LOG");
  }

  // PLST.QD of the same layout (TARA of the given type) with one record,
  // written by the independent table-file writer.
  void table_file(const std::string& text, int form = 2946, int type = 4) {
    std::ofstream(at("spec.json"))
        << R"({"header_size": )" << form << R"(, "fields": [)"
        << R"({"symbol": "PLNU", "length": 6, "type": 6, "key": 1, "optional": 1, "min": 1, "max": 999999},)"
        << R"({"symbol": "TARA", "length": 5, "type": )" << type
        << R"(, "optional": 1, "min": 0, "max": 99999},)"
        << R"({"symbol": "PLTE", "length": 20, "type": 1, "optional": 1}],)"
        << R"( "records": [{"PLNU": 7, "TARA": 5, "PLTE": ")" << text << R"("}]})";
    ASSERT_EQ(road::run_in(dir,
                           {KORVELL_PYTHON, std::string(KORVELL_SOURCE_DIR) + "/tools/qdfile/qdfile.py",
                            "write", "spec.json", "PLST.QD"},
                           at("helper.out")),
              0)
        << helper_out();
  }

  // The error messages file names the type error.
  void expect_type_error() {
    ASSERT_TRUE(exists(at("ERR_PLST.LOG"))) << road::slurp(at("qdcwin.out"));
    EXPECT_NE(road::slurp(at("ERR_PLST.LOG")).find("Q25099"), std::string::npos)
        << road::slurp(at("ERR_PLST.LOG"));
  }
};

TEST_F(RoadWeight, FetchFailsAndLeavesNoTableFile) {
  EXPECT_NE(qdcwin({"DEVTCP", "H", "PLST", "O", "PLST.QD"}), 0) << road::slurp(at("qdcwin.out"));
  expect_type_error();
  EXPECT_FALSE(exists(at("PLST.QD")));
}

TEST_F(RoadWeight, FetchIntoAnExistingTableLeavesItAsItWas) {
  table_file("Kept");
  const std::string before = road::slurp(at("PLST.QD"));
  EXPECT_NE(qdcwin({"DEVTCP", "H", "PLST", "O", "PLST.QD"}), 0) << road::slurp(at("qdcwin.out"));
  expect_type_error();
  EXPECT_TRUE(road::slurp(at("PLST.QD")) == before) << "the table file was changed";
}

// The short header form cannot carry a hexadecimal field either: the device
// is not even asked for the table.
TEST_F(RoadWeight, FetchIntoAShortHeaderTableWithAHexFieldAsksNothing) {
  table_file("Kept", 1346, 10);
  const std::string before = road::slurp(at("PLST.QD"));
  EXPECT_NE(qdcwin({"DEVTCP", "H", "PLST", "O", "PLST.QD"}), 0) << road::slurp(at("qdcwin.out"));
  expect_type_error();
  EXPECT_TRUE(road::slurp(at("PLST.QD")) == before) << "the table file was changed";
  EXPECT_EQ(road::slurp(at("wire.log")).find("\x1bH00\x1b"), std::string::npos);
}

TEST_F(RoadWeight, SendFailsAndSendsNoRecord) {
  table_file("Sendes ikke");
  const std::string before = road::slurp(at("PLST.QD"));
  EXPECT_NE(qdcwin({"DEVTCP", "S", "PLST", "O", "PLST.QD"}), 0) << road::slurp(at("qdcwin.out"));
  expect_type_error();
  EXPECT_EQ(road::slurp(at("wire.log")).find("Sendes ikke"), std::string::npos);
  EXPECT_TRUE(road::slurp(at("PLST.QD")) == before) << "the table file was changed";
}

// The engine inside the test, with a clock that only counts its waits (of a
// wait for the silent line it waits 1 ms for real) and a shorter silence
// before an answer counts as missing. Its time is the engine's own, which a
// busy machine does not stretch.
TEST_F(Road, SilentDeviceEndsWithinTheTimeOutsAndLeavesTheErrorFile) {
  ASSERT_EQ(helper({"simtable", "plst.json", "10", "1"}), 0);
  start_sim({"PLST=" + at("plst.json").string()}, {"--silent"});
  device("ERR_PLST.LOG", {"RCMD=1"});

  const auto cwd = road::fs::current_path();
  road::fs::current_path(dir);
  QdcManualClock clock(1700000000, 1);
  auto s = std::make_unique<QdcState>();
  s->clock = &clock;
  s->own_signals = false;
  std::FILE* out = std::tmpfile();
  s->out = out;
  s->environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  // 10 empty reads of 0.1 s in place of 2000.
  qdc_tcp_silence(*qdc_part_of(s->jobs_state, *s).lk, 10);
  const int rc = qdc_main(*s, {"qdcwin", "DEVTCP", "S", "PLST", "O", "PLST.QD"});
  const auto took = std::chrono::milliseconds(clock.monotonic_ms());
  s.reset();
  std::fclose(out);
  road::fs::current_path(cwd);

  EXPECT_NE(rc, 0);
  ASSERT_TRUE(exists(at("ERR_PLST.LOG")));
  EXPECT_NE(road::slurp(at("ERR_PLST.LOG")).find("Q25069"), std::string::npos)
      << road::slurp(at("ERR_PLST.LOG"));
  // The device is asked for its identification four times, each answer
  // waited for one silence (1 s here, 200 s with the real limit), and the
  // run ends: no wait beyond the specified ones.
  EXPECT_GE(took, 3500ms) << took.count();
  EXPECT_LT(took, 9s) << took.count();
}

// A scale that breaks off a fetched table with a block that holds no record
// and hangs up: the job ends by itself as a lost answer, with its error
// entry, instead of judging that block again for ever, and sees the hang-up
// at once instead of waiting out the silence (200 s).
TEST_F(Road, FetchBrokenOffByTheDeviceEndsAsNoAnswer) {
  ASSERT_EQ(helper({"simtable", "plst.json", "10", "1"}), 0);
  start_sim({"PLST=" + at("plst.json").string()}, {"--cut-table", "3"});
  device("ERR_PLST.LOG", {"RCMD=1", "TOUT=50"});
  // With the debug trace (stderr.log), which tells the empty reads of each answer read.
  const int rc = road::run_in(
      dir, {korvell::test::builtProgram("engine/qdcwin").string(), "DEVTCP", "H", "PLST", "O", "PLST.QD"},
      at("qdcwin.out"), std::chrono::seconds(300), {"TESTMODE=9", "QDC_LOG=" + dir.string()});
  ASSERT_NE(rc, -1) << "qdcwin did not end by itself";
  EXPECT_EQ(rc, 99) << road::slurp(at("qdcwin.out"));
  ASSERT_TRUE(exists(at("ERR_PLST.LOG")));
  EXPECT_NE(road::slurp(at("ERR_PLST.LOG")).find("Q25069 L4"), std::string::npos)
      << road::slurp(at("ERR_PLST.LOG"));
  // Counted in the engine's own reads after the broken block: the hang-up
  // follows that block, so the next read sees it at its first empty read (or
  // its second, should a busy machine hold the simulator back between its
  // last write and its close). A hang-up missed would wait out 2000.
  std::vector<std::string> trace;
  std::istringstream in(road::slurp(at("stderr.log")));
  for (std::string line; std::getline(in, line);) trace.push_back(line);
  const long reads = tcp_empty_reads_after_data(trace);
  EXPECT_GE(reads, 0) << "no read after the broken block was traced";
  EXPECT_LE(reads, 2);
}

// The same break-off with the connection left open and silent ends through
// the silence limit (10 empty reads of 0.1 s here). The engine runs in a
// child so that a hang is seen as one.
TEST_F(Road, FetchBrokenOffWithTheConnectionHeldEndsAfterTheSilence) {
  ASSERT_EQ(helper({"simtable", "plst.json", "10", "1"}), 0);
  start_sim({"PLST=" + at("plst.json").string()}, {"--cut-table", "3", "--cut-hold"});
  device("ERR_PLST.LOG", {"RCMD=1", "TOUT=50"});
  const int rc =
      road::engine_counted(dir, {"DEVTCP", "H", "PLST", "O", "PLST.QD"}, std::chrono::seconds(300), 10);
  ASSERT_NE(rc, -1) << "the engine did not end by itself";
  EXPECT_EQ(rc, 99);
  ASSERT_TRUE(exists(at("ERR_PLST.LOG")));
  EXPECT_NE(road::slurp(at("ERR_PLST.LOG")).find("Q25069"), std::string::npos)
      << road::slurp(at("ERR_PLST.LOG"));
}

// A scale that answers the device's initial job (N UHR) at level 4 or 5: the
// connection is tried RCMD + 1 times, then the job ends with the device's
// error in the error file. The engine runs in a child on the test clock, so
// that a reconnection without end is seen as a hang.
TEST_F(Road, InitialJobFailingAtLevel4Or5EndsAfterTheRepetitions) {
  ASSERT_EQ(helper({"simtable", "plst.json", "1", "1"}), 0);
  for (const char* elev : {"40", "50"}) {
    SCOPED_TRACE(elev);
    road::fs::remove(at("ERR_PLST.LOG"));
    road::fs::remove(at("qdc_bat.1"));
    start_sim({"PLST=" + at("plst.json").string()}, {"--param-elev", elev, "--param-quit", "52077"});
    device("ERR_PLST.LOG", {"RCMD=1", "TOUT=50"});
    // The simulator answers every telegram: a silence as long as for any answer.
    const int rc = road::engine_counted(dir, {"DEVTCP", "N", "PARA", "1"}, std::chrono::seconds(300),
                                        tcp_answer_silence());
    ASSERT_NE(rc, -1) << "the engine did not end by itself";
    EXPECT_NE(rc, 0);
    ASSERT_TRUE(exists(at("ERR_PLST.LOG")));
    EXPECT_NE(road::slurp(at("ERR_PLST.LOG")).find("Q52077"), std::string::npos)
        << road::slurp(at("ERR_PLST.LOG"));
    // RCMD 1: two connections, each running the initial job once.
    const std::string bat = road::slurp(at("qdc_bat.1"));
    std::size_t asked = 0;
    for (std::size_t p = bat.find("n UHR"); p != std::string::npos; p = bat.find("n UHR", p + 1)) ++asked;
    EXPECT_EQ(asked, 2u) << bat;
  }
}

}  // namespace
