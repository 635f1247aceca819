// The framed channel's settings the transfer loop gives each job of a
// protocol-2 device: by job and device program version, with the time-outs
// that follow them, and what the link's parameters then say.
#include <gtest/gtest.h>

#include "conv/qdctel.h"
#include "core/qdcenv.h"
#include "core/qdcstate.h"
#include "jobs/qdctcm.h"
#include "jobs/qdctrans.h"
#include "link/qdcanswer.h"
#include "link/qdcedv_state.h"
#include "link/qdclink.h"
#include "tests/run_fixture.h"

namespace {

class LinkControl : public RunFixture {};

TEST_F(LinkControl, ByJobAndDeviceVersion) {
  struct Case {
    char cmd;
    std::uint16_t version;
    EdvCtrl want;
    std::uint16_t blck;
  };
  const Case cases[] = {
      {'N', 444, {3, 100, 524}, 1950},
      {'N', 443, {0, 0, 0}, 0},  // an older program gets neither packing nor record blocks
      {'P', 500, {0, 0, 0}, 1950},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.cmd) + std::to_string(c.version));
    fresh();
    QdcState& st = *s;
    st.qdc_conf._prot = 2;
    st.qdc_conf.devversion = c.version;
    st.qdc_conf.BLCK = 1950;
    st.dev.KENN = 3;
    st.dev.COMP = 100;
    st.dev.PACK = 524;
    st.dev.TOUT = 0;
    st.dev.PFTI = 0;
    st.edv_conf.baudrate = 9600;
    QdcJob job;
    job.cmd = c.cmd;
    job._D_Name = "UHR";
    qdctrans(st, job);
    const EdvCtrl& e = st.edv_conf.edvCtrl;
    EXPECT_EQ(e.kennung, c.want.kennung);
    EXPECT_EQ(e.size, c.want.size);
    EXPECT_EQ(e.paketSize, c.want.paketSize);
    EXPECT_EQ(st.qdc_conf.BLCK, c.blck);
    // The time-outs are taken again with the packet size of this job.
    EXPECT_EQ(static_cast<std::uint32_t>(st.edv_conf.pfTimer),
              qdc_baudtmo(qdc_transport_for(2), 2, 9600, c.want.paketSize));
    const qdc_linkpar& p = qdc_linkof(st).par;
    EXPECT_EQ(p.pack_flags, c.want.kennung);
    EXPECT_EQ(p.pack_size, c.want.paketSize);
    EXPECT_EQ(p.pfTimer, st.edv_conf.pfTimer);
  }
}

// The link reads the device file's unsigned numbers through the run's signed
// records: a large value (stored negative) still reads as the device file
// gave it, and the limits taken from it stay what they are.
TEST_F(LinkControl, LinkReadsTheDeviceValuesThroughTheRunRecords) {
  struct Case {
    std::uint16_t rcmd, retr, moty;
    std::uint32_t tout;
  };
  const Case cases[] = {
      {0, 0, 0, 1},
      {3, 0x203, 1, 2500},
      {65535, 65535, 65535, 0xFFFFFFFFu},  // -1 in the records
      {32768, 32768, 32768, 0x80000000u},  // the lowest negatives
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tout);
    fresh();
    QdcState& st = *s;
    QdcDevice d;
    qdc_devdefaults(d);
    d.PROT = 1;
    d.RCMD = c.rcmd;
    d.RETR = c.retr;
    d.MOTY = c.moty;
    d.TOUT = c.tout;
    qdc_iodefaults(st);
    ASSERT_EQ(qdc_ipar(st, d), 0);
    const qdc_linkpar& p = qdc_linkof(st).par;
    EXPECT_EQ(static_cast<std::uint16_t>(p._wcmd), c.rcmd);
    EXPECT_EQ(static_cast<std::uint16_t>(p._wblk), c.retr);
    EXPECT_EQ(static_cast<std::uint16_t>(p._modem), c.moty);
    EXPECT_EQ(static_cast<std::uint32_t>(p._tmo_exec), c.tout);
    // The framed transport widens the time-out from the link's width.
    EXPECT_EQ(static_cast<long>(p._tmo_exec), static_cast<long>(c.tout));
  }
}

// The link and the conversion hold no copies: what the run's records say is
// what they read, and what the link counts and learns is the run's at once.
TEST_F(LinkControl, LinkAndConversionShareTheRunRecords) {
  QdcState& st = *s;
  qdc_jobstate& j = qdc_jobs(st);
  qdc_link& lk = *j.lk;
  st.qdc_conf._wcmd = 7;
  st.qdc_conf.devtype = 'A';
  st.qdc_conf.BLCK = 12;
  st.edv_chan.IPAddr = "10.0.0.9";
  st.edv_conf.edvCtrl.paketSize = 300;
  EXPECT_EQ(lk.par._wcmd, 7);
  EXPECT_EQ(lk.par.STYP, 'A');
  EXPECT_EQ(lk.par.IPAddr, "10.0.0.9");
  EXPECT_EQ(lk.par.pack_size, 300);
  EXPECT_EQ(j.cv->dev.styp, 'A');
  EXPECT_EQ(j.cv->dev.blck, 12);

  // Counters: a count past 65535 wraps in the link's width, as it always has.
  lk.par.retry_counter = 65535;
  ++lk.par.retry_counter;
  EXPECT_EQ(st.qdc_conf.attempts, 0);
  lk.par.retry_counter = lk.par._wcmd;
  EXPECT_EQ(st.qdc_conf.attempts, 7);
  EXPECT_EQ(lk.par._wcmd, 7);  // assigning a view sets the value, never rebinds it
  lk.par.dial_state = -3;
  EXPECT_EQ(st.qdc_conf.connstate, -3);

  // A program identification fills the run's one device version record and
  // program version, which the conversion reads; a program before 8.00 leaves
  // the record's code page as it was (0xFFFF until a device gives one).
  st.device_version = qdc_device_version();
  auto identify = [&](std::vector<std::string> f) {
    std::vector<qdc_named> fields;
    for (const std::string& t : f)
      fields.push_back({reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size())});
    edv_named_prog(lk, fields, "IBDT");
  };
  lk.tel._tid = 5;
  identify({"FLAG64", "VERS2", "REV 50", "PROGZQSIM", "COPG850"});
  EXPECT_EQ(st.qdc_conf.devversion, 250);
  EXPECT_EQ(j.cv->dev.version, 250);
  EXPECT_EQ(st.device_version.COPG, 0xFFFF);
  identify({"FLAG64", "VERS8", "REV 12", "PROGZQSIM", "COPG850"});
  EXPECT_EQ(st.device_version.VERS, 8);
  EXPECT_EQ(st.device_version.REV, 12);
  EXPECT_EQ(st.device_version.FLAG, 64);
  EXPECT_EQ(st.device_version.COPG, 850);
  EXPECT_EQ(std::string(st.device_version.PROG.data(), 5), "ZQSIM");
  EXPECT_EQ(st.qdc_conf.devversion, 812);
  EXPECT_EQ(j.cv->dev.version, 812);
  EXPECT_EQ(lk.dev_scale, 5);
  // An answer too short to identify anything clears the program version.
  identify({"FLAG0"});
  EXPECT_EQ(st.qdc_conf.devversion, 0);
  EXPECT_EQ(st.device_version.VERS, 0);
}

}  // namespace
