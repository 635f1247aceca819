// The transfer loop inside the test against the protocol-1 simulator:
// parameter answers and their files, the clock table, sends that must not
// pass for success, the letters and the dial text, the fetch's local import,
// book-keeping files and a resumed fetch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/qdcstate.h"
#include "jobs/qdctcm.h"
#include "jobs/qdctrans.h"
#include "qd/qdc_int64.h"
#include "tests/road_util.h"
#include "tests/run_fixture.h"

namespace {

// Lets files of this process grow to `bytes` only, as a full disk would;
// a write beyond fails instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ign, &old_action_);
    getrlimit(RLIMIT_FSIZE, &keep_);
    rlimit lim = keep_;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &keep_);
    sigaction(SIGXFSZ, &old_action_, nullptr);
  }

 private:
  struct sigaction old_action_ {};
  rlimit keep_{};
};

class Trans : public RunFixture {
 protected:
  int sim = -1;
  int port = 0;

  void TearDown() override {
    s.reset();
    if (sim > 0) tcp_sim_stop(sim);
    RunFixture::TearDown();
  }

  int helper(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {KORVELL_PYTHON,
                                     std::string(KORVELL_SOURCE_DIR) + "/engine/tests/road_helper.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return road::run_in(dir, argv, dir / "helper.out");
  }
  std::string helper_out() { return readBytes(dir / "helper.out"); }

  // The simulator with PLST (and BOKA) of `records` records; the link open.
  void start(int records = 3, std::vector<std::string> extra = {}) {
    ASSERT_EQ(helper({"simtable", "plst.json", std::to_string(records), "1"}), 0);
    for (const char* t : {"PLST", "BOKA"}) {
      extra.push_back("--table");
      extra.push_back(std::string(t) + "=" + (dir / "plst.json").string());
    }
    extra.insert(extra.end(), {"--out", (dir / "received.json").string(), "--out-each", "--log",
                               (dir / "wire.log").string()});
    sim = tcp_sim_start(extra, port);
    ASSERT_GT(sim, 0);
    QdcConf& c = s->qdc_conf;
    c._prot = 1;
    c._modart = 4;
    c._tmo_exec = 100;
    c.devno = 3;
    c.devtype = 'S';
    s->edv_chan.ddId = "127.0.0.1";
    s->edv_chan.PortAddr = port;
    s->engine_version.VERS = 9;
    s->engine_version.REV = 16;
    qdc_tcp_silence(qdc_linkof(*s), tcp_answer_silence());
    ASSERT_EQ(qdc_jobs(*s).ops.open(*s), 0);
  }

  QdcJob job(char letter, const std::string& table, const std::string& file = "") {
    QdcJob j;
    j.cmd = letter;
    j._D_Name = table;
    j._fsw = file;
    j.kind = 2;
    j.tid = 1;
    return j;
  }
  // The identification job; `done` (when given) keeps it for a look.
  std::uint16_t identify(QdcJob* done = nullptr) {
    QdcJob j = job('N', "PROG");
    j.tid = 0;
    j.tel_kind = 2;
    const std::uint16_t lev = qdctrans(*s, j);
    if (done) *done = j;
    return lev;
  }
  std::string wire() { return readBytes(dir / "wire.log"); }
};

TEST_F(Trans, ProgramAnswerFileAndClockTable) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(identify(), 0);
  // No data file: the table name and the device number.
  ASSERT_TRUE(fs::exists("PROG.3"));
  const std::string prog = readBytes("PROG.3");
  ASSERT_EQ(prog.size(), 2946u);
  EXPECT_EQ(prog[16], 2);
  EXPECT_EQ(prog[18], 50);
  EXPECT_EQ(s->qdc_conf.devversion, 250);
  s->qdc_conf.devno = 0;
  EXPECT_EQ(identify(), 0);
  EXPECT_TRUE(fs::exists("PROG"));

