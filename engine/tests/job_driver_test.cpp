// The job driver with scripted steps: the repetition and reconnection rules
// by error level, the init marker, the clock job, the refused letters; the
// device lock and the countdown wait against a clock that only counts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "core/qdcstate.h"
#include "jobs/qdccon.h"
#include "jobs/qdctcm.h"
#include "report/qdclog.h"
#include "tests/run_fixture.h"

namespace {

using Calls = std::vector<std::string>;

// A marker file: a header of `size` bytes with the device's VERS and REV.
std::string marker_bytes(std::uint16_t size, std::uint8_t vers, std::uint16_t rev) {
  std::string h(size, '\0');
  h[0] = static_cast<char>(size & 0xFF);
  h[1] = static_cast<char>(size >> 8);
  h[16] = static_cast<char>(vers);
  h[18] = static_cast<char>(rev & 0xFF);
  h[19] = static_cast<char>(rev >> 8);
  std::memcpy(&h[24], "ZQSIM", 5);
  return h;
}

class Jobs : public RunFixture {
 protected:
  Calls calls;
  std::deque<std::pair<std::uint16_t, std::uint16_t>> trans;  // level, result
  std::deque<std::uint16_t> connects;                         // levels of connecting batch connections
  std::uint16_t open_rc = 0;
  std::uint32_t done_step = 0;

  // A fresh engine state with scripted steps; the marker present or not.
  void prepare(bool marker, int wcmd) {
    fresh();
    calls.clear();
    trans.clear();
    connects.clear();
    open_rc = 0;
    done_step = 0;
    std::remove("ERR.LOG");
    std::remove("qdcinit.3");
    if (marker) writeBytes("qdcinit.3", marker_bytes(2946, 2, 50));
    QdcConf& c = s->qdc_conf;
    c._prot = 1;
    c._modart = 4;
    c._modem = 0;
    c._tmo_exec = 100;
    c._wcmd = wcmd;
    c.devno = 3;
    c._errlog = "ERR.LOG";
    s->dev.IAKT = "N";
    s->dev.IDNA = "UHR";
    s->hooks.err_open(*s);
    qdc_jobops& o = qdc_jobs(*s).ops;
    o.open = [this](QdcState&) {
      calls.push_back("open");
      return open_rc;
    };
    o.close = [this](QdcState&) -> std::uint16_t {
      calls.push_back("close");
      return 0;
    };
    o.release = [this](QdcState&, char d) -> std::uint16_t {
      calls.push_back(d ? "release1" : "release0");
      return 0;
    };
    o.chkmo = [](QdcState&) -> std::uint16_t { return 0; };
    o.trans = [this](QdcState&, QdcJob& j) -> std::uint16_t {
      calls.push_back(std::string("trans ") + j.cmd + " " + j._D_Name);
      auto [lv, code] = trans.empty() ? std::pair<std::uint16_t, std::uint16_t>{0, 0} : trans.front();
      if (!trans.empty()) trans.pop_front();
      j._E_level = lv;
      j._E_Status = code;
      j.done += done_step;
      return lv;
    };
    o.batch_con = [this](QdcState& st, QdcJob& j, std::uint16_t& code) -> std::uint16_t {
      qdc_link& lk = qdc_linkof(st);
      if (lk.par.dial_state == -3) {
        calls.push_back("hangup");
        return 0;
      }
      calls.push_back("connect");
      const std::uint16_t lv = connects.empty() ? 0 : connects.front();
      if (!connects.empty()) connects.pop_front();
      code = lv ? 25069 : 0;
      if (lv == 0) {
        j._fsw = "PROG.3";
        writeBytes("PROG.3", marker_bytes(1346, 2, 50));
        lk.par.dial_state = 1;
      }
      return lv;
    };
  }

  QdcJob job(char letter, const std::string& table = "PLST") {
    QdcJob j;
    j.cmd = letter;
    j._D_Name = table;
    j._fsw = table + ".QD";
    j.kind = 2;
    j.tid = 1;
    return j;
  }

