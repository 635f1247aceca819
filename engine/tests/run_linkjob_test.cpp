// Link parameters and job parameters.
#include "core/qdcenv.h"
#include "link/qdclink.h"
#include "link/transport.h"
#include "qd/qd.h"
#include "tests/run_fixture.h"
#include "transport/ftp/ftp_transport.h"

namespace {

class LinkJobTest : public RunFixture {};

struct BaudCase {
  std::uint8_t prot;
  std::uint32_t mode, baud, size, expected;
};

TEST_F(LinkJobTest, BaudTimeouts) {
  const std::vector<BaudCase> cases = {
      {2, 1, 9600, 0, 2505}, {2, 2, 9600, 0, 836},     {2, 3, 9600, 0, 418},    {2, 4, 9600, 0, 2730},
      {2, 5, 9600, 0, 1365}, {2, 1, 115200, 0, 1252},  {1, 1, 9600, 0, 1250},   {1, 2, 9600, 0, 0},
      {2, 1, 0, 0, 0},       {2, 1, 9600, 2000, 2505}, {2, 1, 9600, 100, 1252}, {2, 3, 9600, 500, 209},
      {2, 6, 9600, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qdc_baudtmo(qdc_transport_for(c.prot), c.mode, c.baud, c.size), c.expected)
        << "prot " << int(c.prot) << " mode " << c.mode << " baud " << c.baud << " size " << c.size;
}

QdcDevice device(std::uint16_t prot) {
  QdcDevice d;
  qdc_devdefaults(d);
  d.PROT = prot;
  d.BAUD = 9600;
  return d;
}

TEST_F(LinkJobTest, TimeoutsByProtocol) {
  struct Case {
    std::uint16_t prot;
    std::int32_t exec, pf, frame, idle, syn;
  };
  for (const Case& c : {Case{2, 2505, 836, 418, 2730, 1365}, Case{1, 1250, 20, 10, 200, 50},
                        Case{5, 2505, 100, 10, 200, 50}, Case{4, 2505, 100, 10, 200, 50}}) {
    SCOPED_TRACE(c.prot);
    fresh();
    QdcDevice d = device(c.prot);
    qdc_iodefaults(*s);
    // Both FTP kinds are one transport, whose answer wait is 100 by default;
    // its channel needs no attach.
    ASSERT_EQ(qdc_ipar(*s, d), 0);
    EXPECT_EQ(s->qdc_conf._tmo_exec, c.exec);
    EXPECT_EQ(s->edv_conf.pfTimer, c.pf);
    EXPECT_EQ(s->edv_conf.frameTimer, c.frame);
    EXPECT_EQ(s->edv_conf.idleDisc, c.idle);
    EXPECT_EQ(s->edv_conf.synTime, c.syn);
  }
  fresh();
  QdcDevice d = device(2);
  d.TOUT = 777;
  d.PFTI = 5;
  qdc_iodefaults(*s);
  qdc_ipar(*s, d);
  EXPECT_EQ(s->qdc_conf._tmo_exec, 777);
  EXPECT_EQ(s->edv_conf.pfTimer, 5);
}

TEST_F(LinkJobTest, RecordsFromTheDevice) {
  QdcDevice d = device(1);
  d.DEVI = "scale7";
  d.TELN = "10.1.2.3";
  d.BASE = 2001;
  d.DSTA = 0x105;
  d.RETR = 0x203;
  d.RCMD = 4;
  d.DDID = 3;
  d.PACK = 512;
  d.STYP = "A";
  d.FCHA = 2;
  d.FUSR = "ftp";
  qdc_iodefaults(*s);
  ASSERT_EQ(qdc_ipar(*s, d), 0);
  EXPECT_EQ(s->edv_chan.ddId, "scale7");
  EXPECT_EQ(s->edv_chan.IPAddr, "10.1.2.3");
  EXPECT_EQ(s->edv_chan.PortAddr, 2001);
  EXPECT_EQ(s->linkaddr.dest, 5);
  EXPECT_EQ(s->linkaddr.src, 1);
  EXPECT_EQ(s->qdc_conf._prot, 1);
  EXPECT_EQ(s->qdc_conf.devtype, 'A');
  EXPECT_EQ(s->qdc_conf._wblk, 0x203);
  EXPECT_EQ(s->qdc_conf.rcv_retries, 3);
  EXPECT_EQ(s->qdc_conf._wcmd, 4);
  EXPECT_EQ(s->qdc_conf.devno, 3);
  EXPECT_EQ(s->edv_conf.edvCtrl.paketSize, 512);
  // The FTP settings are the FTP transport's alone.
  EXPECT_EQ(s->trconf, nullptr);

  d.PROT = 4;
  ASSERT_EQ(qdc_ipar(*s, d), 0);
  const auto* ftp = dynamic_cast<const qdc_ftpconf*>(s->trconf.get());
  ASSERT_NE(ftp, nullptr);
  EXPECT_EQ(ftp->_ftpchan, 2);
  EXPECT_EQ(ftp->ftpuser, "ftp");
  EXPECT_EQ(ftp->ftplog, "qdc_ftp.log");
}

TEST_F(LinkJobTest, ParityAndScreenModes) {
  struct Par {
    const char* pari;
    char parity;
  };
  for (const Par& p :
       {Par{"E", 'e'}, Par{"e", 'e'}, Par{"o", 'o'}, Par{"N", 'n'}, Par{"X", 'n'}, Par{"", 'n'}}) {
    fresh();
    QdcDevice d = device(1);
    d.PARI = p.pari;
    qdc_iodefaults(*s);
    qdc_ipar(*s, d);
    EXPECT_EQ(s->edv_conf.parity, p.parity) << p.pari;
  }
  struct Loze {
    std::uint16_t loze;
    std::int32_t row;
    std::uint16_t mode;
  };
  for (const Loze& l : {Loze{0, -1, 0}, Loze{2, -1, 2}, Loze{3, 2, 0xFFFF}, Loze{24, 23, 0xFFFF},
                        Loze{25, 24, 0xFFFF}, Loze{26, -1, 0xFFFF}}) {
    std::int32_t row = 0;
    std::uint16_t mode = 0;
    qdc_lozemode(l.loze, row, mode);
    EXPECT_EQ(row, l.row) << l.loze;
    EXPECT_EQ(mode, l.mode) << l.loze;
  }
}

TEST_F(LinkJobTest, StatisticsSwitchSetsThePassword) {
  env["QDC_HDST"] = "1";
  QdcDevice d = device(1);
  qdc_iodefaults(*s);
  qdc_ipar(*s, d);
  EXPECT_EQ(d.PASS, 1);
  EXPECT_EQ(d.PTXT, qdc_timestr(*s));
  EXPECT_EQ(s->qdc_conf.passtext, d.PTXT);
}

TEST_F(LinkJobTest, FtpChannelKeepsItsLogWhenTheScaleIdAsksForChannels) {
  env["QDC_LOG"] = "/logs";
  struct Case {
    const char* tid;
    const char* log;  // empty: no log
  };
  for (const Case& c :
       {Case{"", "/logs/qdc_ftp.log"}, Case{"0", ""}, Case{"0x2", "/logs/qdc_ftp.log"}, Case{"-1", ""}}) {
    SCOPED_TRACE(c.tid);
    s->g_cmdpar.tid = c.tid;
    QdcDevice d = device(4);
    d.FCHA = 7;
    qdc_iodefaults(*s);
    EXPECT_EQ(qdc_ipar(*s, d), 0);
    const auto* ftp = dynamic_cast<const qdc_ftpconf*>(s->trconf.get());
    ASSERT_NE(ftp, nullptr);
    EXPECT_EQ(ftp->_ftpchan, 7);
    EXPECT_EQ(ftp->ftplog, c.log);
  }
}

TEST_F(LinkJobTest, TitleNamesTheGivenOptions) {
  ASSERT_EQ(qdc_cmdl(*s, {"q", "dev", "S", "PLST", "1", "/hostscale"}), 0);
  EXPECT_EQ(qdc_title(*s), "ZQCom WIN (ENG) /devfdev /cmd S /tab PLST /tid 1 /hostscale");
  s->g_cmdpar.pext = std::string(2000, 'p');
  EXPECT_EQ(qdc_title(*s).size(), 1024u);
}

struct CparCase {
  const char* name;
  std::string cmd, tab, tid;
  std::uint16_t result;
  char letter;
  std::uint8_t ext;
  std::uint32_t opt;
  std::uint16_t id;
};

TEST_F(LinkJobTest, CommandTableAndScaleIdCheck) {
  const std::vector<CparCase> cases = {
      {"small x", "Sx", "PLST", "1", 0, 'S', 1, 0, 1},
      {"capital O", "SO", "PLST", "1", 0, 'S', 0, 1, 1},
      {"only the second character counts", "Hxo", "ATST", "0", 0, 'H', 1, 0, 0},
      {"R takes no flag", "Rx", "PLST", "1", 0, 'R', 0, 0, 1},
      {"letter O reads as 0", "H", "ATST", "O", 0, 'H', 0, 0, 0},
      {"64", "S", "PLST", "64", 0, 'S', 0, 0, 64},
      {"65", "S", "PLST", "65", QDC_E_SCALEID, 'S', 0, 0, 0},
      {"-1", "S", "PLST", "-1", QDC_E_SCALEID, 'S', 0, 0, 0},
      {"four characters", "S", "PLST", "0010", QDC_E_SCALEID, 'S', 0, 0, 0},
      {"empty", "S", "PLST", "", QDC_E_SCALEID, 'S', 0, 0, 0},
      {"table of 7", "S", "PLSTXYZ", "1", QDC_E_TABLE, 'S', 0, 0, 0},
      {"C needs nothing", "C", "", "", 0, 'C', 0, 0, 0},
      {"empty command", "", "PLST", "1", QDC_E_ACTION, 0, 0, 0, 0},
      {"command longer than its field", "Sxxxx", "PLST", "1", QDC_E_ACTION, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QdcJob job;
    EXPECT_EQ(qdc_cpar(*s, job, c.cmd, c.tab, c.tid), c.result);
    EXPECT_EQ(job.cmd, c.letter);
    EXPECT_EQ(job.ext, c.ext);
    EXPECT_EQ(job.opt, c.opt);
    if (c.result == 0) {
      EXPECT_EQ(job.tid, c.id);
      EXPECT_EQ(job.kind, 2);
    }
  }
}

TEST_F(LinkJobTest, ParameterField) {
  struct Case {
    const char* name;
    std::vector<std::string> opts;
    std::uint16_t result;
    std::string field;
  };
  const std::vector<Case> cases = {
      {"table and type", {"/ptabPLST", "/ptyp1"}, 0, "PLST  1     "},
      {"type alone", {"/ptyp1"}, 0, "1     "},
      {"extension", {"/pextDELALL"}, 0, "DELALL"},
      {"table wins over extension", {"/ptabPLST", "/pextDELALL"}, 0, "PLST  "},
      {"none", {}, 0, ""},
      {"extension of 231", {"/pext" + std::string(231, 'p')}, 0, std::string(231, 'p')},
      {"extension of 232 refused", {"/pext" + std::string(232, 'p')}, QDC_E_OPTION, std::string(20, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{"q", "d", "S"};
    argv.insert(argv.end(), c.opts.begin(), c.opts.end());
    ASSERT_EQ(qdc_cmdl(*s, argv), 0);
    QdcJob job;
    job.set_pfeld(std::string(20, 'z'));  // an earlier job's longer field
    EXPECT_EQ(qdc_tpar(*s, job, s->g_cmdpar), c.result);
    EXPECT_EQ(job.pfeld_text(), c.field);
    EXPECT_EQ(job.P_len, c.field.size());
  }
}

TEST_F(LinkJobTest, ClockTelegram) {
  struct Case {
    const char* name;
    char type;
    std::uint16_t version;
    std::uint8_t inmo;
    std::uint32_t sout;
    std::int16_t ment;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"short, swapped", 'S', 250, 1, 0, -1, {0x0B, 0xB8, 0x00, 0x02, 0x00, 0x05}},
      {"short, not swapped", 'S', 250, 0, 0, -1, {0xB8, 0x0B, 0x02, 0x00, 0x05, 0x00}},
      {"long", 'S', 200, 0, 0, -1, {0xB8, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x05, 0x00}},
      {"old", 'S', 100, 0, 0, -1, {0x02, 0x00, 0xB8, 0x0B, 0x05, 0x00, 0x00, 0x00}},
      {"old, swapped", 'S', 100, 1, 0, -1, {0x00, 0x02, 0x0B, 0xB8, 0x00, 0x00, 0x00, 0x05}},
      {"A long from 206", 'A', 206, 0, 0, -1, {0xB8, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x05, 0x00}},
      {"A short from 281", 'A', 281, 0, 0, -1, {0xB8, 0x0B, 0x02, 0x00, 0x05, 0x00}},
      {"A old below 206", 'A', 205, 0, 0, -1, {0x02, 0x00, 0xB8, 0x0B, 0x05, 0x00, 0x00, 0x00}},
      {"SOUT wins, menu time given", 'S', 250, 0, 0x12345, 1, {0x45, 0x23, 0x01, 0x00, 0x05, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s->qdc_conf.devtype = c.type;
    s->qdc_conf.devversion = c.version;
    s->qdc_conf.byteorder = c.inmo;
    s->qdc_conf._tmo_exec = 3000;
    QdcDevice dev;
    dev.MENU = 2;
    dev.SOUT = c.sout;
    dev.AUSW = 5;
    QdcJob job;
    job._D_Name = "TIME";
    EXPECT_EQ(qdc_settime(*s, job, dev, c.ment), 0);
    ASSERT_EQ(job.P_len, c.bytes.size());
    EXPECT_EQ(std::vector<std::uint8_t>(job.P_Feld.begin(), job.P_Feld.begin() + job.P_len), c.bytes);
    EXPECT_EQ(job.P_Feld[job.P_len], 0);
  }
  QdcJob other;
  other._D_Name = "PLST";
  other.set_pfeld("keep");
  QdcDevice dev;
  qdc_settime(*s, other, dev, 1);
  EXPECT_EQ(other.pfeld_text(), "keep");
}

TEST_F(LinkJobTest, TableRecordCount) {
  s->g_cmdpar.devf = "one.QD";
  QdcDevice d;
  ASSERT_EQ(qdc_filldev(*s, d), QDC_E_DEVDEFAULT);  // a table of one record
  EXPECT_EQ(qdc_tabcount(*s, "one.QD"), 1u);
  EXPECT_FALSE(fs::exists(qd_index_name("one.QD"))) << "the count leaves no index file behind";
  EXPECT_EQ(qdc_tabcount(*s, "missing.QD"), 0u);
  writeBytes("bad.QD", "xx");
  EXPECT_EQ(qdc_tabcount(*s, "bad.QD"), 0u);
}

}  // namespace
