// The TCP road against the protocol-1 scale simulator on loopback:
// identification, clock, attribute requests, data telegrams and fetched
// tables, with split and merged writes, busy answers, warnings, device
// rejections, a silent device and a device that hangs up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "link/qdciop.h"
#include "support/files.h"
#include "support/waits.h"
#include "tests/tcp_support.h"
#include "transport/tcp/qdcedv.h"
#include "transport/tcp/qdtrtcp.h"

namespace {

std::string E(const std::string& s) {
  return s + "\x1b";
}

// One simulator per test, always stopped; the engine side connected to it.
class Sim : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  int pid = -1;
  int port = 0;
  std::unique_ptr<qdc_link> lk = std::make_unique<qdc_link>();
  std::unique_ptr<tcp_tel> tel = std::make_unique<tcp_tel>();
  std::vector<int> kinds;
  std::vector<std::string> traces;  // filled once a test traces into it

  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("tcp_sim_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    if (lk->line.handle > 0) TCPExit(*lk);
    tcp_sim_stop(pid);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string out() const { return (dir / "received.json").string(); }
  std::string log() const { return (dir / "wire.log").string(); }

  // Starts the simulator with the PLST table and connects to it.
  void start(std::vector<std::string> extra = {}) {
    extra.insert(extra.end(),
                 {"--table", "PLST=" + std::string(KORVELL_SOURCE_DIR) + "/tools/scalesim/fixtures/PLST.json",
                  "--out", out(), "--out-each", "--log", log()});
    pid = tcp_sim_start(extra, port);
    ASSERT_GT(pid, 0) << "simulator did not start";
    tcp_test_hooks(*lk, &kinds, nullptr, nullptr);
    lk->par.ddId = "127.0.0.1";  // MOST 4 takes the host from the device field
    lk->par.PortAddr = port;
    ASSERT_EQ(qdc_open(*lk), 0);
    ASSERT_GT(lk->line.handle, 0);
    EXPECT_EQ(lk->line.connected, 1);
    EXPECT_STREQ(lk->par.teln_text, "127.0.0.1");
  }
  void request(char letter, const char* table, u16 kind) {
    lk->tel._AktIdent = letter;
    std::memcpy(lk->tel._D_Name, table, 6);
    lk->tel._tid = 1;
    tel->tel_kind = kind;
  }
  u16 identify() {
    request('N', "PROG  ", 2);
    return edv_req(*lk, *tel);
  }
  // One data telegram as the record converter puts it into the send buffer.
  u16 send_record(const std::string& fields) {
    request('S', "PLST  ", 9);
    const std::string tgm = E("PLST  ") + E("S01") + fields;
    std::memcpy(tel->TCPMSG.s_buff, tgm.data(), tgm.size());
    tel->TCPMSG.s_widx = static_cast<u16>(tgm.size());
    return edv_se_data(*lk, *tel);
  }
  std::string file(const std::string& path) const { return korvell::test::readBytes(path); }
  // Fetches PLST: the request, then blocks until the device's closing QUIT0.
  std::vector<std::string> fetch() {
    request('H', "PLST  ", 5);
    EXPECT_EQ(edv_req(*lk, *tel), 0);
    EXPECT_EQ(lk->tel._AktIdent, 'h');
    edv_fbl fbl{};
    fbl.count = 2;
    std::memcpy(fbl.e[0].sym, "PLNU", 4);
    std::memcpy(fbl.e[1].sym, "PLTE", 4);
    std::vector<std::string> records;
    for (int reads = 0; lk->tel._FolgKenn == 1 && lk->tel._E_level < 3 && reads < 50; ++reads) {
      tcp_reset_recv(*tel);
      if (edv_re_data(*lk, *tel) != 0) break;
      while (tel->TCPMSG.r_bstat == TCP_BUF_COMPL) {
        if (TCPReadData(*lk, *tel, fbl) == 0 && fbl.e[0].valid) {
          std::string r(reinterpret_cast<const char*>(tel->TCPMSG.r_buff + fbl.e[0].offs), fbl.e[0].len);
          r += "/" +
               std::string(reinterpret_cast<const char*>(tel->TCPMSG.r_buff + fbl.e[1].offs), fbl.e[1].len);
          records.push_back(r);
        }
        TCPReadBlock(*lk, *tel);
      }
      if (lk->tel._TCP_Blknr != 0) {
        EXPECT_EQ(edv_re_quit(*lk, *tel), 0);
      }
    }
    return records;
  }
};

TEST_F(Sim, IdentificationClockAttributesAndData) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(identify(), 0);
  EXPECT_EQ(lk->par.devversion, 250);
  EXPECT_EQ(lk->dev.FLAG, 0x40);
  EXPECT_EQ(std::string(lk->dev.PROG.data(), 5), "ZQSIM");
  EXPECT_EQ(lk->line.connected, 0);  // the next job opens the link again

