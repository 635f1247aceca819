// Whole engine runs on a protocol-2 device file against the HDLC/A
// simulator: over one end of a socat pty pair (the port gets its old
// settings back after the run) and over a socket to it as to a serial-line
// converter, fetching and sending a table in block form.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/child.h"
#include "support/stty.h"
#include "tests/road_util.h"

namespace {

using korvell::test::sttyState;
using road::fs::exists;

class RoadHdlc : public road::Folder {
 protected:
  korvell::test::PtyPair pty;
  korvell::test::Child hdsim;
  int sim_port = 0;

  // The simulator writes its table when it ends: it ends before the folder
  // goes.
  void TearDown() override {
    hdsim.stop();
    road::Folder::TearDown();
  }

  // The simulator with the table PLST, on the pty pair or on a TCP port.
  void start_hdlcsim(bool tcp, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {
        KORVELL_PYTHON, std::string(KORVELL_SOURCE_DIR) + "/tools/hdlcsim/hdlcsim.py",
        "--log",        at("wire.txt").string(),
        "--table",      "PLST=" + at("plst.json").string(),
        "--out",        received(),
        "--inmo",       "1"};
    if (tcp) {
      argv.insert(argv.end(), {"--port", "0"});
    } else {
      ASSERT_TRUE(pty.start(at("qa").string(), at("qb").string()));
      argv.insert(argv.end(), {"--tty", at("qb").string()});
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    ASSERT_TRUE(hdsim.start(argv));
    if (tcp && hdsim.greeting().rfind("PORT ", 0) == 0) sim_port = std::stoi(hdsim.greeting().substr(5));
  }

  // A device file of a protocol-2 scale on the serial port (the pty end) at
  // 9600 baud, even parity, 8 data bits, 2 stop bits, or on the
  // simulator's socket with MOST 2 or 4. Its answer wait (PFTI, passes of
  // 20 ms on a serial line and of 100 ms on a socket) is about 2 s, long
  // enough for the simulator on a busy machine, unless `passes` is given.
  void hdlc_device(const std::string& elog, int most, std::vector<std::string> extra = {}, long passes = 0) {
    using std::chrono::milliseconds;
    if (passes == 0)
      passes = korvell::test::patientCount(milliseconds(2000), milliseconds(most == 1 ? 20 : 100), 255);
    std::vector<std::string> fields = {
        "PROT=2",   "BAUD=9600", "PARI=E", "DBIT=8", "STOP=2", "PFTI=" + std::to_string(passes),
        "TOUT=300", "LOZE=0",    "BCHK=1", "RETR=3", "DSTA=3", "SRCA=1"};
    if (most == 1) {
      fields.push_back("MOST=1");
      fields.push_back("DEVI=" + at("qa").string());
    } else {
      fields.push_back("MOST=" + std::to_string(most));
      fields.push_back(std::string(most == 2 ? "DEVI=" : "TELN=") + "127.0.0.1");
      fields.push_back("BASE=" + std::to_string(sim_port));
    }
    fields.insert(fields.end(), extra.begin(), extra.end());
    device(elog, fields);
  }

  void fetch_then_send(int records) {
    ASSERT_EQ(qdcwin({"DEVTCP", "H", "PLST", "O", "PLST.QD"}), 0)
        << road::slurp(at("qdcwin.out")) << road::slurp(at("ERR.LOG"));
    EXPECT_FALSE(exists(at("ERR.LOG"))) << road::slurp(at("ERR.LOG"));
    EXPECT_EQ(helper({"fetched", "PLST.QD", "plst.json"}), 0) << helper_out();
    ASSERT_EQ(qd_zap("PLST.QD"), 0);
    ASSERT_EQ(helper({"fill", "PLST.QD", "PLST.QD", std::to_string(records)}), 0) << helper_out();
    ASSERT_EQ(qdcwin({"DEVTCP", "S", "PLST", "O", "PLST.QD"}), 0)
        << road::slurp(at("qdcwin.out")) << road::slurp(at("ERR.LOG"));
    EXPECT_FALSE(exists(at("ERR.LOG"))) << road::slurp(at("ERR.LOG"));
    EXPECT_EQ(helper({"sent", "PLST.QD", received(), "PLST"}), 0) << helper_out();
  }
};

TEST_F(RoadHdlc, SerialPortFetchAndSendOf2000RecordsGivesThePortBack) {
  ASSERT_EQ(helper({"simtable", "plst.json", "2000", "1"}), 0);
  start_hdlcsim(false);
  hdlc_device("ERR.LOG", 1);
  const std::string before = sttyState(at("qa").string());
  ASSERT_FALSE(before.empty());
  fetch_then_send(2000);
  EXPECT_EQ(sttyState(at("qa").string()), before);
}

TEST_F(RoadHdlc, SocketToTheSimulatorUnpacedFetchAndSend) {
  ASSERT_EQ(helper({"simtable", "plst.json", "2000", "1"}), 0);
  start_hdlcsim(true);
  ASSERT_GT(sim_port, 0);
  hdlc_device("ERR.LOG", 4);
  fetch_then_send(2000);
}

TEST_F(RoadHdlc, PackingAndSplittingCarryFetchAndSend) {
  ASSERT_EQ(helper({"simtable", "plst.json", "2000", "1"}), 0);
  // A device program of 4.44 takes the packing settings.
  start_hdlcsim(true, {"--vers", "4", "--rev", "44", "--kenn", "3", "--comp", "100", "--pack", "524"});
  ASSERT_GT(sim_port, 0);
  hdlc_device("ERR.LOG", 4, {"KENN=3", "COMP=100", "PACK=524", "BLCK=1800"});
  fetch_then_send(2000);
  // The blocks went split into packets, each message answered with its
  // missing-packet list.
  const std::string wire = road::slurp(at("wire.txt"));
  EXPECT_NE(wire.find("\nMSG "), std::string::npos);
  EXPECT_NE(wire.find("\nANSWERED"), std::string::npos);
}

TEST_F(RoadHdlc, LostAndCorruptedFramesStillDeliverTheWholeTable) {
  ASSERT_EQ(helper({"simtable", "plst.json", "300", "1"}), 0);
  start_hdlcsim(false, {"--lose-rate", "3", "--corrupt-rate", "3", "--seed", "7"});
  hdlc_device("ERR.LOG", 1);
  fetch_then_send(300);
  // The table came through faults that were there: the simulator dropped
  // telegrams and spoiled frames on the way.
  const std::string wire = road::slurp(at("wire.txt"));
  EXPECT_NE(wire.find("\nLOST "), std::string::npos);
  EXPECT_NE(wire.find("\nTX-BADCRC "), std::string::npos);
  // With QDC_HDST 1 the batch log gets the link's statistics, the repeated
  // frames among them.
  ASSERT_EQ(qdcwin({"DEVTCP", "N", "UHR", "1"}, {"QDC_HDST=1"}), 0) << road::slurp(at("ERR.LOG"));
  const std::string bat = road::slurp(at("qdc_bat.1"));
  EXPECT_NE(bat.find("HDLC/A transmission statistics"), std::string::npos) << bat;
  EXPECT_NE(bat.find("iFramesSent"), std::string::npos) << bat;
}

TEST_F(RoadHdlc, PacedSocketCutsLongWritesIntoPiecesOfAtMost127Bytes) {
  ASSERT_EQ(helper({"simtable", "plst.json", "12", "1"}), 0);
  start_hdlcsim(true, {"--pieces", at("pieces.txt").string(), "--vers", "4", "--rev", "44"});
  ASSERT_GT(sim_port, 0);
  // Blocks of several records (a device program of 4.44 takes them) make
  // frames longer than a piece.
  hdlc_device("ERR.LOG", 2, {"BLCK=600"});
  ASSERT_EQ(helper({"template", "PLST.QD", "PLST"}), 0) << helper_out();
  ASSERT_EQ(helper({"fill", "PLST.QD", "PLST.QD", "12"}), 0) << helper_out();
  ASSERT_EQ(qdcwin({"DEVTCP", "S", "PLST", "O", "PLST.QD"}), 0) << road::slurp(at("ERR.LOG"));
  EXPECT_EQ(helper({"sent", "PLST.QD", received(), "PLST"}), 0) << helper_out();
  // The pieces of a cut frame come at most 127 bytes per 50 ms: a piece that
  // goes on with a frame arrived at least 50 ms after the read before it (the
  // simulator records the kernel's receive times), and a read that came late
  // and took several pieces at once holds no more than one piece for each
  // 50 ms since that read. (A short frame goes in one send without a pause,
  // so it may share a read with the first piece of the next frame.)
  std::istringstream in(road::slurp(at("pieces.txt")));
  int continued = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string size, gap, more;
    fields >> size >> gap >> more;
    if (more != "+") continue;
    ++continued;
    const double ms = std::stod(gap);
    // The pause is the sender's; the receive times also carry the loopback's
    // delivery of the piece before, which a loaded machine may hold back by a
    // few milliseconds, so the gap seen here may be that much shorter.
    EXPECT_GE(ms, 45.0) << line;
    EXPECT_LE(std::stoi(size), 127 * std::max(1, static_cast<int>(ms / 50.0))) << line;
  }
  EXPECT_GT(continued, 0) << "no frame was long enough to be cut";
}

TEST_F(RoadHdlc, SilentDeviceEndsWithTheLinkErrorAndGivesThePortBack) {
  ASSERT_EQ(helper({"simtable", "plst.json", "5", "1"}), 0);
  start_hdlcsim(false, {"--silence"});
  hdlc_device("ERR.LOG", 1, {}, 5);  // short waits: nothing comes
  const std::string before = sttyState(at("qa").string());
  // The link cannot be set up: the password job fails at level 6.
  EXPECT_EQ(qdcwin({"DEVTCP", "N", "UHR", "1"}), 9);
  const std::string err = road::slurp(at("ERR.LOG"));
  EXPECT_NE(err.find("Q25059 L6"), std::string::npos) << err;
  EXPECT_NE(err.find("connection cannot be set up"), std::string::npos) << err;
  EXPECT_EQ(sttyState(at("qa").string()), before);
}

TEST_F(RoadHdlc, EndlessIdleBytesOnTheSocketEndTheLinkSetUpInItsWaits) {
  // Idle bytes without a DLE never form a frame: each answer wait of the set-up
  // still ends in its time (the test clock's), the job with the link error.
  ASSERT_EQ(helper({"simtable", "plst.json", "1", "1"}), 0);
  start_hdlcsim(true, {"--flood"});
  ASSERT_GT(sim_port, 0);
  hdlc_device("ERR.LOG", 4, {}, 5);  // short waits: no frame comes
  EXPECT_EQ(road::engine_counted(dir, {"DEVTCP", "N", "UHR", "1"}, std::chrono::seconds(300)), 9);
  const std::string err = road::slurp(at("ERR.LOG"));
  EXPECT_NE(err.find("Q25059 L6"), std::string::npos) << err;
}

// A scale that hangs up in the middle of a block, on a send (it takes the
// first block and goes) and on a fetch (half of its first block reaches the
// line): the job ends reported as a lost connection, neither as a block
// never acknowledged (25056) nor as a write fault (25068).
TEST_F(RoadHdlc, ConnectionCutInTheMiddleOfABlockIsReportedAsLost) {
  ASSERT_EQ(helper({"simtable", "plst.json", "5", "1"}), 0);
  struct Case {
    const char* what;
    std::vector<std::string> sim;
    std::vector<std::string> job;
  };
  // Password, initial job and request pass first; the fourth telegram is a block.
  const Case cases[] = {
      {"send", {"--close-after", "4"}, {"DEVTCP", "S", "PLST", "O", "PLST.QD"}},
      {"fetch", {"--cut-frame", "4"}, {"DEVTCP", "H", "PLST", "O", "GOT.QD"}},
  };
  ASSERT_EQ(helper({"template", "PLST.QD", "PLST"}), 0) << helper_out();
  ASSERT_EQ(helper({"fill", "PLST.QD", "PLST.QD", "5"}), 0) << helper_out();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hdsim.stop();
    road::fs::remove(at("ERR.LOG"));
    road::fs::remove(at("wire.txt"));
    start_hdlcsim(true, c.sim);
    ASSERT_GT(sim_port, 0);
    hdlc_device("ERR.LOG", 4);
    EXPECT_NE(road::engine_counted(dir, c.job, std::chrono::seconds(300)), 0);
    const std::string err = road::slurp(at("ERR.LOG"));
    EXPECT_NE(err.find("Q25080"), std::string::npos) << err;
    EXPECT_EQ(err.find("Q25056"), std::string::npos) << err;
    EXPECT_EQ(err.find("Q25068"), std::string::npos) << err;
    EXPECT_NE(road::slurp(at("wire.txt")).find("\nHANGUP"), std::string::npos);
  }
}

}  // namespace
