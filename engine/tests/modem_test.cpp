// Dialling and hang-up against the fake Hayes modem (tools/fakemodem) on a
// socat pty pair, with a clock that counts the engine's waits: the commands
// byte for byte, modem.ini, the answer digits, the link set-up behind a
// CONNECT, and a whole run that meets a busy line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "hdlc_transport.h"
#include "qdcman.h"
#include "qdcstate.h"
#include "qdctcm.h"
#include "qdtredv_modem.h"
#include "road_util.h"
#include "run_fixture.h"
#include "support/child.h"

namespace {

using korvell::test::Child;
using korvell::test::PtyPair;

std::string fakemodem() {
  return std::string(KORVELL_SOURCE_DIR) + "/tools/fakemodem/fakemodem.py";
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
  usleep(300000);
  const std::string log = modem_log();
  EXPECT_NE(log.find("CONNECT"), std::string::npos) << log;
  // Type 1 sends ATO after CONNECT, which reaches the line as data.
  EXPECT_NE(log.find("DATA 41544f0d"), std::string::npos) << log;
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
  usleep(300000);
  EXPECT_EQ(raw(), "AT&F\rATS0=0\rATL1\r");

  // Without the file the modem gets AT and ATZ, and the result says so.
  std::remove((dir / "modem.ini").c_str());
  EXPECT_EQ(qdc_inimo(*s), QDC_E_FOPEN);
  usleep(300000);
  EXPECT_EQ(raw(), "AT&F\rATS0=0\rATL1\rAT\rATZ\r");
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
      {{"--dial", "connect", "--lead"}, 1, 0, 0, "1"}, {{"--dial", "connect"}, 4, 0, 0, "1"},
      {{"--dial", "busy"}, 1, 3, 25073, "7"},          {{"--dial", "nocarrier"}, 1, 3, 25074, "3"},
      {{"--dial", "error"}, 5, 4, 25075, "4"},         {{"--dial", "nodialtone"}, 1, 3, 25076, "6"},
      {{"--dial", "ok-then-connect"}, 1, 0, 0, "1"},   {{"--init-error"}, 1, 6, 25072, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opts[0] + (c.opts.size() > 1 ? " " + c.opts[1] : "") + " type " + std::to_string(c.moty));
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
    usleep(300000);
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
  usleep(300000);
  // After the dial the hang-up's reset went out.
  const std::string r = raw();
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
  usleep(200000);
  EXPECT_EQ(raw(), "");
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
  usleep(300000);
  const std::string log = modem_log();
  const auto esc = log.find("ESCAPE");
  ASSERT_NE(esc, std::string::npos) << log;
  const auto hang = log.find("HANGUP", esc);
  ASSERT_NE(hang, std::string::npos) << log;
  EXPECT_NE(log.find("CMD ATZ", hang), std::string::npos) << log;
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
    usleep(400000);
    EXPECT_EQ(raw().substr(mark), moty == 4 ? "ATH\r+++ATZ\rATS0=0\r" : "ATH\rATZ\rATS0=0\r");
  }
}

// The line read of the dialogue: it returns as soon as an answer is there,
// and only a silent line costs the whole time, waited through the clock.
TEST_F(Modem, ReadsReturnWithTheirAnswerAndCountOnlySilence) {
  ASSERT_NO_FATAL_FAILURE(start_modem({}));
  ASSERT_NO_FATAL_FAILURE(open_line());
  qdc_link& lk = qdc_linkof(*s);
  std::uint8_t buf[40];
  std::size_t len = sizeof buf;
  std::uint64_t before = clock.slept_ms();
  EXPECT_EQ(com_reos(lk, clock, buf, len, 500), 0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(clock.slept_ms() - before, 5000u);

  ASSERT_EQ(com_write(lk, "AT\r", 3), 0);
  len = sizeof buf;
  before = clock.slept_ms();
  EXPECT_EQ(com_reos(lk, clock, buf, len, 32000), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), "AT\r\r\nOK\r\n");
  EXPECT_LT(clock.slept_ms() - before, 5000u);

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
class RoadModem : public road::Folder {};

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

// A whole run on a dialled device: the dial's CONNECT leads into the link
// set-up with the scale behind the modem, a short table arrives whole, and
// the hang-up job escapes and hangs up; nothing goes to the error file.
TEST_F(RoadModem, DialledSendReachesTheScaleAndHangsUp) {
  ASSERT_EQ(helper({"simtable", "plst.json", "5", "1"}), 0) << helper_out();
  ASSERT_EQ(helper({"template", "PLST.QD", "PLST"}), 0) << helper_out();
  ASSERT_EQ(helper({"fill", "PLST.QD", "PLST.QD", "5"}), 0) << helper_out();
  PtyPair pty;
  ASSERT_TRUE(pty.start(at("qa").string(), at("qb").string()));
  Child fake;
  // The scale answers the jobs behind the modem, on a pty pair of the modem's own.
  const std::vector<std::string> scale = {KORVELL_PYTHON,
                                          std::string(KORVELL_SOURCE_DIR) + "/tools/hdlcsim/hdlcsim.py",
                                          "--tty",
                                          "{tty}",
                                          "--log",
                                          at("wire.txt").string(),
                                          "--jobs",
                                          "--table",
                                          "PLST=" + at("plst.json").string(),
                                          "--out",
                                          received(),
                                          "--inmo",
                                          "1"};
  std::vector<std::string> argv = {
      KORVELL_PYTHON,           fakemodem(), "--tty", at("qb").string(), "--dial", "connect", "--log",
      at("modem.txt").string(), "--"};
  argv.insert(argv.end(), scale.begin(), scale.end());
  ASSERT_TRUE(fake.start(argv));
  ASSERT_EQ(fake.greeting(), "READY");
  device("ERR.LOG", {"PROT=2", "MOST=1", "DEVI=" + at("qa").string(), "BAUD=9600", "PARI=E", "DBIT=8",
                     "STOP=2", "PFTI=5", "TOUT=300", "LOZE=0", "BCHK=1", "RETR=3", "DSTA=3", "SRCA=1",
                     "MOTY=1", "MTMO=5", "TELN=0123;4711"});
  const int rc = road::engine_counted(dir, {"DEVTCP", "S", "PLST", "O", "PLST.QD"}, std::chrono::seconds(60));
  ASSERT_NE(rc, -1) << "the engine did not end by itself";
  EXPECT_EQ(rc, 0) << road::slurp(at("ERR.LOG"));
  EXPECT_FALSE(exists(at("ERR.LOG"))) << road::slurp(at("ERR.LOG"));
  EXPECT_EQ(helper({"sent", "PLST.QD", received(), "PLST"}), 0) << helper_out();
  const std::string wire = road::slurp(at("wire.txt"));
  const auto sabm = wire.find("RX 03 3f");  // the link set up, answered with UA
  ASSERT_NE(sabm, std::string::npos) << wire;
  EXPECT_NE(wire.find("TX 03 73", sabm), std::string::npos) << wire;
  usleep(300000);  // the modem logs the hang-up after answering it
  const std::string log = road::slurp(at("modem.txt"));
  const auto dial = log.find("DIAL 0123 4711");
  ASSERT_NE(dial, std::string::npos) << log;
  const auto esc = log.find("ESCAPE", dial);
  ASSERT_NE(esc, std::string::npos) << log;
  EXPECT_NE(log.find("HANGUP", esc), std::string::npos) << log;
}

}  // namespace
