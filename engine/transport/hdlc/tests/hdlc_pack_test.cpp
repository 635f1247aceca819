// The framed channel: run-length packing, header byte order, and the packet
// layer between two ends that hand telegrams to each other in memory (lost
// packets, repeats, hostile headers).
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "support/files.h"
#include "transport/hdlc/qdtredv_pack.h"
#include "transport/hdlc/tests/hdlc_util.h"

namespace korvell::hdlc::test {
namespace {

Bytes packed(const Bytes& in, std::size_t cap = 4000) {
  Bytes out(cap);
  std::size_t used = 0;
  if (rle_pack(in.data(), in.size(), out.data(), cap, used) != 0) return {};
  out.resize(used);
  return out;
}

TEST(HdlcRle, GoldenItemsAndRoundTrip) {
  struct Case {
    Bytes in;
    std::string out;
  };
  const Case cases[] = {
      {Bytes{'a', 'b', 'c'}, "02616263"},
      {Bytes(5, 0x41), "fc41"},
      {Bytes{'a', 'a', 'a', 'b'}, "fe610062"},
      {Bytes(130, 0x41), "80410041"},
      {Bytes(129, 0x41), "8041"},
      {Bytes{'a', 'a'}, "016161"},  // the last two bytes never start a run
      {Bytes{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tohex(c.in));
    const Bytes p = packed(c.in);
    EXPECT_EQ(tohex(p), c.out);
    Bytes back(200);
    std::size_t used = 0;
    ASSERT_EQ(rle_unpack(p.data(), p.size(), back.data(), back.size(), used), 0);
    back.resize(used);
    EXPECT_EQ(back, c.in);
  }
  // 127 literals: one item of 126 and one of 1.
  Bytes lit;
  for (int i = 0; i < 127; ++i) lit.push_back(static_cast<u8>(i));
  const Bytes p = packed(lit);
  ASSERT_EQ(p.size(), 129u);
  EXPECT_EQ(p[0], 125);
  EXPECT_EQ(p[127], 0);
  // A random mix survives the round trip.
  Bytes mix;
  unsigned x = 7;
  for (int i = 0; i < 1900; ++i) {
    x = x * 1103515245 + 12345;
    mix.push_back(static_cast<u8>((x >> 16) % 5 == 0 ? 0x10 : (x >> 20) & 3));
  }
  const Bytes q = packed(mix);
  Bytes back(1900);
  std::size_t used = 0;
  ASSERT_EQ(rle_unpack(q.data(), q.size(), back.data(), back.size(), used), 0);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + used), mix);
}

TEST(HdlcRle, ItemsThatDoNotFitOrEndTooEarly) {
  u8 out[16];
  std::size_t used = 0;
  // Packing must leave a byte of the target free: 3 literals need 4 + 1.
  const Bytes abc{'a', 'b', 'c'};
  EXPECT_EQ(rle_pack(abc.data(), 3, out, 5, used), QDC_H_NOFIT);
  EXPECT_EQ(rle_pack(abc.data(), 3, out, 6, used), 0);
  EXPECT_EQ(used, 4u);
  // Unpacking stops at the end of its input with an error, never past it.
  for (const char* broken : {"fc", "0261", "05"}) {
    const Bytes b = hex(broken);
    used = 0;
    EXPECT_EQ(rle_unpack(b.data(), b.size(), out, sizeof out, used), QDC_H_NOFIT) << broken;
  }
  const Bytes run = hex("8041");  // 129 bytes into 16
  used = 0;
  EXPECT_EQ(rle_unpack(run.data(), run.size(), out, sizeof out, used), QDC_H_NOFIT);
}

TEST(HdlcLayout, HeadersSwapTheirWordsOnly) {
  Bytes h =
      hex("40485701"
          "0003"
          "0000"
          "00000000"
          "0100"
          "0c02"
          "0300"
          "02ff02000000");
  Bytes out(24);
  EXPECT_EQ(EdvLayoutCopy(out.data(), h.data(), PAK_LAYOUT), 0);
  EXPECT_EQ(tohex(out),
            "40485701"
            "0300"
            "0000"
            "00000000"
            "0001"
            "020c"
            "0003"
            "02ff02000000");
  // In place, and with an unknown letter: the other items still convert.
  EXPECT_EQ(EdvLayoutCopy(h.data(), h.data(), "2bsxsl"), 1);
  EXPECT_EQ(tohex(Bytes(h.begin(), h.begin() + 12)), "404857010300000000000000");
}

// ---- the packet layer between two ends ---------------------------------------------

// One end's view: puts go to the peer's queue, gets wait on its own. The
// sender and the receiver run on two threads, as on two machines.
struct Wire {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Bytes> toRecv, toSend;  // I-frames to the receiver, UI answers to the sender
  std::set<int> lose;                // numbers of I-frame telegrams the line drops
  int iSent = 0;
  std::vector<Bytes> iLog, uiLog;
};

class LoopOps final : public PacketOps {
 public:
  LoopOps(Wire& w, int waitMs, u16 size) : w_(w), waitMs_(waitMs) { packetSize = size; }
  u16 put(const u8* t, std::size_t n, long) override {
    std::lock_guard<std::mutex> g(w_.m);
    w_.iLog.emplace_back(t, t + n);
    if (!w_.lose.count(++w_.iSent)) w_.toRecv.emplace_back(t, t + n);
    w_.cv.notify_all();
    return 0;
  }
  u16 putHigh(const u8* t, std::size_t n, long) override {
    std::lock_guard<std::mutex> g(w_.m);
    w_.uiLog.emplace_back(t, t + n);
    w_.toSend.emplace_back(t, t + n);
    w_.cv.notify_all();
    return 0;
  }
  u16 getHead(EdvBuf& out, long) override {
    if (!take(w_.toRecv, out)) return QDC_Q_BUSY;
    if (held_.size() < 3 || std::memcmp(held_.data(), "@HW", 3) != 0) return QDC_H_PLAIN;
    return 0;
  }
  u16 get(EdvBuf& out, long) override { return take(w_.toSend, out) ? 0 : QDC_Q_BUSY; }
  u16 free(const EdvBuf&) override { return 0; }