  std::string errfile() {
    s->hooks.log_close(*s);
    return readBytes("ERR.LOG");
  }
};

struct LevelRow {
  const char* name;
  bool marker;
  int wcmd;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> trans;
  std::vector<std::uint16_t> connects;
  Calls want;
  std::uint16_t rc;
  bool error_entry;
};

TEST_F(Jobs, RepetitionAndReconnectionByLevel) {
  const std::vector<LevelRow> rows = {
      {"level 3 repeated until the repetitions are used up",
       false,
       2,
       {{3, 25069}, {3, 25069}, {3, 25069}},
       {},
       {"open", "connect", "trans H PLST", "trans H PLST", "trans H PLST", "close", "release0"},
       25069,
       true},
      {"level 2 with a marker ends the job",
       true,
       2,
       {{2, 25068}},
       {},
       {"open", "trans H PLST", "close", "release0"},
       25068,
       true},
      {"level 2 without a marker is repeated",
       false,
       2,
       {{2, 25068}, {0, 0}},
       {},
       {"open", "connect", "trans H PLST", "trans H PLST", "close", "release0"},
       0,
       false},
      {"level 4 reconnects and repeats",
       true,
       1,
       {{4, 25069}, {0, 0}},
       {},
       {"open", "trans H PLST", "hangup", "connect", "trans H PLST", "close", "release0"},
       0,
       false},
      {"level 5 reconnects and ends with its failure",
       true,
       1,
       {{5, 25069}},
       {},
       {"open", "trans H PLST", "hangup", "connect", "close", "release0"},
       25069,
       true},
      {"level 6 ends at once",
       true,
       2,
       {{6, 25070}},
       {},
       {"open", "trans H PLST", "close", "release0"},
       25070,
       true},
      {"a reconnection that fails ends at level 6",
       true,
       1,
       {{4, 25069}},
       {5},
       {"open", "trans H PLST", "hangup", "connect", "close", "release0"},
       25069,
       true},
  };
  for (const LevelRow& r : rows) {
    SCOPED_TRACE(r.name);
    prepare(r.marker, r.wcmd);
    trans.assign(r.trans.begin(), r.trans.end());
    connects.assign(r.connects.begin(), r.connects.end());
    QdcJob j = job('H');
    EXPECT_EQ(qdc_tcm(*s, j), r.rc);
    EXPECT_EQ(calls, r.want);
    EXPECT_EQ(errfile().find("Q" + std::to_string(r.rc)) != std::string::npos, r.error_entry);
  }
}

TEST_F(Jobs, ReconnectionPauseGoesThroughTheClock) {
  prepare(true, 1);
  trans = {{4, 25069}, {0, 0}};
  QdcJob j = job('H');
  EXPECT_EQ(qdc_tcm(*s, j), 0);
  // wait factor 1 x (time-out 100 + 1) units, counted down in steps of 0.1 s.
  EXPECT_EQ(clock.slept_ms(), 1100u);
}

TEST_F(Jobs, FirstJobMakesTheMarkerAndLaterJobsUseIt) {
  prepare(false, 1);
  QdcJob j = job('H');
  EXPECT_EQ(qdc_tcm(*s, j), 0);
  ASSERT_TRUE(fs::exists("qdcinit.3"));
  EXPECT_EQ(readBytes("qdcinit.3"), readBytes("PROG.3"));
  // The next job skips the connection dialogue and reads the version there.
  calls.clear();
  s->qdc_conf.devversion = 0;
  j = job('H');
  EXPECT_EQ(qdc_tcm(*s, j), 0);
  EXPECT_EQ(calls, (Calls{"open", "trans H PLST", "close", "release0"}));
  EXPECT_EQ(s->qdc_conf.devversion, 250);
  EXPECT_EQ(s->device_version.VERS, 2);
  EXPECT_EQ(std::string(s->device_version.PROG.data(), 5), "ZQSIM");
}

TEST_F(Jobs, MarkerCases) {
  // An empty marker: no connection is opened.
  prepare(false, 1);
  writeBytes("qdcinit.3", "");
  QdcJob j = job('H');
  EXPECT_EQ(qdc_tcm(*s, j), 0x6244);
  EXPECT_TRUE(calls.empty());
  EXPECT_NE(errfile().find("Q25156 L5"), std::string::npos);

  // A T job removes the marker even when the device cannot be reached.
  prepare(true, 1);
  open_rc = 25212;
  j = job('T', "DISC");
  EXPECT_EQ(qdc_tcm(*s, j), 0x61AC);
  EXPECT_FALSE(fs::exists("qdcinit.3"));

  // An S job for a table without records ends before the line is opened;
  // with DELALL it goes on.
  prepare(true, 1);
  writeBytes("PLST.QD", marker_bytes(2946, 2, 50));  // a header and no records
  j = job('S');
  EXPECT_EQ(qdc_tcm(*s, j), 0x623D);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(errfile().find("Q25149"), std::string::npos);  // information, not an error
  // A data file that is not there is no empty table: the job fails, and the
  // error messages file says so.
  fs::remove("PLST.QD");
  prepare(true, 1);
  j = job('S');
  EXPECT_EQ(qdc_tcm(*s, j), 0x622D);
  EXPECT_TRUE(calls.empty());
  EXPECT_NE(errfile().find("Q25133"), std::string::npos);
  prepare(true, 1);
  j = job('S');
  j.set_pfeld("DELALL");
  EXPECT_EQ(qdc_tcm(*s, j), 0);
  EXPECT_EQ(calls, (Calls{"open", "trans S PLST", "close", "release0"}));
}

TEST_F(Jobs, ClockJobBeforeTransfersButNotBeforeParameterJobs) {
  prepare(true, 1);
  s->g_cmdpar.ment = 0;
  QdcJob j = job('H');
  EXPECT_EQ(qdc_tcm(*s, j), 0);
  EXPECT_EQ(calls, (Calls{"open", "trans N TIME", "trans H PLST", "close", "release0"}));
  prepare(true, 1);
  s->g_cmdpar.ment = 0;
  j = job('N', "PROG");
  EXPECT_EQ(qdc_tcm(*s, j), 0);
  EXPECT_EQ(calls, (Calls{"open", "trans N PROG", "close", "release0"}));
}

TEST_F(Jobs, RefusedLettersTouchNothing) {
  for (char letter : {'B', 'D', 'M'}) {
    prepare(true, 1);
    QdcJob j = job(letter);
    EXPECT_EQ(qdc_tcm(*s, j), 0x6205) << letter;
    EXPECT_TRUE(calls.empty());
  }
}

TEST_F(Jobs, FailedInitialisationIsAnError) {
  prepare(false, 1);
  trans = {{6, 0x61FC}};
  QdcJob j = job('I', "INIT");
  EXPECT_EQ(qdc_tcm(*s, j), 0x61FC);
  EXPECT_EQ(calls, (Calls{"open", "connect", "trans N PROG  ", "close", "release0"}));
  const std::string err = errfile();
  EXPECT_NE(err.find("Q25084"), std::string::npos);
  EXPECT_NE(err.find(">EDV_HDLC device locked"), std::string::npos);
}

// ---- device lock -------------------------------------------------------------------

class Lock : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    fs::create_directory("init");
    s->qdc_conf.lock = 1;
    s->qdc_conf.initdir = "init";
    s->qdc_conf.devno = 7;
    s->qdc_conf._wcmd = 1;
    s->qdc_conf._modem_tmo = 2;
  }
  void TearDown() override {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    RunFixture::TearDown();
  }
  pid_t child = -1;
  const std::string name = "init/qdc_lock.7";
  std::string held_by(long pid) { return std::to_string(pid) + " device locked"; }
};

