// The HDLC/A transport as the engine drives it: qdc_open, telegrams, qdc_close
// and qdc_release on the run's link record, against the simulator over each
// line a protocol-2 device can have (serial port, paced and unpaced socket).
#include "transport/hdlc/hdlc_transport.h"

#include <termios.h>

#include <algorithm>
#include <cstdio>

#include "core/qdc_codes.h"
#include "link/qdciop.h"
#include "transport/hdlc/tests/hdlc_util.h"

namespace korvell::hdlc::test {
namespace {

// The run's link record of a protocol-2 device, aimed at the simulator.
struct HdlcRun {
  qdc_link lk;
  std::vector<u32> sleeps;
  explicit HdlcRun(const Sim& sim, u16 most = 1) {
    lk.par._prot = 2;
    lk.par.pfTimer = static_cast<std::int32_t>(simPasses(sim.kind == Sim::Line::Tcp));
    lk.par.retryLimit = 3;
    lk.par.blockcheck = 1;
    lk.par._tmo_exec = simTmoExec();
    lk.hooks.sleep_ms = [this](u32 ms) { sleeps.push_back(ms); };
    lk.par._modart = most;
    if (sim.kind == Sim::Line::Pty) {
      lk.par.ddId = sim.ttyA();
    } else {
      (most == 2 ? lk.par.ddId : lk.par.IPAddr) = "127.0.0.1";
      lk.par.PortAddr = sim.port;
    }
  }
  u16 put(const std::string& t, int prio = 0) {
    return qdc_edv_put(lk, reinterpret_cast<const u8*>(t.data()), t.size(), prio);
  }
  // The next received telegram, given back at once.
  std::string get() {
    EdvBuf b;
    if (qdc_edv_get(lk, b) != 0) return "<none>";
    std::string t(reinterpret_cast<char*>(b.bufAddr), b.usedSize);
    EXPECT_EQ(qdc_edv_free(lk, b), 0);
    return t;
  }
  long paces() const { return std::count(sleeps.begin(), sleeps.end(), 50u); }
};

// Set-up, a telegram each way, clear-down and release through the
// transport's operations, with the job driver's view of the link kept.
void exchange(HdlcRun& r, Sim& sim) {
  ASSERT_EQ(qdc_open(r.lk), 0);
  EXPECT_EQ(r.lk.line.wait_factor, 3);
  EXPECT_EQ(r.lk.line.baud_factor, 10);  // 9600 baud
  EXPECT_GT(r.lk.line.handle, 0);
  EXPECT_EQ(r.lk.line.connected, 0);  // the link is set up by the first telegram

  const std::string request = std::string("REQ\x10\xff\x80", 6) + std::string(300, 'q');
  ASSERT_EQ(r.put(request), 0);
  EXPECT_EQ(r.lk.line.connected, 1);
  EXPECT_EQ(r.get(), request);
  EXPECT_EQ(sim.countSoon("TEL ", 1), 1);

  EXPECT_EQ(qdc_close(r.lk), 0);
  EXPECT_EQ(r.lk.line.connected, 0);
  EXPECT_EQ(sim.countSoon("RX 03 53", 1), 1);
  EXPECT_EQ(qdc_release(r.lk, 1), 0);
  EXPECT_EQ(r.lk.line.handle, 0);
  EXPECT_EQ(qdc_edv_of(r.lk).initialised, false);
}

TEST(HdlcTransport, SerialLineFromTheDeviceFileGivenBackAfterTheRun) {
  struct Case {
    long baud;
    speed_t speed;
    char parity;
    int databits, stopbits;
    u16 most;
  };
  // MOST 3 gives a protocol-2 device its serial port, as any other MOST but 2 and 4.
  const Case cases[] = {{9600, B9600, 'e', 7, 2, 1},
                        {9600, B9600, 'n', 8, 1, 1},
                        {9600, B9600, 'o', 8, 1, 3},
                        {9600, B9600, 'e', 8, 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.baud) + c.parity + std::to_string(c.databits) + std::to_string(c.stopbits));
    Sim sim(Sim::Line::Pty, {"--echo"});
    const std::string before = sttyState(sim.ttyA());
    ASSERT_FALSE(before.empty());
    HdlcRun r(sim, c.most);
    r.lk.par.baudrate = c.baud;
    r.lk.par.parity = c.parity;
    r.lk.par.databits = c.databits;
    r.lk.par.stopbits = c.stopbits;
    if (c.databits == 8) {  // frames carry bytes above 0x7F
      exchange(r, sim);
    } else {
      ASSERT_EQ(qdc_open(r.lk), 0);
      // A pty keeps speed and stop bits; data bits and parity only as asked for.
      termios now{};
      ASSERT_EQ(tcgetattr(r.lk.line.handle, &now), 0);
      EXPECT_EQ(cfgetospeed(&now), c.speed);
      EXPECT_EQ((now.c_cflag & CSTOPB) != 0, c.stopbits == 2);
      const auto& asked = r.lk.line.serial_asked;
      EXPECT_EQ(asked.baudrate, c.baud);
      EXPECT_EQ(asked.parity, c.parity);
      EXPECT_EQ(asked.databits, c.databits);
      EXPECT_EQ(asked.stopbits, c.stopbits);
      EXPECT_EQ(qdc_release(r.lk, 1), 0);
    }
    EXPECT_EQ(r.paces(), 0);
    EXPECT_EQ(sttyState(sim.ttyA()), before);
  }
}

TEST(HdlcTransport, SocketToASerialLineConverter) {
  // MOST 2: host from DEVI, written in pieces of 127 bytes with 50 ms behind
  // each; MOST 4: host from TELN, written whole.
  for (const u16 most : {2, 4}) {
    SCOPED_TRACE(most);
    Sim sim(Sim::Line::Tcp, {"--echo"});
    HdlcRun r(sim, most);
    exchange(r, sim);
    // The 314-byte frame of the request is the only one over 127 bytes.
    EXPECT_EQ(r.paces(), most == 2 ? 3 : 0);
  }
}

TEST(HdlcTransport, TheJobDriversLinkFlagAndTelegramState) {
  Sim sim(Sim::Line::Pty);
  HdlcRun r(sim);
  ASSERT_EQ(qdc_open(r.lk), 0);
  ASSERT_EQ(r.put("one"), 0);
  // The job driver drops the link after a failed job: the next telegram sets
  // it up again before it goes out.
  r.lk.line.connected = 0;
  ASSERT_EQ(r.put("two"), 0);
  EXPECT_EQ(sim.countSoon("TEL ", 2), 2);
  EXPECT_EQ(sim.count("RX 03 3f"), 2);
  EXPECT_EQ(r.lk.tel._waits, 0);
  // The statistics for the batch log: read once, then started afresh.
  std::uint16_t c[8] = {};
  ASSERT_EQ(r.lk.session()->statistics(c), 0);
  EXPECT_EQ(c[0], 2);  // iFramesSent
  ASSERT_EQ(r.lk.session()->statistics(c), 0);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(qdc_close(r.lk), 0);
  EXPECT_EQ(qdc_release(r.lk, 1), 0);
}

TEST(HdlcTransport, SilentDeviceCountsItsWaitsInTheTelegramState) {
  Sim sim(Sim::Line::Pty, {"--silence"});
  HdlcRun r(sim);
  r.lk.par.retryLimit = 1;
  r.lk.par.pfTimer = 2;
  ASSERT_EQ(qdc_open(r.lk), 0);
  EXPECT_EQ(r.put("x"), QDC_Q_NOCONN);
  EXPECT_EQ(r.lk.tel._waits, 2);  // one SABM in each block check
  EXPECT_EQ(r.lk.tel._Q_Nummer, QDC_Q_NOCONN);
  EXPECT_EQ(r.lk.tel._E_level, 1);
  EXPECT_EQ(r.lk.line.connected, 0);
  // Never connected: the link says so, and the line is released all the same.
  EXPECT_EQ(qdc_close(r.lk), QDC_H_NOCONN);
  EXPECT_EQ(qdc_release(r.lk, 1), 0);
  EXPECT_EQ(r.lk.line.handle, 0);
}

TEST(HdlcTransport, LinesThatCannotBeOpened) {
  TempDir dir;
  {
    qdc_link lk;
    lk.par._prot = 2;
    lk.par._modart = 1;
    lk.par.ddId = (dir.path / "missing").string();
    EXPECT_EQ(qdc_open(lk), QDC_E_PORTOPEN);
    EXPECT_EQ(lk.tel._E_level, 5);
    EXPECT_EQ(lk.line.handle, 0);
    // Not initialised: the link's steps answer so; releasing is still clean.
    EXPECT_EQ(qdc_close(lk), QDC_E_IFINIT);
    EXPECT_EQ(qdc_release(lk, 1), QDC_E_IFINIT);
  }
  {
    // A converter that is not there: refused, the socket closed again.
    qdc_link lk;
    lk.par._prot = 2;
    lk.par._modart = 4;
    lk.par.IPAddr = "127.0.0.1";
    lk.par.PortAddr = 1;
    lk.par.retryLimit = 0;
    EXPECT_EQ(qdc_open(lk), QDC_E_CONNECT);
    EXPECT_EQ(lk.line.handle, 0);
  }
  {
    // A rate the port does not know: refused, and the port is closed again.
    Sim sim(Sim::Line::Pty);
    const std::string before = sttyState(sim.ttyA());
    HdlcRun r(sim);
    r.lk.par.baudrate = 12345;
    EXPECT_EQ(qdc_open(r.lk), QDC_E_PORTSET);
    EXPECT_EQ(r.lk.line.handle, 0);
    EXPECT_EQ(sttyState(sim.ttyA()), before);
  }
}

TEST(HdlcTransport, FramedChannelPacksAndSplitsAsTheDeviceFileAsks) {
  // Records that repeat, and a telegram that packing cannot shorten.
  std::string records;
  for (int i = 0; i < 12; ++i)
    records += "ART" + std::to_string(1000 + i) + std::string(100, ' ') + "\x10\x01";
  std::string noise;
  for (int i = 0; i < 1500; ++i) noise += static_cast<char>((i * 37 + i / 7) & 0xFF);
  struct Case {
    const char* what;
    Sim::Line line;
    u16 kenn, comp, pack;
    int inmo;
    const std::string* tel;
    u16 flags;    // of the "@HW" header on the line; 0 plain
    int packets;  // 0: more than one
  };
  const Case cases[] = {
      {"packed, one packet", Sim::Line::Pty, 2, 100, 0, 0, &records, 2, 1},
      {"split, byte-swapped headers", Sim::Line::Tcp, 1, 0, 524, 1, &noise, 1, 3},
      {"packed and split", Sim::Line::Tcp, 3, 100, 100, 0, &records, 3, 0},
      {"not shorter when packed", Sim::Line::Pty, 2, 100, 0, 0, &noise, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sim sim(c.line, {"--echo", "--inmo", std::to_string(c.inmo)});
    HdlcRun r(sim, c.line == Sim::Line::Pty ? 1 : 4);
    r.lk.par.pack_flags = static_cast<std::int16_t>(c.kenn);
    r.lk.par.pack_threshold = c.comp;
    r.lk.par.pack_size = c.pack;
    r.lk.par.INMO = c.inmo;
    ASSERT_EQ(qdc_open(r.lk), 0);
    ASSERT_EQ(r.put(*c.tel), 0);
    EXPECT_EQ(r.get(), *c.tel);
    const auto tels = [&] {
      std::vector<std::string> t;
      for (const auto& l : sim.lines())
        if (l.rfind("TEL ", 0) == 0) t.push_back(l.substr(4));
      return t;
    }();
    if (c.packets > 0) {
      ASSERT_EQ(static_cast<int>(tels.size()), c.packets);
    } else {
      ASSERT_GT(tels.size(), 1u);
    }
    if (c.flags == 0) {
      EXPECT_EQ(tels[0], tohex(reinterpret_cast<const u8*>(c.tel->data()), c.tel->size()));
    } else {
      // "@HW", version 1, the flags in the device's order, check word 0.
      const std::string f = c.inmo ? "00" + tohex(Bytes{static_cast<u8>(c.flags)})
                                   : tohex(Bytes{static_cast<u8>(c.flags)}) + "00";
      EXPECT_EQ(tels[0].substr(0, 24), "40485701" + f + "000000000000");
      if (c.packets != 1) {
        EXPECT_EQ(sim.countSoon("MSG ", 1), 1);
      }
      if (c.flags & 2) {
        EXPECT_LT(tels[0].size() / 2, c.tel->size());
      }
    }
    EXPECT_EQ(qdc_close(r.lk), 0);
    EXPECT_EQ(qdc_release(r.lk, 1), 0);
  }
}

TEST(HdlcTransport, TheLinkFollowsTheSettingsOfEachJob) {
  Sim sim(Sim::Line::Pty);
  HdlcRun r(sim);
  ASSERT_EQ(qdc_open(r.lk), 0);
  const std::string same(300, 'a');
  ASSERT_EQ(r.put(same), 0);
  // The next job packs, and waits longer for its answers.
  r.lk.par.pack_flags = 2;
  r.lk.par.pack_threshold = 10;
  const auto longer = r.lk.par.pfTimer + 2;
  r.lk.par.pfTimer = longer;
  ASSERT_EQ(r.put(same), 0);
  EXPECT_EQ(qdc_edv_of(r.lk).packing.mode, 2);
  EXPECT_EQ(qdc_edv_of(r.lk).edv_conf().pfTimer, longer);
  ASSERT_EQ(sim.countSoon("TEL ", 2), 2);
  EXPECT_EQ(sim.count("TEL " + tohex(reinterpret_cast<const u8*>(same.data()), same.size())), 1);
  EXPECT_EQ(sim.count("TEL 40485701"), 1);
  EXPECT_EQ(qdc_close(r.lk), 0);
  EXPECT_EQ(qdc_release(r.lk, 1), 0);
}

TEST(HdlcTransport, SplitMessageSurvivesLostAndCorruptedFrames) {
  // The link repeats what the line lost or spoiled; the message arrives whole.
  Sim sim(Sim::Line::Pty, {"--lose", "1", "--bad-crc", "1", "--rej", "1"});
  HdlcRun r(sim);
  // Only the first telegram frame goes unanswered: its wait is short.
  AnswerWaits waits(r.lk.par.pfTimer,
                    {{kTelegramFrameBuilt, 1, testConf().pfTimer}, {kTelegramFrameAgain, 1, simPasses()}});
  r.lk.hooks.trace = waits.hook();
  r.lk.par.pack_flags = 1;
  r.lk.par.pack_size = 224;
  ASSERT_EQ(qdc_open(r.lk), 0);
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>('A' + (i * 7) % 26);
  ASSERT_EQ(r.put(text), 0);
  EXPECT_EQ(sim.countSoon("MSG ", 1), 1);
  EXPECT_EQ(sim.count("MSG " + tohex(reinterpret_cast<const u8*>(text.data()), text.size())), 1);
  EXPECT_EQ(sim.count("LOST"), 1);
  EXPECT_EQ(qdc_close(r.lk), 0);
  EXPECT_EQ(qdc_release(r.lk, 1), 0);
}

TEST(HdlcTransport, TelegramsOverTheFramedChannelsLimitAreRefusedUnsent) {
  Sim sim(Sim::Line::Pty, {"--echo"});
  HdlcRun r(sim);
  r.lk.par.pack_flags = 3;
  r.lk.par.pack_threshold = 100;
  r.lk.par.pack_size = 524;
  ASSERT_EQ(qdc_open(r.lk), 0);
  EXPECT_EQ(r.put(std::string(1901, 'x')), QDC_H_TOOLONG);
  EXPECT_EQ(r.put(std::string(1900, 'x')), 0);
  EXPECT_EQ(r.get(), std::string(1900, 'x'));
  EXPECT_EQ(sim.countSoon("TEL ", 1), 1);  // 1900 equal bytes pack into one packet
  // While the receive buffer is lent out, no second telegram can be taken.
  ASSERT_EQ(r.put("again"), 0);
  EdvBuf held;
  ASSERT_EQ(qdc_edv_get(r.lk, held), 0);
  EdvBuf second;
  EXPECT_EQ(qdc_edv_get(r.lk, second), 1);
  EXPECT_EQ(qdc_edv_free(r.lk, EdvBuf{}), QDC_E_PARAM);
  EXPECT_EQ(qdc_edv_free(r.lk, held), 0);
  EXPECT_EQ(qdc_close(r.lk), 0);
  EXPECT_EQ(qdc_release(r.lk, 1), 0);
}

}  // namespace
}  // namespace korvell::hdlc::test
