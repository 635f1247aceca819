// The engine over FTP: a real FTP server on loopback and the device script
// tools/ftpscale on the scale's side. From the command line through the
// built qdcwin (parameter job, send of a table, a fetch it refuses), and in
// process on the engine's link with a manual clock (an answer for another
// table, a stopped server).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/qdcclock.h"
#include "link/qdciop.h"
#include "support/ftpscale.h"
#include "support/ftpserver.h"
#include "tests/road_util.h"
#include "transport/ftp/ftp_transport.h"
#include "transport/ftp/qdtrftp.h"

namespace {

using korvell::test::FtpServer;
using road::fs::exists;

class FtpRoad : public road::Folder {
 protected:
  FtpServer server;
  std::unique_ptr<FtpScale> scale;

  void SetUp() override {
    road::Folder::SetUp();
    ASSERT_TRUE(server.running()) << "pyftpdlib did not start";
  }
  void TearDown() override {
    scale.reset();
    road::Folder::TearDown();
  }

  void start_scale(std::vector<std::string> extra = {}) {
    extra.insert(extra.end(), {"--out", at("requests.jsonl").string(), "--log", at("scale.log").string()});
    scale = std::make_unique<FtpScale>(server, extra);
    ASSERT_TRUE(scale->running()) << "device script did not log in";
  }

  // DEVFTP: the default device file turned into an FTP device on the test
  // server (BASE carries the server's port).
  void ftp_device(const std::string& prot = "5", std::uint16_t port = 0,
                  const std::vector<std::string>& more = {}) {
    if (!exists(at("DEVFTP"))) {
      ASSERT_EQ(qdcwin({"DEVFTP", "T"}), 4);
      for (const auto& e : road::fs::directory_iterator(dir))
        if (e.path().extension() == ".log" || e.path().extension() == ".LOG") road::fs::remove(e.path());
    }
    std::vector<std::string> args = {"devfile", "DEVFTP", std::to_string(port != 0 ? port : server.port())};
    args.push_back("PROT=" + prot);
    args.push_back("FUSR=" + std::string(FtpServer::kUser));
    args.push_back("PTXT=" + std::string(FtpServer::kPassword));
    for (const char* f :
         {"MOST=4", "DEVI=127.0.0.1", "FCHA=0", "ELOG=ERR_FTP.LOG", "DDID=1", "RETR=1", "LOZE=3", "RCMD=0",
          "TOUT=0", "MTMO=0", "IAKT=N", "IDNA=UHR", "STYP=S", "PASS=0", "MOTY=0", "PFTI=0"})
      args.push_back(f);
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_EQ(helper(args), 0) << helper_out();
  }