TEST_F(Lock, OwnLockTakenAndReleased) {
  EXPECT_EQ(qdc_dlock(*s), 0);
  EXPECT_EQ(readBytes(name), held_by(getpid()));
  // Nested steps keep the lock until the outermost one ends.
  EXPECT_EQ(qdc_dlock(*s), 0);
  EXPECT_EQ(qdc_dunlock(*s), 0);
  EXPECT_TRUE(fs::exists(name));
  EXPECT_EQ(qdc_dunlock(*s), 0);
  EXPECT_FALSE(fs::exists(name));
  // A lock file of our own process is accepted as it stands.
  writeBytes(name, held_by(getpid()));
  EXPECT_EQ(qdc_dlock(*s), 0);
  EXPECT_EQ(clock.sleeps(), 0u);
}

TEST_F(Lock, LiveHolderRefusesAndKeepsItsLock) {
  child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  writeBytes(name, held_by(child));
  EXPECT_EQ(qdc_dlock(*s), 0x61FC);
  // Two reads (RCMD 1 + 1), each followed by a pause of MTMO x 5 s.
  EXPECT_EQ(clock.slept_ms(), 20000u);
  EXPECT_EQ(readBytes(name), held_by(child));
  // The transfer refused by the lock leaves the holder's lock alone.
  QdcJob j;
  j.cmd = 'S';
  EXPECT_EQ(qdc_jobs(*s).ops.trans(*s, j), 6);
  EXPECT_EQ(j._E_Status, 0x61FC);
  EXPECT_EQ(qdc_dunlock(*s), 0);
  EXPECT_EQ(readBytes(name), held_by(child));
  // Only the operator's unlock removes it.
  j.cmd = 'U';
  EXPECT_EQ(qdc_tcm(*s, j), 0);
  EXPECT_FALSE(fs::exists(name));
}