  // The clock table carries the local time as seconds, in the engine's order.
  QdcJob uhr = job('N', "UHR");
  uhr.kind = 1;
  EXPECT_EQ(qdctrans(*s, uhr), 0);
  const std::time_t now = clock.wall_time();
  std::tm tm{};
  localtime_r(&now, &tm);
  EXPECT_NE(wire().find("UUHR" + std::to_string(caltime_toseconds(tm))), std::string::npos);
}

// A simulator that a busy machine holds back (stopped for three seconds, as
// an overloaded scheduler may) still answers within the silence a test gives
// a device that answers.
TEST_F(Trans, SimulatorHeldBackByABusyMachineIsWaitedFor) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(kill(sim, SIGSTOP), 0);
  std::thread resume([this] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    kill(sim, SIGCONT);
  });
  QdcJob j;
  const std::uint16_t lev = identify(&j);
  resume.join();
  // What the simulator saw says which side went wrong, should this fail.
  EXPECT_EQ(lev, 0) << j._E_Status << " " << j.errtext << "\n" << wire();
  EXPECT_EQ(s->qdc_conf.devversion, 250) << wire();
}

TEST_F(Trans, AnswerFileThatCannotBeWrittenFailsTheJob) {
  ASSERT_NO_FATAL_FAILURE(start());
  // The disk takes less than the program table's header.
  QdcJob j = job('N', "PROG");
  j.tid = 0;
  j.tel_kind = 2;
  std::uint16_t lev = 0;
  {
    FileSizeLimit full(2000);
    lev = qdctrans(*s, j);
  }
  EXPECT_EQ(lev, 3);
  EXPECT_EQ(j._E_Status, 25134);
}

TEST_F(Trans, WareAndParaAnswerFiles) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(identify(), 0);
  QdcJob w = job('N', "WARE");
  EXPECT_EQ(qdctrans(*s, w), 0);
  ASSERT_EQ(helper({"count", "WARE.3"}), 0) << helper_out();
  EXPECT_EQ(helper_out(), "1 1\n");
  // The description of a table, asked for by its name in the parameter field.
  QdcJob p = job('N', "PARA");
  p.set_pfeld("PLST  ");
  EXPECT_EQ(qdctrans(*s, p), 0);
  const std::string para = readBytes("PARA.3");
  ASSERT_EQ(para.size(), 2946u);
  EXPECT_EQ(static_cast<unsigned char>(para[338]) | (static_cast<unsigned char>(para[339]) << 8), 4 * 26);
  EXPECT_EQ(para.substr(340, 4), "PLNU");
}

TEST_F(Trans, SendCountsRecordsByTheirLengthWords) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(identify(), 0);
  QdcJob h = job('H', "PLST", "PLST.QD");
  ASSERT_EQ(qdctrans(*s, h), 0);
  ASSERT_EQ(helper({"fill", "PLST.QD", "REF.QD", "3"}), 0) << helper_out();
  fs::copy_file("REF.QD", "PLST.QD", fs::copy_options::overwrite_existing);
  ASSERT_EQ(helper({"zerocount", "PLST.QD"}), 0);
  QdcJob j = job('S', "PLST", "PLST.QD");
  EXPECT_EQ(qdctrans(*s, j), 0);
  EXPECT_EQ(j.total, 3u);
  EXPECT_EQ(helper({"sent", "REF.QD", (dir / "received.json").string(), "PLST"}), 0) << helper_out();
}

