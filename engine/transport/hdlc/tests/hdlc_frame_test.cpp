// HDLC/A frames: block checks, golden frames, DLE doubling, and the reader's
// hunting, verifying and refusing, over a real socketpair.
#include <thread>

#include "transport/hdlc/tests/hdlc_util.h"

namespace korvell::hdlc::test {
namespace {

TEST(HdlcFrame, CheckValues) {
  const std::string digits = "123456789";
  EXPECT_EQ(crc16_make(reinterpret_cast<const u8*>(digits.data()), digits.size()), 0x6F91);
  const std::string abc = "abc";
  EXPECT_EQ(lrc_make(reinterpret_cast<const u8*>(abc.data()), 3), 0x9F);
  // Both walk stuffed bytes: a doubled DLE counts once (values of 41 10 42).
  const Bytes stuffed = {0x41, 0x10, 0x10, 0x42};
  EXPECT_EQ(crc16_check(stuffed.data(), 4, 0x911E), 0);
  EXPECT_EQ(lrc_check(stuffed.data(), 4, 0xEC), 0);
  EXPECT_EQ(crc16_check(stuffed.data(), 4, 0x1234), 1);
}

struct Golden {
  u8 addr, ctrl;
  std::string info, wire;
  bool crc;
};

TEST(HdlcFrame, GoldenFramesAndDleInEveryPosition) {
  const Golden cases[] = {
      {0x01, 0x3F, "", "1002013f1003c13e", false},
      {0x01, 0x3F, "", "1002013f10031420", true},
      {0x01, 0x10, "4110", "1002011010411010100330d5", true},
      {0x01, 0x10, "4110", "10020110104110101003bf40", false},
      {0x10, 0x3F, "", "100210103f10035dac", true},  // doubled address, check over the single byte
      {0x10, 0x10, "104110", "10021010101010104110101003c38d", true},
      {0x10, 0x10, "104110", "10021010101010104110101003be41", false},
      {0x03, 0x30, "10", "10020330101010037470", true},  // only the control byte 0x10 is doubled
  };
  for (const auto& g : cases) {
    SCOPED_TRACE(g.wire);
    const Bytes info = hex(g.info);
    EXPECT_EQ(tohex(buildFrame(g.addr, g.ctrl, info.data(), info.size(), g.crc)), g.wire);
    // The reader gives back the single bytes.
    EdvConf conf = testConf();
    conf.blockcheck = g.crc ? 1 : 2;
    Pair p(conf);
    p.put(hex(g.wire));
    ASSERT_EQ(p.lk.hdlcempf(5000), 0);
    EXPECT_EQ(p.lk.hdlc_msg.adresse, g.addr);
    EXPECT_EQ(p.lk.hdlc_msg.steuer, g.ctrl);
    EXPECT_EQ(tohex(p.lk.hdlc_msg.buf, p.lk.hdlc_msg.len), g.info);
  }
  // 2000 information bytes of DLE under a DLE address and control: 4010 bytes.
  const Bytes dles(2000, 0x10);
  const Bytes f = buildFrame(0x10, 0x10, dles.data(), dles.size(), true);
  EXPECT_EQ(f.size(), 4010u);
  EXPECT_EQ(tohex(Bytes(f.end() - 4, f.end())), "1003f39c");
}

TEST(HdlcFrame, HuntingSkipsNoiseAndStrayDle) {
  Pair p;
  Bytes wire = hex("55aa10411016ff10");  // noise, DLE X, DLE SYN, and a DLE just before the frame
  const Bytes f = frameOf(0x03, 0x73);
  wire.insert(wire.end(), f.begin(), f.end());
  p.put(wire);
  ASSERT_EQ(p.lk.hdlcempf(5000), 0);
  EXPECT_EQ(p.lk.hdlc_msg.steuer, 0x73);
  // The frame locks receiving until it is evaluated.
  EXPECT_TRUE(p.lk.receiveLock);
  EXPECT_EQ(p.lk.hdlcempf(5000), QDC_H_LOCKED);
  p.lk.receiveLock = false;
  EXPECT_EQ(p.lk.hdlcempf(5000), QDC_Q_BUSY);  // silence
}

TEST(HdlcFrame, TwoFramesInOneReadAndOneByteAtATime) {
  Pair p;
  Bytes two = frameOf(0x03, 0x73);
  const Bytes second = frameOf(0x03, 0x31, {0x10, 0x41});
  two.insert(two.end(), second.begin(), second.end());
  p.put(two);
  ASSERT_EQ(p.lk.hdlcempf(5000), 0);
  EXPECT_EQ(p.lk.hdlc_msg.steuer, 0x73);
  EXPECT_TRUE(p.lk.merker_DLE);  // the next buffered byte starts the next frame
  p.lk.receiveLock = false;
  ASSERT_EQ(p.lk.hdlcempf(5000), 0);
  EXPECT_EQ(p.lk.hdlc_msg.steuer, 0x31);
  EXPECT_EQ(tohex(p.lk.hdlc_msg.buf, p.lk.hdlc_msg.len), "1041");

  // The first byte is there before the read starts: a read that finds the
  // line empty gives up at once by design, and the caller's loop comes back.
  p.put({second.front()});
  std::thread slow([&] {
    for (std::size_t i = 1; i < second.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      p.put({second[i]});
    }
  });
  p.lk.receiveLock = false;
  const u16 r = p.lk.hdlcempf(5000);
  slow.join();
  ASSERT_EQ(r, 0);
  EXPECT_EQ(tohex(p.lk.hdlc_msg.buf, p.lk.hdlc_msg.len), "1041");
}

TEST(HdlcFrame, FaultyFramesAnswerRejThenFrmr) {
  Pair p;  // retryLimit 3
  Bytes bad = frameOf(0x03, 0x73);
  bad.back() ^= 0xFF;
  auto next = [&](const Bytes& f) {
    p.lk.receiveLock = false;
    p.put(f);
    return p.lk.hdlcempf(5000);
  };
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(next(bad), QDC_H_REJ);
    EXPECT_EQ(p.lk.hdlc_msg.rc, 9);
    EXPECT_EQ(p.lk.hdlc_msg.len, 0);  // a faulty frame never hands out data
  }
  EXPECT_EQ(next(bad), QDC_H_FRMR);
  EXPECT_EQ(p.lk.hdlc_msg.rc, 0x87);
  // A good frame starts the count again.
  EXPECT_EQ(next(frameOf(0x03, 0x73)), 0);
  EXPECT_EQ(p.lk.hdlc_msg.rc, 0);
  EXPECT_EQ(next(bad), QDC_H_REJ);