  request('N', "UHR   ", 2);
  const u32 clock = 1765000000;
  std::memcpy(lk->tel._P_Feld, &clock, 4);
  lk->tel._P_len = 4;
  EXPECT_EQ(edv_req(*lk, *tel), 0);

  request('K', "PLST  ", 7);
  EXPECT_EQ(edv_req(*lk, *tel), 0);
  EXPECT_EQ(lk->tel._Q_Feldanz, 4);
  EXPECT_EQ(std::string(lk->tel._Q_Feld[1].sym, 4), "PLTE");
  EXPECT_EQ(lk->tel._Q_Feld[1].len, 40);
  EXPECT_EQ(lk->tel._Q_Feld[0].key, 1);

  request('S', "PLST  ", 2);
  EXPECT_EQ(edv_req(*lk, *tel), 0);  // a send job goes straight to its data
  EXPECT_EQ(lk->tel._AktIdent, 's');
  EXPECT_EQ(send_record(E("PLNU7") + E("PLTESild")), 0);
  EXPECT_EQ(send_record(E("PLNU8") + E("PLTEReker")), 0);
  EXPECT_EQ(lk->tel._E_level, 0);

  const std::string wire = file(log());
  EXPECT_NE(wire.find(E("UHR   ") + E("N01") + E("UUHR1765000000") + E("BLK ")), std::string::npos);
  EXPECT_NE(wire.find(E("PROG  ") + E("N01") + E("HOVE9") + E("HORE16")), std::string::npos);
  const std::string got = file(out());
  EXPECT_NE(got.find("\"PLNU\": \"7\", \"PLTE\": \"Sild\""), std::string::npos);
  EXPECT_NE(got.find("\"PLNU\": \"8\", \"PLTE\": \"Reker\""), std::string::npos);
}

TEST_F(Sim, AnswersWrittenByteByByte) {
  ASSERT_NO_FATAL_FAILURE(start({"--split", "1", "--blknr"}));
  EXPECT_EQ(identify(), 0);
  EXPECT_EQ(lk->par.devversion, 250);
  request('K', "PLST  ", 7);
  EXPECT_EQ(edv_req(*lk, *tel), 0);
  EXPECT_EQ(lk->tel._Q_Feldanz, 4);
  EXPECT_EQ(send_record(E("PLNU9")), 0);
  EXPECT_NE(lk->tel._TCP_Blknr, 0u);
  EXPECT_EQ(fetch(), (std::vector<std::string>{"1/Epler", "2/Gulrot", "3/Laks filet"}));
  // Every numbered answer was acknowledged.
  EXPECT_TRUE(korvell::test::waitFor([&] { return file(log()).find(E("H01") + "ACK ") != std::string::npos; },
                                     std::chrono::milliseconds(10000)))
      << file(log());
}

TEST_F(Sim, FetchWithMergedBlocksAndDummyFrames) {
  ASSERT_NO_FATAL_FAILURE(start({"--merge", "--dummies", "2"}));
  EXPECT_EQ(fetch(), (std::vector<std::string>{"1/Epler", "2/Gulrot", "3/Laks filet"}));
  EXPECT_EQ(lk->tel._FolgKenn, 0);
}

TEST_F(Sim, DeviceVerdictsOnDataTelegrams) {
  // Busy once, then the answer: read again and succeed.
  start({"--busy", "1", "--elev", "15", "--elev-at", "2", "--elev-text", "Lager", "--quit", "52050",
         "--quit-at", "3", "--wrong-letter", "4"});
  EXPECT_EQ(send_record(E("PLNU1")), 0);
  EXPECT_EQ(lk->tel._E_level, 0);
  // A warning (level 1) is logged and counts as success.
  lk->tel._statwritten = 0;
  EXPECT_EQ(send_record(E("PLNU2")), 0);
  EXPECT_EQ(lk->tel._E_level, 0);
  EXPECT_EQ(lk->tel._statwritten, 1);
  // A device rejection keeps the device's code.
  EXPECT_EQ(send_record(E("PLNU3")), QDC_D_REJECT1);
  EXPECT_GE(lk->tel._E_level, 4);
  // An answer with a letter other than s or r.
  lk->tel._errcnt = 0;
  EXPECT_EQ(send_record(E("PLNU4")), QDC_E_ACTION);
  EXPECT_EQ(lk->tel._E_level, 4);
}

