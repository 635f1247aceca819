// Test peers of the HDLC/A link: a socketpair whose other end the test writes
// and reads itself, and the simulator tools/hdlcsim on a socat pty pair or a
// TCP port, which the link reaches through the engine's line layer.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "line/qdcline.h"
#include "link/transport.h"
#include "support/child.h"
#include "support/stty.h"
#include "support/waits.h"
#include "transport/hdlc/hdlc_transport.h"
#include "transport/hdlc/qdtredv.h"

namespace korvell::hdlc::test {

using Bytes = std::vector<u8>;

inline Bytes hex(const std::string& h) {
  Bytes b;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    b.push_back(static_cast<u8>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return b;
}

inline std::string tohex(const u8* p, std::size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string tohex(const Bytes& b) {
  return tohex(b.data(), b.size());
}

inline Bytes frameOf(u8 a, u8 c, const Bytes& info = {}, bool crc = true) {
  return buildFrame(a, c, info.data(), info.size(), crc);
}

using korvell::test::sttyState;

// A fresh temporary folder, removed at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/hdlc_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Settings for tests against a peer in this process: short answer waits, a
// short silence limit inside a frame.
inline EdvConf testConf() {
  EdvConf c;
  c.pfTimer = 5;
  c.retryLimit = 3;
  return c;
}
inline QdcConf testQdc() {
  QdcConf q;
  q._tmo_exec = 200;
  return q;
}

// The passes of an answer wait for the simulator, a process of its own that
// a busy machine may hold back: about 2 s on a pty's 20 ms passes and on a
// socket's 100 ms ones (at most the 255 passes a wait can have). The wait
// ends with the answer, so only a peer that stays silent costs the time.
inline long simPasses(bool socket = false) {
  using std::chrono::milliseconds;
  return korvell::test::patientCount(milliseconds(2000), milliseconds(socket ? 100 : 20), 255);
}
// Settings for a link to the simulator: answer waits of simPasses, and a
// silence inside a frame as long.
inline EdvConf simConf(bool socket = false) {
  EdvConf c = testConf();
  c.pfTimer = static_cast<std::int32_t>(simPasses(socket));
  return c;
}
inline long simTmoExec() {
  return korvell::test::patienceMs(2000);
}

// Answer waits that change as the link goes, for a simulator that drops or
// withholds frames on purpose: the wait for a frame known to be lost, or
// after the last frame known to come, is the short one of a silent peer;
// every other wait is as long as a busy machine needs. The link's trace
// tells where it is: a switch is made once its mark has been traced `nth`
// times, and sets the passes of every wait from then on. A mark never met
// fails the test, so that a changed trace cannot leave the plan unseen.
class AnswerWaits {
 public:
  struct Switch {
    std::string mark;
    int nth;
    long passes;
  };
  // `passes` is the link's answer wait (its pfTimer), set by the switches.
  AnswerWaits(std::int32_t& passes, std::vector<Switch> switches)
      : state_(std::make_shared<State>(State{passes, std::move(switches), {}})) {
    state_->seen.assign(state_->switches.size(), 0);
  }
  ~AnswerWaits() {
    for (std::size_t i = 0; i < state_->switches.size(); ++i)
      EXPECT_GE(state_->seen[i], state_->switches[i].nth)
          << "the link never traced " << state_->switches[i].mark;
  }
  AnswerWaits(const AnswerWaits&) = delete;
  AnswerWaits& operator=(const AnswerWaits&) = delete;
  // The trace hook for the link.
  std::function<void(int, const char*)> hook() const {
    return [state = state_](int, const char* text) {
      for (std::size_t i = 0; i < state->switches.size(); ++i) {
        const Switch& w = state->switches[i];
        if (std::strstr(text, w.mark.c_str()) && ++state->seen[i] == w.nth)
          state->passes = static_cast<std::int32_t>(w.passes);
      }
    };
  }

 private:
  struct State {
    std::int32_t& passes;
    std::vector<Switch> switches;
    std::vector<int> seen;
  };
  std::shared_ptr<State> state_;
};

// The link's trace marks the switches above go by: a telegram frame built
// (its first sending), sent again, and a failed wait of the link set-up.
inline const char* const kTelegramFrameBuilt = "EdvPut        : steuer=";
inline const char* const kTelegramFrameAgain = "EdvPut        : repetition";
inline const char* const kSetUpWaitFailed = "send_init     : nach lesen_waage(): err=";

// The link on one end of a socketpair; the test is the scale on the other.
struct Pair {
  // The records the link is bound to, fresh for each pair.
  EdvChan chan;
  EdvConf conf;
  QdcConf qdc = testQdc();
  EdvLink lk;
  int peer = -1;
  std::vector<u32> sleeps;
  explicit Pair(EdvConf settings = testConf()) : conf(settings) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    peer = sv[1];
    const int mine = sv[0];
    lk.hooks.sleep = [this](u32 ms) { sleeps.push_back(ms); };
    lk.hooks.open = [mine](std::unique_ptr<ByteStream>& out) {
      out = std::make_unique<FdStream>(mine, 20, true);
      return u16(0);
    };
    EXPECT_EQ(lk.EdvInit(chan, {}, conf, qdc), 0);
  }
  ~Pair() { close(peer); }
  void put(const Bytes& b) const {
    ASSERT_EQ(write(peer, b.data(), b.size()), static_cast<ssize_t>(b.size()));
  }
  // Everything the link wrote within ms.
  Bytes take(int ms = 60) const {
    Bytes out;
    u8 buf[8192];
    pollfd p{peer, POLLIN, 0};
    while (poll(&p, 1, ms) > 0) {
      const ssize_t n = read(peer, buf, sizeof buf);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }
};

// tools/hdlcsim on a pty pair (the link opens end a) or on a TCP port.
struct Sim {
  enum class Line { Pty, Tcp };
  TempDir dir;
  korvell::test::PtyPair pty;
  korvell::test::Child sim;
  Line kind;
  int port = 0;
  std::string log() const { return (dir.path / "wire.log").string(); }
  std::string ttyA() const { return (dir.path / "qa").string(); }

  explicit Sim(Line k, std::vector<std::string> args = {}) : kind(k) {
    std::vector<std::string> argv = {
        KORVELL_PYTHON, std::string(KORVELL_SOURCE_DIR) + "/tools/hdlcsim/hdlcsim.py", "--log", log()};
    if (k == Line::Pty) {
      EXPECT_TRUE(pty.start(ttyA(), (dir.path / "qb").string()));
      argv.insert(argv.end(), {"--tty", (dir.path / "qb").string()});
    } else {
      argv.insert(argv.end(), {"--port", "0"});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_TRUE(sim.start(argv));
    if (k == Line::Tcp && sim.greeting().rfind("PORT ", 0) == 0) port = std::stoi(sim.greeting().substr(5));
  }

  // Line record and configuration that lead the link to this simulator.
  void aim(EdvChan& chan, QdcConf& q, u16 tcpMost = 4) const {
    if (kind == Line::Pty) {
      chan.ddId = ttyA();
      q._modart = 1;
    } else {
      q._modart = tcpMost;
      (tcpMost == 2 ? chan.ddId : chan.IPAddr) = "127.0.0.1";
      chan.PortAddr = port;
    }
  }

  // The wire log's lines (the simulator writes each line whole).
  std::vector<std::string> lines() const {
    std::ifstream in(log());
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : lines()) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  // Waits for the simulator to log what it saw.
  int countSoon(const std::string& prefix, int want) const {
    int n = 0;
    korvell::test::waitFor([&] { return (n = count(prefix)) >= want; }, std::chrono::milliseconds(10000));
    return n;
  }
};

// A link that opens its line through the engine's line layer, on records of
// its own, with a recording clock for the link and the line.
struct SimLink {
  // The records the link and its line are bound to, fresh for each link.
  qdc_linkrecs recs;
  edv_tel tel{};
  qdc_lineport port{recs.bind(), tel};
  EdvChan& chan = recs.chan;
  EdvConf& conf = recs.conf;
  QdcConf& qdc = recs.qc;
  EdvLink lk;
  std::vector<u32> sleeps;
  SimLink() {
    conf = testConf();
    qdc = testQdc();
    lk.hooks.sleep = [this](u32 ms) { sleeps.push_back(ms); };
    port.hooks.sleep_ms = lk.hooks.sleep;
    // The lines the HDLC/A transport's table gives for each MOST.
    port.lines = [](qdc_lineport&) -> const qdc_lines& { return qdc_hdlc_transport.lines; };
    lk.hooks.open = [this](std::unique_ptr<ByteStream>& out) {
      return qdc_edv_open_line(port, out, [this] { close(); });
    };
  }
  SimLink(const SimLink&) = delete;
  SimLink& operator=(const SimLink&) = delete;
  ~SimLink() { close(); }
  // Aims the link at the simulator; `settings` default to simConf for its line.
  u16 init(const Sim& s, std::optional<EdvConf> settings = {}, u16 tcpMost = 4) {
    chan = {};
    conf = settings ? *settings : simConf(s.kind == Sim::Line::Tcp);
    qdc = testQdc();
    qdc._tmo_exec = simTmoExec();
    s.aim(chan, qdc, tcpMost);
    return lk.EdvInit(chan, {}, conf, qdc);
  }
  u16 put(const std::string& text, int priority = 0, long timeout = 0) {
    EdvBuf b{2000, static_cast<u16>(text.size()), reinterpret_cast<u8*>(const_cast<char*>(text.data()))};
    return lk.EdvPut(b, timeout, priority);
  }
  // The link forgets its view; the line layer gives a serial line its old
  // settings back and closes it.
  void close() {
    lk.dropLine();
    if (port.line.handle > 0) endehdlc(port);
  }
};

inline std::string lineName(const testing::TestParamInfo<Sim::Line>& i) {
  return i.param == Sim::Line::Pty ? "pty" : "tcp";
}

}  // namespace korvell::hdlc::test