  // Frames with a right check but a broken inside (DLE STX, DLE X, no
  // address or control) and a frame cut off by silence: REJ, not counted.
  auto withCheck = [](const Bytes& stuffed) {
    const u16 c = crc16_make(stuffed.data(), stuffed.size());
    Bytes f = {0x10, 0x02};
    f.insert(f.end(), stuffed.begin(), stuffed.end());
    f.insert(f.end(), {0x10, 0x03, u8(c & 0xFF), u8(c >> 8)});
    return f;
  };
  EXPECT_EQ(next(hex("10020341")), QDC_H_REJ);
  EXPECT_EQ(p.lk.g_reject, 1);
  const Bytes broken[] = {withCheck(hex("0341100242")), withCheck(hex("0331104143")), withCheck(hex("41")),
                          withCheck({})};
  for (const auto& f : broken) {
    SCOPED_TRACE(tohex(f));
    EXPECT_EQ(next(f), QDC_H_REJ);
    EXPECT_EQ(p.lk.g_reject, 0);  // the check was right
  }
}

TEST(HdlcFrame, OverLongFramesAreRefused) {
  Pair p;
  // ETX at position 2002 is taken, at 2003 refused although its check is right.
  p.put(frameOf(0x03, 0x30, Bytes(1997, 0x41)));
  ASSERT_EQ(p.lk.hdlcempf(5000), 0);
  EXPECT_EQ(p.lk.hdlc_msg.len, 1997);
  p.lk.receiveLock = false;
  p.put(frameOf(0x03, 0x30, Bytes(1998, 0x41)));
  EXPECT_EQ(p.lk.hdlcempf(5000), QDC_H_TOOLONG);
  // Data without DLE ETX: read up to the limit, a pause, then a start/end error.
  p.lk.receiveLock = false;
  Bytes endless = {0x10, 0x02};
  endless.resize(4200, 0x41);
  p.put(endless);
  EXPECT_EQ(p.lk.hdlcempf(5000), QDC_H_REJ);
  EXPECT_EQ(p.sleeps.back(), 3000u);
}

TEST(HdlcFrame, WritesAreCheckedAndSyncIsDleSyn) {
  Pair p;
  p.lk.hdlc_msg.adresse = 0x03;
  p.lk.hdlc_msg.init_merk = 0x10;
  p.lk.hdlc_msg.buf[0] = 0x41;
  p.lk.hdlc_msg.len = 1;
  EXPECT_EQ(p.lk.hdlcsend(), 0);
  EXPECT_EQ(tohex(p.take()), tohex(frameOf(0x03, 0x10, {0x41})));
  p.lk.sync_senden();
  EXPECT_EQ(tohex(p.take()), "1016");
  p.lk.hdlc_msg.init_merk = 0xFEF;  // nothing to do
  EXPECT_EQ(p.lk.hdlcsend(), 0);
  EXPECT_TRUE(p.take().empty());
  // A frame that cannot reach the line is an error, never a sent frame.
  shutdown(p.peer, SHUT_RD);
  signal(SIGPIPE, SIG_IGN);
  p.lk.hdlc_msg.init_merk = 0x10;
  EXPECT_EQ(p.lk.hdlcsend(), QDC_Q_PARTWRITE);
  EXPECT_EQ(p.lk.hdlc_msg.rc, QDC_Q_PARTWRITE);
  p.lk.hdlc_msg.init_merk = 0x3F;
  EXPECT_EQ(p.lk.hdlcsend(), QDC_Q_PARTWRITE);
}

}  // namespace
}  // namespace korvell::hdlc::test