TEST_F(Trans, SendsThatMustNotPassForSuccess) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(identify(), 0);
  // A table that cannot be opened.
  QdcJob j = job('S', "PLST", "NONE.QD");
  EXPECT_EQ(qdctrans(*s, j), 3);
  EXPECT_EQ(j._E_Status, 0x622D);
  EXPECT_NE(j.errtext.find("fname=NONE.QD"), std::string::npos);
  // A file that is no table.
  writeBytes("JUNK.QD", std::string("\x10\x00junk", 6));
  j = job('S', "PLST", "JUNK.QD");
  EXPECT_EQ(qdctrans(*s, j), 3);
  EXPECT_EQ(j._E_Status, 0x622F);
  // A table without records is nothing to send: no request goes out.
  QdcJob h = job('H', "PLST", "PLST.QD");
  ASSERT_EQ(qdctrans(*s, h), 0);
  ASSERT_EQ(helper({"fill", "PLST.QD", "EMPTY.QD", "0"}), 0);
  const std::size_t before = wire().size();
  j = job('S', "PLST", "EMPTY.QD");
  EXPECT_EQ(qdctrans(*s, j), 0);
  EXPECT_EQ(j._E_Status, 0x623D);
  EXPECT_EQ(wire().size(), before);
}

// Data blocks number themselves in 16 bits: a table that needs more blocks
// is refused before the first telegram, one that fits goes on to the device.
TEST_F(Trans, TableBeyondTheBlockNumbersIsRefusedBeforeTheFirstTelegram) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(identify(), 0);
  QdcJob h = job('H', "PLST", "PLST.QD");
  ASSERT_EQ(qdctrans(*s, h), 0);
  ASSERT_EQ(helper({"fill", "PLST.QD", "PLST.QD", "65536"}), 0) << helper_out();
  // The framed line's transport on a peer that does not speak it: any step
  // fails, so the refusal is the one result that comes before a telegram.
  s->qdc_conf._prot = 2;
  QdcJob j = job('S', "PLST", "PLST.QD");
  EXPECT_EQ(qdctrans(*s, j), 3);
  EXPECT_EQ(j._E_Status, QDC_E_BLOCKCOUNT);
  EXPECT_NE(j.errtext.find("records=65536"), std::string::npos) << j.errtext;
  // Several records to a block (a device program from 4.44 on): 65536
  // records fit, and the send goes on to the device.
  s->qdc_conf.devversion = 444;
  s->qdc_conf.BLCK = 2000;
  j = job('S', "PLST", "PLST.QD");
  qdctrans(*s, j);
  EXPECT_NE(j._E_Status, QDC_E_BLOCKCOUNT);
  EXPECT_NE(j._E_Status, 0);
}

// A record whose value the reader refuses (a counted structure of an unknown
// kind) ends the send as a failure, although the reader leaves the telegram
// state's level alone.
TEST_F(Trans, SendOfARecordTheReaderRefusesFails) {
  writeBytes(
      "vstr.json",
      R"({"fields": [{"sym": "VSNU", "len": 4, "min": 0, "max": 9999, "typ": 6, "key": 1, "opt": 1},)"
      R"( {"sym": "VSTR", "len": 20, "min": 0, "max": 0, "typ": 11, "key": 0, "opt": 1}], "records": []})");
  ASSERT_NO_FATAL_FAILURE(start(3, {"--table", "VSTR=" + (dir / "vstr.json").string()}));
  EXPECT_EQ(identify(), 0);
  writeBytes("spec.json",
             R"({"header_size": 2946, "fields": [)"
             R"({"symbol": "VSNU", "length": 4, "type": 6, "key": 1, "optional": 1, "min": 0, "max": 9999},)"
             R"({"symbol": "VSTR", "length": 20, "type": 11, "optional": 1}],)"
             R"( "records": [{"VSNU": 1, "VSTR": {"hex": "06000100"}}]})");
  ASSERT_EQ(road::run_in(dir,
                         {KORVELL_PYTHON, std::string(KORVELL_SOURCE_DIR) + "/tools/qdfile/qdfile.py",
                          "write", "spec.json", "VSTR.QD"},
                         dir / "helper.out"),
            0)
      << helper_out();
  QdcJob j = job('S', "VSTR", "VSTR.QD");
  EXPECT_EQ(qdctrans(*s, j), 4);
  EXPECT_EQ(j._E_Status, 25102);
  EXPECT_EQ(wire().find("\x1bS01\x1b"), std::string::npos);
}

