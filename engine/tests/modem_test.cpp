// Dialling and hang-up against the fake modem (tools/fakemodem) on a socat
// pty pair, with a clock that counts the engine's waits: the commands byte
// for byte for every modem type, modem.ini, the answers, the link set-up
// behind a connection, and whole runs that connect, meet a busy line, or
// meet a modem that answers late.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/qdcman.h"
#include "core/qdcstate.h"
#include "jobs/qdctcm.h"
#include "jobs/qdtredv_modem.h"
#include "support/child.h"
#include "tests/road_util.h"
#include "tests/run_fixture.h"
#include "transport/hdlc/hdlc_transport.h"

namespace {

using korvell::test::Child;
using korvell::test::PtyPair;

std::string fakemodem() {
  return std::string(KORVELL_SOURCE_DIR) + "/tools/fakemodem/fakemodem.py";
}

// Where `needle` first shows in what `text` gives, at or after `from`,
// waiting for it as long as the modem may take to log it; npos when it
// never comes.
std::size_t wait_for(const std::function<std::string()>& text, const std::string& needle,
                     std::size_t from = 0) {
  std::size_t at = std::string::npos;
  korvell::test::waitFor([&] { return (at = text().find(needle, from)) != std::string::npos; },
                         std::chrono::milliseconds(60000));
  return at;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class Modem : public RunFixture {
 protected:
  std::unique_ptr<PtyPair> pty;
  std::unique_ptr<Child> modem;
  int pairs = 0;  // each pair gets links of its own names

  void TearDown() override {
    s.reset();
    stop_modem();
    RunFixture::TearDown();
  }
  void stop_modem() {
    modem.reset();
    pty.reset();
  }
  std::string line_name() const { return at("qa" + std::to_string(pairs)); }

  std::string at(const std::string& name) const { return (dir / name).string(); }
  std::string modem_log() const { return readBytes(dir / "modem.log"); }
  std::string raw() const { return readBytes(dir / "modem.raw"); }

  // The fake modem on one end of the pair, with `opts`; `peer` runs behind it.
  void start_modem(std::vector<std::string> opts, std::vector<std::string> peer = {}) {
    ++pairs;
    pty = std::make_unique<PtyPair>();
    ASSERT_TRUE(pty->start(line_name(), at("qb" + std::to_string(pairs))));
    std::vector<std::string> argv = {
        KORVELL_PYTHON, fakemodem(),     "--tty", at("qb" + std::to_string(pairs)),
        "--log",        at("modem.log"), "--raw", at("modem.raw")};
    argv.insert(argv.end(), opts.begin(), opts.end());
    if (!peer.empty()) {
      argv.push_back("--");
      argv.insert(argv.end(), peer.begin(), peer.end());
    }
    modem = std::make_unique<Child>();
    ASSERT_TRUE(modem->start(argv));
    ASSERT_EQ(modem->greeting(), "READY");
  }

  // The engine's serial line on the other end, as a dialled HDLC/A device.
  void open_line(int moty = 1) {
    QdcConf& c = s->qdc_conf;
    c._prot = 2;
    c._modart = 1;
    c._modem = static_cast<std::int16_t>(moty);
    c._modem_tmo = 5;
    c._tmo_exec = 300;
    c.initdir = dir.string();
    s->edv_chan.ddId = line_name();
    s->edv_conf.baudrate = 9600;
    s->edv_conf.parity = 'n';
    s->edv_conf.databits = 8;
    s->edv_conf.stopbits = 1;
    s->edv_conf.retryLimit = 3;
    s->edv_conf.pfTimer = 50;
    ASSERT_EQ(qdc_jobs(*s).ops.open(*s), 0);
    ASSERT_GT(qdc_linkof(*s).line.handle, 0);
  }

  // Sends a marker line through the engine's line and waits until the modem
  // has logged it: everything the engine wrote before has arrived by then,
  // so what the modem did not get, it never will.
  void sync() {
    const std::string marker = "SYNC" + std::to_string(++syncs);
    const std::string line = "AT%" + marker + "\r";
    ASSERT_EQ(com_write(qdc_linkof(*s), line.data(), line.size()), 0);
    // In command mode the modem logs the line, in data mode its bytes.
    const auto log = [this, &marker] {
      const std::string text = modem_log();
      return text.find(hex(marker)) != std::string::npos ? text + marker : text;
    };
    ASSERT_NE(wait_for(log, marker), std::string::npos) << modem_log();
  }
  // What reached the modem in command mode before the last marker.
  std::string raw_before_sync() const {
    const std::string r = raw();
    return r.substr(0, r.find("AT%SYNC" + std::to_string(syncs)));
  }
  int syncs = 0;

  std::uint16_t dial(const std::string& number, QdcJob& job) {
    job = QdcJob{};
    job.cmd = 'W';
    job.set_pfeld(number);
    job.dial = job.P_Feld.data();
    return sgm_w(*s, job);
  }
};

// modem.ini and QDC_MOD1 shape the initialisation; the number's ';' becomes
// a blank; everything the modem hears before the call, byte for byte.
TEST_F(Modem, CommandsReachTheModemByteForByte) {
  ASSERT_NO_FATAL_FAILURE(start_modem({"--dial", "connect"}));
  writeBytes(dir / "modem.ini", "AT&F|ATS0=0~\nX\n\n");
  env["QDC_MOD1"] = "M0";
  ASSERT_NO_FATAL_FAILURE(open_line());
  QdcJob job;
  EXPECT_EQ(dial("012;345", job), 0);
  EXPECT_EQ(job._E_Status, 0);
  EXPECT_EQ(job.modemtext, "1");
  // The line was taken as connected: it is hung up first.
  EXPECT_EQ(raw(), "+++ATH\rAT&F\rATS0=0\rATE0V0X0M0\rAT\rATD012 345\r");
  // Type 1 sends ATO after CONNECT, which reaches the line as data.
  EXPECT_NE(wait_for([this] { return modem_log(); }, "DATA 41544f0d"), std::string::npos) << modem_log();
}

// The dialogues of the modem types with their own dial forms, byte for byte:
// the second type takes the line with "+" and dials with a blank where the
// number's first character was and ';' for its last, then goes into the call
// with ATO, or resets the modem after a failed call; the third speaks its own
// command set, dials with CRN and, after a failed call, escapes, resets and
// hangs up.
TEST_F(Modem, OwnDialFormsReachTheModemByteForByte) {
  struct Case {
    int moty;
    const char* answer;
    std::uint16_t level;
    const char* raw;
  };
  const Case cases[] = {
      {2, "connect", 0, "+++ATH\rAT\rATZ\rATE0V0X0\rAT\rATD+71;\rATD 71;\rATO\r"},
      {2, "nocarrier", 3, "+++ATH\rAT\rATZ\rATE0V0X0\rAT\rATD+71;\rATD 71;\rATZ\r"},
      {3, "connect", 0, "+++\rRSW\rVV0\rVQ0\rDIC\rEOF\rEOF\rCRN4711"},
      {3, "nocarrier", 3, "+++\rRSW\rVV0\rVQ0\rDIC\rEOF\rEOF\rCRN4711\r+++\rRSW\rDIC\rVH0\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("type ") + std::to_string(c.moty) + " " + c.answer);
    s.reset();
    stop_modem();
    std::remove((dir / "modem.log").c_str());
    std::remove((dir / "modem.raw").c_str());
    fresh();
    ASSERT_NO_FATAL_FAILURE(start_modem({"--type", std::to_string(c.moty), "--dial", c.answer}));
    ASSERT_NO_FATAL_FAILURE(open_line(c.moty));
    QdcJob job;
    EXPECT_EQ(dial("4711", job), c.level);
    ASSERT_NO_FATAL_FAILURE(sync());
    EXPECT_EQ(raw_before_sync(), c.raw);
  }
}

// modem.ini alone: a command per '|', '~' or line, 3 s after each sent one
// and 1 s before one that ended at '~'; a line of one character or none
// sends nothing and waits nothing.
TEST_F(Modem, ModemIniPausesAndSkipsShortLines) {
  ASSERT_NO_FATAL_FAILURE(start_modem({}));
  writeBytes(dir / "modem.ini", "AT&F|ATS0=0~\nX\n\nATL1");
  ASSERT_NO_FATAL_FAILURE(open_line());
  const std::uint64_t before = clock.slept_ms();
  EXPECT_EQ(qdc_inimo(*s), 0);
  EXPECT_EQ(clock.slept_ms() - before, 3000u + 1000u + 3000u + 3000u);
  ASSERT_NO_FATAL_FAILURE(sync());
  EXPECT_EQ(raw_before_sync(), "AT&F\rATS0=0\rATL1\r");

  // Without the file the modem gets AT and ATZ, and the result says so.
  std::remove((dir / "modem.ini").c_str());
  const std::size_t mark = raw().size();
  EXPECT_EQ(qdc_inimo(*s), QDC_E_FOPEN);
  ASSERT_NO_FATAL_FAILURE(sync());
  EXPECT_EQ(raw_before_sync().substr(mark), "AT\rATZ\r");
}

// Each answer digit of the dial, as the fake modem gives it (with a leading
// CR LF in one case): the result code, the level and the modem text.
TEST_F(Modem, DialAnswersGiveTheirResults) {
  struct Case {
    std::vector<std::string> opts;
    int moty;
    std::uint16_t level, code;
    const char* text;
  };
  const Case cases[] = {
      {{"--dial", "connect", "--lead"}, 1, 0, 0, "1"},
      {{"--dial", "connect"}, 4, 0, 0, "1"},
      {{"--dial", "busy"}, 1, 3, 25073, "7"},
      {{"--dial", "nocarrier"}, 1, 3, 25074, "3"},
      {{"--dial", "error"}, 5, 4, 25075, "4"},
      {{"--dial", "nodialtone"}, 1, 3, 25076, "6"},
      {{"--dial", "ok-then-connect"}, 1, 0, 0, "1"},
      {{"--init-error"}, 1, 6, 25072, "0"},
      // The second type: a busy line is a command error to it.
      {{"--type", "2", "--dial", "connect"}, 2, 0, 0, "1"},
      {{"--type", "2", "--dial", "busy"}, 2, 4, 25075, "7"},
      {{"--type", "2", "--dial", "nocarrier"}, 2, 3, 25074, "3"},
      {{"--type", "2", "--init-error"}, 2, 6, 25072, "0"},
      // The third type: the answer code of two characters; 19 is a busy line.
      {{"--type", "3", "--dial", "connect"}, 3, 0, 0, "01"},
      {{"--type", "3", "--dial", "busy"}, 3, 4, 25075, "19"},
      {{"--type", "3", "--dial", "nocarrier"}, 3, 3, 25074, " 3"},
      {{"--type", "3", "--init-error"}, 3, 6, 25072, "0"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& o : c.opts) name += o + " ";
    SCOPED_TRACE(name + "type " + std::to_string(c.moty));
    s.reset();
    stop_modem();
    std::remove((dir / "modem.log").c_str());
    std::remove((dir / "modem.raw").c_str());
    fresh();
    ASSERT_NO_FATAL_FAILURE(start_modem(c.opts));
    ASSERT_NO_FATAL_FAILURE(open_line(c.moty));
    QdcJob job;
    EXPECT_EQ(dial("4711", job), c.level);
    EXPECT_EQ(job._E_Status, c.code);
    EXPECT_EQ(job._E_level, c.level);
    EXPECT_EQ(job.modemtext, c.text);
    ASSERT_NO_FATAL_FAILURE(sync());
    const std::string log = modem_log();
    if (c.opts.size() > 1 && c.opts[1] == "ok-then-connect") {
      // An OK at once makes type 1 dial a second time.
      const auto first = log.find("DIAL 4711");
      ASSERT_NE(first, std::string::npos) << log;
      EXPECT_NE(log.find("DIAL 4711", first + 1), std::string::npos) << log;
    }
    if (c.code == 0) {
      EXPECT_EQ(log.find("DATA 41544f0d") != std::string::npos, c.moty == 1) << log;
    }
    if (c.code == 25072) {
      EXPECT_EQ(log.find("DIAL"), std::string::npos) << log;
    }
  }
}

// An answer that is no result code: the modem is hung up, the line closed
// and opened again, and the dial reports 25078 at level 5.
TEST_F(Modem, UnknownAnswerHangsUpAndReopensTheLine) {
  ASSERT_NO_FATAL_FAILURE(start_modem({"--dial", "garbage"}));
  ASSERT_NO_FATAL_FAILURE(open_line());
  QdcJob job;
  EXPECT_EQ(dial("4711", job), 5);
  EXPECT_EQ(job._E_Status, 25078);
  EXPECT_EQ(job.modemtext, "x");
  EXPECT_GT(qdc_linkof(*s).line.handle, 0);
  // After the dial the hang-up's reset went out.
  ASSERT_NO_FATAL_FAILURE(sync());
  const std::string r = raw_before_sync();
  const auto d = r.find("ATD4711\r");
  ASSERT_NE(d, std::string::npos) << r;
  EXPECT_NE(r.find("ATZ\r", d), std::string::npos) << r;
}

// Numbers that cannot be dialled are refused before one byte reaches the
// modem: an empty one and one of 41 characters.
TEST_F(Modem, UndiallableNumbersAreRefusedUntouched) {
  ASSERT_NO_FATAL_FAILURE(start_modem({}));
  for (int moty : {1, 2}) {
    ASSERT_NO_FATAL_FAILURE(open_line(moty));
    for (const std::string& number : {std::string(), std::string(41, '5')}) {
      QdcJob job;
      EXPECT_EQ(dial(number, job), 4);
      EXPECT_EQ(job._E_Status, 25126);
    }
  }
  EXPECT_EQ(clock.slept_ms(), 0u);
  ASSERT_NO_FATAL_FAILURE(sync());
  EXPECT_EQ(raw_before_sync(), "");
}

// CONNECT hands the line to the HDLC/A device behind the modem: the link is
// set up across it and a telegram arrives; the hang-up escapes, hangs up
// and resets the modem.
TEST_F(Modem, ConnectLeadsIntoTheLinkAndHangsUp) {
  ASSERT_NO_FATAL_FAILURE(start_modem(
      {"--dial", "connect"}, {KORVELL_PYTHON, std::string(KORVELL_SOURCE_DIR) + "/tools/hdlcsim/hdlcsim.py",
                              "--tty", "{tty}", "--log", at("wire.log")}));
  ASSERT_NO_FATAL_FAILURE(open_line());
  QdcJob job;
  ASSERT_EQ(dial("4711", job), 0);
  qdc_link& lk = qdc_linkof(*s);
  const std::string hello = "HELLO";
  EXPECT_EQ(qdc_edv_put(lk, reinterpret_cast<const u8*>(hello.data()), hello.size(), 0), 0);
  const std::string wire = readBytes(dir / "wire.log");
  EXPECT_NE(wire.find(" 3f"), std::string::npos) << wire;  // SABM
  EXPECT_NE(wire.find("48454c4c4f"), std::string::npos) << wire;

  QdcJob t;
  EXPECT_EQ(sgm_t(*s, t), 0);
  EXPECT_EQ(t._E_Status, 0);
  const auto log = [this] { return modem_log(); };
  const auto esc = wait_for(log, "ESCAPE");
  ASSERT_NE(esc, std::string::npos) << modem_log();
  const auto hang = wait_for(log, "HANGUP", esc);
  ASSERT_NE(hang, std::string::npos) << modem_log();
  EXPECT_NE(wait_for(log, "CMD ATZ", hang), std::string::npos) << modem_log();
}

// A hang-up the modem does not answer: it is reset and its auto-answer
// turned off, types 4 and 5 escaping once more first.
TEST_F(Modem, UnansweredHangUpResetsTheModem) {
  for (int moty : {1, 4}) {
    SCOPED_TRACE("type " + std::to_string(moty));
    s.reset();
    stop_modem();
    std::remove((dir / "modem.raw").c_str());
    fresh();
    ASSERT_NO_FATAL_FAILURE(start_modem({"--deaf-hangup"}));
    ASSERT_NO_FATAL_FAILURE(open_line(moty));
    QdcJob job;
    ASSERT_EQ(dial("4711", job), 0);
    // The dial's own hang-up went unanswered too; from here on only the
    // hang-up's bytes count.
    const std::size_t mark = raw().size();
    QdcJob t;
    EXPECT_EQ(sgm_t(*s, t), 0);
    EXPECT_EQ(t._E_Status, 0);
    ASSERT_NO_FATAL_FAILURE(sync());
    EXPECT_EQ(raw_before_sync().substr(mark), moty == 4 ? "ATH\r+++ATZ\rATS0=0\r" : "ATH\rATZ\rATS0=0\r");
  }
}

// The line read of the dialogue ends when its count is met or its time has
// passed, never earlier: a read of an answer's length returns with it, a
// longer one holds the whole answer and costs its whole time, and a modem
// that answers late stays in step. Only the silence is waited, through the
// clock.
TEST_F(Modem, ReadsEndAtTheirCountOrTheirTime) {
  ASSERT_NO_FATAL_FAILURE(start_modem({"--delay", "0.3"}));
  ASSERT_NO_FATAL_FAILURE(open_line());
  qdc_link& lk = qdc_linkof(*s);
  std::uint8_t buf[40];
  std::size_t len = sizeof buf;
  std::uint64_t before = clock.slept_ms();
  EXPECT_EQ(com_reos(lk, clock, buf, len, 500), 0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(clock.slept_ms() - before, 5000u);

  // The echo and the answer, 9 bytes, 0.3 s late.
  const std::string answer = "AT\r\r\nOK\r\n";
  ASSERT_EQ(com_write(lk, "AT\r", 3), 0);
  len = answer.size();
  before = clock.slept_ms();
  EXPECT_EQ(com_reos(lk, clock, buf, len, 32000), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), answer);
  EXPECT_LT(clock.slept_ms() - before, 32000u);

  ASSERT_EQ(com_write(lk, "AT\r", 3), 0);
  len = sizeof buf;
  before = clock.slept_ms();
  EXPECT_EQ(com_reos(lk, clock, buf, len, 1000), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), answer);
  EXPECT_EQ(clock.slept_ms() - before, 10000u);

  // The answer digit lies behind line ends, within what was read only.
  struct Digit {
    const char* bytes;
    std::size_t n;
    char digit;
    std::size_t lead;
  };
  for (const Digit& d : {Digit{"\r\n1\r", 4, '1', 2}, Digit{"7\r", 2, '7', 0}, Digit{"\r\n1", 2, 0, 2},
                         Digit{"", 0, 0, 0}, Digit{"\r0", 2, '0', 1}}) {
    std::size_t lead = 99;
    EXPECT_EQ(qdc_modem_digit(reinterpret_cast<const std::uint8_t*>(d.bytes), d.n, &lead), d.digit)
        << d.bytes;
    EXPECT_EQ(lead, d.lead) << d.bytes;
  }
}

// A whole run of the engine on a dialled device whose line is busy: exit
// code 14 and the result in the error messages file. The engine runs in a
// child with the counting clock, so the 90-second pause after the failed
// dial costs nothing.
class RoadModem : public road::Folder {
  friend void dialled_send(RoadModem& t, int moty, bool late);
};
void dialled_send(RoadModem& t, int moty, bool late);

TEST_F(RoadModem, BusyLineEndsTheRunWithTheDialExitCode) {
  PtyPair pty;
  ASSERT_TRUE(pty.start(at("qa").string(), at("qb").string()));
  Child fake;
  ASSERT_TRUE(fake.start({KORVELL_PYTHON, fakemodem(), "--tty", at("qb").string(), "--dial", "busy", "--log",
                          at("modem.txt").string()}));
  device("ERR.LOG", {"PROT=2", "MOST=1", "DEVI=" + at("qa").string(), "BAUD=9600", "PARI=E", "DBIT=8",
                     "STOP=2", "PFTI=5", "TOUT=200", "LOZE=0", "MOTY=1", "MTMO=5", "TELN=0123;456"});
  const int rc = road::engine_counted(dir, {"DEVTCP", "N", "UHR", "1"}, std::chrono::seconds(60));
  ASSERT_NE(rc, -1) << "the engine did not end by itself";
  EXPECT_EQ(rc, 14);
  ASSERT_TRUE(exists(at("ERR.LOG")));
  EXPECT_NE(road::slurp(at("ERR.LOG")).find("Q25073"), std::string::npos) << road::slurp(at("ERR.LOG"));
  EXPECT_NE(road::slurp(at("modem.txt")).find("DIAL 0123 456"), std::string::npos)
      << road::slurp(at("modem.txt"));
}

// A clock that lets a tenth of every wait pass for real: the engine's
// pauses between commands keep their order and proportion against a modem
// whose answers take real time.
class TenthClock final : public QdcClock {
 public:
  std::uint64_t monotonic_ms() override { return now_ms_; }
  std::time_t wall_time() override { return 1700000000 + static_cast<std::time_t>(now_ms_ / 1000); }
  bool sleep_ms(std::uint32_t ms) override {
    if (qdc_break_requested()) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(ms * 100u));
    now_ms_ += ms;
    return true;
  }

 private:
  std::uint64_t now_ms_ = 0;
};

// A whole run on a dialled device of modem type `moty`: the dial's
// connection leads into the link set-up with the scale behind the modem, a
// short table arrives whole, and the hang-up job escapes and hangs up;
// nothing goes to the error file. `late` makes the modem answer every
// command 0.2 s late, with the engine's pauses passing at a tenth.
void dialled_send(RoadModem& t, int moty, bool late) {
  ASSERT_EQ(t.helper({"simtable", "plst.json", "5", "1"}), 0) << t.helper_out();
  ASSERT_EQ(t.helper({"template", "PLST.QD", "PLST"}), 0) << t.helper_out();
  ASSERT_EQ(t.helper({"fill", "PLST.QD", "PLST.QD", "5"}), 0) << t.helper_out();
  PtyPair pty;
  ASSERT_TRUE(pty.start(t.at("qa").string(), t.at("qb").string()));
  Child fake;
  // The scale answers the jobs behind the modem, on a pty pair of the modem's own.
  const std::vector<std::string> scale = {KORVELL_PYTHON,
                                          std::string(KORVELL_SOURCE_DIR) + "/tools/hdlcsim/hdlcsim.py",
                                          "--tty",
                                          "{tty}",
                                          "--log",
                                          t.at("wire.txt").string(),
                                          "--jobs",
                                          "--table",
                                          "PLST=" + t.at("plst.json").string(),
                                          "--out",
                                          t.received(),
                                          "--inmo",
                                          "1"};
  std::vector<std::string> argv = {
      KORVELL_PYTHON, fakemodem(), "--tty", t.at("qb").string(),       "--type", std::to_string(moty),
      "--dial",       "connect",   "--log", t.at("modem.txt").string()};
  if (late) argv.insert(argv.end(), {"--delay", "0.2"});
  argv.push_back("--");
  argv.insert(argv.end(), scale.begin(), scale.end());
  ASSERT_TRUE(fake.start(argv));
  ASSERT_EQ(fake.greeting(), "READY");
  t.device("ERR.LOG", {"PROT=2", "MOST=1", "DEVI=" + t.at("qa").string(), "BAUD=9600", "PARI=E", "DBIT=8",
                       "STOP=2", "PFTI=5", "TOUT=300", "LOZE=0", "BCHK=1", "RETR=3", "DSTA=3", "SRCA=1",
                       "MOTY=" + std::to_string(moty), "MTMO=5", "TELN=0123;4711"});
  const std::vector<std::string> args = {"DEVTCP", "S", "PLST", "O", "PLST.QD"};
  const int rc = late ? road::engine_counted<TenthClock>(t.dir, args, std::chrono::seconds(120))
                      : road::engine_counted(t.dir, args, std::chrono::seconds(60));
  ASSERT_NE(rc, -1) << "the engine did not end by itself";
  EXPECT_EQ(rc, 0) << road::slurp(t.at("ERR.LOG"));
  EXPECT_FALSE(exists(t.at("ERR.LOG"))) << road::slurp(t.at("ERR.LOG"));
  EXPECT_EQ(t.helper({"sent", "PLST.QD", t.received(), "PLST"}), 0) << t.helper_out();
  const std::string wire = road::slurp(t.at("wire.txt"));
  const auto sabm = wire.find("RX 03 3f");  // the link set up, answered with UA
  ASSERT_NE(sabm, std::string::npos) << wire;
  EXPECT_NE(wire.find("TX 03 73", sabm), std::string::npos) << wire;
  // The modem logs the hang-up once it has taken the command.
  const auto log = [&t] { return road::slurp(t.at("modem.txt")); };
  // The third type dials the number as it stands, the Hayes types with the
  // ';' as a blank (the second with its own first and last characters).
  const char* number = moty == 3 ? "DIAL 0123;4711" : moty == 2 ? "DIAL  123 471;" : "DIAL 0123 4711";
  const auto dial = wait_for(log, number);
  ASSERT_NE(dial, std::string::npos) << log();
  const auto esc = wait_for(log, "ESCAPE", dial);
  ASSERT_NE(esc, std::string::npos) << log();
  EXPECT_NE(wait_for(log, "HANGUP", esc), std::string::npos) << log();
}

TEST_F(RoadModem, DialledSendReachesTheScaleAndHangsUp) {
  dialled_send(*this, 1, false);
}

TEST_F(RoadModem, DialledSendOverTheSecondModemType) {
  dialled_send(*this, 2, false);
}

TEST_F(RoadModem, DialledSendOverTheThirdModemType) {
  dialled_send(*this, 3, false);
}

// A modem answering every command 0.2 s late, as one over a slow line does:
// each of the engine's reads waits for its whole answer, so the dial stays in
// step with the answers and connects.
TEST_F(RoadModem, LateAnswersKeepTheDialInStep) {
  dialled_send(*this, 3, true);
}

}  // namespace
