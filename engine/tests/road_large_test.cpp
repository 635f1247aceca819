// The main road with tables larger than a 16-bit count: the engine as the
// transfer program runs it, against the protocol-1 simulator on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/ftpscale.h"
#include "support/ftpserver.h"
#include "tests/road_util.h"

namespace {

using road::fs::exists;

// A send of 70,000 records is work of minutes under the sanitizers on a
// loaded machine, not a hang.
constexpr std::chrono::seconds kLargeSend{400};

class RoadLarge : public road::Folder {
 protected:
  // The template fetch of `table` and the zap that empties it, then the
  // file filled with `records` records as the converter would fill it.
  void template_and_fill(const std::string& table, int records) {
    const std::string qd = table + ".QD";
    ASSERT_EQ(qdcwin({"DEVTCP", "H", table, "O", qd}), 0) << road::slurp(at("qdcwin.out"));
    ASSERT_EQ(qd_zap(qd), 0) << road::slurp(at("zap.out"));
    ASSERT_EQ(helper({"fill", qd, qd, std::to_string(records)}), 0) << helper_out();
  }
  // Waits (up to the deadline) until `name` is there.
  static bool written(const std::string& name) {
    return korvell::test::waitFor([&] { return exists(name); }, std::chrono::milliseconds(300000),
                                  std::chrono::milliseconds(100));
  }
};

// A table of more than 65535 records: the 16-bit block number wraps on the
// way, the record count must not, and every record arrives once.
TEST_F(RoadLarge, SendOf70000RecordsArrivesWholeAndEndsWell) {
  ASSERT_EQ(helper({"simtable", "plst.json", "10", "1"}), 0);
  start_sim({"PLST=" + at("plst.json").string()});
  device("ERR_PLST.LOG");
  template_and_fill("PLST", 70000);
  start_sim({"PLST=" + at("plst.json").string()}, {}, false);
  device("ERR_PLST.LOG");
  ASSERT_EQ(qdcwin({"DEVTCP", "S", "PLST", "O", "PLST.QD"}, {}, kLargeSend), 0)
      << road::slurp(at("qdcwin.out"));
  EXPECT_FALSE(exists(at("ERR_PLST.LOG"))) << road::slurp(at("ERR_PLST.LOG"));
  // The simulator writes what it received once the connection has ended.
  ASSERT_TRUE(written(received()));
  EXPECT_EQ(helper({"sent", "PLST.QD", received(), "PLST"}), 0) << helper_out();
}

// Over FTP the whole table travels in one exchange file: its records are
// counted in 32 bits there too.
TEST_F(RoadLarge, SendOf70000RecordsOverFtpArrivesWhole) {
  korvell::test::FtpServer server;
  ASSERT_TRUE(server.running()) << "pyftpdlib did not start";
  FtpScale scale(server, {"--out", at("requests.jsonl").string(), "--log", at("scale.log").string()});
  ASSERT_TRUE(scale.running()) << "device script did not log in";
  ASSERT_EQ(qdcwin({"DEVFTP", "T"}), 4);
  std::vector<std::string> args = {"devfile",
                                   "DEVFTP",
                                   std::to_string(server.port()),
                                   "PROT=5",
                                   "FUSR=" + std::string(korvell::test::FtpServer::kUser),
                                   "PTXT=" + std::string(korvell::test::FtpServer::kPassword)};
  for (const char* f :
       {"MOST=4", "DEVI=127.0.0.1", "FCHA=0", "ELOG=ERR_FTP.LOG", "DDID=1", "RETR=1", "LOZE=3", "RCMD=0",
        "TOUT=0", "MTMO=0", "IAKT=N", "IDNA=UHR", "STYP=S", "PASS=0", "MOTY=0", "PFTI=0"})
    args.push_back(f);
  ASSERT_EQ(helper(args), 0) << helper_out();
  ASSERT_EQ(helper({"template", "PLST.QD", "PLST"}), 0) << helper_out();
  ASSERT_EQ(helper({"fill", "PLST.QD", "PLST.QD", "70000"}), 0) << helper_out();
  ASSERT_EQ(qdcwin({"DEVFTP", "S", "PLST", "01", "PLST.QD"}, {}, kLargeSend), 0)
      << road::slurp(at("qdcwin.out"));
  EXPECT_FALSE(exists(at("ERR_FTP.LOG"))) << road::slurp(at("ERR_FTP.LOG"));
  EXPECT_EQ(helper({"ftpsent", "PLST.QD", at("requests.jsonl").string(), "PLST"}), 0) << helper_out();
}

}  // namespace
