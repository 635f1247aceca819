// The connection inside an engine run: the link of a fresh state object takes
// its parameters from the run's link records, judges answers with the run's
// link result checks and hands the device's identification back.
#include <gtest/gtest.h>

#include <cstring>

#include "qdcedv.h"
#include "qdcedv_run.h"
#include "qdciop.h"
#include "qdcman.h"
#include "run_fixture.h"

int tcp_sim_start(const std::vector<std::string>& extra, int& port);
void tcp_sim_stop(int pid);

namespace {

class TcpRun : public RunFixture {
 protected:
  int pid = -1;
  int port = 0;
  void TearDown() override {
    tcp_sim_stop(pid);
    RunFixture::TearDown();
  }
  qdc_link& connect(std::vector<std::string> sim_args) {
    pid = tcp_sim_start(sim_args, port);
    EXPECT_GT(pid, 0);
    s->edv_chan.ddId = "127.0.0.1";
    s->edv_chan.PortAddr = port;
    s->qdc_conf._prot = 1;
    s->qdc_conf._modart = 4;
    s->qdc_conf._wcmd = 0;
    qdc_link& lk = qdc_link_of(*s);
    lk.par.tcp_maxempty = 20;
    return lk;
  }
};

TEST_F(TcpRun, IdentificationReachesTheRunRecords) {
  qdc_link& lk = connect({"--vers", "7", "--rev", "30", "--prog", "ZQ800"});
  ASSERT_EQ(qdc_open(lk), 0);
  tcp_tel tel;
  lk.tel._AktIdent = 'N';
  std::memcpy(lk.tel._D_Name, "PROG  ", 6);
  lk.tel._tid = 1;
  tel.tel_kind = 2;
  EXPECT_EQ(edv_req(lk, tel), 0);
  EXPECT_EQ(s->qdc_conf.devversion, 730);
  EXPECT_EQ(s->device_version.VERS, 7);
  EXPECT_EQ(s->device_version.FLAG, 0x40);
  EXPECT_EQ(std::string(s->device_version.PROG.data(), 5), "ZQ800");
  EXPECT_EQ(s->device_version.LDBV, 1);  // taken from version 720 on
  EXPECT_EQ(s->device_version.COPG, 0);  // only from version 800 on
  EXPECT_EQ(s->qdc_conf.telno, "127.0.0.1");
  EXPECT_EQ(qdc_release(lk, 0), 0);
  EXPECT_EQ(s->part<qdc_conv>().tel._AktIdent, 'n');  // one telegram state for the run
}

TEST_F(TcpRun, RunChecksJudgeAHungUpDevice) {
  qdc_link& lk = connect({"--close-after", "1"});
  ASSERT_EQ(qdc_open(lk), 0);
  tcp_tel tel;
  lk.tel._AktIdent = 'N';
  std::memcpy(lk.tel._D_Name, "UHR   ", 6);
  lk.tel._tid = 1;
  tel.tel_kind = 2;
  EXPECT_EQ(edv_req(lk, tel), 4);
  EXPECT_EQ(lk.tel._Q_Nummer, 25069);
  EXPECT_EQ(lk.tel._statwritten, 1);
  EXPECT_EQ(s->qdc_conf.attempts, 0);
  qdc_release(lk, 0);
}

}  // namespace
