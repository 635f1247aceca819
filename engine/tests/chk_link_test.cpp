// Link result checks: code to level, text, entry kind and status-screen mark;
// the receive checks' reading again while the device is busy; the carrier check.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <set>

#include "report/qdcchk.h"
#include "tests/log_util.h"

using namespace logtest;

namespace {

// The fields of the telegram state the checks use, named as the engine names them.
struct Tel {
  uint16_t _ablk = 0;
  uint32_t arec = 0, maxrec = 0;
  uint16_t _IntAktHan = 0;
  char _AktIdent = 'S';
  uint8_t _FolgKenn = 0;
  uint16_t _tid = 3;
  char _D_Name[6] = {'P', 'L', 'S', 'T', ' ', ' '};
  uint16_t _dummies = 0, _waits = 0, _waits2 = 0, _waits3 = 0;
  uint16_t _Q_Nummer = 0, _errcnt = 0, _E_level = 0;
  char _E_Text[229] = {};
  uint8_t _statwritten = 0;
  uint16_t _TCP_Nummer = 0, _TCP_Level = 0;
};

class LinkCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    setup(ls, dir);
    ls.set.errlog = dir / "ERR.LOG";
    ls.set.start_banner = ls.set.end_banner = false;
    ASSERT_EQ(qdc_err_open(ls), 0);
    ASSERT_EQ(qdc_openlogs(ls), 0);
    screen = std::tmpfile();
    con.out = screen;
    con.tty = true;  // record the marks' escape output in a file
    con.row = 0;
    lk.wcmd = 3;
    lk.retries = &retries;
    lk.dialstate = &dial;
    lk.pause = [this](unsigned ms) { pauses.push_back(ms); };
  }
  void TearDown() override { std::fclose(screen); }

  size_t errsize() {
    std::fflush(ls.err);
    return slurp(dir / "ERR.LOG").size();
  }
  std::string cmdlog() {
    std::fflush(ls.cmd);
    return slurp(dir / "qdc_cmd.log");
  }
  // Columns the status screen wrote to since the last call (0-based).
  std::set<int> marked() {
    std::string s = slurp(screen);
    std::set<int> cols;
    size_t pos = 0;
    while ((pos = s.find("\x1b[", pos)) != std::string::npos) {
      int r, c;
      if (std::sscanf(s.c_str() + pos, "\x1b[%d;%dH", &r, &c) == 2) cols.insert(c - 1);
      ++pos;
    }
    std::fclose(screen);
    screen = std::tmpfile();
    con.out = screen;
    return cols;
  }
  // Reader of scripted TCP answers: result code, device level, device code.
  struct Answer {
    uint16_t code, level, quit;
  };
  std::function<uint16_t(int32_t)> reader(std::deque<Answer>& answers) {
    return [this, &answers](int32_t) -> uint16_t {
      ++reads;
      Answer a = answers.empty() ? Answer{25069, 0, 0} : answers.front();
      if (!answers.empty()) answers.pop_front();
      tel._TCP_Level = a.level;
      tel._TCP_Nummer = a.quit;
      return a.code;
    };
  }

  TempDir dir;
  qdc_logstate ls;
  std::FILE* screen = nullptr;
  qdc_console con;
  qdc_chkout out{ls, &con};
  qdc_chklink lk;
  int32_t retries = 0, dial = -1;
  std::vector<unsigned> pauses;
  Tel tel;
  int reads = 0;
};

const std::set<int> kA{53}, kE{72}, kT{65, 72}, kI{25, 27, 35, 41, 53, 65, 72};