  bool out_folder_empty() const { return road::fs::is_empty(server.root() / "korvell/edv/out"); }
  std::string requests() const { return road::slurp(at("requests.jsonl")); }
};

TEST_F(FtpRoad, ParameterJobOnEitherFtpKindExchangesFilesAndLeavesNoAnswer) {
  start_scale();
  for (const char* prot : {"5", "4"}) {
    SCOPED_TRACE(prot);
    ftp_device(prot);
    ASSERT_EQ(qdcwin({"DEVFTP", "N", "UHR", "05"}), 0) << road::slurp(at("qdcwin.out"));
    EXPECT_FALSE(exists(at("ERR_FTP.LOG"))) << road::slurp(at("ERR_FTP.LOG"));
    EXPECT_TRUE(out_folder_empty());
    // The identification, then the job itself: the scale's clock request.
    const std::string seen = requests();
    EXPECT_NE(seen.find("\"name\": \"prog__00.N"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"name\": \"uhr __05.N"), std::string::npos) << seen;
    EXPECT_NE(seen.find("UUHR"), std::string::npos) << seen;
    // The identification's answer (named fields, its date in GDAT) is the
    // device's program record.
    EXPECT_NE(road::slurp(at("qdc_bat.1")).find("FTPSCALE"), std::string::npos)
        << road::slurp(at("qdc_bat.1"));
    // No request file is left behind in the device folder.
    for (const auto& e : road::fs::directory_iterator(dir))
      EXPECT_NE(e.path().filename().string().find("__"), 4u) << e.path();
    road::fs::remove(at("requests.jsonl"));
    EXPECT_TRUE(exists(at("qdcinit.1")));  // the program table, kept as the init marker
    road::fs::remove(at("qdcinit.1"));     // the next kind identifies itself afresh
  }
}

TEST_F(FtpRoad, SendUploadsTheTableRecordByRecord) {
  start_scale();
  ftp_device();
  ASSERT_EQ(helper({"template", "PLST.QD", "PLST"}), 0) << helper_out();
  ASSERT_EQ(helper({"fill", "PLST.QD", "PLST.QD", "300"}), 0) << helper_out();
  ASSERT_EQ(qdcwin({"DEVFTP", "S", "PLST", "01", "PLST.QD"}), 0) << road::slurp(at("qdcwin.out"));
  EXPECT_FALSE(exists(at("ERR_FTP.LOG"))) << road::slurp(at("ERR_FTP.LOG"));
  EXPECT_EQ(helper({"ftpsent", "PLST.QD", at("requests.jsonl").string(), "PLST"}), 0) << helper_out();
  EXPECT_TRUE(out_folder_empty());
}

TEST_F(FtpRoad, APreparedExchangeFileGoesAsItStands) {
  start_scale();
  ftp_device();
  const std::string prepared =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n<!-- Kommentar -->\n"
      "<zq_xmlfile>\n<zq_header>\n<zqxml_vers>1.0</zqxml_vers>\n<zqcom_vers>9.16</zqcom_vers>\n"
      "<zq_table>PLST</zq_table>\n<zq_cmd>S</zq_cmd>\n<zq_id>1</zq_id>\n</zq_header>\n<zq_data>\n"
      "<zq_r>PLNU7\x1bPLTEprepared &amp; ready\x1b</zq_r>\n</zq_data>\n</zq_xmlfile>\n";
  std::ofstream(at("PREP.XML"), std::ios::binary) << prepared;
  ASSERT_EQ(qdcwin({"DEVFTP", "S", "PLST", "01", "PREP.XML"}), 0) << road::slurp(at("qdcwin.out"));
  EXPECT_FALSE(exists(at("ERR_FTP.LOG"))) << road::slurp(at("ERR_FTP.LOG"));
  EXPECT_NE(requests().find("[[\"PLNU7\", \"PLTEprepared & ready\"]], \"name\": \"plst__01.S"),
            std::string::npos)
      << requests();
  // The caller's file stays as it was.
  EXPECT_EQ(road::slurp(at("PREP.XML")), prepared);
  EXPECT_TRUE(out_folder_empty());
}

TEST_F(FtpRoad, FetchIsRefusedWithItsOwnError) {
  start_scale();
  ftp_device();
  ASSERT_EQ(helper({"template", "PLST.QD", "PLST"}), 0) << helper_out();
  const std::string before = road::slurp(at("PLST.QD"));
  const int rc = qdcwin({"DEVFTP", "H", "PLST", "01", "PLST.QD"});
  EXPECT_NE(rc, 0) << road::slurp(at("qdcwin.out"));
  ASSERT_TRUE(exists(at("ERR_FTP.LOG")));
  EXPECT_NE(road::slurp(at("ERR_FTP.LOG")).find(std::to_string(QDC_E_NOFTPH)), std::string::npos)
      << road::slurp(at("ERR_FTP.LOG"));
  EXPECT_EQ(road::slurp(at("PLST.QD")), before);
}

TEST_F(FtpRoad, TheChannelKeepsItsDialogueInQdcFtpLog) {
  start_scale();
  ftp_device();
  const auto logs = dir / "logs";
  road::fs::create_directories(logs);
  ASSERT_EQ(qdcwin({"DEVFTP", "N", "UHR", "05"}, {"QDC_LOG=" + logs.string()}), 0)
      << road::slurp(at("qdcwin.out"));
  const std::string log = road::slurp(logs / "qdc_ftp.log");
  for (const char* seen : {"> USER scale", "> PASS ****", "< 230", "> STOR uhr __05.N", "> RETR uhr __05.q",
                           "> DELE uhr __05.q", "> QUIT"})
    EXPECT_NE(log.find(seen), std::string::npos) << seen << "\n" << log;
  EXPECT_EQ(log.find(FtpServer::kPassword), std::string::npos) << log;
}

// Servers that drip, stream without end or refuse: each job ends with its
// error, the waits bounded by the device's answer time (TOUT 20: 0.21 s),
// and nothing stays in the device folder: no request file, no part of an
// answer, nothing larger than any answer can be.
TEST_F(FtpRoad, HostileServersEndTheJobWithTheirErrorAndLeaveNothingBehind) {
  struct Case {
    const char* mode;
    u16 code;
  };
  const Case cases[] = {
      {"drip-answer", QDC_E_FTPLIB + 10060},  // the answer file comes a byte every 50 ms
      {"drip-reply", QDC_E_FTPLIB + 10060},   // each reply to a folder change comes so
      {"endless-answer", QDC_E_FTPLIB + 8},   // an answer file without end
      {"refuse-stor", QDC_E_FTPLIB + 5},      // every upload refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    korvell::test::HostileFtpServer hostile(c.mode);
    ASSERT_TRUE(hostile.running());
    ftp_device("5", hostile.port(), {"TOUT=20"});
    road::fs::remove(at("ERR_FTP.LOG"));
    const int rc = qdcwin({"DEVFTP", "N", "UHR", "05"});
    EXPECT_GT(rc, 0) << road::slurp(at("qdcwin.out"));  // an error, and not killed after 120 s (-1)
    EXPECT_NE(road::slurp(at("ERR_FTP.LOG")).find(std::to_string(c.code)), std::string::npos)
        << road::slurp(at("ERR_FTP.LOG"));
    for (const auto& e : road::fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      EXPECT_NE(name.find("__"), 4u) << name;  // no request or answer file
      EXPECT_EQ(name.find(".part"), std::string::npos) << name;
      if (e.is_regular_file()) {
        EXPECT_LE(e.file_size(), FTP_ANSWER_MAX) << name;
      }
    }
  }
}

// ---- in process ------------------------------------------------------------------------

// A link to the test server as the job driver sets it up, its waits on a
// manual clock.
struct FtpLink {
  qdc_link lk;
  QdcManualClock clock;
  std::vector<std::string> traces;