 private:
  bool take(std::deque<Bytes>& q, EdvBuf& out) {
    std::unique_lock<std::mutex> g(w_.m);
    if (!w_.cv.wait_for(g, std::chrono::milliseconds(waitMs_), [&] { return !q.empty(); })) return false;
    held_ = q.front();
    q.pop_front();
    out = {2000, static_cast<u16>(held_.size()), held_.data()};
    return true;
  }
  Wire& w_;
  int waitMs_;
  Bytes held_;
};

const u8 kHw[HW_LEN] = {'@', 'H', 'W', 1, 1, 0, 0, 0, 0, 0, 0, 0};

Bytes message(std::size_t n) {
  Bytes m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<u8>(i * 7 + 3);
  return m;
}

// A message through the layer, the receiver collecting on its own thread.
struct Transfer {
  Wire w;
  LoopOps tx{w, 2000, 0}, rx{w, 150, 0};
  PakMessage got;
  u16 recvRc = 0xFFFF;
  explicit Transfer(u16 size) { tx.packetSize = rx.packetSize = size; }
  u16 send(const Bytes& m, int mode = 2) {
    std::thread receiver([this] { recvRc = pak_recv(rx, 10, 1, got); });
    const u16 rc = pak_send(mode, tx, 10, 2, m.data(), m.size(), kHw);
    receiver.join();
    return rc;
  }
};

TEST(HdlcPackets, SplitByPacketSize) {
  struct Case {
    std::size_t len;
    std::size_t packets, last;
  };
  for (const Case c : {Case{1000, 2, 524}, Case{1001, 3, 25}, Case{1, 1, 25}}) {
    SCOPED_TRACE(c.len);
    Transfer t(524);
    const Bytes m = message(c.len);
    EXPECT_EQ(t.send(m), 0);
    ASSERT_EQ(t.w.iLog.size(), c.packets);
    EXPECT_EQ(t.w.iLog.front().size(), c.packets == 1 ? c.last : 524u);
    EXPECT_EQ(t.w.iLog.back().size(), c.last);
    const PakHead h = pakHeadRead(t.w.iLog.back().data() + HW_LEN);
    EXPECT_EQ(h.number, c.packets);
    EXPECT_EQ(h.count, c.packets);
    EXPECT_EQ(h.type, PAK_PART);
    EXPECT_EQ(t.recvRc, 0);
    EXPECT_EQ(t.got.data, m);
    // Complete at once: the answer says n = 0.
    ASSERT_EQ(t.w.uiLog.size(), 1u);
    EXPECT_EQ(tohex(Bytes(t.w.uiLog[0].begin() + HW_LEN, t.w.uiLog[0].end())),
              "ff00ff00ff00ffff08ffffff0000");
  }
}

TEST(HdlcPackets, TooManyPacketsOrNoRoomAreRefusedUnsent) {
  {
    Transfer t(34);  // 10 data bytes a packet
    EXPECT_EQ(t.send(message(1000)), 0);
    EXPECT_EQ(t.w.iLog.size(), 100u);
    EXPECT_EQ(t.got.data, message(1000));
  }
  for (const u16 size : {34, 24, 10, 0}) {
    SCOPED_TRACE(size);
    Transfer t(size);
    EXPECT_EQ(t.send(message(size == 34 ? 1001 : 100)), QDC_H_TOOMANY);
    EXPECT_TRUE(t.w.iLog.empty());
  }
}

TEST(HdlcPackets, LostPacketIsNamedAndSentAgain) {
  Transfer t(524);
  t.w.lose = {2};
  const Bytes m = message(1200);
  EXPECT_EQ(t.send(m), 0);
  EXPECT_EQ(t.recvRc, 0);
  EXPECT_EQ(t.got.data, m);
  ASSERT_EQ(t.w.iLog.size(), 4u);  // three packets and packet 2 again
  EXPECT_EQ(pakHeadRead(t.w.iLog[3].data() + HW_LEN).number, 2);
  // First answer: n = 3 with packet 2 missing (low byte first); then n = 0.
  ASSERT_EQ(t.w.uiLog.size(), 2u);
  EXPECT_EQ(tohex(Bytes(t.w.uiLog[0].begin() + PAK_HEAD, t.w.uiLog[0].end())), "030000006c620000");
  EXPECT_EQ(tohex(Bytes(t.w.uiLog[1].begin() + PAK_HEAD, t.w.uiLog[1].end())), "0000");
}

TEST(HdlcPackets, ReceiverThatGivesUpIsNoSuccess) {
  Transfer t(524);
  t.w.lose = {2, 4};  // the packet and its repetition
  // The engine's own answers go out low byte first, so its sender does not
  // read this one as giving up: it repeats, and no answer confirms it.
  EXPECT_EQ(t.send(message(1200)), QDC_H_INCOMPLETE);
  EXPECT_EQ(t.recvRc, QDC_H_MISSING);
  EXPECT_TRUE(t.got.data.empty());
  ASSERT_EQ(t.w.uiLog.size(), 2u);
  EXPECT_EQ(tohex(Bytes(t.w.uiLog[1].begin() + PAK_HEAD, t.w.uiLog[1].end())), "01006c62");
  // A scale says so first byte high: the sender stops repeating at once.
  Wire w;
  LoopOps tx(w, 100, 524);
  Bytes a(kHw, kHw + HW_LEN);
  a.resize(PAK_HEAD);
  pakHeadWrite(a.data() + HW_LEN, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, PAK_ANSWER, 0xFF});
  a.insert(a.end(), {0x00, 0x01, 0x62, 0x6C});
  w.toSend.push_back(a);
  const Bytes m = message(1200);
  EXPECT_EQ(pak_send(2, tx, 10, 2, m.data(), m.size(), kHw), QDC_H_MISSING);
  EXPECT_EQ(w.iLog.size(), 3u);
}

