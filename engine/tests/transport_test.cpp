// The transport of each device kind, and the answers of the steps a
// transport does not carry.
#include "transport.h"

#include <gtest/gtest.h>

#include "qdciop.h"
#include "qdcpcread.h"

namespace {

TEST(Transport, EachDeviceKindGetsItsTableAndFlags) {
  struct Case {
    std::uint16_t prot;
    const char* name;
    unsigned flags;
  };
  const Case cases[] = {
      {1, "tcp", QDC_TR_TELEGRAMS | QDC_TR_CONNECTION | QDC_TR_HANGUP},
      {2, "hdlc", QDC_TR_FRAMED | QDC_TR_BLOCKS},
      {4, "ftp", QDC_TR_CONNECTION | QDC_TR_FILES | QDC_TR_EXCHANGE},
      {5, "ftp", QDC_TR_CONNECTION | QDC_TR_FILES | QDC_TR_EXCHANGE},
  };
  for (const Case& c : cases) {
    const qdc_transport& tr = qdc_transport_for(c.prot);
    EXPECT_STREQ(tr.name, c.name) << c.prot;
    EXPECT_EQ(tr.flags, c.flags) << c.prot;
    EXPECT_TRUE(qdc_tr_serves(tr, c.prot)) << c.prot;
    EXPECT_TRUE(qdc_tr_known(tr)) << c.prot;
  }
  for (std::uint16_t prot : {0, 3, 6, 255}) {
    EXPECT_FALSE(qdc_tr_known(qdc_transport_for(prot))) << prot;
    EXPECT_EQ(qdc_transport_for(prot).flags, 0u) << prot;
  }
}

TEST(Transport, StepsATransportDoesNotCarryFailAndLeaveTheLineAlone) {
  for (std::uint16_t prot : {7}) {
    qdc_link lk;
    lk.par._prot = prot;
    lk.line.wait_factor = 9;
    EXPECT_EQ(qdc_open(lk), QDC_E_PARAM) << prot;
    // Known kinds take their pause factor even when they cannot open yet.
    EXPECT_EQ(lk.line.wait_factor, prot == 7 ? 9 : qdc_transport_for(prot).wait_factor) << prot;
    EXPECT_EQ(lk.line.handle, 0) << prot;

    EXPECT_EQ(qdc_request(lk), 6) << prot;
    EXPECT_EQ(lk.tel._Q_Nummer, QDC_E_PARAM) << prot;
    EXPECT_EQ(lk.tel._E_level, 6) << prot;

    lk.tel._Q_Nummer = 0;
    EXPECT_EQ(qdc_send_block(lk), QDC_E_PARAM) << prot;
    lk.tel._Q_Nummer = 0;
    EXPECT_EQ(qdc_receive_block(lk), QDC_E_PARAM) << prot;
    EXPECT_EQ(qdc_blocks_of(lk), nullptr) << prot;
    // Nothing to acknowledge or end: no step, no error.
    lk.tel._Q_Nummer = 0;
    EXPECT_EQ(qdc_acknowledge(lk), 0) << prot;
    EXPECT_EQ(qdc_exit(lk), 0) << prot;
    EXPECT_EQ(qdc_close(lk), 0) << prot;
    EXPECT_EQ(qdc_release(lk, 0), 0) << prot;
  }
}

TEST(Transport, AChangedDeviceKindGetsAFreshSession) {
  qdc_link lk;
  lk.par._prot = 1;
  qdc_trsession* tcp = lk.session();
  ASSERT_NE(tcp, nullptr);
  EXPECT_EQ(lk.session(), tcp);
  lk.par._prot = 2;
  EXPECT_STREQ(lk.transport().name, "hdlc");
  EXPECT_NE(lk.session(), nullptr);
  // The record conversion always has a send buffer to write into.
  std::uint8_t blk[16] = {};
  const qdc_telout out = qdc_telout_of(lk, blk);
  EXPECT_NE(out.s_buff, nullptr);
  EXPECT_NE(out.s_widx, nullptr);
}

}  // namespace
