// Round trips of a 2946-byte table holding every attribute type the
// conversion carries: records -> PCread -> telegram -> PCwrite -> records.
#include <gtest/gtest.h>

#include <random>

#include "conv/qdcconv.h"
#include "conv/qdcpcread.h"
#include "conv/qdcpcwrite.h"
#include "support/command.h"
#include "tests/conv_standins.cpp"
#include "tests/conv_util.h"

using namespace convtest;

namespace {

const std::vector<Field> kAllTypes = {
    {"ABNU", 6, QDT_INTEGER, 1}, {"PREI", 4, QDT_GELD},       {"BIGN", 12, QDT_INTEGER},
    {"BIGH", 15, QDT_INTBFHX},   {"HXLO", 9, QDT_INTBFHX},    {"HX16", 4, QDT_INTBFHX},
    {"EXFL", 2, QDT_INTBFEX},    {"DATE", 8, QDT_DATUM},      {"DBNU", 7, QDT_INTBFDB},
    {"VDAT", 21, QDT_VARDATA},   {"VS00", 30, QDT_VARSTRUCT}, {"VS01", 24, QDT_VARSTRUCT},
    {"VS02", 24, QDT_VARSTRUCT}, {"VS03", 36, QDT_VARSTRUCT}, {"VS04", 44, QDT_VARSTRUCT},
    {"VS05", 10, QDT_VARSTRUCT}, {"ECO1", 13, QDT_VARSTR},    {"TEXT", 25, QDT_STRING},
};

uint16_t data_len(const std::vector<Field>& fs) {
  uint16_t n = 0;
  for (const Field& f : fs) n += qdc_istext(f.typ) ? f.len : qdc_numsize(f.typ, f.len);
  return n;
}

// Random records in the form a fetch writes them: every field at its width,
// the last text cut after its value and a zero byte (unless `full`).
std::vector<std::vector<uint8_t>> make_records(int count, uint8_t inmo, bool full, unsigned seed) {
  std::mt19937 rng(seed);
  auto rnd = [&](uint64_t n) { return static_cast<uint64_t>(rng()) % n; };
  const char* alphabet = "ABCabc 019@\t\xe6\x7f/";
  std::vector<std::vector<uint8_t>> recs;
  for (int r = 0; r < count; r++) {
    std::vector<uint8_t> d;
    for (size_t i = 0; i < kAllTypes.size(); i++) {
      const Field& f = kAllTypes[i];
      const size_t at = d.size();
      if (!qdc_istext(f.typ)) {
        const uint16_t s = qdc_numsize(f.typ, f.len);
        uint64_t v = (static_cast<uint64_t>(rng()) << 32) | rng();
        if (r == 0) v = ~0ull;        // all bits set
        if (r == 1) v = 0x80000000u;  // 2^31
        if (r == 2 && s == 8) v = 0x8000000000000000ull;
        d.resize(at + s);
        if (s == 8) {
          const uint32_t hi = static_cast<uint32_t>(v >> 32), lo = static_cast<uint32_t>(v);
          std::memcpy(&d[at], &hi, 4);
          std::memcpy(&d[at + 4], &lo, 4);
        } else {
          std::memcpy(&d[at], &v, s);
        }
        continue;
      }
      d.resize(at + f.len, 0);
      uint8_t* p = &d[at];
      const bool last = i + 1 == kAllTypes.size();
      if (f.typ == QDT_VARDATA) {
        const uint16_t n = static_cast<uint16_t>(rnd(f.len - 1));
        bo_put16(&n, p, inmo);  // the count travels and is stored in device order
        for (uint16_t k = 0; k < n; k++) p[2 + k] = static_cast<uint8_t>(rng());
      } else if (f.typ == QDT_VARSTRUCT) {
        const uint16_t kind = static_cast<uint16_t>(f.sym[3] - '0');
        static const uint16_t isz[] = {1, 2, 4, 8, 4, 2};
        static const uint16_t lim[] = {504, 252, 126, 63, 10, 3};
        const uint16_t most = std::min<uint16_t>((f.len - 4) / isz[kind], lim[kind]);
        const uint16_t items = static_cast<uint16_t>(rnd(most + 1u));
        if (r % 7 == 3) continue;  // an empty value: length word 0
        const uint16_t L = static_cast<uint16_t>(2 + items * isz[kind]);
        std::memcpy(p, &L, 2);
        std::memcpy(p + 2, &kind, 2);
        for (uint16_t k = 0; k < items * isz[kind]; k++) p[4 + k] = static_cast<uint8_t>(rng());
      } else {
        const uint16_t n = static_cast<uint16_t>(rnd(f.len + 1u));
        for (uint16_t k = 0; k < n; k++) p[k] = static_cast<uint8_t>(alphabet[rnd(std::strlen(alphabet))]);
        if (f.typ == QDT_VARSTR && n > 0 && r % 2) p[0] = '0';
        if (last && !full) d.resize(at + n + (n < f.len ? 1 : 0));
      }
    }
    std::vector<uint8_t> rec(2);
    put16(rec, 0, static_cast<uint16_t>(d.size() + 2));
    rec.insert(rec.end(), d.begin(), d.end());
    recs.push_back(rec);
  }
  return recs;
}

std::vector<uint8_t> table(const std::vector<std::vector<uint8_t>>& recs) {
  std::vector<uint8_t> b = header(2946, kAllTypes, data_len(kAllTypes), static_cast<uint32_t>(recs.size()));
  for (const auto& r : recs) b.insert(b.end(), r.begin(), r.end());
  return b;
}

struct RoundTrip : ::testing::TestWithParam<uint8_t> {
  qdc_conv cv;
  qdc_fbl fbl{};
  std::filesystem::path dir;
  std::vector<uint8_t> head;

