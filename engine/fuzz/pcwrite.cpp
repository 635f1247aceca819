// Drives PCwrite with arbitrary telegram data against a fixed table layout:
// the first byte chooses the form (text or block), the byte order and the
// record length rule; the rest is the received data.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "conv/qdcpcwrite.h"
#include "conv/qdctel.h"
#include "tests/conv_standins.cpp"

namespace {

struct Slot {
  const char* sym;
  int16_t len;
  uint8_t typ;
  uint8_t key;
};

// Every attribute type the conversion carries, in a PLST-like order.
const Slot kLayout[] = {
    {"ABNU", 6, QDT_INTEGER, 1},    {"PREI", 4, QDT_GELD, 0},     {"BIGN", 12, QDT_INTEGER, 0},
    {"HXLO", 9, QDT_INTBFHX, 0},    {"EXFL", 2, QDT_INTBFEX, 0},  {"DATE", 8, QDT_DATUM, 0},
    {"DBNU", 7, QDT_INTBFDB, 0},    {"VDAT", 21, QDT_VARDATA, 0}, {"VS01", 24, QDT_VARSTRUCT, 0},
    {"VS03", 36, QDT_VARSTRUCT, 0}, {"ECO1", 13, QDT_VARSTR, 0},  {"TEXT", 25, QDT_STRING, 0},
};

void layout(qdc_conv& cv, qdc_fbl& fbl) {
  uint8_t head[2946] = {};
  head[0] = 2946 & 0xFF;
  head[1] = 2946 >> 8;
  const uint16_t n = sizeof kLayout / sizeof kLayout[0];
  head[338] = static_cast<uint8_t>(n * 26);
  head[339] = static_cast<uint8_t>((n * 26) >> 8);
  for (uint16_t i = 0; i < n; i++) {
    uint8_t* p = head + 340 + i * 26;
    std::memcpy(p, kLayout[i].sym, 4);
    p[4] = static_cast<uint8_t>(kLayout[i].len);
    p[18] = 0x0F;  // maximum 0x0F000000..: lets values above 2^24 fail the filter
    p[22] = kLayout[i].typ;
    p[23] = kLayout[i].key;
    p[24] = 1;
  }
  cv.tel._options = 1;
  uint16_t rc = 0;
  PCfbl(cv, fbl, head, sizeof head, rc);
  cv.tel._options = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static FILE* sink = std::fopen("/dev/null", "wb");
  static std::unique_ptr<qdc_conv> fresh;
  static qdc_fbl fbl;
  static standin_telrec tel;
  fresh = std::make_unique<qdc_conv>();
  qdc_conv& cv = *fresh;
  cv.dev.styp = 'S';
  cv.dev.version = 250;
  const uint8_t mode = data[0];
  cv.dev.inmo = mode & 1;
  cv.dev.tco = (mode & 2) == 0;
  std::memcpy(cv.tel._D_Name, "ARTI  ", 6);
  cv.tel._AktIdent = 'h';
  layout(cv, fbl);
  uint16_t reclen = 0;
  PCgetlen(cv, reclen, (mode & 4) ? 1 : 0);
  FILE* out = sink;
  data++;
  size--;
  if (mode & 8) {
    // Block form: the next two bytes give the block length, the rest is the block.
    if (size < 2) return 0;
    cv.tel._Blklen = static_cast<uint16_t>(data[0] | (data[1] << 8));
    cv.tel._Reclen = (mode & 16) ? reclen : static_cast<uint16_t>(data[0] ^ data[1]);
    std::memset(tel.blk, 0, sizeof tel.blk);
    std::memcpy(tel.blk, data + 2, std::min<size_t>(size - 2, sizeof tel.blk));
    PCwrite(cv, out, reclen, tel.blk, fbl, (mode & 32) ? 1 : 0, 250, (mode >> 6) + 1);
  } else {
    cv.tel._Blklen = reclen;
    tel.cv = &cv;
    standin_receive(tel, std::string(reinterpret_cast<const char*>(data), size), "ARTI  ", 'h');
    standin_ops ops{tel};
    for (int i = 0; i < 200 && out; i++) {
      if (tel.TCPMSG.r_bstat == PCW_BUF_EMPTY || tel.TCPMSG.r_bstat == PCW_BUF_DATMI) break;
      PCwrite_text(cv, out, reclen, tel, fbl, 250, ops);
    }
  }
  if (!out) sink = std::fopen("/dev/null", "wb");
  return 0;
}
