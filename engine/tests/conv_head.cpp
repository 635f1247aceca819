// Table headers, the block check, the parameter file of a job and the status
// file, checked against files built from the format and by the Python reader.
#include <gtest/gtest.h>

#include <memory>

#include "conv/qdchead.h"
#include "support/command.h"
#include "tests/conv_util.h"

using namespace convtest;

namespace {

// The independent reader's dump of a table, ending with its exit code.
std::string dump(const std::filesystem::path& file) {
  return korvell::test::runCommand(std::string(KORVELL_PYTHON) + " " + KORVELL_SOURCE_DIR +
                                   "/tools/qdfile/qdfile.py dump --lines " + file.string() +
                                   " 2>&1; echo exit=$?")
      .out;
}

uint16_t u16at(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t u32at(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
         (static_cast<uint32_t>(b[at + 3]) << 24);
}

void set_desc(qdc_tel& t, const std::vector<Field>& fs) {
  t._Q_Feldanz = static_cast<uint16_t>(fs.size());
  for (size_t i = 0; i < fs.size(); i++) {
    qdc_fdesc& d = t._Q_Feld[i];
    d = qdc_fdesc{};
    std::memcpy(d.sym, fs[i].sym, 4);
    d.len = fs[i].len;
    d.typ = fs[i].typ;
    d.key = fs[i].key;
    d.opt = fs[i].opt;
    qdc_setlim(d.min, fs[i].min);
    qdc_setlim(d.max, fs[i].max);
  }
}

struct Head : ::testing::Test {
  qdc_conv cv;
  QdcJob job;
  QdcVersion devver{};
  QdcVersion engver{};
  std::filesystem::path dir;

  void SetUp() override {
    dir = scratch(std::string("head_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    cv.dev.styp = 'S';
    cv.dev.version = 250;
    devver.VERS = 2;
    devver.REV = 50;
    devver.FLAG = 0x40;
    engver.VERS = 9;
    engver.REV = 16;
    std::memcpy(engver.PROG.data(), "01234567890", 11);
    std::memcpy(cv.tel._D_Name, "PLST  ", 6);
    cv.tel._tid = 7;
    job.cmd = 'H';
    job._D_Name = "PLST";
  }

  // Builds a new header for the job into file `name`; returns the file bytes
  // (empty when no file is left).
  std::vector<uint8_t> make(const std::string& name, uint8_t* head = nullptr) {
    job._fsw = (dir / name).string();
    FILE* f = std::fopen(job._fsw.c_str(), "w+b");
    uint8_t img[QDC_HEADMAX] = {};
    EXPECT_EQ(qdc_mkhead(cv, f, head ? head : img, job, devver, engver, 1), 0);
    if (f) std::fclose(f);
    if (!std::filesystem::exists(job._fsw)) return {};
    return read_file(job._fsw);
  }
};

TEST_F(Head, FormFollowsDeviceTypeAndVersion) {
  struct Case {
    char styp;
    uint16_t version;
    uint16_t form;
  };
  const Case cases[] = {{'S', 149, 0},    {'S', 150, 1346}, {'S', 249, 1346}, {'S', 250, 2946}, {'A', 206, 0},
                        {'A', 207, 1346}, {'A', 280, 1346}, {'A', 281, 2946}, {'X', 500, 0}};
  set_desc(cv.tel, {{"ABNU", 6, QDT_INTEGER, 1}, {"TEXT", 13, QDT_STRING}});
  job.reclen = 17;
  for (const Case& c : cases) {
    cv.dev.styp = c.styp;
    cv.dev.version = c.version;
    EXPECT_EQ(qdc_headform(c.styp, c.version), c.form) << c.styp << c.version;
    const auto b = make("H.QD");
    EXPECT_EQ(b.size(), c.form) << c.styp << c.version;
    // An N job whose device gets no header leaves no file behind.
    job.cmd = 'N';
    job._D_Name = "PARA";
    const auto n = make("N.QD");
    EXPECT_EQ(std::filesystem::exists(dir / "N.QD"), c.form != 0) << c.styp << c.version;
    job.cmd = 'H';
    job._D_Name = "PLST";
  }
}

TEST_F(Head, NewHeaderContentInBothForms) {
  set_desc(cv.tel, {{"ABNU", 6, QDT_INTEGER, 1, 1, 1, 999999}, {"TEXT", 13, QDT_STRING}});
  job.reclen = 17;
  job.set_pfeld(std::string(100, 'p'));
  std::memcpy(devver.PROG.data(), "ZQ-PROG", 7);
  const auto b = make("PLST.QD");
  ASSERT_EQ(b.size(), 2946u);
  EXPECT_EQ(std::string(b.begin() + 2, b.begin() + 16), std::string("PLST  \0\0\0\0\0\0\0\0", 14));
  EXPECT_EQ(u16at(b, 16), 2);
  EXPECT_EQ(u16at(b, 18), 50);
  EXPECT_EQ(std::string(b.begin() + 146, b.begin() + 156), std::string(10, ' '));
  EXPECT_EQ(u16at(b, 156), 9);
  EXPECT_EQ(u16at(b, 158), 16);
  EXPECT_EQ(std::string(b.begin() + 176, b.begin() + 256), std::string(80, 'p'));
  EXPECT_EQ(u16at(b, 256), 0x40);
  EXPECT_EQ(std::string(b.begin() + 258, b.begin() + 336), std::string(78, ' '));
  EXPECT_EQ(u16at(b, 336), 7);
  EXPECT_EQ(u16at(b, 338), 52);
  EXPECT_EQ(u16at(b, 2940), 17);
  EXPECT_EQ(u32at(b, 2942), 0u);
  EXPECT_EQ(job.desc_size, 52);
  EXPECT_EQ(std::memcmp(job.desc_copy.data(), &cv.tel._Q_Feld[0], 52), 0);
  const std::string d = dump(dir / "PLST.QD");
  EXPECT_NE(d.find("exit=0"), std::string::npos) << d;

  // The 1346-byte form: the job's own name, zero-padded, and 10-byte slots.
  cv.dev.version = 249;
  job.set_pfeld("");
  const auto s = make("OLD.QD");
  ASSERT_EQ(s.size(), 1346u);
  EXPECT_EQ(std::string(s.begin() + 2, s.begin() + 8), std::string("PLST\0\0", 6));
  EXPECT_EQ(std::string(s.begin() + 176, s.begin() + 256), std::string(80, ' '));
  EXPECT_EQ(u16at(s, 338), 20);
  EXPECT_EQ(job.desc_size, 20);
  EXPECT_EQ(std::memcmp(&s[340], "ABNU", 4), 0);
  EXPECT_EQ(s[346], QDT_INTEGER);
  EXPECT_NE(dump(dir / "OLD.QD").find("exit=0"), std::string::npos);

  // A parameter field of 232 bytes or more leaves the free text blank.
  cv.dev.version = 250;
  job.P_len = 232;
  const auto l = make("LONG.QD");
  EXPECT_EQ(std::string(l.begin() + 176, l.begin() + 256), std::string(80, ' '));
}

TEST_F(Head, FilterAnswerBecomesATableOfItsDescriptors) {
  job.cmd = 'N';
  job._D_Name = "FILTER";
  set_desc(cv.tel, {{"ABNU", 6, QDT_INTEGER, 1, 1, 100, 200},
                    {"TEXT", 13, QDT_STRING, 0, 1},
                    {"PREI", 6, QDT_GELD, 0, 0, -5, 70000}});
  const auto b = make("FILTER.QD");
  ASSERT_EQ(b.size(), 3003u);
  EXPECT_EQ(u16at(b, 338), 130);
  EXPECT_EQ(u16at(b, 2940), 17);
  EXPECT_EQ(u32at(b, 2942), 3u);
  const char* syms[] = {"CONF", "MINI", "MAXI", "SYMB", "KEYF"};
  for (int i = 0; i < 5; i++) EXPECT_EQ(std::memcmp(&b[340 + i * 26], syms[i], 4), 0);
  // Third record: CONF 0, MINI -5, MAXI 70000, SYMB "PREI", KEYF 0.
  const size_t r = 2946 + 2 * 19;
  EXPECT_EQ(u16at(b, r), 19);
  EXPECT_EQ(u16at(b, r + 2), 0);
  EXPECT_EQ(u32at(b, r + 4), static_cast<uint32_t>(-5));
  EXPECT_EQ(u32at(b, r + 8), 70000u);
  EXPECT_EQ(std::string(b.begin() + r + 12, b.begin() + r + 17), std::string("PREI\0", 5));
  const std::string d = dump(dir / "FILTER.QD");
  EXPECT_NE(d.find("exit=0"), std::string::npos) << d;
  EXPECT_NE(d.find("MAXI"), std::string::npos);
}

TEST_F(Head, WareAnswerInEveryForm) {
  job.cmd = 'N';
  job._D_Name = "WARE";
  cv.tel.ware.WRSO = 1;
  cv.tel.ware.WRIS = 0x12345678;
  cv.tel._Blklen = 8;
  auto b = make("WARE8.QD");
  ASSERT_EQ(b.size(), 2956u);
  EXPECT_EQ(std::memcmp(&b[340], "WARE", 4), 0);
  EXPECT_EQ(u16at(b, 2946), 10);
  EXPECT_EQ(u32at(b, 2948), 1u);
  EXPECT_EQ(u32at(b, 2952), 0x12345678u);
  EXPECT_NE(dump(dir / "WARE8.QD").find("exit=0"), std::string::npos);

  // 138 bytes without WRSO and WRIS: the WLIS text.
  cv.tel._Blklen = 138;
  cv.tel.ware = qdc_ware{};
  cv.tel.ware.WLIS_len = 21;
  std::memcpy(cv.tel.ware.WLIS, "Ingredienser: mel, vann", 21);
  b = make("WARE138.QD");
  ASSERT_EQ(b.size(), 2946u + 132u);
  EXPECT_EQ(std::memcmp(&b[340], "WMAX", 4), 0);
  EXPECT_EQ(std::memcmp(&b[366], "WEXT", 4), 0);
  EXPECT_EQ(u16at(b, 2946), 132);
  EXPECT_EQ(u16at(b, 2948), 20);
  EXPECT_NE(dump(dir / "WARE138.QD").find("exit=0"), std::string::npos);

  // The 1346-byte form declares the fields its record really holds.
  cv.dev.version = 249;
  b = make("WARE138_OLD.QD");
  ASSERT_EQ(b.size(), 1346u + 132u);
  EXPECT_EQ(std::memcmp(&b[340], "WMAX", 4), 0);
  const std::string d = dump(dir / "WARE138_OLD.QD");
  EXPECT_NE(d.find("exit=0"), std::string::npos) << d;

  // An empty WLIS text gives WMAX 0, not 65535; another length no record.
  cv.dev.version = 250;
  cv.tel.ware.WLIS_len = 0;
  b = make("WARE0.QD");
  EXPECT_EQ(u16at(b, 2948), 0);
  cv.tel._Blklen = 12;
  b = make("WARE12.QD");
  EXPECT_EQ(b.size(), 2946u);
}

TEST_F(Head, ReadingChecksVersionSizeAndSlots) {
  const std::vector<Field> fs = {{"ABNU", 6, QDT_INTEGER, 1}, {"TEXT", 13, QDT_STRING}};
  auto h = header(2946, fs, 17, 0);
  put16(h, 16, 2);
  put16(h, 18, 50);
  job._fsw = (dir / "T.QD").string();
  write_file(job._fsw, h);
  devver.REV = 51;
  uint8_t img[QDC_HEADMAX];
  uint16_t kind = 0, size = 0;
  uint32_t count = 0;
  FILE* data = nullptr;
  job.cmd = 'S';
  EXPECT_EQ(qdc_rdhead(cv, data, img, job, devver, kind, size, count, 1), 1);
  EXPECT_EQ(job._E_Status, QDC_E_VERSION);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(qdc_rdhead(cv, data, img, job, devver, kind, size, count, 6), 0);
  EXPECT_EQ(kind, QDC_KIND_HE93);
  EXPECT_EQ(cv.tel._Q_Feldanz, 2);
  EXPECT_EQ(std::memcmp(cv.tel._Q_Feld[1].sym, "TEXT", 4), 0);
  EXPECT_EQ(std::ftell(data), 2946);
  std::fclose(data);
  data = nullptr;

  // A parameter file of its header alone.
  job.parf = job._fsw;
  EXPECT_EQ(qdc_rdhead(cv, data, img, job, devver, kind, size, count, QDC_FS_CHECK), 3);
  EXPECT_EQ(job._E_Status, QDC_E_PARONLY);

  // More fields than the slot table holds, an empty file, a missing file.
  put16(h, 338, 101 * 26);
  write_file(job._fsw, h);
  EXPECT_EQ(qdc_rdhead(cv, data, img, job, devver, kind, size, count, 6), 3);
  EXPECT_EQ(job._E_Status, QDC_E_FEMPTY);
  EXPECT_LE(cv.tel._Q_Feldanz, QDC_MAXFLD);
  write_file(job._fsw, {});
  EXPECT_EQ(qdc_rdhead(cv, data, img, job, devver, kind, size, count, 6), 3);
  EXPECT_EQ(job._E_Status, QDC_E_FEMPTY);
  job._fsw = (dir / "missing.QD").string();
  EXPECT_EQ(qdc_rdhead(cv, data, img, job, devver, kind, size, count, 6), 3);
  EXPECT_EQ(job._E_Status, QDC_E_FOPEN);
  EXPECT_EQ(job.errtext.rfind("fname=", 0), 0u);
  job.cmd = 'H';
  EXPECT_EQ(qdc_rdhead(cv, data, img, job, devver, kind, size, count, 6), 1);
}

TEST_F(Head, BlockCheckCountsRecordsByLengthWords) {
  auto table = [&](std::vector<uint16_t> lens, size_t cut = 0) {
    auto b = header(2946, {{"TEXT", 2394, QDT_STRING}}, 2394, 0);
    for (uint16_t L : lens) {
      const size_t at = b.size();
      b.resize(at + (L >= 2 ? L : 2), 'x');
      put16(b, at, L);
    }
    b.resize(b.size() - cut);
    write_file(dir / "B.QD", b);
    FILE* f = std::fopen((dir / "B.QD").c_str(), "rb");
    std::fseek(f, 2946, SEEK_SET);
    return f;
  };
  uint32_t count = 0;
  FILE* f = table({20, 2396, 30});
  EXPECT_EQ(qdc_chkblk(cv, f, 2946, count), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::ftell(f), 2946);
  std::fclose(f);
  struct Bad {
    std::vector<uint16_t> lens;
    size_t cut;
    uint16_t code;
  };
  for (const Bad& c : {Bad{{20, 2397}, 0, QDC_E_BLKLEN}, Bad{{20, 0}, 0, QDC_E_BLKLEN},
                       Bad{{1}, 0, QDC_E_BLKLEN}, Bad{{20, 100}, 60, QDC_E_FEMPTY}}) {
    f = table(c.lens, c.cut);
    EXPECT_EQ(qdc_chkblk(cv, f, 2946, count), 3);
    EXPECT_EQ(cv.tel._Q_Nummer, c.code);
    EXPECT_EQ(f, nullptr);
  }
}

struct ParamFile : Head {
  uint8_t blk[QDC_BLKDATA]{};
  char sbuf[QDC_SBUF]{};
  uint16_t widx = 0;
  qdc_telout tel{blk, sbuf, &widx, nullptr, nullptr};

  // A FILTER table, written the way a fetched FILTER answer is.
  void filter_file(const std::vector<Field>& fs, uint16_t form = 2946) {
    job.cmd = 'N';
    job._D_Name = "FILTER";
    set_desc(cv.tel, fs);
    const uint16_t keep = cv.dev.version;
    cv.dev.version = form == 2946 ? 250 : 249;
    make("FILTER.QD");
    cv.dev.version = keep;
    // A fresh conversion for the fetch, with the settings the header was made with.
    const qdc_convown settings{cv.dev.styp, cv.dev.version, cv.dev.inmo,
                               cv.dev.blck, cv.dev.display, cv.dev.tco};
    const uint8_t carried = cv.dev.form;
    std::destroy_at(&cv);
    std::construct_at(&cv);
    cv.dev.styp = settings.styp;
    cv.dev.version = settings.version;
    cv.dev.inmo = settings.inmo;
    cv.dev.blck = settings.blck;
    cv.dev.display = settings.display;
    cv.dev.tco = settings.tco;
    cv.dev.form = carried;
    job = QdcJob{};
    job.cmd = 'R';
    job._D_Name = "PLST";
    job.parf = (dir / "FILTER.QD").string();
  }
};

TEST_F(ParamFile, RJobTakesFieldSelectionAndKeyRanges) {
  for (uint8_t inmo : {0, 1}) {
    cv.dev.inmo = inmo;
    filter_file({{"ABNU", 6, QDT_INTEGER, 1, 1, 100, 200}, {"TEXT", 13, QDT_STRING, 0, 1}});
    FILE* data = nullptr;
    EXPECT_EQ(qdc_chkhead(cv, data, job, devver, tel), 0);
    EXPECT_EQ(job.P_len, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(job.P_Feld.data()), 10), "ABNU,TEXT;");
    EXPECT_EQ(std::memcmp(cv.tel._R_Filter[0].sym, "ABNU", 4), 0);
    EXPECT_EQ(cv.tel._R_Filter[0].min, 100);
    EXPECT_EQ(cv.tel._R_Filter[0].max, 200);
    EXPECT_EQ(cv.tel._R_Filter[1].sym[0], 0);
    EXPECT_EQ(data, nullptr);
  }
}

TEST_F(ParamFile, SixthKeyRangeGivesFour) {
  std::vector<Field> fs;
  const char* syms[] = {"AAAA", "BBBB", "CCCC", "DDDD", "EEEE", "FFFF"};
  for (const char* s : syms) fs.push_back({s, 6, QDT_INTEGER, 1, 1, 1, 9});
  filter_file(fs);
  FILE* data = nullptr;
  EXPECT_EQ(qdc_chkhead(cv, data, job, devver, tel), 4);
  EXPECT_EQ(std::memcmp(cv.tel._R_Filter[4].sym, "EEEE", 4), 0);
}

TEST_F(ParamFile, OldFormAndMissingParameterFile) {
  // A 1346-byte parameter file yields no records: an empty selection.
  auto h = header(1346, {{"CONF", 1, QDT_INTEGER}}, 2, 1);
  h.push_back(4);
  h.push_back(0);
  h.push_back(1);
  h.push_back(0);
  write_file(dir / "OLD.QD", h);
  job = QdcJob{};
  job.cmd = 'R';
  job.parf = (dir / "OLD.QD").string();
  FILE* data = nullptr;
  EXPECT_EQ(qdc_chkhead(cv, data, job, devver, tel), 0);
  EXPECT_EQ(job.P_len, 0u);

  // Without a parameter file the table's Optional fields are selected.
  const auto t = header(
      2946, {{"ABNU", 6, QDT_INTEGER, 1, 1}, {"TEXT", 13, QDT_STRING, 0, 0}, {"STYP", 1, QDT_STRING}}, 20, 0);
  write_file(dir / "PLST.QD", t);
  job.parf.clear();
  job._fsw = (dir / "PLST.QD").string();
  devver.VERS = 0;
  devver.REV = 0;
  EXPECT_EQ(qdc_chkhead(cv, data, job, devver, tel), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(job.P_Feld.data()), job.P_len), "ABNU,STYP;");
}

TEST_F(ParamFile, SelectionThatOverflowsTheFieldFailsTheJob) {
  std::vector<std::string> names;
  std::vector<Field> fs;
  for (int i = 0; i < 50; i++) names.push_back("F" + std::to_string(100 + i));
  for (const auto& n : names) fs.push_back({n.c_str(), 2, QDT_STRING, 0, 1});
  const auto t = header(2946, fs, 100, 0);
  write_file(dir / "WIDE.QD", t);
  job = QdcJob{};
  job.cmd = 'R';
  job._fsw = (dir / "WIDE.QD").string();
  devver.VERS = 0;
  devver.REV = 0;
  FILE* data = nullptr;
  EXPECT_EQ(qdc_chkhead(cv, data, job, devver, tel), QDC_E_SIZE);
  EXPECT_EQ(job._E_level, 3);
  EXPECT_NE(job.errtext.find("too many fields"), std::string::npos);
  EXPECT_LE(job.P_len, QDC_PFELD_MAX);
}

struct StatusFile : Head {
  std::vector<Field> fs;
  std::vector<uint8_t> table_bytes;

  // A table of `n` records and `nf` fields (the last a STRING).
  void table(uint16_t form, int n, int nf = 10) {
    fs.clear();
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < nf; i++) names.push_back("F" + std::to_string(100 + i));
    for (int i = 0; i < nf - 1; i++) fs.push_back({names[i].c_str(), 6, QDT_INTEGER, 0, 1});
    fs.push_back({names[nf - 1].c_str(), 5, QDT_STRING, 0, 1});
    const uint16_t blklen = static_cast<uint16_t>((nf - 1) * 4 + 5);
    table_bytes = header(form, fs, blklen, static_cast<uint32_t>(n));
    for (int r = 0; r < n; r++) {
      std::vector<uint8_t> rec(2 + blklen, 0);
      put16(rec, 0, static_cast<uint16_t>(2 + blklen));
      rec[2] = static_cast<uint8_t>(r);
      table_bytes.insert(table_bytes.end(), rec.begin(), rec.end());
    }
    job.cmd = 'S';
    job._fsw = (dir / "PLST.QD").string();
    job.staf = (dir / "STATUS.QD").string();
    write_file(job._fsw, table_bytes);
  }
};

TEST_F(StatusFile, PreparedFromTheSentTableWithTwoFieldsInFront) {
  table(2946, 4);
  qdc_sendpos pos;
  ASSERT_EQ(qdc_inistat(cv, job, 0, pos), 0);
  ASSERT_NE(cv.staf, nullptr);
  EXPECT_EQ(std::ftell(cv.staf), 2946);
  qdc_closestat(cv);
  const auto b = read_file(job.staf);
  ASSERT_EQ(b.size(), 2946u);
  EXPECT_EQ(u16at(b, 338), 312);
  EXPECT_EQ(std::memcmp(&b[340], "ERRN", 4), 0);
  EXPECT_EQ(std::memcmp(&b[366], "ERRL", 4), 0);
  EXPECT_EQ(std::memcmp(&b[392], "F100", 4), 0);
  EXPECT_EQ(u16at(b, 2940), u16at(table_bytes, 2940) + 8);
  EXPECT_EQ(u32at(b, 2942), 0u);
  EXPECT_EQ(read_file(job._fsw), table_bytes);
}

TEST_F(StatusFile, NoStatusFileForOldHeadersFullTablesOrTheDataFileItself) {
  qdc_sendpos pos;
  table(1346, 2);
  EXPECT_EQ(qdc_inistat(cv, job, 0, pos), 3);
  EXPECT_EQ(job._E_Status, QDC_E_FEMPTY);
  EXPECT_EQ(cv.staf, nullptr);

  table(2946, 2, 99);
  EXPECT_EQ(qdc_inistat(cv, job, 0, pos), 3);
  EXPECT_EQ(cv.staf, nullptr);

  table(2946, 3);
  for (const std::string& same : {job._fsw, (dir / "." / "PLST.QD").string()}) {
    job.staf = same;
    EXPECT_EQ(qdc_inistat(cv, job, 0, pos), 0);
    EXPECT_EQ(cv.staf, nullptr);
    EXPECT_EQ(read_file(job._fsw), table_bytes) << same;
  }
}

TEST_F(StatusFile, EntriesOfASendAndOfAFailedJob) {
  table(2946, 8);
  qdc_sendpos pos;
  ASSERT_EQ(qdc_inistat(cv, job, 0, pos), 0);
  // Send three records, one per telegram; the second one is refused.
  FILE* data = std::fopen(job._fsw.c_str(), "rb");
  std::fseek(data, 2946, SEEK_SET);
  qdc_fbl fbl{};
  const auto h = header(2946, fs, 0, 0);
  cv.tel._options = 1;
  uint16_t rc;
  PCfbl(cv, fbl, h.data(), h.size(), rc);
  uint8_t blk[QDC_BLKDATA];
  char sbuf[QDC_SBUF];
  uint16_t widx;
  qdc_telout tel{blk, sbuf, &widx, nullptr, nullptr};
  cv.tel._AktIdent = 'S';
  uint8_t img[QDC_HEADMAX];
  std::memcpy(img, table_bytes.data(), 2946);
  for (int r = 0; r < 3; r++) {
    cv.tel._ablk = static_cast<uint16_t>(r);
    ASSERT_EQ(PCread(cv, data, 50, tel, fbl, 0, 250, QDC_FS_SEND, 0), 0);
    cv.tel._TCP_Nummer = r == 1 ? 52050 : 0;
    cv.tel._TCP_Level = r == 1 ? 3 : 0;
    ASSERT_EQ(qdc_statblock(cv, img, pos), 0);
  }
  std::fclose(data);
  data = nullptr;
  // The job fails after three records: the other five get its code and level.
  ASSERT_EQ(qdc_fillstat(cv, data, job, 3, 25069, 4), 0);
  qdc_closestat(cv);
  const auto b = read_file(job.staf);
  const uint16_t reclen = u16at(table_bytes, 2946);
  ASSERT_EQ(b.size(), 2946u + 8u * (reclen + 8u));
  EXPECT_EQ(u32at(b, 2942), 8u);
  for (int r = 0; r < 8; r++) {
    const size_t at = 2946 + r * (reclen + 8u);
    EXPECT_EQ(u16at(b, at), reclen + 8) << r;
    const uint32_t code = r == 1 ? 52050 : (r < 3 ? 0 : 25069);
    const uint32_t level = r == 1 ? 3 : (r < 3 ? 0 : 4);
    EXPECT_EQ(u32at(b, at + 2), code) << r;
    EXPECT_EQ(u32at(b, at + 6), level) << r;
    EXPECT_EQ(b[at + 10], r) << r;
  }
  const std::string d = dump(job.staf);
  EXPECT_NE(d.find("exit=0"), std::string::npos) << d;
}

}  // namespace