TEST_F(Trans, BreakEndsASendBeforeTheNextRecord) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(identify(), 0);
  QdcJob h = job('H', "PLST", "PLST.QD");
  ASSERT_EQ(qdctrans(*s, h), 0);
  ASSERT_EQ(helper({"fill", "PLST.QD", "PLST.QD", "5"}), 0);
  qdc_break_raise(SIGINT);
  QdcJob j = job('S', "PLST", "PLST.QD");
  EXPECT_EQ(qdctrans(*s, j), 6);
  qdc_break_clear();
  EXPECT_EQ(j._E_Status, 0x6228);
  EXPECT_EQ(wire().find("\x1bS01\x1b"), std::string::npos);
}

TEST_F(Trans, BreakEndsTheWaitForASilentDevice) {
  ASSERT_NO_FATAL_FAILURE(start(3, {"--silent"}));
  // Without the break the request would wait for 2000 silent reads.
  qdc_tcp_silence(qdc_linkof(*s), 2000);
  qdc_break_raise(SIGINT);
  QdcJob j = job('N', "PROG");
  j.tid = 0;
  j.tel_kind = 2;
  const std::uint16_t lev = qdctrans(*s, j);
  qdc_break_clear();
  EXPECT_EQ(lev, 6);
  EXPECT_EQ(j._E_Status, 0x6228);
}

TEST_F(Trans, LettersAndDialText) {
  ASSERT_NO_FATAL_FAILURE(start());
  QdcJob j = job('L', "PLST");
  EXPECT_EQ(qdctrans(*s, j), 4);
  EXPECT_EQ(j._E_Status, 0x6221);
  j = job('W', "");
  j.set_pfeld("12k34K5");
  EXPECT_EQ(qdctrans(*s, j), 5);
  EXPECT_EQ(j._E_Status, 0x61F6);
  s->qdc_conf._modem = 1;
  std::string dialled;
  qdc_jobs(*s).ops.dial = [&dialled](QdcState&, QdcJob& w) -> std::uint16_t {
    dialled.assign(reinterpret_cast<const char*>(w.dial), w.P_len);
    return 0;
  };
  j = job('W', "");
  j.set_pfeld(std::string(79, '1'));
  EXPECT_EQ(qdctrans(*s, j), 3);
  EXPECT_EQ(j._E_Status, 0x6226);
  j = job('W', "");
  j.set_pfeld("12k34K5");
  EXPECT_EQ(qdctrans(*s, j), 0);
  EXPECT_EQ(dialled, "12,34,5");
}

TEST_F(Trans, FetchFromALocalImportAsksNoDevice) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(identify(), 0);
  QdcJob h = job('H', "PLST", "PLST.QD");
  ASSERT_EQ(qdctrans(*s, h), 0);
  fs::create_directory("imp");
  ASSERT_EQ(helper({"fill", "PLST.QD", "imp/X_PLST.QD", "7"}), 0);
  env["QDC_IMP"] = "X_";
  env["QDC_DATA"] = "imp";
  const std::size_t before = wire().size();
  h = job('H', "PLST", "PLST.QD");
  EXPECT_EQ(qdctrans(*s, h), 0);
  EXPECT_EQ(h.done, 7u);
  EXPECT_EQ(h.total, 7u);
  EXPECT_EQ(readBytes("PLST.QD"), readBytes("imp/X_PLST.QD"));
  EXPECT_EQ(wire().size(), before);
  // Without the source the device is asked.
  env["QDC_IMP"] = "Y_";
  h = job('H', "PLST", "PLST.QD");
  EXPECT_EQ(qdctrans(*s, h), 0);
  EXPECT_GT(wire().size(), before);
  EXPECT_EQ(helper({"fetched", "PLST.QD", "plst.json"}), 0) << helper_out();
}