  FtpLink(const FtpServer& server, const std::string& dir) {
    lk.par._prot = 5;
    lk.par._modart = 4;
    lk.par.ddId = "127.0.0.1";
    lk.par.IPAddr = "127.0.0.1";
    lk.par.PortAddr = server.port();
    auto conf = std::make_unique<qdc_ftpconf>();
    conf->ftpuser = FtpServer::kUser;
    lk.par.trconf = std::move(conf);
    lk.par.qdc_conf.passtext = FtpServer::kPassword;
    lk.par.init_dir = dir;
    lk.hooks.wait10 = [this](u32 units) { clock.sleep_ms(units * 10); };
    lk.hooks.sleep_ms = [this](u32 ms) { clock.sleep_ms(ms); };
    lk.hooks.trace = [this](int, const char* text) { traces.emplace_back(text); };
  }
  std::uint64_t waited_ms() { return clock.monotonic_ms(); }
  int traced(const std::string& start) const {
    int n = 0;
    for (const auto& t : traces) n += t.rfind(start, 0) == 0;
    return n;
  }
};

TEST_F(FtpRoad, AnAnswerForAnotherTableIsPassedOverUntilTheSearchesEnd) {
  start_scale({"--wrong-table", "PLST"});
  FtpLink f(server, dir.string());
  ASSERT_EQ(qdc_open(f.lk), 0);
  edv_tel& g = f.lk.tel;
  g._AktIdent = 'N';
  std::memcpy(g._D_Name, "UHR   ", 6);
  g._tid = 5;
  f.lk.tel_kind = 2;
  EXPECT_EQ(qdc_request(f.lk), 4);
  EXPECT_EQ(g._Q_Nummer, QDC_Q_NOANSWER);
  EXPECT_EQ(g._E_level, 4);
  // 1000 looks, each followed by the poll wait of 0.5 s.
  EXPECT_EQ(f.waited_ms(), 1000u * 500u);
  // The other table's answer is not the engine's to remove.
  EXPECT_FALSE(out_folder_empty());
  EXPECT_EQ(qdc_release(f.lk, 0), 0);
}

TEST_F(FtpRoad, AStoppedServerGivesTheConnectErrorAfterTheAttempts) {
  server.stop();
  struct Case {
    u16 mtmo, rcmd;
    int attempts;
    std::uint64_t waited_ms;
  };
  // Repetitions only with a modem time-out; (MTMO + 1) x 10 s between them.
  for (const Case c : {Case{0, 2, 1, 0}, Case{1, 2, 3, 2 * 20000}}) {
    SCOPED_TRACE(c.mtmo);
    FtpLink f(server, dir.string());
    f.lk.par._modem_tmo = c.mtmo;
    f.lk.par._wcmd = c.rcmd;
    EXPECT_EQ(qdc_open(f.lk), 25300 + 10061);
    EXPECT_EQ(f.traced("open_tty_hd   : Connecting to"), c.attempts);
    EXPECT_EQ(f.waited_ms(), c.waited_ms);
  }
}

TEST_F(FtpRoad, MostThreeConnectsToTheAddressAndLeavesTheDeviceFieldAsItWas) {
  start_scale();
  FtpLink f(server, dir.string());
  f.lk.par._modart = 3;
  f.lk.par.ddId = "scale-7";
  ASSERT_EQ(qdc_open(f.lk), 0);
  EXPECT_EQ(f.traced("open_tty_hd   : Connecting to '127.0.0.1'"), 1);
  EXPECT_EQ(f.lk.par.ddId, "scale-7");
  EXPECT_EQ(qdc_release(f.lk, 0), 0);
}

TEST_F(FtpRoad, ARequestWithoutAChannelFails) {
  FtpLink f(server, dir.string());
  f.lk.tel._AktIdent = 'N';
  std::memcpy(f.lk.tel._D_Name, "UHR   ", 6);
  EXPECT_EQ(qdc_request(f.lk), 5);
  EXPECT_EQ(f.lk.tel._Q_Nummer, 25301);
}

}  // namespace
