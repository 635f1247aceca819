// Sockets, serial ports and outside programs of the line layer, against real
// peers: loopback listeners, a socat pty pair, and the system's programs.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "line.h"
#include "support/child.h"
#include "support/loopback.h"

using namespace korvell::line;

namespace {

using Listener = korvell::test::LoopbackListener;

std::uint32_t loopback() {
  std::uint32_t a = 0;
  EXPECT_EQ(resolveIPv4("127.0.0.1", false, a), 0);
  return a;
}

}  // namespace

TEST(LineSocket, ResolvesDottedAndRefusesUnknownNames) {
  std::uint32_t a = 0;
  EXPECT_EQ(resolveIPv4("127.0.0.1", false, a), 0);
  EXPECT_EQ(dottedAddress(a), "127.0.0.1");
  EXPECT_NE(resolveIPv4("localhost", false, a), 0);  // names only when asked
  EXPECT_EQ(resolveIPv4("localhost", true, a), 0);
  EXPECT_NE(resolveIPv4("host.invalid", true, a), 0);
  EXPECT_NE(resolveIPv4("127.0.0.1;touch x", true, a), 0);
}

TEST(LineSocket, ConnectAcceptedRefusedAndTimedOut) {
  Listener l;
  int fd = openStreamSocket();
  ConnectOutcome ok = connectWithin(fd, loopback(), l.port, 50, 4);
  EXPECT_TRUE(ok.connected);
  int err = 0;
  EXPECT_EQ(shutdownAndClose(fd, err), 0);

  fd = openStreamSocket();
  ConnectOutcome refused = connectWithin(fd, loopback(), korvell::test::freeLoopbackPort(), 50, 4);
  EXPECT_FALSE(refused.connected);
  EXPECT_EQ(refused.error, ECONNREFUSED);
  ::close(fd);

  // A listener whose accept queue is full drops further handshakes, so the
  // connect stays pending until the steps are used up.
  Listener full;
  ASSERT_EQ(::listen(full.fd, 0), 0);
  std::vector<int> queued;
  ConnectOutcome late;
  for (int i = 0; i < 8; ++i) {
    fd = openStreamSocket();
    late = connectWithin(fd, loopback(), full.port, 50, 2);
    queued.push_back(fd);
    if (late.timedOut) break;
  }
  EXPECT_FALSE(late.connected);
  EXPECT_TRUE(late.timedOut);
  EXPECT_EQ(late.error, ETIMEDOUT);
  EXPECT_EQ(late.steps, 2);
  for (int q : queued) ::close(q);
}

TEST(LineSocket, ReadsTimeOutSeeClosedPeerAndSendsWithoutSigpipe) {
  Listener l;
  int fd = openStreamSocket();
  ASSERT_TRUE(connectWithin(fd, loopback(), l.port, 50, 4).connected);
  ASSERT_TRUE(setBlocking(fd, true));
  int peer = l.accept();
  char buf[16];
  ReadStatus st;
  int err = 0;
  EXPECT_EQ(recvWait(fd, buf, sizeof buf, 20, st, err), 0);
  EXPECT_EQ(st, ReadStatus::Timeout);
  ASSERT_EQ(::send(peer, "ab", 2, 0), 2);
  EXPECT_EQ(recvWait(fd, buf, sizeof buf, 1000, st, err), 2);
  EXPECT_EQ(st, ReadStatus::Data);
  ::close(peer);
  EXPECT_EQ(recvWait(fd, buf, sizeof buf, 1000, st, err), 0);
  EXPECT_EQ(st, ReadStatus::Closed);
  // Writing into a closed connection fails with an error, never a signal.
  std::string big(200000, 'x');
  long sent = 0;
  for (int i = 0; i < 5 && sent >= 0; ++i)
    sent = sendAll(fd, big.data(), big.size(), 1000, err) == long(big.size()) ? 0 : -1;
  EXPECT_EQ(sent, -1);
  EXPECT_NE(err, 0);
  ::close(fd);
}

TEST(LineSocket, SendAllDeliversLargeWritesWhole) {
  Listener l;
  int fd = openStreamSocket();
  ASSERT_TRUE(connectWithin(fd, loopback(), l.port, 50, 4).connected);
  int peer = l.accept();
  std::string data(3 * 1024 * 1024, 'q');
  std::size_t got = 0;
  std::thread reader([&] {
    char buf[65536];
    ssize_t n;
    while (got < data.size() && (n = ::recv(peer, buf, sizeof buf, 0)) > 0) got += n;
  });
  int err = 0;
  EXPECT_EQ(sendAll(fd, data.data(), data.size(), 5000, err), long(data.size()));
  reader.join();
  EXPECT_EQ(got, data.size());
  ::close(peer);
  ::close(fd);
}

