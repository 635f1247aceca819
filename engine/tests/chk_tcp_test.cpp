// The link checks behind the TCP transport's hooks, judging real quit answers
// that the test, playing the device, writes into a connected socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "report/qdcchk.h"
#include "tests/log_util.h"
#include "transport/tcp/qdtrtcp.h"

using namespace logtest;

namespace {

std::string E(const std::string& s) {
  return s + "\x1b";
}

std::string quit(const std::string& fields) {
  return E("PLST  ") + E("s01") + fields + E("BLK ");
}

struct TcpChecks : ::testing::Test {
  std::unique_ptr<qdc_link> lk = std::make_unique<qdc_link>();
  std::unique_ptr<tcp_tel> tel = std::make_unique<tcp_tel>();
  TempDir dir;
  qdc_logstate ls;
  std::vector<u32> sleeps;
  int dev = -1;

  void SetUp() override {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    lk->line.handle = sv[0];
    dev = sv[1];
    lk->par._prot = 1;
    lk->par._modart = 4;
    qdc_tcp_silence(*lk, 3);
    lk->par._wcmd = 1;
    lk->hooks.sleep_ms = [this](u32 ms) { sleeps.push_back(ms); };
    setup(ls, dir);
    ls.set.errlog = dir / "ERR.LOG";
    ls.set.start_banner = ls.set.end_banner = false;
    ASSERT_EQ(qdc_err_open(ls), 0);
    ASSERT_EQ(qdc_openlogs(ls), 0);
    qdc_chk_install(*lk, ls, nullptr);
    tel->tel_kind = 9;
    lk->tel._AktIdent = 'S';
    std::memcpy(lk->tel._D_Name, "PLST  ", 6);
  }
  void TearDown() override {
    close(lk->line.handle);
    close(dev);
  }
  void device(const std::string& bytes) {
    ASSERT_EQ(write(dev, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  bool check() {
    short mode = -1;
    return lk->hooks.recv_check(
        *lk, mode, [&](int32_t tmo) { return TCPCheckGet(*lk, *tel, tmo); },
        static_cast<int16_t>(tel->TCPMSG.r_tstat));
  }
  std::string file(const std::string& name) {
    if (ls.cmd) std::fflush(ls.cmd);
    if (ls.err) std::fflush(ls.err);
    return slurp(dir / name);
  }
};

TEST_F(TcpChecks, DeviceWarningIsLoggedAndTheStepSucceeds) {
  device(quit(E("QUIT0") + E("ELEV15 warm")));
  EXPECT_TRUE(check());
  EXPECT_EQ(lk->tel._E_level, 0);
  EXPECT_NE(file("qdc_cmd.log").find("s PLST   @  1 #M         0 #B        0 Q    0 L1"), std::string::npos)
      << file("qdc_cmd.log");
  EXPECT_EQ(file("ERR.LOG"), "");
}

TEST_F(TcpChecks, WaitingStateAnsweredTwiceEndsTheStep) {
  device(quit(E("QUIT25055")));
  device(quit(E("QUIT25055")));
  EXPECT_FALSE(check());
  EXPECT_EQ(lk->tel._E_level, 4);
  EXPECT_STREQ(lk->tel._E_Text, ">EDV_HDLC waiting state");
  EXPECT_EQ(lk->tel._waits, 2);
  EXPECT_EQ(lk->par.dial_state, 0);
}

TEST_F(TcpChecks, SilentDeviceCountsErrorsThenWritesTheErrorFile) {
  EXPECT_FALSE(check());  // first: one error, retries remain
  EXPECT_EQ(lk->tel._errcnt, 1);
  EXPECT_EQ(file("ERR.LOG"), "");
  EXPECT_FALSE(check());  // second: beyond _wcmd
  EXPECT_EQ(lk->tel._E_level, 4);
  EXPECT_EQ(lk->par.retry_counter, 1);
  std::string err = file("ERR.LOG");
  EXPECT_EQ(err.rfind("error file ZQCom", 0), 0u);
  EXPECT_NE(err.find("Q25069 L4"), std::string::npos);
}

TEST_F(TcpChecks, SendCheckThroughTheHook) {
  lk->tel._Q_Nummer = 25068;
  lk->tel._E_level = 2;
  lk->par.dial_state = 7;
  EXPECT_FALSE(lk->hooks.conn_check(*lk));
  EXPECT_EQ(lk->tel._E_level, 2);
  EXPECT_EQ(lk->par.dial_state, 7);
  lk->tel._Q_Nummer = 0;
  EXPECT_TRUE(lk->hooks.conn_check(*lk));
}

}  // namespace