TEST(HdlcPackets, OutOfOrderPlainAndWholeMessages) {
  Wire w;
  LoopOps rx(w, 50, 524);
  // Packets 2 then 1 of a two-packet message.
  const Bytes m = message(600);
  for (u16 k : {2, 1}) {
    const std::size_t at = (k - 1) * 500u, n = k == 2 ? 100 : 500;
    Bytes t(kHw, kHw + HW_LEN);
    t.resize(PAK_HEAD);
    u8 sum = 0;
    for (u8 b : m) sum = static_cast<u8>(sum + b);
    pakHeadWrite(t.data() + HW_LEN, {k, 524, 2, 2, sum, PAK_PART, 0});
    t.insert(t.end(), m.begin() + static_cast<long>(at), m.begin() + static_cast<long>(at + n));
    w.toRecv.push_back(t);
  }
  PakMessage got;
  EXPECT_EQ(pak_recv(rx, 10, 1, got), 0);
  EXPECT_EQ(got.data, m);
  // A telegram without header is the message as it stands.
  w.toRecv.push_back(Bytes{'p', 'l', 'a', 'i', 'n'});
  PakMessage plain;
  EXPECT_EQ(pak_recv(rx, 10, 1, plain), 0);
  EXPECT_TRUE(plain.plain);
  EXPECT_EQ(plain.data, (Bytes{'p', 'l', 'a', 'i', 'n'}));
  // One packet carrying the whole message: no answer.
  Transfer one(0);
  const Bytes small = message(40);
  EXPECT_EQ(one.send(small, 1), 0);
  EXPECT_EQ(one.recvRc, 0);
  EXPECT_EQ(one.got.data, small);
  EXPECT_EQ(one.got.mode, 1);
  EXPECT_EQ(pakHeadRead(one.w.iLog[0].data() + HW_LEN).type, PAK_WHOLE);
  EXPECT_TRUE(one.w.uiLog.empty());
}