TEST(LineSocket, SendAllGivesUpOnAPeerThatStopsReading) {
  Listener l;
  int fd = openStreamSocket();
  ASSERT_TRUE(connectWithin(fd, loopback(), l.port, 50, 4).connected);
  ASSERT_TRUE(setBlocking(fd, true));
  int peer = l.accept();  // never read
  std::string data(64 * 1024 * 1024, 'q');
  int err = 0;
  const long sent = sendAll(fd, data.data(), data.size(), 200, err);
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, long(data.size()));
  EXPECT_EQ(err, ETIMEDOUT);
  ::close(peer);
  ::close(fd);
}

TEST(LineProgram, HostTextIsOneArgumentAndNeverAShellCommand) {
  const auto dir = std::filesystem::temp_directory_path() / ("line_prog_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto marker = dir / "pwned";
  const std::string host = "127.0.0.1;touch " + marker.string();
  const auto out = (dir / "ping.log").string();
  runToFile(pingArgs(host, 128), out);
  runToFile(tracerouteArgs("$(touch " + marker.string() + ")", 3, 3000), (dir / "tracert.log").string());
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(runToFile({"no-such-program-here"}, out), -1);
  EXPECT_EQ(runToFile({"sh", "-c", "echo hi; exit 3"}, out), 3);
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "hi");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(LineSerial, PortNames) {
  EXPECT_EQ(serialPath("COM1"), "/dev/ttyS0");
  EXPECT_EQ(serialPath("com12"), "/dev/ttyS11");
  EXPECT_EQ(serialPath("COM0"), "COM0");
  EXPECT_EQ(serialPath("COMX"), "COMX");
  EXPECT_EQ(serialPath("/tmp/qa"), "/tmp/qa");
}

TEST(LineSerial, SettingsOnAPtyPairAndRestore) {
  const auto dir = std::filesystem::temp_directory_path() / ("line_pty_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string a = (dir / "qa").string(), b = (dir / "qb").string();
  korvell::test::PtyPair pair;
  ASSERT_TRUE(pair.start(a, b));
  int err = 0;
  const int fd = openSerial(a, err);
  ASSERT_GE(fd, 0) << err;
  termios saved{};
  ASSERT_TRUE(saveSerial(fd, saved));
  SerialSettings s;
  s.baudrate = 19200;
  s.parity = 'e';
  s.databits = 7;
  s.stopbits = 2;
  s.flow = 2;
  ASSERT_TRUE(configureSerial(fd, s));
  termios now{};
  tcgetattr(fd, &now);
  EXPECT_EQ(cfgetospeed(&now), speed_t(B19200));
  // Linux pseudo-terminals keep speed, stop bits and flow control but force
  // 8 data bits without parity, so those two cannot be seen here.
  EXPECT_TRUE(now.c_cflag & CSTOPB);
  EXPECT_TRUE(now.c_cflag & CRTSCTS);
  s.baudrate = 12345;
  EXPECT_FALSE(configureSerial(fd, s));
  // Bytes cross the pair; a quiet line reads 0 within the time-out.
  const int other = openSerial(b, err);
  ASSERT_GE(other, 0);
  EXPECT_EQ(writeSerial(other, "xyz", 3), 3);
  char buf[8] = {};
  long got = 0;
  for (int i = 0; i < 50 && got < 3; ++i) {
    const long n = readSerial(fd, buf + got, sizeof buf - got, 20);
    ASSERT_GE(n, 0);
    got += n;
  }
  EXPECT_EQ(std::string(buf, got), "xyz");
  EXPECT_EQ(readSerial(fd, buf, sizeof buf, 20), 0);
  // Pseudo-terminals have no modem-status lines: the query fails.
  EXPECT_EQ(carrierDetect(fd), -1);
  ASSERT_TRUE(restoreSerial(fd, saved));
  tcgetattr(fd, &now);
  EXPECT_EQ(now.c_cflag, saved.c_cflag);
  ::close(other);
  ::close(fd);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(LineSerial, ModemStatusOfASocketCannotBeAsked) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int bits = 7;
  EXPECT_FALSE(modemStatus(sv[0], bits));
  EXPECT_EQ(carrierDetect(sv[0]), -1);
  EXPECT_EQ(openSerial("/dev/null", bits), -1);  // not a terminal
  ::close(sv[0]);
  ::close(sv[1]);
}
