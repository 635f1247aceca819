// The batch connection with a scripted transfer loop: which internal jobs
// run for which line, their repetitions and waits, and the status texts of
// failed internal jobs.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/qdcstate.h"
#include "jobs/qdccon.h"
#include "jobs/qdctcm.h"
#include "report/qdclog.h"
#include "tests/run_fixture.h"

namespace {

struct Seen {
  char cmd;
  std::string table;
  std::uint32_t P_len;
  std::uint16_t kind;
  std::uint16_t tel_kind;
  std::string pfeld;
};

class BatchCon : public RunFixture {
 protected:
  std::vector<Seen> seen;
  std::vector<std::string> opens;
  std::deque<std::uint16_t> levels;

  void prepare(std::uint8_t prot, int state, int wcmd = 0) {
    fresh();
    seen.clear();
    opens.clear();
    levels.clear();
    std::remove("ERR.LOG");
    QdcConf& c = s->qdc_conf;
    c._prot = prot;
    c._modart = 4;
    c._modem = 0;
    c._wcmd = wcmd;
    c.firstcmd = 'N';
    c.firsttab = "UHR";
    c._errlog = "ERR.LOG";
    s->hooks.err_open(*s);
    qdc_linkof(*s).par.dial_state = state;
    qdc_jobops& o = qdc_jobs(*s).ops;
    o.open = [this](QdcState&) -> std::uint16_t {
      opens.push_back("open");
      return 0;
    };
    o.trans = [this](QdcState&, QdcJob& j) -> std::uint16_t {
      seen.push_back({j.cmd, j._D_Name, j.P_len, j.kind, j.tel_kind,
                      std::string(reinterpret_cast<const char*>(j.P_Feld.data()), j.P_len)});
      const std::uint16_t lv = levels.empty() ? 0 : levels.front();
      if (!levels.empty()) levels.pop_front();
      j._E_level = lv;
      j._E_Status = lv ? 25069 : 0;
      return lv;
    };
  }

  std::string letters() const {
    std::string r;
    for (const Seen& x : seen) r += std::string(1, x.cmd) + ":" + x.table + " ";
    return r;
  }
  std::uint16_t run_con(std::uint16_t& code) {
    QdcJob j;
    return qdc_batch_con(*s, j, code);
  }
  std::string errfile() {
    s->hooks.log_close(*s);
    return readBytes("ERR.LOG");
  }
};

TEST_F(BatchCon, InternalJobsByLine) {
  std::uint16_t code = 0;
  // TCP: the program identification, then the device's initial job.
  prepare(1, -1);
  EXPECT_EQ(run_con(code), 0);
  EXPECT_EQ(letters(), "N:PROG N:UHR ");
  EXPECT_EQ(seen[0].kind, 2);
  EXPECT_EQ(seen[0].tel_kind, 2);
  EXPECT_EQ(seen[1].kind, 1);
  EXPECT_TRUE(opens.empty());
  EXPECT_EQ(qdc_linkof(*s).par.dial_state, 1);

  // After a failed check (state 0) the link is opened again first.
  prepare(1, 0);
  EXPECT_EQ(run_con(code), 0);
  EXPECT_EQ(opens.size(), 1u);

  // A hang-up that succeeds returns at once.
  prepare(1, -3);
  EXPECT_EQ(run_con(code), 0);
  EXPECT_EQ(letters(), "T: ");
  EXPECT_EQ(seen[0].pfeld, "T");

  // Without an initial job only the identification runs.
  prepare(1, -1);
  s->qdc_conf.firstcmd = ' ';
  EXPECT_EQ(run_con(code), 0);
  EXPECT_EQ(letters(), "N:PROG ");

  // The framed line identifies with the password job.
  prepare(2, -1);
  EXPECT_EQ(run_con(code), 0);
  EXPECT_EQ(letters(), "P:PASSW  N:UHR ");
  EXPECT_EQ(seen[0].P_len, 8u);
  prepare(2, -1);
  s->qdc_conf.passflag = 1;
  s->qdc_conf.passtext = "abcdefghijklmnopqrstuvwxy";
  EXPECT_EQ(run_con(code), 0);
  ASSERT_EQ(seen[0].P_len, 29u);
  EXPECT_EQ(seen[0].pfeld.substr(8), std::string("abcdefghijklmnopqrst") + '\0');
}

TEST_F(BatchCon, IdentificationTries) {
  std::uint16_t code = 0;
  prepare(1, -1);
  levels = {3, 3, 3, 3};
  EXPECT_EQ(run_con(code), 6);
  EXPECT_EQ(letters(), "N:PROG N:PROG N:PROG N:PROG ");
  EXPECT_EQ(code, 25069);
  EXPECT_NE(errfile().find("Q25069"), std::string::npos);

  // The framed line's password job is tried as often.
  prepare(2, -1);
  levels = {3, 3, 0};
  EXPECT_EQ(run_con(code), 0);
  EXPECT_EQ(letters(), "P:PASSW  P:PASSW  P:PASSW  N:UHR ");

  // A level of 5 ends the tries without a status of its own.
  prepare(1, -1);
  levels = {5};
  EXPECT_EQ(run_con(code), 5);
  EXPECT_EQ(letters(), "N:PROG ");
}

TEST_F(BatchCon, InitialJobRepeatedWithPauses) {
  std::uint16_t code = 0;
  prepare(1, -1, 2);
  levels = {0, 2, 2, 0};
  EXPECT_EQ(run_con(code), 0);
  EXPECT_EQ(letters(), "N:PROG N:UHR N:UHR N:UHR ");
  EXPECT_EQ(clock.slept_ms(), 20000u);  // two waits of 10 s
}

TEST_F(BatchCon, FailedDialWaitsAndDisconnects) {
  std::uint16_t code = 0;
  prepare(2, -1);
  s->qdc_conf._modem = 1;
  s->qdc_conf.telno = "12k34";
  levels = {3};
  EXPECT_EQ(run_con(code), 3);
  EXPECT_EQ(letters(), "W: ");
  EXPECT_EQ(seen[0].pfeld, "12k34");
  EXPECT_EQ(clock.slept_ms(), 90000u);
  EXPECT_EQ(qdc_linkof(*s).par.dial_state, 0);
}

TEST_F(BatchCon, StatusTextsOfFailedInternalJobs) {
  prepare(1, -1);
  QdcJob j;
  j.cmd = 'W';
  j._E_Status = 25080;
  j._E_level = 5;
  j.modemtext = "NO CARRIER";
  qdc_jobstatus(*s, j);
  j._E_Status = 25084;
  qdc_jobstatus(*s, j);
  const std::string err = errfile();
  EXPECT_NE(err.find(">QDC_CON  modem state = NO CARRIER"), std::string::npos) << err;
  EXPECT_NE(err.find(">EDV_HDLC device locked"), std::string::npos) << err;
}

}  // namespace
