// The telegram exchange against the simulator's fault switches, over a socat
// pty pair and over TCP: every reply kind of EdvPut and EdvCheckGet.
#include <signal.h>

#include <thread>

#include "transport/hdlc/tests/hdlc_util.h"

namespace korvell::hdlc::test {
namespace {

class HdlcExchange : public testing::TestWithParam<Sim::Line> {};

TEST_P(HdlcExchange, TelegramAcknowledgedAndSizes) {
  Sim sim(GetParam());
  SimLink s;
  ASSERT_EQ(s.init(sim), 0);
  EXPECT_EQ(s.put("hello"), 0);
  EXPECT_EQ(s.lk.szaehler, 1);
  EXPECT_EQ(s.lk.stats.iFramesSent, 1);
  // 2000 bytes of DLE go out (4010 on the line); one more is refused unsent.
  const std::string dles(2000, '\x10');
  EXPECT_EQ(s.put(dles), 0);
  EXPECT_EQ(s.put(std::string(2001, 'x')), QDC_H_TOOLONG);
  EXPECT_EQ(sim.countSoon("TEL ", 2), 2);
  EXPECT_EQ(sim.count("TEL 68656c6c6f"), 1);
  EXPECT_EQ(sim.count("TEL " + tohex(Bytes(2000, 0x10))), 1);
  EXPECT_EQ(sim.count("RX 03 "), 3);  // SABM and two telegrams
}

// A simulator that a busy machine holds back (stopped for a second, as an
// overloaded scheduler may) still gets its telegram: the link's answer waits
// for a simulator outlast the stall instead of turning it into a failed set-up.
TEST_P(HdlcExchange, SimulatorHeldBackByABusyMachineIsWaitedFor) {
  Sim sim(GetParam());
  SimLink s;
  ASSERT_EQ(s.init(sim), 0);
  ASSERT_EQ(kill(sim.sim.pid(), SIGSTOP), 0);
  std::thread resume([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kill(sim.sim.pid(), SIGCONT);
  });
  EXPECT_EQ(s.put("hello"), 0);
  resume.join();
  EXPECT_EQ(sim.countSoon("TEL 68656c6c6f", 1), 1);
}

TEST_P(HdlcExchange, LostFrameIsSentAgain) {
  Sim sim(GetParam(), {"--lose", "1"});
  SimLink s;
  ASSERT_EQ(s.init(sim), 0);
  // The first telegram frame is dropped: nothing answers it, so its wait is
  // short; its repetition is answered, and waited for as any answer.
  AnswerWaits waits(s.conf.pfTimer, {{kTelegramFrameBuilt, 1, testConf().pfTimer},
                                     {kTelegramFrameAgain, 1, simPasses(GetParam() == Sim::Line::Tcp)}});
  s.lk.hooks.trace = waits.hook();
  EXPECT_EQ(s.put("one"), 0);
  EXPECT_EQ(sim.countSoon("TEL 6f6e65", 1), 1);
  EXPECT_EQ(sim.count("LOST"), 1);
  EXPECT_EQ(s.lk.stats.retries, 1);
}

TEST_P(HdlcExchange, RejectedFrameIsSentAgain) {
  Sim sim(GetParam(), {"--rej", "1"});
  SimLink s;
  ASSERT_EQ(s.init(sim), 0);
  EXPECT_EQ(s.put("one"), 0);
  EXPECT_EQ(s.lk.stats.rejectsSent, 1);
  EXPECT_EQ(sim.countSoon("TEL 6f6e65", 1), 1);
}

TEST_P(HdlcExchange, BusyScaleIsWaitedFor) {
  Sim sim(GetParam(), {"--rnr", "1"});
  SimLink s;
  ASSERT_EQ(s.init(sim), 0);
  EXPECT_EQ(s.put("one"), 0);
  EXPECT_EQ(sim.count("TEL 6f6e65"), 1);
}

TEST_P(HdlcExchange, BadCheckOnTheAnswerIsRejectedAndRepeated) {
  Sim sim(GetParam(), {"--bad-crc", "1"});
  SimLink s;
  ASSERT_EQ(s.init(sim), 0);
  EXPECT_EQ(s.put("one"), 0);
  EXPECT_EQ(sim.countSoon("RESENT", 1), 1);  // the engine's REJ made the scale repeat
  EXPECT_EQ(sim.count("TEL 6f6e65"), 1);
}

TEST_P(HdlcExchange, NoiseBetweenFrames) {
  Sim sim(GetParam(), {"--noise", "--echo"});
  SimLink s;
  ASSERT_EQ(s.init(sim), 0);
  for (const char* t : {"a\x10", "\x10", "bc"}) {
    SCOPED_TRACE(t);
    ASSERT_EQ(s.put(t), 0);
    EdvBuf got;
    ASSERT_EQ(s.lk.EdvCheckGet(0, got, simPasses(GetParam() == Sim::Line::Tcp)), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got.bufAddr), got.usedSize), t);
    EXPECT_EQ(s.lk.EdvFreeBuf(got), 0);
  }
}

TEST_P(HdlcExchange, FrameRejectNeverReportsSuccess) {
  Sim sim(GetParam(), {"--frmr", "1"});
  SimLink s;
  ASSERT_EQ(s.init(sim), 0);
  EXPECT_EQ(s.put("one"), QDC_Q_QUEUE);
  EXPECT_FALSE(s.lk.connected);
  EXPECT_EQ(s.lk.stats.rejectsSent, 1);
  // The next telegram sets the link up again first.
  EXPECT_EQ(s.put("two"), 0);
  EXPECT_EQ(sim.countSoon("RX 03 3f", 2), 2);
  EXPECT_EQ(sim.count("TEL 6f6e65"), 0);
}