TEST_F(LinkCheck, StepCheckCodeToLevelTable) {
  struct Case {
    uint16_t code;
    int16_t modem;
    int32_t retries;
    bool wrne;
    const char* text;  // nullptr: the text stays
    uint16_t level;
    int errinc;
    bool to_errfile;
    std::set<int> mark;
  };
  const Case cases[] = {
      {25055, 0, 0, false, ">EDV_HDLC waiting state", 4, 1, false, kT},
      {25056, 0, 0, false, ">EDV_HDLC frame in the queue", 4, 1, false, kE},
      {25056, 1, 0, false, ">EDV_HDLC frame in the queue", 5, 1, false, kE},
      {25057, 0, 0, false, ">EDV_HDLC job aborted, scale not ready to receive", 5, 1, false, kE},
      {25061, 0, 0, false, ">EDV_HDLC job aborted because of log error", 5, 1, false, kE},
      {25059, 0, 0, false, ">EDV_HDLC connection cannot be set up", 6, 0, true, kE},  // level 6: at once
      {25059, 2, 0, false, ">EDV_HDLC connection cannot be set up", 5, 0, false, kE},
      {25060, 0, 0, false, ">EDV_HDLC CTS eliminated", 6, 0, true, kE},
      {25060, 1, 0, false, ">EDV_HDLC CTS eliminated", 5, 0, false, kE},
      {25053, 0, 0, false, ">EDV_HDLC no handle free", 5, 0, false, kE},
      {31000, 0, 0, false, nullptr, 5, 0, false, kE},
      {25057, 0, 0, true, ">EDV_HDLC job aborted, scale not ready to receive", 5, 1, true, kE},  // QDC_WRNE
      {25055, 0, 0, true, ">EDV_HDLC waiting state", 4, 1, true, kT},
      {25057, 0, 3, false, ">EDV_HDLC job aborted, scale not ready to receive", 5, 1, true,
       kE},  // retries used
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " modem " << c.modem << " wrne " << c.wrne);
    tel = Tel{};
    std::strcpy(tel._E_Text, "previous text");
    tel._Q_Nummer = c.code;
    tel._errcnt = 1;
    lk.modem = c.modem;
    lk.wrne = c.wrne;
    retries = c.retries;
    dial = -1;
    size_t before = errsize();
    marked();
    EXPECT_FALSE(edv_step_check(out, lk, tel));
    EXPECT_STREQ(tel._E_Text, c.text ? c.text : "previous text");
    EXPECT_EQ(tel._E_level, c.level);
    EXPECT_EQ(tel._errcnt, 1 + c.errinc);
    EXPECT_EQ(errsize() > before, c.to_errfile);
    EXPECT_EQ(marked(), c.mark);
    EXPECT_EQ(dial, 0);
    EXPECT_EQ(tel._statwritten, 1);
  }
  tel = Tel{};
  tel._Q_Nummer = 0;
  tel._E_level = 2;
  dial = -1;
  EXPECT_TRUE(edv_step_check(out, lk, tel));
  EXPECT_EQ(tel._E_level, 2);
  EXPECT_EQ(dial, -1);
  EXPECT_EQ(marked(), kA);
}

