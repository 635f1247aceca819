// Field value converters, the value filter and the field block list.
#include <gtest/gtest.h>

#include "conv/qdcconv.h"
#include "conv/qdctel.h"
#include "tests/conv_util.h"

using namespace convtest;

namespace {

std::string bytes(const uint8_t* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

TEST(ConvHex, EscapesBothWaysWithinTheRoom) {
  const uint8_t src[] = {0x41, 0x40, 0x0D, 0x7F, 0xE6};
  uint8_t out[32];
  uint16_t n = 0;
  qdc_cnvhex(src, 5, out, sizeof out, n, QDC_TOTEL);
  EXPECT_EQ(bytes(out, n), "A@40@0D\x7f\xe6");
  uint8_t back[8];
  uint16_t m = 0;
  qdc_cnvhex(out, n, back, sizeof back, m, QD2HOST);
  EXPECT_EQ(bytes(back, m), bytes(src, 5));
  // Lower-case digits, and an "@" without two hex digits stays itself.
  const uint8_t esc[] = "@1b@zz@4";
  qdc_cnvhex(esc, 8, back, sizeof back, m, QD2HOST);
  EXPECT_EQ(bytes(back, m), "\x1b@zz@4");
  // An escape that does not fit whole is not started.
  qdc_cnvhex(src, 5, out, 3, n, QDC_TOTEL);
  EXPECT_EQ(bytes(out, n), "A");
  qdc_cnvhex(out, 0, back, 0, m, QD2HOST);
  EXPECT_EQ(m, 0);
}

// Unescaping over texts dense with "@": the byte after a plain stretch, an
// "@" at the very end or with one digit, invalid digits, and rooms that end
// anywhere, against a byte-by-byte reading of the rule.
TEST(ConvHex, UnescapesEveryShapeWithinEveryRoom) {
  auto hexval = [](uint8_t c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  auto reference = [&](const std::string& in, uint16_t room) {
    std::string r;
    for (size_t i = 0; i < in.size() && r.size() < room;) {
      const auto c = static_cast<uint8_t>(in[i]);
      if (c == '@' && i + 2 < in.size() && hexval(in[i + 1]) >= 0 && hexval(in[i + 2]) >= 0) {
        r += static_cast<char>(hexval(in[i + 1]) * 16 + hexval(in[i + 2]));
        i += 3;
      } else {
        r += static_cast<char>(c);
        i++;
      }
    }
    return r;
  };
  const char alphabet[] = {'@', '@', '0', '1', 'a', 'F', 'z', ' ', '\xe6'};
  uint32_t seed = 12345;
  for (int round = 0; round < 400; round++) {
    std::string in;
    const int n = round % 23;
    for (int i = 0; i < n; i++) {
      seed = seed * 1103515245u + 12345u;
      in += alphabet[(seed >> 16) % sizeof alphabet];
    }
    for (uint16_t room : {0, 1, 2, 5, 30}) {
      uint8_t out[32];
      uint16_t produced = 0;
      qdc_cnvhex(reinterpret_cast<const uint8_t*>(in.data()), static_cast<uint16_t>(in.size()), out, room,
                 produced, QD2HOST);
      EXPECT_EQ(bytes(out, produced), reference(in, room)) << in << " room " << room;
    }
  }
}

struct Eco1Case {
  uint16_t version;
  uint16_t kind;
  int dir;
  const char* in;
  const char* out;
};

TEST(ConvText, Eco1LayoutFollowsVersionAndHeader) {
  // New layout "0" P2 Q4 R6, old layout "0" Q4 R6 P2.
  const Eco1Case cases[] = {
      {249, 250, QDC_TOTEL, "0PPQQQQRRRRRR", "0QQQQRRRRRRPP"},  // new table to an old device
      {250, 250, QDC_TOTEL, "0PPQQQQRRRRRR", "0PPQQQQRRRRRR"},  // nothing to do
      {250, 200, QDC_TOTEL, "0QQQQRRRRRRPP", "0PPQQQQRRRRRR"},  // old table to a new device
      {249, 250, QD2HOST, "0QQQQRRRRRRPP", "0PPQQQQRRRRRR"},
      {250, 200, QD2HOST, "0PPQQQQRRRRRR", "0QQQQRRRRRRPP"},
      {249, 250, QDC_TOTEL, "XPPQQQQRRRRRR", "XPPQQQQRRRRRR"},  // no inner order
  };
  for (const Eco1Case& c : cases) {
    qdc_conv cv;
    cv.dev.version = c.version;
    uint8_t out[13] = {};
    qdc_cnvtext(cv, c.kind, reinterpret_cast<const uint8_t*>(c.in), out, 13, 13, c.dir);
    EXPECT_EQ(bytes(out, 13), c.out) << c.version << " " << c.kind << " " << c.dir;
  }
  // A short Q ends at a zero byte; the rest of its place is zero.
  qdc_conv cv;
  cv.dev.version = 249;
  const uint8_t in[13] = {'0', 'P', 'P', 'Q', 0, 0, 0, 'R', 'R', 'R', 'R', 'R', 'R'};
  uint8_t out[13];
  qdc_cnvtext(cv, 250, in, out, 13, 13, QDC_TOTEL);
  EXPECT_EQ(bytes(out, 13), std::string("0Q\0\0\0RRRRRRPP", 13));
  // Direction 2 never writes beyond a narrower field.
  uint8_t small[6] = {9, 9, 9, 9, 9, 9};
  qdc_cnvtext(cv, 250, reinterpret_cast<const uint8_t*>("0QQQQRRRRRRPP"), small, 13, 5, QD2HOST);
  EXPECT_EQ(small[5], 9);
}

TEST(ConvVarstruct, BlockFormInDeviceOrder) {
  qdc_conv cv;
  cv.dev.inmo = 1;
  // Kind 1 with length word 8: three 16-bit items.
  const uint8_t rec[12] = {8, 0, 1, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0};
  uint8_t blk[12] = {};
  ASSERT_EQ(qdc_cnvvarstruct(cv, rec, blk, 12, QDC_TOTEL), 0);
  const uint8_t want[12] = {0, 8, 0, 1, 0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0, 0};
  EXPECT_EQ(bytes(blk, 12), bytes(want, 12));
  uint8_t back[12] = {};
  ASSERT_EQ(qdc_cnvvarstruct(cv, blk, back, 12, QD2HOST), 0);
  EXPECT_EQ(bytes(back, 12), bytes(rec, 12));
  // Kind 3: 64-bit items, each half swapped in place.
  const uint8_t r3[14] = {10, 0, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0};
  uint8_t b3[14] = {};
  ASSERT_EQ(qdc_cnvvarstruct(cv, r3, b3, 14, QDC_TOTEL), 0);
  const uint8_t w3[14] = {0, 10, 0, 3, 4, 3, 2, 1, 8, 7, 6, 5, 0, 0};
  EXPECT_EQ(bytes(b3, 14), bytes(w3, 14));
  // Kind 6 is refused.
  const uint8_t bad[8] = {4, 0, 6, 0, 1, 2, 0, 0};
  EXPECT_EQ(qdc_cnvvarstruct(cv, bad, blk, 8, QDC_TOTEL), 4);
  EXPECT_EQ(cv.tel._Q_Nummer, QDC_E_VSTKIND);
  // A length word beyond the field converts only what the field holds.
  const uint8_t big[8] = {0xFF, 0x7F, 1, 0, 1, 2, 3, 4};
  uint8_t out[8];
  EXPECT_EQ(qdc_cnvvarstruct(cv, big, out, 8, QDC_TOTEL), 0);
}

TEST(ConvVarstruct, TextFormLimitsWhatItReads) {
  qdc_conv cv;
  cv.dev.inmo = 0;
  // Kind 0 as text: at most 504 bytes are taken, whatever the text holds.
  std::string text = "@00@00" + std::string(2000, 'x');
  std::vector<uint8_t> dst(3000, 0);
  uint16_t n = 0;
  ASSERT_EQ(qdc_lsvvst(cv, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()),
                       dst.data(), static_cast<uint16_t>(dst.size()), n, QD2HOST),
            0);
  EXPECT_EQ(n, 4 + 504);
  EXPECT_EQ(dst[0] | (dst[1] << 8), 2 + 504);
  // Kind 5 takes at most 3 items on every device.
  text = "@05@00" + std::string(20, 'a');
  qdc_lsvvst(cv, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()),
             dst.data(), 100, n, QD2HOST);
  EXPECT_EQ(n, 4 + 6);
  // A kind outside 0..5.
  text = "@07@00ab";
  EXPECT_EQ(qdc_lsvvst(cv, reinterpret_cast<const uint8_t*>(text.data()), 8, dst.data(), 100, n, QD2HOST), 4);
  EXPECT_EQ(cv.tel._Q_Nummer, QDC_E_VSTKIND);
  // Direction 1 never reads past the field, whatever its length word says.
  const uint8_t rec[8] = {0xFF, 0xFF, 0, 0, 'a', 'b', 'c', 'd'};
  uint8_t out[64];
  ASSERT_EQ(qdc_lsvvst(cv, rec, 8, out, sizeof out, n, QDC_TOTEL), 0);
  EXPECT_EQ(bytes(out, n), "@00@00abcd");
}

struct FilterCase {
  char styp;
  uint16_t version;
  char action;
  uint8_t typ;
  uint8_t key;
  uint16_t size;
  int32_t value;
  uint16_t mode;
  uint16_t code;
  uint16_t result;
};

TEST(ConvFilter, TestsValuesOfNewDevicesOnly) {
  const FilterCase cases[] = {
      {'S', 250, 'S', QDT_GELD, 0, 4, 1000, QDF_TRUNC, QDC_E_MAXVAL, 1},
      {'S', 249, 'S', QDT_GELD, 0, 4, 1000, QDF_TRUNC, 0, 0},
      {'S', 250, 'S', QDT_INTEGER, 0, 2, -5, QDF_DROP, QDC_E_MINVAL, 2},
      {'S', 250, 'S', QDT_INTEGER, 0, 4, 1000, QDF_FILTER, 0, 0},  // not a key field
      {'S', 250, 'S', QDT_INTEGER, 1, 4, 1000, QDF_FILTER, QDC_E_MAXVAL, 1},
      {'S', 250, 'S', QDT_INTEGER, 1, 2, 1000, QDF_FILTER, QDC_E_MAXVAL, 2},
      {'A', 998, 'S', QDT_GELD, 0, 4, 1000, QDF_TRUNC, 0, 0},
      {'A', 999, 'h', QDT_GELD, 0, 4, 1000, QDF_TRUNC, QDC_E_MAXVAL, 1},
      {'S', 250, 'H', QDT_GELD, 0, 4, 1000, QDF_TRUNC, 0, 0},     // action not tested
      {'S', 250, 'S', QDT_INTBFHX, 0, 4, 1000, QDF_TRUNC, 0, 0},  // type not tested
      {'S', 250, 'S', QDT_GELD, 0, 4, 999, QDF_TRUNC, 0, 0},
  };
  for (const FilterCase& c : cases) {
    qdc_conv cv;
    cv.dev.styp = c.styp;
    cv.dev.version = c.version;
    cv.tel._AktIdent = c.action;
    qdc_fdesc& d = cv.tel._Q_Feld[0];
    d.typ = c.typ;
    d.key = c.key;
    qdc_setlim(d.min, 0);
    qdc_setlim(d.max, 999);
    uint8_t v[4];
    if (c.size == 4)
      std::memcpy(v, &c.value, 4);
    else {
      const int16_t s = static_cast<int16_t>(c.value);
      std::memcpy(v, &s, 2);
    }
    EXPECT_EQ(qdc_filter(cv, v, 0, c.size, c.mode), c.result) << c.styp << c.version << c.action << c.value;
    EXPECT_EQ(cv.tel._Q_Nummer, c.code) << c.styp << c.version << c.action << c.value;
  }
  // A 2-byte field whose limits reach 65535 takes its values.
  qdc_conv cv;
  cv.tel._AktIdent = 'S';
  cv.dev.version = 250;
  cv.tel._Q_Feld[0].typ = QDT_INTBFEX;
  qdc_setlim(cv.tel._Q_Feld[0].max, 65535);
  const int16_t v = 300;
  EXPECT_EQ(qdc_filter(cv, &v, 0, 2, QDF_DROP), 0);
}

TEST(ConvFilter, KeyRangesOfAnRJob) {
  qdc_conv cv;
  cv.dev.version = 250;
  cv.dev.form = QDC_FORM_BLOCK;
  cv.tel._AktIdent = 'R';
  qdc_fdesc& d = cv.tel._Q_Feld[0];
  std::memcpy(d.sym, "ABNU", 4);
  d.typ = QDT_INTEGER;
  qdc_setlim(d.max, 1000000);
  std::memcpy(cv.tel._R_Filter[0].sym, "ABNU", 4);
  cv.tel._R_Filter[0].min = 1;
  cv.tel._R_Filter[0].max = 100;
  int32_t v = 101;
  EXPECT_EQ(qdc_filter(cv, &v, 0, 4, QDF_KEYS), 2);
  EXPECT_EQ(cv.tel._Q_Nummer, QDC_E_KEYMAX);
  v = 0;
  EXPECT_EQ(qdc_filter(cv, &v, 0, 4, QDF_KEYS), 2);
  EXPECT_EQ(cv.tel._Q_Nummer, QDC_E_KEYMIN);
  v = 50;
  EXPECT_EQ(qdc_filter(cv, &v, 0, 4, QDF_KEYS), 0);
  std::memcpy(cv.tel._R_Filter[0].sym, "PREI", 4);
  EXPECT_EQ(qdc_filter(cv, &v, 0, 4, QDF_KEYS), 2);
  EXPECT_EQ(cv.tel._Q_Nummer, QDC_E_KEYNID);
}

TEST(FieldBlockList, SymbolsMapByDeviceVersion) {
  struct Case {
    char styp;
    uint16_t version;
    const char* table;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {'S', 250, "PLST  ", "LONU", "LOGN"}, {'S', 249, "PLST  ", "LOGN", "LONU"},
      {'S', 250, "PLST  ", "LOGN", "LOGN"}, {'A', 250, "PLST  ", "LONU", "LONU"},
      {'S', 250, "AWST  ", "AWBD", "BENU"}, {'S', 249, "MAST  ", "TSFC", "HKEY"},
      {'S', 250, "ATST  ", "TEXT", "TEXT"}, {'S', 250, "MWST  ", "TEXT", "MWTE"},
  };
  for (const Case& c : cases) {
    qdc_conv cv;
    cv.dev.styp = c.styp;
    cv.dev.version = c.version;
    char out[4];
    std::memcpy(out, c.in, 4);
    uint16_t rc = 9;
    EXPECT_EQ(qdc_symrename(cv, c.in, out, c.table, rc), 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(std::string(out, 4), c.out) << c.styp << c.version << c.table << c.in;
  }
}

TEST(FieldBlockList, MatchesDescriptorsAgainstTheTable) {
  qdc_conv cv;
  cv.dev.version = 250;
  std::memcpy(cv.tel._D_Name, "PLST  ", 6);
  // The table holds LONU (old name), a text and a price; the device asks
  // for LOGN, the price and a field the table lacks.
  const auto h =
      header(2946, {{"LONU", 6, QDT_INTEGER, 1}, {"TEXT", 13, QDT_STRING}, {"PREI", 6, QDT_GELD}}, 21, 0);
  cv.tel._Q_Feldanz = 3;
  std::memcpy(cv.tel._Q_Feld[0].sym, "LOGN", 4);
  cv.tel._Q_Feld[0].typ = QDT_INTEGER;
  cv.tel._Q_Feld[0].len = 6;
  std::memcpy(cv.tel._Q_Feld[1].sym, "PREI", 4);
  cv.tel._Q_Feld[1].typ = QDT_GELD;
  cv.tel._Q_Feld[1].len = 6;
  std::memcpy(cv.tel._Q_Feld[2].sym, "XTRA", 4);
  cv.tel._Q_Feld[2].typ = QDT_STRING;
  cv.tel._Q_Feld[2].len = 4;
  qdc_fbl fbl{};
  qdc_desccopy copy;
  uint8_t differs = 0;
  uint16_t rc = 0, level = 0;
  EXPECT_EQ(PCfbl_hdr(cv, 250, differs, h.data(), h.size(), copy, rc, level, fbl), 0);
  EXPECT_EQ(differs, 1);
  EXPECT_EQ(copy.count, 3);
  EXPECT_EQ(copy.size, 78);
  EXPECT_EQ(fbl.e[0].valid, 1);
  EXPECT_EQ(std::string(fbl.e[0].sym, 4), "LOGN");
  EXPECT_EQ(fbl.e[0].offs, 0);
  EXPECT_EQ(fbl.e[1].offs, 17);
  EXPECT_EQ(fbl.e[1].len, 4);
  EXPECT_EQ(fbl.e[2].valid, 0);
  EXPECT_EQ(fbl.e[2].opt, 0);

  // The same leading fields plus more at the end of the table: read directly.
  const auto wide =
      header(2946, {{"LOGN", 6, QDT_INTEGER}, {"PREI", 6, QDT_GELD}, {"MORE", 3, QDT_STRING}}, 11, 0);
  cv.tel._Q_Feldanz = 2;
  EXPECT_EQ(PCfbl_hdr(cv, 250, differs, wide.data(), wide.size(), copy, rc, level, fbl), 0);
  EXPECT_EQ(differs, 0);
}

TEST(FieldBlockList, RefusesHostileHeaders) {
  qdc_conv cv;
  qdc_fbl fbl{};
  uint16_t rc = 0;
  auto h = header(2946, {{"ABNU", 6, QDT_INTEGER}}, 4, 0);
  put16(h, 338, 2626);  // 101 fields
  EXPECT_EQ(PCfbl(cv, fbl, h.data(), h.size(), rc), 3);
  EXPECT_EQ(rc, QDC_E_FIELDS);
  h = header(2946, {{"ABNU", 6, QDT_INTEGER}, {"WGHT", 5, QDT_GEWICHT}, {"TEXT", 5, QDT_STRING}}, 4, 0);
  EXPECT_EQ(PCfbl(cv, fbl, h.data(), h.size(), rc), 4);
  EXPECT_EQ(rc, QDC_E_ATRTYP);
  h = header(1346, {{"HEXA", 6, QDT_INTBFHX}}, 4, 0);
  EXPECT_EQ(PCfbl(cv, fbl, h.data(), h.size(), rc), 4);
  // Fields wider than the longest record.
  h = header(2946, {{"TXT1", 2000, QDT_STRING}, {"TXT2", 2000, QDT_STRING}}, 4000, 0);
  EXPECT_EQ(PCfbl(cv, fbl, h.data(), h.size(), rc), 3);
  EXPECT_EQ(rc, QDC_E_BLKLEN);
  // An unknown header size gives an empty list.
  h[0] = 0x7A;
  h[1] = 0x04;
  EXPECT_EQ(PCfbl(cv, fbl, h.data(), h.size(), rc), 0);
  EXPECT_EQ(fbl.count, 0);
}

TEST(GetLen, TelegramLengths) {
  qdc_conv cv;
  qdc_tel& t = cv.tel;
  t._Q_Feldanz = 3;
  t._Q_Feld[0].typ = QDT_STRING;
  t._Q_Feld[0].len = 13;
  t._Q_Feld[1].typ = QDT_INTBFEX;
  t._Q_Feld[1].len = 9;
  t._Q_Feld[2].typ = QDT_INTEGER;
  t._Q_Feld[2].len = 10;
  uint16_t total = 0;
  EXPECT_EQ(PCgetlen(cv, total, 1), 0);
  EXPECT_EQ(total, 14 + 2 + 8);
  EXPECT_EQ(t._Q_Feld[1].opt, 1);
  EXPECT_EQ(PCgetlen(cv, total, 0), 0);
  EXPECT_EQ(total, 13 + 2 + 8);
  t._Q_Feld[1].typ = QDT_GEWICHT;
  std::vector<std::string> lines;
  cv.trace.sink = [&](int level, const char* text) { lines.push_back(std::to_string(level) + " " + text); };
  EXPECT_EQ(PCgetlen(cv, total, 0), 4);
  EXPECT_EQ(t._Q_Nummer, QDC_E_ATRTYP);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "9 PCgetlen: g_tel._Q_Nummer = QDC_E_ATRTYP, Typ=\x04\n");
  t._Q_Feldanz = 101;
  EXPECT_EQ(PCgetlen(cv, total, 0), 4);
}

}  // namespace