TEST_P(HdlcExchange, DisconnectModeEndsTheTelegram) {
  Sim sim(GetParam(), {"--dm", "1"});
  SimLink s;
  ASSERT_EQ(s.init(sim), 0);
  EXPECT_EQ(s.put("one"), QDC_Q_WAITSTATE);
  EXPECT_FALSE(s.lk.connected);
  EXPECT_EQ(s.put("one"), 0);
  EXPECT_EQ(sim.countSoon("RX 03 3f", 2), 2);
}

TEST_P(HdlcExchange, SilenceUsesUpThePasses) {
  {  // no answer at all: the link cannot be set up (short waits: nothing comes)
    Sim sim(GetParam(), {"--silence"});
    SimLink s;
    ASSERT_EQ(s.init(sim, testConf()), 0);
    EXPECT_EQ(s.put("one"), QDC_Q_NOCONN);
  }
  {  // telegrams lost for good: retryLimit 3 gives four frames, then 25056,
     // also with the time-out 255 that once meant "without end" (the link
     // set-up is answered; the telegram frames get short waits: none is)
    Sim sim(GetParam(), {"--lose", "99"});
    SimLink s;
    ASSERT_EQ(s.init(sim), 0);
    AnswerWaits waits(s.conf.pfTimer, {{kTelegramFrameBuilt, 1, testConf().pfTimer}});
    s.lk.hooks.trace = waits.hook();
    EXPECT_EQ(s.put("one", 0, 255), QDC_Q_QUEUE);
    EXPECT_EQ(sim.countSoon("LOST", 4), 4);
  }
}

TEST_P(HdlcExchange, HighPriorityTelegrams) {
  {
    Sim sim(GetParam());
    SimLink s;
    ASSERT_EQ(s.init(sim), 0);
    EXPECT_EQ(s.put("urgent", 1), 0);
    EXPECT_EQ(sim.countSoon("UI 757267656e74", 1), 1);
  }
  {  // the empty UI alone does not complete it: the passes run out, then 25055
     // (short waits once the empty UI has come: nothing follows it)
    Sim sim(GetParam(), {"--ui-ack-only"});
    SimLink s;
    ASSERT_EQ(s.init(sim), 0);
    AnswerWaits waits(s.conf.pfTimer, {{"EdvPut   HIGH : UI RAHMEN gekommen", 1, testConf().pfTimer}});
    s.lk.hooks.trace = waits.hook();
    EXPECT_EQ(s.put("urgent", 1), QDC_Q_WAITSTATE);
  }
}

TEST_P(HdlcExchange, ReceivedTelegramsAreHandedOutAndGivenBack) {
  Sim sim(GetParam(), {"--tell", "414243", "--tell", "4445"});
  SimLink s;
  ASSERT_EQ(s.init(sim), 0);
  const long wait = simPasses(GetParam() == Sim::Line::Tcp);
  EdvBuf first, again;
  ASSERT_EQ(s.lk.EdvCheckGet(0, first, wait), 0);
  EXPECT_EQ(tohex(first.bufAddr, first.usedSize), "414243");
  // Handing out twice gives the same buffer; the second telegram queues behind it.
  ASSERT_EQ(s.lk.lesen_waage(wait), 0);
  ASSERT_EQ(s.lk.EdvCheckGet(0, again, wait), 0);
  EXPECT_EQ(again.bufAddr, first.bufAddr);
  EXPECT_EQ(s.lk.queued(0), 2u);
  u8 other[4] = {};
  EdvBuf notHead{2000, 2, other};
  EXPECT_EQ(s.lk.EdvFreeBuf(notHead), QDC_E_PARAM);
  EXPECT_EQ(s.lk.queued(0), 2u);
  EXPECT_EQ(s.lk.EdvFreeBuf(first), 0);
  EdvBuf second;
  ASSERT_EQ(s.lk.EdvCheckGet(0, second, wait), 0);
  EXPECT_EQ(tohex(second.bufAddr, second.usedSize), "4445");
  EXPECT_EQ(s.lk.EdvFreeBuf(second), 0);
  EXPECT_EQ(s.lk.EdvFreeBuf(second), 0);  // queue already empty
  // Nothing more: a wait of 0 returns after one pass.
  EdvBuf none;
  const u16 r = s.lk.EdvCheckGet(0, none, 0);
  EXPECT_TRUE(r == QDC_Q_WAITSTATE || r == QDC_Q_BUSY) << r;
  EXPECT_EQ(s.lk.EdvCheckGet(1, none, 0) != 0, true);
}

INSTANTIATE_TEST_SUITE_P(Line, HdlcExchange, testing::Values(Sim::Line::Pty, Sim::Line::Tcp), lineName);

TEST(HdlcExchangeLine, PacedSocketWritesInPieces) {
  Sim sim(Sim::Line::Tcp);
  SimLink s;
  ASSERT_EQ(s.init(sim, simConf(true), 2), 0);
  ASSERT_EQ(s.put(std::string(300, 'p')), 0);
  // SABM (8 bytes) goes in one send without a pause; the 308-byte frame in
  // pieces of 127, 127 and 54, each followed by its pause.
  EXPECT_EQ(std::count(s.sleeps.begin(), s.sleeps.end(), 50u), 3);
  EXPECT_EQ(sim.countSoon("TEL ", 1), 1);
}

}  // namespace
}  // namespace korvell::hdlc::test