TEST_F(LinkCheck, ConnCheckKeepsLevelOfAPartialWrite) {
  struct Case {
    uint16_t code;
    int16_t modem;
    bool wrne;
    uint16_t level;
    bool to_errfile;
    int32_t dial_after;
  };
  const Case cases[] = {
      {25068, 0, false, 2, false, -1},  // the level the writer left; the dial state stays
      {25059, 0, false, 6, true, 0},   {25060, 3, false, 5, false, 0},
      {25053, 0, true, 5, false, 0},  // QDC_WRNE does not count here
      {12345, 0, false, 5, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    tel = Tel{};
    tel._Q_Nummer = c.code;
    tel._E_level = 2;
    lk.modem = c.modem;
    lk.wrne = c.wrne;
    dial = -1;
    size_t before = errsize();
    marked();
    EXPECT_FALSE(edv_conn_check(out, lk, tel));
    EXPECT_EQ(tel._E_level, c.level);
    EXPECT_EQ(errsize() > before, c.to_errfile);
    EXPECT_EQ(dial, c.dial_after);
    EXPECT_EQ(marked(), kE);
  }
}

TEST_F(LinkCheck, TcpDeviceWarningIsLoggedAndSucceeds) {
  std::deque<Answer> a{{0, 1, 0}};
  int16_t mode = -1;
  size_t before = errsize();
  EXPECT_TRUE(TCP_recv_check(out, lk, tel, mode, reader(a)));
  EXPECT_EQ(tel._Q_Nummer, 0);
  EXPECT_EQ(tel._E_level, 0);
  EXPECT_EQ(tel._statwritten, 1);
  EXPECT_EQ(errsize(), before);  // level 1: logs only
  EXPECT_NE(cmdlog().find("S PLST   @  3 #M         0 #B        0 Q    0 L1"), std::string::npos);

  // Level 2 goes to the error messages file as well, and still succeeds.
  std::deque<Answer> b{{52050, 2, 52050}};
  EXPECT_TRUE(TCP_recv_check(out, lk, tel, mode, reader(b)));
  EXPECT_GT(errsize(), before);
  EXPECT_NE(slurp(dir / "ERR.LOG").find("Q52050 L2"), std::string::npos);
}

TEST_F(LinkCheck, TcpWaitingStateIsReadAgainUpToItsLimit) {
  std::deque<Answer> a{{25055, 0, 0}, {25055, 0, 0}, {0, 0, 0}};
  int16_t mode = -1;
  EXPECT_FALSE(TCP_recv_check(out, lk, tel, mode, reader(a)));
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(tel._E_level, 4);
  EXPECT_STREQ(tel._E_Text, ">EDV_HDLC waiting state");
  EXPECT_EQ(tel._waits, 2);
  EXPECT_EQ(tel._errcnt, 1);
  EXPECT_EQ(dial, 0);

  // Fetching the first block: the limit is the low byte of _wblk.
  tel = Tel{};
  tel._AktIdent = 'H';
  tel._ablk = 1;
  lk.wblk = 0x0305;
  reads = 0;
  std::deque<Answer> b(7, Answer{25055, 0, 0});
  EXPECT_FALSE(TCP_recv_check(out, lk, tel, mode, reader(b)));
  EXPECT_EQ(reads, 5);

  // A device that comes free in time: success on the first block marks "I".
  tel = Tel{};
  tel._ablk = 1;
  reads = 0;
  std::deque<Answer> c{{25055, 0, 0}, {0, 0, 0}};
  marked();
  EXPECT_TRUE(TCP_recv_check(out, lk, tel, mode, reader(c)));
  EXPECT_EQ(reads, 2);
  std::set<int> cols = marked();
  EXPECT_TRUE(cols.count(25));  // "I" after the "T" of the busy answer
}

TEST_F(LinkCheck, TcpOtherBusyCodesGiveUpAfterOnePause) {
  for (uint16_t code : {25056, 25057, 25081}) {
    tel = Tel{};
    pauses.clear();
    reads = 0;
    std::deque<Answer> a{{code, 0, 0}, {0, 0, 0}};
    int16_t mode = -1;
    EXPECT_FALSE(TCP_recv_check(out, lk, tel, mode, reader(a)));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(pauses, std::vector<unsigned>{10});
    EXPECT_EQ(tel._E_level, 5);
    EXPECT_STREQ(tel._E_Text, code == 25056 ? ">EDV_HDLC frame in the queue"
                                            : ">EDV_HDLC job aborted, scale not ready to receive");
  }
}

TEST_F(LinkCheck, TcpNoAnswerCountsErrorsUntilTheRetryLimit) {
  lk.wcmd = 2;
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    std::deque<Answer> a{{25069, 0, 0}};
    tel._E_level = 2;  // as the reader leaves it
    int16_t mode = -1;
    size_t before = errsize();
    marked();
    EXPECT_FALSE(TCP_recv_check(out, lk, tel, mode, reader(a)));
    EXPECT_EQ(tel._errcnt, i);
    EXPECT_EQ(marked(), kE);
    if (i <= 2) {
      EXPECT_EQ(tel._E_level, 2);
      EXPECT_EQ(errsize(), before);
    } else {
      EXPECT_EQ(tel._E_level, 4);
      EXPECT_EQ(retries, 2);
      EXPECT_GT(errsize(), before);
      EXPECT_NE(slurp(dir / "ERR.LOG").find("Q25069 L4"), std::string::npos);
    }
  }
}

TEST_F(LinkCheck, TcpModesZeroAndCounted) {
  std::deque<Answer> a{{25055, 0, 0}, {0, 0, 0}};
  int16_t mode = 0;
  EXPECT_FALSE(TCP_recv_check(out, lk, tel, mode, reader(a)));
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(pauses.empty());

  reads = 0;
  std::deque<Answer> b(5, Answer{25055, 0, 0});
  mode = 2;
  EXPECT_FALSE(TCP_recv_check(out, lk, tel, mode, reader(b)));
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(pauses, std::vector<unsigned>{250});
}