TEST_F(Trans, FailedFetchLeavesNoHeaderOnlyFile) {
  // The connection ends at the third telegram: the fetch request.
  ASSERT_NO_FATAL_FAILURE(start(3, {"--close-after", "3"}));
  EXPECT_EQ(identify(), 0);
  QdcJob h = job('H', "PLST", "PLST.QD");
  EXPECT_GE(qdctrans(*s, h), 2);
  EXPECT_NE(readBytes(dir / "wire.log").find("PLST  \x1bK01"), std::string::npos);
  EXPECT_FALSE(fs::exists("PLST.QD"));
}

TEST_F(Trans, FetchWhoseRecordsCannotBeWrittenFails) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(identify(), 0);
  QdcJob h = job('H', "PLST", "PLST.QD");
  ASSERT_EQ(qdctrans(*s, h), 0);
  const auto whole = fs::file_size("PLST.QD");
  fs::remove("PLST.QD");
  // The disk takes one byte less than the table needs: the last bytes are
  // lost when the buffered records are written out.
  h = job('H', "PLST", "PLST.QD");
  std::uint16_t lev = 0;
  {
    FileSizeLimit full(whole - 1);
    lev = qdctrans(*s, h);
  }
  EXPECT_EQ(lev, 3);
  EXPECT_EQ(h._E_Status, 25134);
}

TEST_F(Trans, FetchOverFtpIsRefused) {
  s->qdc_conf._prot = 4;
  QdcJob h = job('H', "PLST", "PLST.QD");
  EXPECT_EQ(qdctrans(*s, h), 3);
  EXPECT_FALSE(fs::exists("PLST.QD"));
}

TEST_F(Trans, BookkeepingResultsAreNeverReplaced) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(identify(), 0);
  fs::create_directory("bok");
  for (int n = 0; n < 2; ++n) {
    QdcJob b = job('H', "BOKS");
    b.datd = "bok";
    EXPECT_EQ(qdctrans(*s, b), 0) << b._E_Status;
    EXPECT_TRUE(b._fsw.empty());
  }
  // Without a usable work file the full table was asked for, and the
  // header-only file BOKS marks it.
  EXPECT_TRUE(fs::exists("BOKS"));
  EXPECT_NE(wire().find("BOKA  \x1bH01"), std::string::npos);
  const std::string stamp = [&] {
    char t[16];
    std::snprintf(t, sizeof t, "%010lu", static_cast<unsigned long>(clock.wall_time()));
    return std::string(t);
  }();
  EXPECT_TRUE(fs::exists("bok/Boka_" + stamp));
  EXPECT_TRUE(fs::exists("bok/Boka_" + stamp + "_1"));
  EXPECT_FALSE(fs::exists("bok/Boks.tmp"));
  EXPECT_EQ(helper({"fetched", "bok/Boka_" + stamp, "plst.json"}), 0) << helper_out();
}

TEST_F(Trans, ResumedFetchContinuesBehindTheCountedRecords) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(identify(), 0);
  QdcJob h = job('H', "PLST", "PLST.QD");
  ASSERT_EQ(qdctrans(*s, h), 0);
  // Three records counted, and behind them the bytes of a block that was
  // rolled back: a resumed fetch must not keep them.
  std::string file = readBytes("PLST.QD");
  writeBytes("PLST.QD", file + std::string("\x20\x00garbage of a dropped block....", 32));
  h = job('H', "PLST", "PLST.QD");
  h.resume = 1;
  EXPECT_EQ(qdctrans(*s, h), 0);
  ASSERT_EQ(helper({"count", "PLST.QD"}), 0);
  EXPECT_EQ(helper_out(), "6 6\n");

  // The device rejected the last block received: its record is dropped.
  qdc_fetchstate& f = qdc_jobs(*s).fetch;
  f.rejected = 6;
  f.lastblk = 6;
  f.lastrecs = 1;
  h = job('H', "PLST", "PLST.QD");
  h.resume = 1;
  EXPECT_EQ(qdctrans(*s, h), 0);
  ASSERT_EQ(helper({"count", "PLST.QD"}), 0);
  EXPECT_EQ(helper_out(), "8 8\n");
}

}  // namespace