  void SetUp() override {
    dir = scratch(std::string("roundtrip_") +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 9) +
                  std::to_string(GetParam()));
    cv.dev.styp = 'S';
    cv.dev.version = 250;
    cv.dev.inmo = GetParam();
    std::memcpy(cv.tel._D_Name, "PLST  ", 6);
    cv.tel._tid = 1;
    head = header(2946, kAllTypes, data_len(kAllTypes), 0);
    ASSERT_EQ(load_layout(cv, head, fbl), 0);
    uint16_t reclen = 0;
    ASSERT_EQ(PCgetlen(cv, reclen, 0), 0);
    cv.tel._Blklen = reclen;
  }

  // The independent Python reader's JSON dump of a table file.
  static std::string qdfile_dump(const std::filesystem::path& file) {
    return korvell::test::runCommand(std::string(KORVELL_PYTHON) + " " + KORVELL_SOURCE_DIR +
                                     "/tools/qdfile/qdfile.py dump " + file.string() + " 2>&1; echo exit=$?")
        .out;
  }

  // A structural check of a table file in Python ("OK <records>" or what it
  // found wrong); it does not decode VARDATA counts, so it also serves tables
  // of devices that keep numbers little-endian.
  std::string python_check(const std::filesystem::path& file) {
    const std::string script = R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
size, = struct.unpack_from('<H', b, 0)
assert size == 2946, 'header size %d' % size
feldlen, = struct.unpack_from('<H', b, 338)
n = feldlen // 26
widths = []
for i in range(n):
    sym, ln, typ = b[340+i*26:344+i*26], struct.unpack_from('<h', b, 344+i*26)[0], b[362+i*26]
    if typ in (1, 2, 9, 11): w = ln
    elif typ == 3: w = 4
    elif typ == 8: w = 2
    else: w = 2 if ln < 5 else (4 if ln < 10 else 8)
    widths.append(w)
blklen, blkanz = struct.unpack_from('<HI', b, size - 6)
assert blklen == sum(widths), 'blklen %d != %d' % (blklen, sum(widths))
pos, count = size, 0
while pos < len(b):
    L, = struct.unpack_from('<H', b, pos)
    assert 2 <= L <= blklen + 2, 'record %d length %d' % (count, L)
    assert pos + L <= len(b), 'record %d truncated' % count
    # every field but the last has its whole width inside the record
    assert L - 2 >= sum(widths[:-1]), 'record %d too short: %d' % (count, L)
    pos += L
    count += 1
assert count == blkanz, 'count %d != %d' % (count, blkanz)
print('OK', count)
)PY";
    const auto py = dir / "qdcheck.py";
    std::ofstream(py) << script;
    return korvell::test::runCommand(std::string(KORVELL_PYTHON) + " " + py.string() + " " + file.string() +
                                     " 2>&1")
        .out;
  }
};