TEST_F(Lock, LockOfAnEndedEngineIsTakenOver) {
  child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const pid_t gone = child;
  child = -1;
  writeBytes(name, held_by(gone));
  EXPECT_EQ(qdc_dlock(*s), 0);
  EXPECT_EQ(readBytes(name), held_by(getpid()));
  EXPECT_EQ(clock.sleeps(), 0u);
}

TEST_F(Lock, LockThatCannotBeReadIsWaitedOnNotSpunOn) {
  // The name exists (it cannot be created) but cannot be opened for reading.
  fs::create_symlink("nowhere", name);
  EXPECT_EQ(qdc_dlock(*s), 0x61FC);
  EXPECT_EQ(clock.slept_ms(), 20000u);
  EXPECT_TRUE(fs::is_symlink(name));
}

TEST_F(Lock, SwitchAndFolder) {
  s->qdc_conf.lock = 0;
  EXPECT_EQ(qdc_dlock(*s), 0);
  EXPECT_FALSE(fs::exists(name));
  EXPECT_EQ(qdc_dunlock(*s), 0);
  s->qdc_conf.lock = 1;
  s->qdc_conf.initdir.clear();
  EXPECT_EQ(qdc_dlock(*s), 0x6227);
  EXPECT_EQ(qdc_dunlock(*s), 0x6227);
  // A negative repetition count means a single look, never an overwrite.
  s->qdc_conf.initdir = "init";
  s->qdc_conf._wcmd = 40000;
  child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  writeBytes(name, held_by(child));
  EXPECT_EQ(qdc_dlock(*s), 0x61FC);
  EXPECT_EQ(readBytes(name), held_by(child));
}

// ---- wait --------------------------------------------------------------------------------

TEST_F(RunFixture, WaitCountsDownThroughTheClock) {
  s->dev.LOZE = 1;
  qdc_wait(*s, 100);
  EXPECT_EQ(clock.slept_ms(), 1000u);
  EXPECT_EQ(printed(), "");
  qdc_wait(*s, 150);
  EXPECT_EQ(clock.slept_ms(), 2500u);
  const std::string blanks(39, ' ');
  EXPECT_EQ(printed(), "Wait     1 sec" + blanks + "\nWait     0 sec" + blanks + "\n");
  // A break ends the wait at once.
  qdc_break_raise(SIGINT);
  qdc_wait(*s, 6000);
  EXPECT_EQ(clock.slept_ms(), 2500u);
  qdc_break_clear();
}

}  // namespace