TEST_F(Sim, SilentDeviceEndsTheWait) {
  ASSERT_NO_FATAL_FAILURE(start({"--silent"}));
  qdc_tcp_silence(*lk, 5);
  request('N', "UHR   ", 2);
  edv_req(*lk, *tel);
  EXPECT_EQ(lk->tel._Q_Nummer, QDC_Q_NOANSWER);
  EXPECT_EQ(lk->tel._E_level, 4);
}

TEST_F(Sim, HungUpDeviceIsSeenAtOnce) {
  ASSERT_NO_FATAL_FAILURE(start({"--close-after", "1"}));
  qdc_tcp_silence(*lk, 2000);  // the full 200 s would show if the hang-up were missed
  lk->hooks.trace = [this](int, const char* text) { traces.emplace_back(text); };
  // The simulator hangs up once the request reaches it, which a busy machine
  // may delay: the engine's first empty read waits until the hang-up is on
  // its socket, so that the reads counted below do not depend on the load.
  bool hungUp = false;
  const auto flush = lk->hooks.waiting;
  lk->hooks.waiting = [this, &hungUp, flush] {
    if (flush) flush();
    hungUp = korvell::test::waitFor([this] { return tcp_peer_hung_up(lk->line.handle); },
                                    std::chrono::milliseconds(30000));
  };
  identify();
  lk->hooks.waiting = flush;
  EXPECT_TRUE(hungUp) << "the simulator did not hang up";
  EXPECT_EQ(lk->tel._Q_Nummer, QDC_Q_NOANSWER);
  EXPECT_EQ(lk->tel._E_level, 4);
  // Counted in the link's own reads: the empty read held above, then the
  // one that sees the hang-up. A hang-up missed would wait out all 2000.
  const long reads = tcp_empty_reads(traces);
  EXPECT_GE(reads, 0) << "no answer read was traced";
  EXPECT_LE(reads, 2);
  // Writing to the closed connection fails as a short write, not a signal.
  EXPECT_NE(send_record(E("PLNU1")), 0);
}

TEST_F(Sim, WareValuesAndUnknownTables) {
  ASSERT_NO_FATAL_FAILURE(start({"--wlis", std::string(200, 'w')}));
  request('N', "WARE  ", 2);
  EXPECT_EQ(edv_req(*lk, *tel), 0);
  EXPECT_EQ(lk->ware.WRSO, 17u);
  EXPECT_EQ(lk->ware.WRIS, 4u);
  EXPECT_EQ(lk->ware.WLIS_len, 128);
  EXPECT_EQ(lk->tel._Blklen, 138);
  request('K', "NOPE  ", 7);
  edv_req(*lk, *tel);
  EXPECT_EQ(lk->tel._Q_Nummer, 52001);
}

// Tables from .QD files and what was received written as one, both through
// the independent table-file reader and writer.
TEST_F(Sim, TablesFromAndToQdFiles) {
  const std::string qdfile = std::string(KORVELL_SOURCE_DIR) + "/tools/qdfile/qdfile.py";
  const std::string table = (dir / "PLST.QD").string();
  const std::string got = (dir / "GOT.QD").string();
  ASSERT_EQ(std::system((std::string(KORVELL_PYTHON) + " " + qdfile + " plst 3 " + table).c_str()), 0);
  pid = tcp_sim_start({"--table", "PLST=" + table, "--out", got, "--out-each"}, port);
  ASSERT_GT(pid, 0);
  tcp_test_hooks(*lk, &kinds, nullptr, nullptr);
  lk->par.ddId = "127.0.0.1";
  lk->par.PortAddr = port;
  ASSERT_EQ(qdc_open(*lk), 0);
  request('K', "PLST  ", 7);
  EXPECT_EQ(edv_req(*lk, *tel), 0);
  EXPECT_EQ(lk->tel._Q_Feldanz, 11);
  const std::vector<std::string> fetched = fetch();
  ASSERT_EQ(fetched.size(), 3u);
  EXPECT_EQ(fetched[0], "1/");  // the fetch reads PLNU and PLTE; this table names its text ARNA
  EXPECT_EQ(send_record(E("PLNU42") + E("ARNAKveite")), 0);
  const std::string dump = (dir / "dump.txt").string();
  ASSERT_EQ(std::system(
                (std::string(KORVELL_PYTHON) + " " + qdfile + " dump --lines " + got + " > " + dump).c_str()),
            0);
  const std::string lines = file(dump);
  EXPECT_NE(lines.find("1\tPLNU\t42"), std::string::npos) << lines;
  EXPECT_NE(lines.find("1\tARNA\t\"Kveite\""), std::string::npos) << lines;
}

}  // namespace
