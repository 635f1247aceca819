// The transport of each device kind, and the answers of the steps a
// transport does not carry.
#include "link/transport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "conv/qdcpcread.h"
#include "link/qdciop.h"
#include "transport/hdlc/hdlc_transport.h"
#include "transport/tcp/qdtrtcp.h"

namespace {

// A request goes through the device kind's own transport: a TCP telegram
// ended by ESC on the line; the HDLC/A framed channel, which refuses while it
// is not set up (25004); and for FTP nothing on the line at all, its files
// travelling over channels of their own, of which there is none yet. The
// device never answers; the run is broken at once.
TEST(Transport, EachDeviceKindsRequestGoesOutThroughItsOwnTransport) {
  for (const std::uint16_t prot : {1, 2, 4, 5}) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto lk = std::make_unique<qdc_link>();
    lk->par._prot = prot;
    lk->par._tmo_exec = 1;
    lk->line.handle = sv[0];
    std::string traces;
    lk->hooks.trace = [&traces](int, const char* text) { traces += text; };
    lk->hooks.broken = [] { return true; };
    lk->hooks.sleep_ms = [](u32) {};
    lk->hooks.wait10 = [](u32) {};
    std::memcpy(lk->tel._D_Name, "PLST  ", 6);
    lk->tel._AktIdent = 'H';
    lk->tel._tid = 1;
    qdc_request(*lk);
    std::string wire;
    char buf[4096];
    for (ssize_t n; (n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0;) wire.append(buf, std::size_t(n));
    switch (prot) {
      case 1:
        ASSERT_FALSE(wire.empty());
        EXPECT_EQ(wire.back(), '\x1b') << wire;
        break;
      case 2:
        // The framed channel is opened by the link's open, not by a request:
        // refused with its own code, nothing written past it.
        EXPECT_TRUE(wire.empty());
        EXPECT_EQ(lk->tel._Q_Nummer, 25004);
        break;
      default:
        EXPECT_TRUE(wire.empty()) << prot << ": " << wire;
        EXPECT_NE(traces.find("no FTP channel"), std::string::npos) << prot << ": " << traces;
    }
    close(sv[0]);
    close(sv[1]);
    lk->line.handle = 0;
  }
}

// The registry is the one list a new transport must join: each table in it
// says how its records travel and serves device kinds no other table serves
// (a table listed twice serves its kinds twice), and every device kind the
// engine has a transport for reaches one. Kind 3 has none, as kind 0 and
// the kinds past 5.
TEST(Transport, EachRegisteredTableServesKindsOfItsOwn) {
  std::set<std::uint16_t> served;
  for (const qdc_transport* tr : qdc_transports()) {
    ASSERT_NE(tr, nullptr);
    ASSERT_NE(tr->name, nullptr);
    SCOPED_TRACE(tr->name);
    EXPECT_NE(tr->form, qdc_recform::none);
    EXPECT_TRUE(qdc_tr_known(*tr));
    int kinds = 0;
    for (const std::uint16_t kind : tr->protocols) {
      if (kind == 0) continue;
      ++kinds;
      EXPECT_TRUE(served.insert(kind).second) << "device kind " << kind << " is served twice";
      EXPECT_EQ(&qdc_transport_for(kind), tr) << kind;
    }
    EXPECT_GT(kinds, 0);
  }
  for (const std::uint16_t kind : {1, 2, 4, 5}) {
    EXPECT_TRUE(qdc_tr_known(qdc_transport_for(kind))) << kind;
    EXPECT_TRUE(served.contains(kind)) << kind;
  }
  for (const std::uint16_t kind : {0, 3, 6, 65535})
    EXPECT_FALSE(qdc_tr_known(qdc_transport_for(kind))) << kind;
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

// What other layers hand a transport reaches each session the link makes,
// whichever transport's it is: the HDLC/A link's step checks are not lost
// when a test shortens the TCP silence afterwards, and a setup given again
// replaces its earlier one.
TEST(Transport, EachSetupOfTheLinkReachesEverySessionItMakes) {
  qdc_link lk;
  lk.par._prot = 1;
  int steps = 0;
  qdc_edvchecks checks;
  checks.edv_step_check = [&steps](qdc_link&) { return ++steps > 0; };
  qdc_edv_checks(lk, checks);
  qdc_tcp_silence(lk, 5);
  ASSERT_NE(lk.session(), nullptr);
  int seen = 0;
  lk.on_session("count", [&seen](qdc_trsession&) { seen += 1; });
  lk.on_session("count", [&seen](qdc_trsession&) { seen += 10; });
  EXPECT_EQ(seen, 11);  // each ran at once on the TCP session in hand
  lk.par._prot = 2;
  ASSERT_STREQ(lk.transport().name, "hdlc");
  EXPECT_EQ(seen, 21);  // the new session got the later one only
  const qdc_edvchecks& held = qdc_edv_checks_of(lk);
  ASSERT_TRUE(held.edv_step_check);
  EXPECT_TRUE(held.edv_step_check(lk));
  EXPECT_EQ(steps, 1);
  EXPECT_FALSE(held.edv_recv_check);
}

}  // namespace