TEST_P(RoundTrip, TextFormGivesBackTheSameBytes) {
  const auto recs = make_records(40, GetParam(), false, 11 + GetParam());
  const auto src = dir / "PLST.QD";
  const auto dst = dir / "FETCH.QD";
  write_file(src, table(recs));
  ASSERT_EQ(python_check(src), "OK 40\n");

  FILE* in = std::fopen(src.c_str(), "rb");
  std::fseek(in, 2946, SEEK_SET);
  FILE* out = std::fopen(dst.c_str(), "wb");
  const auto h = header(2946, kAllTypes, data_len(kAllTypes), static_cast<uint32_t>(recs.size()));
  std::fwrite(h.data(), 1, h.size(), out);

  static standin_telrec tel;
  tel.cv = &cv;
  qdc_telout to{tel.blk, tel.TCPMSG.s_buff, &tel.TCPMSG.s_widx, tel.TCPMSG.s_D_Name, &tel.TCPMSG.s_AktIdent};
  cv.tel._AktIdent = 'S';
  // Collect the telegrams of several records into one ring, as a device
  // answering a fetch may send them in one read.
  std::string ring;
  int inring = 0;
  uint32_t written = 0;
  auto drain = [&]() {
    standin_receive(tel, ring, "PLST  ", 'h');
    cv.tel._AktIdent = 'h';
    const uint32_t sent = cv.tel.arec;
    cv.tel.arec = written;
    uint16_t lev = 0;
    while (tel.TCPMSG.r_bstat != PCW_BUF_EMPTY && tel.TCPMSG.r_bstat != PCW_BUF_DATMI) {
      standin_ops ops{tel};
      lev = PCwrite_text(cv, out, data_len(kAllTypes), tel, fbl, 250, ops);
      ASSERT_EQ(lev, 0) << cv.tel._Q_Nummer;
    }
    written = cv.tel.arec;
    cv.tel.arec = sent;
    cv.tel._AktIdent = 'S';
    ring.clear();
    inring = 0;
  };
  for (size_t r = 0; r < recs.size(); r++) {
    cv.tel._ablk = static_cast<uint16_t>(r);
    ASSERT_EQ(PCread(cv, in, cv.tel._Blklen, to, fbl, 0, 250, QDC_FS_SEND, QDF_NONE), 0) << cv.tel._Q_Nummer;
    std::string tg(tel.TCPMSG.s_buff, tel.TCPMSG.s_widx);
    tg[7] = 'h';
    tg += "BLK " + std::to_string(r + 1) + "\x1b";
    if (ring.size() + tg.size() >= QDC_SBUF - 1) drain();
    ring += tg;
    inring++;
  }
  drain();
  std::fclose(in);
  std::fclose(out);
  EXPECT_EQ(written, recs.size());
  const auto a = read_file(src), b = read_file(dst);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) ASSERT_EQ(a[i], b[i]) << "first difference at offset " << i;
  EXPECT_EQ(python_check(dst), "OK 40\n");
  if (GetParam() == 1) {
    // The table library reads VARDATA counts most significant byte first, as
    // devices with the byte-order flag 1 send them: the full reader applies.
    const std::string js = qdfile_dump(dst);
    EXPECT_NE(js.find("exit=0"), std::string::npos) << js.substr(0, 400);
    EXPECT_EQ(js, qdfile_dump(src));
    EXPECT_NE(js.find("\"HXLO\": -2147483648"), std::string::npos);  // 2^31, read back as signed
  }
}

TEST_P(RoundTrip, BlockFormWithSeveralRecordsPerBlock) {
  const auto recs = make_records(23, GetParam(), true, 77 + GetParam());
  const auto src = dir / "PLST.QD";
  const auto dst = dir / "FETCH.QD";
  write_file(src, table(recs));
  cv.dev.form = QDC_FORM_BLOCK;
  cv.dev.tco = false;
  uint16_t reclen = 0;
  ASSERT_EQ(PCgetlen(cv, reclen, 1), 0);
  cv.tel._Reclen = reclen;
  cv.dev.blck = 2000;
  cv.tel.maxrec = static_cast<uint32_t>(recs.size());
  cv.tel._AktIdent = 'S';

  FILE* in = std::fopen(src.c_str(), "rb");
  std::fseek(in, 2946, SEEK_SET);
  FILE* out = std::fopen(dst.c_str(), "wb");
  const auto h = header(2946, kAllTypes, data_len(kAllTypes), static_cast<uint32_t>(recs.size()));
  std::fwrite(h.data(), 1, h.size(), out);
  uint8_t blk[QDC_BLKDATA];
  char sbuf[QDC_SBUF];
  uint16_t widx = 0;
  qdc_telout to{blk, sbuf, &widx, nullptr, nullptr};
  int blocks = 0;
  uint32_t sent = 0;
  while (sent < recs.size()) {
    ASSERT_EQ(PCread(cv, in, reclen, to, fbl, 0, 250, QDC_FS_SEND, QDF_NONE), 0) << cv.tel._Q_Nummer;
    ASSERT_GT(cv.tel._blkrecs, 0);
    EXPECT_EQ(cv.tel._Blklen, cv.tel._blkrecs * reclen);
    sent += cv.tel._blkrecs;
    const uint32_t before = cv.tel.arec;
    cv.tel.arec = 0;
    ASSERT_EQ(PCwrite(cv, out, data_len(kAllTypes), blk, fbl, 0, 250, QDF_NONE), 0) << cv.tel._Q_Nummer;
    EXPECT_EQ(cv.tel.arec, cv.tel._blkrecs);
    cv.tel.arec = before;
    blocks++;
  }
  std::fclose(in);
  std::fclose(out);
  EXPECT_EQ(blocks, static_cast<int>((recs.size() + (2000 / reclen) - 1) / (2000 / reclen)));
  EXPECT_EQ(read_file(src), read_file(dst));
  EXPECT_EQ(python_check(dst), "OK 23\n");
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, RoundTrip, ::testing::Values(0, 1));

}  // namespace
