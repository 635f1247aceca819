// A serial line from the device file's settings, and a whole run in-process:
// link set-up, telegram exchange and release against the simulator on a pty
// pair, with the line's old settings given back afterwards.
#include <termios.h>

#include <cstdio>

#include "transport/hdlc/tests/hdlc_util.h"

namespace korvell::hdlc::test {
namespace {

struct Setting {
  long baud;
  speed_t speed;
  char parity;
  u8 databits, stopbits;
};

TEST(HdlcSerial, SettingsFromTheDeviceFileAndRestoredAfter) {
  const Setting cases[] = {{9600, B9600, 'e', 7, 2},
                           {9600, B9600, 'n', 8, 1},
                           {19200, B19200, 'o', 8, 1},
                           {38400, B38400, 'e', 8, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.baud) + c.parity + std::to_string(c.databits) + std::to_string(c.stopbits));
    Sim sim(Sim::Line::Pty, {"--echo"});
    const std::string before = sttyState(sim.ttyA());
    ASSERT_FALSE(before.empty());
    EdvConf conf = simConf();
    conf.baudrate = c.baud;
    conf.parity = c.parity;
    conf.databits = c.databits;
    conf.stopbits = c.stopbits;
    SimLink s;
    ASSERT_EQ(s.init(sim, conf), 0);
    ASSERT_NE(s.lk.line(), nullptr);
    const qdc_line& serial = s.port.line;
    ASSERT_TRUE(serial.is_serial);
    // A pty keeps speed and stop bits; data bits and parity only as asked for.
    termios now{};
    ASSERT_EQ(tcgetattr(serial.handle, &now), 0);
    EXPECT_EQ(cfgetospeed(&now), c.speed);
    EXPECT_EQ((now.c_cflag & CSTOPB) != 0, c.stopbits == 2);
    EXPECT_EQ(serial.serial_asked.baudrate, c.baud);
    EXPECT_EQ(serial.serial_asked.parity, c.parity);
    EXPECT_EQ(serial.serial_asked.databits, c.databits);
    EXPECT_EQ(serial.serial_asked.stopbits, c.stopbits);

    if (c.databits == 8) {  // frames carry bytes above 0x7F
      const std::string request = "REQ\x10\xff\x80";
      ASSERT_EQ(s.put(request), 0);
      EdvBuf answer;
      ASSERT_EQ(s.lk.EdvCheckGet(0, answer, simPasses()), 0);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(answer.bufAddr), answer.usedSize), request);
      EXPECT_EQ(s.lk.EdvFreeBuf(answer), 0);
      EXPECT_EQ(s.lk.EdvDisc(), 0);
      EXPECT_EQ(sim.countSoon("RX 03 53", 1), 1);
    }
    EXPECT_EQ(s.lk.EdvExit(), 0);
    s.close();
    EXPECT_EQ(sttyState(sim.ttyA()), before);
  }
}

TEST(HdlcSerial, RefusedSettingsStillRestoreTheLine) {
  Sim sim(Sim::Line::Pty);
  const std::string before = sttyState(sim.ttyA());
  EdvConf conf = simConf();
  conf.baudrate = 12345;
  SimLink s;
  EXPECT_EQ(s.init(sim, conf), QDC_E_PORTSET);
  EXPECT_EQ(s.lk.line(), nullptr);
  EXPECT_EQ(sttyState(sim.ttyA()), before);
}

}  // namespace
}  // namespace korvell::hdlc::test