TEST_F(LinkCheck, HdlcReceiveDecodesBlockHeadAndCountsDummyFrames) {
  lk.swap = true;
  std::deque<std::vector<uint8_t>> msgs{
      {0, 0, 0, 7, 'h', 1}, {0, 0, 0, 7, 'h', 1}, {0, 2, 0, 9, 'h', 0, 'x'}};
  int released = 0;
  auto get = [&](int32_t) {
    static std::vector<uint8_t> cur;
    cur = msgs.front();
    msgs.pop_front();
    ++reads;
    return qdc_edvmsg{0, cur.data(), cur.size()};
  };
  int16_t mode = -1;
  EXPECT_TRUE(edv_recv_check(out, lk, tel, mode, 2, get, [&] { ++released; }));
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(released, 2);
  EXPECT_EQ(tel._dummies, 2);
  EXPECT_EQ(tel._waits, 2);
  EXPECT_EQ(tel._IntAktHan, 7);

  EXPECT_TRUE(edv_recv_check(out, lk, tel, mode, 2, get, [&] { ++released; }));
  EXPECT_EQ(tel._ablk, 2);  // big-endian with the swapped byte order
  EXPECT_EQ(tel._IntAktHan, 9);
  EXPECT_EQ(tel._AktIdent, 'h');
  EXPECT_EQ(tel._FolgKenn, 0);

  lk.swap = false;
  msgs = {{2, 0, 9, 0, 'H', 0, 'x'}};
  EXPECT_TRUE(edv_recv_check(out, lk, tel, mode, 0, get, {}));
  EXPECT_EQ(tel._ablk, 2);
  EXPECT_EQ(tel._IntAktHan, 9);
}

TEST_F(LinkCheck, HdlcReceiveBusyAndFailure) {
  auto code = [&](std::deque<uint16_t>& q) {
    return [&](int32_t) {
      ++reads;
      uint16_t c = q.front();
      q.pop_front();
      return qdc_edvmsg{c, nullptr, 0};
    };
  };
  // Busy while retries remain: logged nowhere, gives up at the limit.
  std::deque<uint16_t> a{25055, 25055};
  int16_t mode = -1;
  size_t before = errsize();
  EXPECT_FALSE(edv_recv_check(out, lk, tel, mode, 0, code(a), {}));
  EXPECT_EQ(tel._E_level, 4);
  EXPECT_EQ(errsize(), before);
  // The same with the retries used up: an error file entry.
  retries = 3;
  std::deque<uint16_t> b{25055, 25055};
  EXPECT_FALSE(edv_recv_check(out, lk, tel, mode, 0, code(b), {}));
  EXPECT_GT(errsize(), before);

  retries = 0;
  std::deque<uint16_t> c{25061};
  EXPECT_FALSE(edv_recv_check(out, lk, tel, mode, 0, code(c), {}));
  EXPECT_EQ(tel._E_level, 5);
  EXPECT_STREQ(tel._E_Text, ">EDV_HDLC job aborted because of log error");
}

TEST(CarrierCheck, SocketsAnswerZeroLostCarrierIs25080) {
  qdc_logstate ls;
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto off = [](int) { return qdc_modemstatus{true, false}; };
  auto on = [](int) { return qdc_modemstatus{true, true}; };
  EXPECT_EQ(qdc_chkmo(ls, sv[0], 3, qdc_transport_for(1), off), 0);  // a socket is not asked
  EXPECT_EQ(qdc_chkmo(ls, sv[0], 1, qdc_transport_for(2)), 0);       // the real query fails on a socket
  EXPECT_EQ(qdc_chkmo(ls, sv[0], 1, qdc_transport_for(2), off), QDC_Q_NOCARRIER);
  EXPECT_EQ(qdc_chkmo(ls, sv[0], 3, qdc_transport_for(2), off),
            QDC_Q_NOCARRIER);  // HDLC/A over a socket is asked
  EXPECT_EQ(qdc_chkmo(ls, sv[0], 1, qdc_transport_for(2), on), 0);
  EXPECT_FALSE(qdc_ttymodemstatus(sv[0]).ok);
  EXPECT_FALSE(qdc_ttymodemstatus(-1).ok);
  ::close(sv[0]);
  ::close(sv[1]);
}

}  // namespace
