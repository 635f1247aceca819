// Connection open and close over real loopback sockets and a socat pty pair:
// the choice of line, connect results and their levels, write pacing, the
// diagnosis programs (never through a shell) and the serial port set-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/qdciop.h"
#include "support/child.h"
#include "support/loopback.h"
#include "support/waits.h"
#include "tests/tcp_support.h"
#include "transport/tcp/qdtrtcp.h"

namespace {

using Listener = korvell::test::LoopbackListener;

int open_fds() {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

class Line : public ::testing::Test {
 protected:
  std::unique_ptr<qdc_link> lk = std::make_unique<qdc_link>();
  std::vector<int> kinds;
  std::vector<u32> sleeps;
  std::vector<std::string> traces;
  std::filesystem::path dir;
  void SetUp() override {
    tcp_test_hooks(*lk, &kinds, &sleeps, &traces);
    dir = std::filesystem::temp_directory_path() /
          ("tcp_line_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    lk->par.init_dir = dir.string();
  }
  void TearDown() override {
    if (lk->line.handle > 0) TCPExit(*lk);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  bool traced(const std::string& part) const {
    for (const auto& t : traces)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST(LineChoice, ByMostFromTheTransportsLines) {
  using K = qdc_linekind;
  using F = qdc_hostfix;
  struct Case {
    u16 most, prot;
    K kind;
    F fix;
    bool pause;
  } cases[] = {
      {2, 1, K::socket, F::none, false},
      {2, 2, K::socket, F::ip_from_ddid, false},
      {2, 4, K::socket, F::none, false},
      {2, 9, K::socket, F::none, false},
      {3, 1, K::socket, F::ddid_from_ip, true},
      {3, 2, K::serial, F::none, false},
      {3, 4, K::own, F::none, false},
      // A device kind no transport serves opens no line; MOST 3 is a
      // network line to it, as its reads, carrier check and modem take it.
      {3, 9, K::socket, F::none, false},
      {4, 1, K::socket, F::ip_from_ddid, false},
      {4, 2, K::socket, F::none, false},
      {4, 4, K::own, F::none, false},
      {4, 9, K::socket, F::none, false},
      {1, 1, K::serial, F::none, false},
      {1, 4, K::own, F::none, false},
      {0, 2, K::serial, F::none, false},
      // Device kind 5 is the same FTP transport as kind 4.
      {2, 5, K::socket, F::none, false},
      {3, 5, K::own, F::none, false},
      {4, 5, K::own, F::none, false},
      {1, 5, K::own, F::none, false},
  };
  for (const Case& c : cases) {
    const qdc_linechoice got = qdc_choose_line(qdc_transport_for(c.prot).lines, c.most);
    EXPECT_EQ(got.kind, c.kind) << c.most << "/" << c.prot;
    EXPECT_EQ(got.fix, c.fix) << c.most << "/" << c.prot;
    EXPECT_EQ(got.pause100, c.pause) << c.most << "/" << c.prot;
  }
  auto is_socket = [](u16 most, u16 prot) {
    qdc_link lk;
    lk.par._modart = most;
    lk.par._prot = static_cast<std::uint8_t>(prot);
    return qdc_is_socket(lk);
  };
  EXPECT_TRUE(is_socket(3, 9));
  EXPECT_FALSE(is_socket(3, 2));
  EXPECT_FALSE(is_socket(1, 1));
}

TEST_F(Line, ConnectsAndReleases) {
  Listener l;
  lk->par.ddId = "127.0.0.1";
  lk->par.PortAddr = l.port;
  EXPECT_EQ(qdc_open(*lk), 0);
  EXPECT_GT(lk->line.handle, 0);
  EXPECT_EQ(lk->line.wait_factor, 1);
  EXPECT_EQ(lk->line.baud_factor, 100);
  // MOST 4 takes the host from the device field: the connect went there
  // although the address field is empty, which the line record keeps.
  EXPECT_EQ(lk->par.IPAddr, "");
  EXPECT_EQ(qdc_release(*lk, 0), 0);
  EXPECT_EQ(lk->line.handle, 0);
  EXPECT_EQ(TCPExit(*lk), 0);  // nothing open: nothing to do
}

TEST_F(Line, RefusedAndUnknownHosts) {
  // MTMO 0: exactly one attempt, no ping, the final flag: level 6.
  lk->par.ddId = "127.0.0.1";
  lk->par.PortAddr = korvell::test::freeLoopbackPort();
  EXPECT_EQ(qdc_open(*lk), QDC_E_CONNECT);
  EXPECT_EQ(lk->tel._Q_Nummer, QDC_E_CONNECT);
  EXPECT_EQ(lk->tel._E_level, 6);
  EXPECT_EQ(kinds, std::vector<int>{3});
  EXPECT_EQ(lk->line.handle, 0);
  EXPECT_EQ(lk->line.connected, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "ping.log"));
  EXPECT_STREQ(lk->tel._E_Text, ">no connection 127.0.0.1[127.0.0.1] select: -1");

  // MTMO 1 with two repetitions: three attempts with a ping before each,
  // flags 1, 1 and 3; every failed attempt closes its socket.
  kinds.clear();
  lk->par._modem_tmo = 1;
  lk->par._wcmd = 2;
  lk->par.DDID = 7;
  const int before = open_fds();
  EXPECT_EQ(qdc_open(*lk), QDC_E_CONNECT);
  EXPECT_EQ(kinds, (std::vector<int>{1, 1, 3}));
  EXPECT_TRUE(std::filesystem::exists(dir / "ping.7"));
  EXPECT_EQ(open_fds(), before);

  // A name that cannot be found.
  kinds.clear();
  lk->par._modem_tmo = 0;
  lk->par.ddId = "host.invalid";
  EXPECT_EQ(qdc_open(*lk), QDC_E_HOST);
  EXPECT_EQ(lk->tel._E_level, 5);
  EXPECT_EQ(kinds, std::vector<int>{1});
  EXPECT_EQ(open_fds(), before);
}

TEST_F(Line, HostTextNeverRunsACommand) {
  const auto marker = dir / "x";
  lk->par.ddId = "127.0.0.1;touch " + marker.string();
  lk->par.PortAddr = 1;
  lk->par._modem_tmo = 1;
  lk->par._wcmd = 1;
  lk->hooks.screen_on = true;  // a refused connection then runs tracert as well
  EXPECT_EQ(qdc_open(*lk), QDC_E_HOST);
  EXPECT_TRUE(std::filesystem::exists(dir / "ping.log"));
  EXPECT_TRUE(std::filesystem::exists(dir / "tracert.log"));
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST_F(Line, WritesPacedOnlyForMost2) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  lk->line.handle = sv[0];
  lk->par._modart = 2;
  const std::string data(300, 'd');
  EXPECT_EQ(os_write(*lk, sv[0], data.data(), 300), 300);
  EXPECT_EQ(sleeps, (std::vector<u32>{50, 50, 50}));
  char buf[400];
  EXPECT_EQ(recv(sv[1], buf, sizeof buf, MSG_DONTWAIT), 300);
  sleeps.clear();
  lk->par._modart = 4;
  EXPECT_EQ(os_write(*lk, sv[0], data.data(), 300), 300);
  EXPECT_TRUE(sleeps.empty());
  // A read with nothing there times out with 0, not -1.
  EXPECT_EQ(recv(sv[1], buf, sizeof buf, MSG_DONTWAIT), 300);
  EXPECT_EQ(os_read(*lk, sv[0], buf, 100), 0);
  EXPECT_FALSE(lk->line.peer_closed);
  close(sv[1]);
  EXPECT_EQ(os_read(*lk, sv[0], buf, 100), 0);
  EXPECT_TRUE(lk->line.peer_closed);
}

// A device that takes the connection and then stops reading while a large
// table goes out: the write gives up after the device's answer time instead
// of blocking for ever.
TEST_F(Line, AWriteToADeviceThatStopsReadingEndsAfterTheAnswerTime) {
  Listener l;
  lk->par.ddId = "127.0.0.1";
  lk->par.PortAddr = l.port;
  lk->par._tmo_exec = 20;  // 0.21 s
  ASSERT_EQ(qdc_open(*lk), 0);
  const int peer = l.accept();
  ASSERT_GE(peer, 0);
  const std::string table(64 << 20, 'r');
  auto write = std::async(std::launch::async, [&] {
    return os_write(*lk, lk->line.handle, table.data(), static_cast<int>(table.size()));
  });
  const bool ended =
      write.wait_for(korvell::test::patience(std::chrono::milliseconds(60000))) == std::future_status::ready;
  ::close(peer);  // frees a write that would not end by itself, so the test fails instead of hanging
  const int sent = write.get();
  EXPECT_TRUE(ended);
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, static_cast<int>(table.size()));
  EXPECT_TRUE(traced("WriteFile"));
}

// A MOST 2 write that meets a peer not reading for a while: a piece goes out
// short (the send gives up after its wait), and the rest of the frame follows
// from where the sent bytes end, so the peer gets the frame whole.
TEST_F(Line, Most2ShortPieceIsFollowedByTheRestOfTheFrame) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const int small = 4096;
  ASSERT_EQ(setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  // Non-blocking, the send stops at the full buffer and waits there for a
  // limited time only, as a bounded write does.
  ASSERT_EQ(fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK), 0);
  lk->line.handle = sv[0];
  lk->par._modart = 2;
  // Each wait for room lasts the answer time, 1 s: the peer's pause outlasts
  // one wait but not two.
  lk->par._tmo_exec = 99;
  std::string frame(64 * 1024, '\0');
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>(i * 7 + i / 251);
  std::string got;
  // The peer reads nothing until a piece has gone out short (the send gave up
  // after its wait), then everything: it outlasts one wait but not two.
  std::atomic<bool> short_piece{false};
  lk->hooks.trace = [this, &short_piece](int, const char* text) {
    if (std::strstr(text, "os_write: write failure acyc")) short_piece = true;
    traces.emplace_back(text);
  };
  std::thread peer([&] {
    korvell::test::waitFor([&] { return short_piece.load(); }, std::chrono::milliseconds(60000));
    char buf[4096];
    while (got.size() < frame.size()) {
      const ssize_t n = recv(sv[1], buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  });
  const int sent = os_write(*lk, sv[0], frame.data(), static_cast<int>(frame.size()));
  shutdown(sv[0], SHUT_WR);  // the peer's reading ends with what was sent
  peer.join();
  close(sv[1]);
  EXPECT_EQ(sent, static_cast<int>(frame.size()));
  lk->hooks.trace = [this](int, const char* text) { traces.emplace_back(text); };
  EXPECT_TRUE(traced("os_write: write failure acyc")) << "no piece went out short";
  ASSERT_EQ(got.size(), frame.size());
  EXPECT_TRUE(got == frame) << "the frame arrived garbled";
}

TEST_F(Line, DiagnosisFileNames) {
  EXPECT_EQ(qdc_diagfile(*lk, "ping"), (dir / "ping.log").string());
  lk->par.DDID = 7;
  EXPECT_EQ(qdc_diagfile(*lk, "tracert"), (dir / "tracert.7").string());
  lk->par.init_dir.clear();
  EXPECT_EQ(qdc_diagfile(*lk, "ping"), "ping.7");
  lk->par.init_dir = dir.string();
  EXPECT_EQ(ping_host(*lk, "127.0.0.1", 128), 0);
  EXPECT_TRUE(traced("127.0.0.1"));
}

TEST_F(Line, SerialPortOpenSetUpAndRestore) {
  lk->par._prot = 2;
  lk->par._modart = 1;
  lk->par.ddId = (dir / "missing").string();
  EXPECT_EQ(open_tty_hd(*lk), QDC_E_PORTOPEN);
  EXPECT_EQ(lk->tel._E_level, 5);
  EXPECT_EQ(lk->tel._statwritten, 1);
  EXPECT_EQ(kinds, std::vector<int>{3});
  EXPECT_NE(std::string(lk->tel._E_Text).find("missing: "), std::string::npos);

  const std::string a = (dir / "qa").string(), b = (dir / "qb").string();
  korvell::test::PtyPair pair;
  ASSERT_TRUE(pair.start(a, b));
  lk->par.ddId = a;
  lk->par.baudrate = 19200;
  lk->par.stopbits = 2;
  lk->par.flow = 2;
  ASSERT_EQ(open_tty_hd(*lk), 0);
  const int fd = lk->line.handle;
  termios before{};
  tcgetattr(fd, &before);
  EXPECT_EQ(init_dfue_hd(*lk), 0);
  termios now{};
  tcgetattr(fd, &now);
  EXPECT_EQ(cfgetospeed(&now), speed_t(B19200));
  EXPECT_TRUE(now.c_cflag & CSTOPB);
  // A serial line reads within its short time-out.
  char buf[8];
  EXPECT_EQ(os_read(*lk, fd, buf, sizeof buf), 0);
  EXPECT_EQ(qdc_release(*lk, 0), 0);  // device kind 2: the port is restored and closed
  EXPECT_EQ(lk->line.handle, 0);
  lk->par.baudrate = 12345;
  ASSERT_EQ(open_tty_hd(*lk), 0);
  tcgetattr(lk->line.handle, &now);
  EXPECT_EQ(now.c_cflag, before.c_cflag);
  EXPECT_EQ(init_dfue_hd(*lk), QDC_E_PORTSET);
  endehdlc(*lk);
}

}  // namespace