// Packets whose data lengths do not add up to one message (the first case
// read past the message's storage once): the message ends with QDC_E_TELLEN
// and the sender is told the receiver gave up.
TEST(HdlcPackets, PacketLengthsThatDoNotAddUpEndTheMessage) {
  struct Case {
    const char* what;
    std::vector<std::pair<u16, std::size_t>> packets;  // number, data bytes; 8 data bytes a packet
  };
  const Case cases[] = {
      {"first packet as long as two", {{1, 16}, {2, 8}}},
      {"short packet before the last", {{1, 5}, {2, 8}}},
      {"empty last packet", {{2, 0}, {1, 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Wire w;
    LoopOps rx(w, 50, 32);
    for (const auto& [number, n] : c.packets) {
      Bytes t(kHw, kHw + HW_LEN);
      t.resize(PAK_HEAD + n, 0);
      pakHeadWrite(t.data() + HW_LEN, {number, 32, 2, 2, 0, PAK_PART, 0});
      w.toRecv.push_back(t);
    }
    PakMessage got;
    EXPECT_EQ(pak_recv(rx, 10, 1, got), QDC_E_TELLEN);
    EXPECT_TRUE(got.data.empty());
    ASSERT_EQ(w.uiLog.size(), 1u);
    EXPECT_EQ(tohex(Bytes(w.uiLog[0].begin() + PAK_HEAD, w.uiLog[0].end())), "01006c62");
  }
  // The fuzzer's input that found the over-read, as its target hands it out.
  const std::string raw = korvell::test::readBytes(std::string(KORVELL_SOURCE_DIR) +
                                                   "/fuzz-seeds/fuzz_hdlc_unpack/overlapping_packets");
  const Bytes seed(raw.begin(), raw.end());
  ASSERT_GT(seed.size(), 2u);
  Wire w;
  LoopOps rx(w, 50, 32);
  for (std::size_t pos = 2; pos < seed.size();) {
    const std::size_t k = std::min<std::size_t>(seed[pos] * 8u, seed.size() - pos - 1);
    w.toRecv.emplace_back(seed.begin() + static_cast<long>(pos + 1),
                          seed.begin() + static_cast<long>(pos + 1 + k));
    pos += 1 + k;
  }
  PakMessage got;
  EXPECT_EQ(pak_recv(rx, 10, 1, got), QDC_E_TELLEN);
}

TEST(HdlcPackets, HostileHeadersGetDefinedErrors) {
  struct Case {
    const char* what;
    PakHead h;
    std::size_t data;
    u16 rc;
  };
  const Case cases[] = {
      {"count 0", {1, 524, 0, 2, 0, PAK_PART, 0}, 10, QDC_H_PAKTYPE},
      {"count 101", {1, 524, 101, 2, 0, PAK_PART, 0}, 10, QDC_H_PAKTYPE},
      {"number 0", {0, 524, 3, 2, 0, PAK_PART, 0}, 10, QDC_H_PAKTYPE},
      {"number beyond count", {4, 524, 3, 2, 0, PAK_PART, 0}, 10, QDC_H_PAKTYPE},
      {"size 24", {1, 24, 3, 2, 0, PAK_PART, 0}, 10, QDC_H_PAKTYPE},
      {"type 5", {1, 524, 1, 1, 0, 5, 0}, 10, QDC_H_PAKTYPE},
      // More data than its packet holds.
      {"overlong packet", {2, 30, 2, 2, 0, PAK_PART, 0}, 1900, QDC_E_TELLEN},
      {"whole message too long", {1, 0, 1, 1, 0xFF, PAK_WHOLE, 0}, 1950, QDC_H_NOMEM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Wire w;
    LoopOps rx(w, 50, 524);
    Bytes t(kHw, kHw + HW_LEN);
    t.resize(PAK_HEAD + c.data, 0x55);
    pakHeadWrite(t.data() + HW_LEN, c.h);
    w.toRecv.push_back(t);
    PakMessage got;
    EXPECT_EQ(pak_recv(rx, 10, 1, got), c.rc);
    EXPECT_TRUE(got.data.empty());
  }
  // A missing-packet answer that claims more flags than it holds.
  Wire w;
  LoopOps tx(w, 50, 524);
  Bytes a(kHw, kHw + HW_LEN);
  a.resize(PAK_HEAD);
  pakHeadWrite(a.data() + HW_LEN, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, PAK_ANSWER, 0xFF});
  a.insert(a.end(), {0xFF, 0xFF, 0x00, 0x02});  // n = 65535, one flag for packet 1
  w.toSend.push_back(a);
  const Bytes m = message(1000);
  // Packet 1 again, which no answer confirms within the one repetition.
  EXPECT_EQ(pak_send(2, tx, 10, 1, m.data(), m.size(), kHw), QDC_H_INCOMPLETE);
  EXPECT_EQ(w.iLog.size(), 3u);
  // An answer of another type.
  Wire w2;
  LoopOps tx2(w2, 50, 524);
  a[HW_LEN + 8] = 2;
  w2.toSend.push_back(a);
  EXPECT_EQ(pak_send(2, tx2, 10, 2, m.data(), m.size(), kHw), QDC_H_NOANSWER);
}

}  // namespace
}  // namespace korvell::hdlc::test
