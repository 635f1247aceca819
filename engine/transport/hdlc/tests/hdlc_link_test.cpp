// The HDLC/A link: every row of the frame evaluation against a peer on a
// socketpair, the receive queues, the waits by baud rate, link set-up and
// clear-down, control and status requests against the simulator on a pty.
#include <functional>

#include "transport/hdlc/tests/hdlc_util.h"

namespace korvell::hdlc::test {
namespace {

constexpr u8 DSTA = 3, SRCA = 1;

Bytes frames(std::initializer_list<Bytes> fs) {
  Bytes out;
  for (const auto& f : fs) out.insert(out.end(), f.begin(), f.end());
  return out;
}

struct Row {
  const char* name;
  std::function<void(EdvLink&)> before;
  Bytes in;      // what the scale sends
  u16 result;    // of the receive wait
  Bytes answer;  // what the engine writes back
  std::function<void(const EdvLink&)> after;
};

TEST(HdlcLink, EvaluationTable) {
  Bytes badCheck = frameOf(0x07, 0x31, {0x41});
  badCheck.back() ^= 0xFF;
  auto at = [](u8 vs, u8 vrShifted) {
    return [=](EdvLink& lk) {
      lk.connected = true;
      lk.szaehler = vs;
      lk.vr = vrShifted;
    };
  };
  const Row rows[] = {
      {"faulty frame after the retry limit: FRMR with F and three bytes",
       [&](EdvLink& lk) {
         at(2, 0x60)(lk);
         lk.g_reject = 3;
       },
       badCheck, QDC_H_FRMR, frameOf(0x07, 0x97, {0x31, 0x64, 0x10}),
       [](const EdvLink& lk) {
         EXPECT_TRUE(lk.retry);
         EXPECT_EQ(lk.stats.retries, 1);
       }},
      {"faulty frame: REJ with P/F to SRCA", at(0, 0x40), badCheck, QDC_H_REJ, frameOf(SRCA, 0x59),
       [](const EdvLink& lk) { EXPECT_TRUE(lk.retry); }},
      {"empty UI: acknowledgement, no answer",
       at(0, 0),
       frameOf(DSTA, 0x03),
       0,
       {},
       [](const EdvLink& lk) { EXPECT_EQ(lk.antwort, 0x03); }},
      {"UI telegram: queued, empty UI and RR with P/F", at(0, 0x20), frameOf(9, 0x13, {0x41}), 0,
       frames({frameOf(9, 0x03), frameOf(9, 0x31)}),
       [](const EdvLink& lk) {
         EXPECT_EQ(lk.queued(1), 1u);
         EXPECT_EQ(lk.stats.iFramesRecvd, 1);
         EXPECT_EQ(lk.antwort, 0x13);
       }},
      {"RR without P/F from SRCA: answered with RR", at(0, 0x20), frameOf(SRCA, 0x21), 0, frameOf(SRCA, 0x21),
       nullptr},
      {"SABM from SRCA: UA with F, sequence numbers reset", at(5, 0xA0), frameOf(SRCA, 0x3F), 0,
       frameOf(SRCA, 0x73),
       [](const EdvLink& lk) {
         EXPECT_TRUE(lk.connected);
         EXPECT_EQ(lk.szaehler, 0);
         EXPECT_EQ(lk.vr, 0);
       }},
      {"I-frame from SRCA: queued, RR with P/F and V(R) = N(S) + 1", at(0, 0x40), frameOf(SRCA, 0x54, {0x41}),
       0, frameOf(SRCA, 0x71),
       [](const EdvLink& lk) {
         EXPECT_EQ(lk.queued(0), 1u);
         EXPECT_EQ(lk.vr, 0x60);
         EXPECT_EQ(lk.antwort, 0x54);
       }},
      {"DISC from SRCA: UA with F, link down", at(0, 0), frameOf(SRCA, 0x53), 0, frameOf(SRCA, 0x73),
       [](const EdvLink& lk) { EXPECT_FALSE(lk.connected); }},
      {"RR with P from SRCA: RR with F", at(0, 0x80), frameOf(SRCA, 0x11), 0, frameOf(SRCA, 0x91), nullptr},
      {"anything else from SRCA: no answer",
       at(0, 0),
       frameOf(SRCA, 0x0F),
       0,
       {},
       [](const EdvLink& lk) { EXPECT_TRUE(lk.connected); }},
      {"RR without P/F from DSTA: judged by the waiting operation",
       at(0, 0),
       frameOf(DSTA, 0x21),
       0,
       {},
       [](const EdvLink& lk) { EXPECT_EQ(lk.antwort, 0x21); }},
      {"I-frame from DSTA: V(R) from its N(R) field", at(0, 0), frameOf(DSTA, 0x52, {0x42}), 0,
       frameOf(DSTA, 0x71),
       [](const EdvLink& lk) {
         EXPECT_EQ(lk.vr, 0x60);
         EXPECT_EQ(lk.queued(0), 1u);
       }},
      {"DM from DSTA: link down",
       at(0, 0),
       frameOf(DSTA, 0x1F),
       0,
       {},
       [](const EdvLink& lk) {
         EXPECT_FALSE(lk.connected);
         EXPECT_EQ(lk.antwort, 0x1F);
       }},
      {"anything else from DSTA: judged by the waiting operation",
       at(0, 0),
       frameOf(DSTA, 0x73),
       0,
       {},
       [](const EdvLink& lk) { EXPECT_EQ(lk.antwort, 0x73); }},
      {"other address: traced only",
       [&](EdvLink& lk) {
         at(0, 0)(lk);
         lk.antwort = 0x42;
       },
       frameOf(7, 0x21),
       0,
       {},
       [](const EdvLink& lk) { EXPECT_EQ(lk.antwort, 0x42); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Pair p;
    row.before(p.lk);
    p.put(row.in);
    EXPECT_EQ(p.lk.lesen_waage(1), row.result);
    EXPECT_EQ(tohex(p.take()), tohex(row.answer));
    EXPECT_FALSE(p.lk.receiveLock);
    if (row.after) row.after(p.lk);
  }
}

TEST(HdlcLink, RepeatedIFrameIsAcknowledgedNotQueuedTwice) {
  Pair p;
  p.lk.connected = true;
  auto recv = [&](const Bytes& f) {
    p.put(f);
    EXPECT_EQ(p.lk.lesen_waage(1), 0);
    return tohex(p.take());
  };
  EXPECT_EQ(recv(frameOf(SRCA, 0x10, {0x41, 0x42})), tohex(frameOf(SRCA, 0x31)));
  EXPECT_EQ(recv(frameOf(SRCA, 0x10, {0x41, 0x42})), tohex(frameOf(SRCA, 0x31)));
  EXPECT_EQ(p.lk.queued(0), 1u);
  EXPECT_EQ(p.lk.stats.iFramesRecvd, 1);
  // The same control byte with another length is a new telegram.
  recv(frameOf(SRCA, 0x10, {0x41}));
  EXPECT_EQ(p.lk.queued(0), 2u);
}

TEST(HdlcLink, FullQueuesRefuseWithRnrAndKeepVR) {
  Pair p;
  p.lk.connected = true;
  for (int k = 0; k < 10; ++k) {
    p.put(frameOf(SRCA, static_cast<u8>(0x10 | ((k & 7) << 1)), {static_cast<u8>(k)}));
    ASSERT_EQ(p.lk.lesen_waage(1), 0);
  }
  p.take();
  ASSERT_EQ(p.lk.queued(0), 10u);
  const u8 vr = p.lk.vr;  // N(S) 9 & 7 = 1 was the last: V(R) 2
  EXPECT_EQ(vr, 0x40);
  // The eleventh telegram is refused: RNR that acknowledges nothing new.
  const Bytes eleventh = frameOf(SRCA, 0x14, {0x0A});
  p.put(eleventh);
  EXPECT_EQ(p.lk.lesen_waage(1), 0);
  EXPECT_EQ(tohex(p.take()), tohex(frameOf(SRCA, 0x15 + vr)));
  EXPECT_EQ(p.lk.vr, vr);
  EXPECT_EQ(p.lk.queued(0), 10u);
  EXPECT_EQ(p.lk.stats.iFramesRecvd, 10);
  // Once a telegram is taken, the scale's repetition is queued as new.
  EdvBuf head;
  ASSERT_EQ(p.lk.EdvCheckGet(0, head, 1), 0);
  EXPECT_EQ(head.bufAddr[0], 0);
  ASSERT_EQ(p.lk.EdvFreeBuf(head), 0);
  p.put(eleventh);
  EXPECT_EQ(p.lk.lesen_waage(1), 0);
  EXPECT_EQ(tohex(p.take()), tohex(frameOf(SRCA, 0x71)));
  EXPECT_EQ(p.lk.queued(0), 10u);

  // The UI queue holds three.
  for (int k = 0; k < 3; ++k) {
    p.put(frameOf(DSTA, 0x03, {static_cast<u8>(k)}));
    ASSERT_EQ(p.lk.lesen_waage(1), 0);
  }
  p.take();
  p.put(frameOf(DSTA, 0x03, {0x09}));
  EXPECT_EQ(p.lk.lesen_waage(1), 0);
  EXPECT_EQ(tohex(p.take()), tohex(frameOf(DSTA, 0x15 + p.lk.vr)));
  EXPECT_EQ(p.lk.queued(1), 3u);
  EXPECT_EQ(p.lk.antwort, 0);
}

TEST(HdlcLink, WaitPlanByBaudRate) {
  const struct {
    long zeit, baud, passes, wieder;
  } cases[] = {{0, 1200, 8, 5000},  {0, 2400, 4, 2500},   {0, 4800, 4, 2500},    {0, 9600, 2, 1250},
               {0, 19200, 1, 1250}, {0, 38400, 1, 625},   {0, 57600, 1, 312},    {0, 115200, 1, 156},
               {0, 300, 1, 1250},   {7, 115200, 7, 5000}, {255, 9600, 255, 5000}};
  for (const auto& c : cases) {
    const WaitPlan w = waitPlan(c.zeit, c.baud);
    EXPECT_EQ(w.passes, c.passes) << c.zeit << " " << c.baud;
    EXPECT_EQ(w.wieder, c.wieder) << c.zeit << " " << c.baud;
  }
}

TEST(HdlcLink, StateChecksAndStatistics) {
  EdvLink idle;
  EdvStatusOut out;
  EXPECT_EQ(idle.EdvExit(), QDC_E_IFINIT);
  EXPECT_EQ(idle.EdvDisc(), QDC_E_IFINIT);
  EXPECT_EQ(idle.EdvCtrl(3, {}), QDC_E_IFINIT);
  EXPECT_EQ(idle.EdvStatus(0, out), QDC_E_IFINIT);
  EXPECT_EQ(idle.EdvClear(), 0);
  EXPECT_TRUE(idle.initialised);

  Pair p;
  EXPECT_EQ(p.lk.EdvDisc(), QDC_H_NOCONN);
  EXPECT_EQ(p.lk.EdvStatus(5, out), QDC_H_BADCMD);
  EXPECT_EQ(p.lk.EdvCtrl(4, {}), QDC_H_BADCMD);
  p.lk.connected = true;
  EXPECT_EQ(p.lk.EdvExit(), QDC_H_ACTIVE);
  EXPECT_EQ(p.lk.EdvCtrl(0, {}), QDC_H_ACTIVE);
  // Reading the statistics starts them afresh.
  p.put(frameOf(SRCA, 0x10, {0x41}));
  ASSERT_EQ(p.lk.lesen_waage(1), 0);
  ASSERT_EQ(p.lk.EdvStatus(0, out), 0);
  EXPECT_EQ(out.stats.iFramesRecvd, 1);
  ASSERT_EQ(p.lk.EdvStatus(0, out), 0);
  EXPECT_EQ(out.stats.iFramesRecvd, 0);
  ASSERT_EQ(p.lk.EdvStatus(1, out), 0);
  EXPECT_EQ(out.conf->pfTimer, 5);
  ASSERT_EQ(p.lk.EdvStatus(2, out), 0);
  EXPECT_EQ(out.addr->dest, DSTA);
  // Packing settings for the framed channel: the flags say which values count.
  EdvCtrlArg arg;
  arg.packing = {2, 300, 500};
  EXPECT_EQ(p.lk.EdvCtrl(3, arg), 0);
  EXPECT_EQ(p.lk.packing.mode, 2);
  EXPECT_EQ(p.lk.packing.threshold, 300);
  EXPECT_EQ(p.lk.packing.packetSize, 0);
  p.lk.connected = false;
  EXPECT_EQ(p.lk.EdvExit(), 0);
  EXPECT_FALSE(p.lk.initialised);
  EXPECT_EQ(p.lk.EdvExit(), QDC_E_IFINIT);
}

TEST(HdlcLink, RrWithoutPollAcknowledgesTheWaitingTelegram) {
  Pair p;
  p.lk.connected = true;
  auto put = [&](const Bytes& answer, const char* text) {
    p.put(answer);  // already on the line when the telegram goes out
    EdvBuf b{2000, 1, reinterpret_cast<u8*>(const_cast<char*>(text))};
    return p.lk.EdvPut(b, 0, 0);
  };
  EXPECT_EQ(put(frameOf(DSTA, 0x21), "x"), 0);  // from the scale's address: no answer
  EXPECT_EQ(p.lk.szaehler, 1);
  EXPECT_EQ(tohex(p.take()), tohex(frameOf(DSTA, 0x10, {'x'})));
  EXPECT_EQ(put(frameOf(SRCA, 0x41), "y"), 0);  // from the engine's: answered with RR
  EXPECT_EQ(p.lk.szaehler, 2);
  EXPECT_EQ(p.lk.stats.iFramesSent, 2);
  EXPECT_EQ(tohex(p.take()), tohex(frames({frameOf(DSTA, 0x12, {'y'}), frameOf(SRCA, 0x01)})));
}

TEST(HdlcLink, SyncAfterASilentWaitWhenAskedFor) {
  EdvConf conf = testConf();
  conf.synChar = 1;
  Pair p(conf);
  EXPECT_EQ(p.lk.lesen_waage(2), QDC_Q_BUSY);
  EXPECT_TRUE(p.lk.zeitout);
  EXPECT_EQ(tohex(p.take()), "1016");
  // A wait by baud rate sends none.
  EXPECT_EQ(p.lk.lesen_waage(0), QDC_Q_BUSY);
  EXPECT_TRUE(p.take().empty());
}

// ---- against the simulator -----------------------------------------------------------------

TEST(HdlcLink, SetUpTestXidAndClearDownOnPty) {
  Sim sim(Sim::Line::Pty);
  SimLink s;
  ASSERT_EQ(s.init(sim), 0);
  ASSERT_EQ(s.lk.send_init(0), 0);
  EXPECT_TRUE(s.lk.connected);
  const std::string text = "TEST\x10text";
  EdvBuf b{2000, static_cast<u16>(text.size()), reinterpret_cast<u8*>(const_cast<char*>(text.data()))};
  EdvCtrlArg arg;
  arg.text = &b;
  EXPECT_EQ(s.lk.EdvCtrl(2, arg), 0);
  EdvStatusOut out;
  EXPECT_EQ(s.lk.EdvStatus(4, out), 0);
  EXPECT_EQ(std::string(out.xid.begin(), out.xid.end()), "HDLCSIM");
  EXPECT_EQ(s.lk.EdvDisc(), 0);
  EXPECT_FALSE(s.lk.connected);
  EXPECT_EQ(sim.countSoon("RX 03 53", 1), 1);
  EXPECT_EQ(s.lk.EdvExit(), 0);
}

TEST(HdlcLink, SetUpFailures) {
  {  // silence: three SABM in the configured check, the fourth in the other
     // (short waits: nothing comes)
    Sim sim(Sim::Line::Pty, {"--silence"});
    SimLink s;
    ASSERT_EQ(s.init(sim, testConf()), 0);
    EXPECT_EQ(s.lk.send_init(0), QDC_Q_NOCONN);
    EXPECT_EQ(sim.countSoon("RX 03 3f", 3), 3);
    EXPECT_EQ(sim.countSoon("BAD", 1), 1);
    EXPECT_EQ(s.lk.blockCheck(), 1);
    EXPECT_EQ(s.lk.tel.Q_Nummer, QDC_Q_NOCONN);
    EXPECT_EQ(s.lk.tel.waits, 4);
  }
  {  // a scale that speaks only LRC answers the fourth SABM (the three with
     // CRC before it get short waits: the scale takes them for noise)
    Sim sim(Sim::Line::Pty, {"--check", "lrc"});
    SimLink s;
    ASSERT_EQ(s.init(sim, testConf()), 0);
    AnswerWaits waits(s.conf.pfTimer, {{kSetUpWaitFailed, 3, simPasses()}});
    s.lk.hooks.trace = waits.hook();
    EXPECT_EQ(s.lk.send_init(0), QDC_H_OTHERCHECK);
    EXPECT_EQ(s.lk.blockCheck(), 1);
    EXPECT_FALSE(s.lk.connected);
  }
  {  // DM: two pauses of five seconds
    Sim sim(Sim::Line::Pty, {"--dm-sabm"});
    SimLink s;
    ASSERT_EQ(s.init(sim), 0);
    EXPECT_EQ(s.lk.send_init(0), QDC_H_DM);
    EXPECT_EQ(std::count(s.sleeps.begin(), s.sleeps.end(), 5000u), 2);
  }
  {  // a line that cannot be opened
    SimLink s;
    s.chan.ddId = "/nonexistent/tty";
    EXPECT_EQ(s.lk.EdvInit(s.chan, {}, s.conf, s.qdc), QDC_E_PORTOPEN);
    EXPECT_FALSE(s.lk.initialised);
  }
}

TEST(HdlcLink, ScaleOpensTheLink) {
  Sim sim(Sim::Line::Pty, {"--sabm-first", "--tell", "4142"});
  SimLink s;
  ASSERT_EQ(s.init(sim), 0);
  // The scale's SABM is answered with UA; its telegram follows once the
  // engine's own SABM is answered.
  EdvBuf got;
  ASSERT_EQ(s.lk.EdvCheckGet(0, got, simPasses()), 0);
  EXPECT_EQ(tohex(got.bufAddr, got.usedSize), "4142");
  EXPECT_GE(sim.countSoon("RX 01 73", 1), 1);
}

}  // namespace
}  // namespace korvell::hdlc::test
