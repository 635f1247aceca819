#include "conv/qdcconv.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace {

int hexval(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Item size and most items of a VARSTRUCT kind (kind 0: bytes).
uint16_t item_size(uint16_t kind) {
  static const uint16_t sizes[] = {1, 2, 4, 8, 4, 2};
  return kind <= 5 ? sizes[kind] : 0;
}

uint16_t item_limit(char styp, uint16_t kind, bool text) {
  static const uint16_t s_lim[] = {504, 252, 126, 63, 10, 3};
  static const uint16_t o_lim[] = {0xFFFF, 948, 474, 237, 474, 948};
  if (kind > 5) return 0;
  return (styp == 'S' || text) ? s_lim[kind] : o_lim[kind];
}

void bo_item(void* dst, const void* src, uint16_t size, uint8_t inmo) {
  switch (size) {
    case 2:
      bo_get16(src, dst, inmo);
      break;
    case 4:
      bo_get32(src, dst, inmo);
      break;
    case 8:
      bo_get64(src, dst, inmo);
      break;
    default:
      std::memcpy(dst, src, size);
  }
}

// One byte of escaped text at src[pos]: plain, or "@" with two hex digits.
bool take_escaped(const uint8_t* src, uint16_t len, uint16_t& pos, uint8_t& out) {
  if (pos >= len) return false;
  if (src[pos] == '@' && pos + 2 < len && hexval(src[pos + 1]) >= 0 && hexval(src[pos + 2]) >= 0) {
    out = static_cast<uint8_t>(hexval(src[pos + 1]) * 16 + hexval(src[pos + 2]));
    pos += 3;
    return true;
  }
  out = src[pos++];
  return true;
}

// Writes one byte escaped; false when the room does not hold it whole.
bool put_escaped(uint8_t b, uint8_t* dst, uint16_t room, uint16_t& w) {
  static const char hex[] = "0123456789ABCDEF";
  if (b < 32 || b == '@') {
    if (w + 3 > room) return false;
    dst[w++] = '@';
    dst[w++] = static_cast<uint8_t>(hex[b >> 4]);
    dst[w++] = static_cast<uint8_t>(hex[b & 15]);
  } else {
    if (w + 1 > room) return false;
    dst[w++] = b;
  }
  return true;
}

}  // namespace

uint16_t qdc_cnvhex(const uint8_t* src, uint16_t srclen, uint8_t* dst, uint16_t room, uint16_t& produced,
                    int dir) {
  uint16_t w = 0;
  if (dir == QDC_TOTEL) {
    for (uint16_t i = 0; i < srclen; i++)
      if (!put_escaped(src[i], dst, room, w)) break;  // never a partial escape
  } else {
    uint16_t pos = 0;
    while (w < room && pos < srclen) {
      // The plain bytes up to the next "@" go across in one copy.
      const void* at = std::memchr(src + pos, '@', srclen - pos);
      const uint16_t plain = at ? static_cast<uint16_t>(static_cast<const uint8_t*>(at) - (src + pos))
                                : static_cast<uint16_t>(srclen - pos);
      const uint16_t n = std::min<uint16_t>(plain, static_cast<uint16_t>(room - w));
      std::memcpy(dst + w, src + pos, n);
      w = static_cast<uint16_t>(w + n);
      pos = static_cast<uint16_t>(pos + n);
      if (w < room && pos < srclen) take_escaped(src, srclen, pos, dst[w++]);
    }
  }
  produced = w;
  return 0;
}

uint16_t qdc_cnvtext(const qdc_conv& cv, uint16_t kind, const uint8_t* src, uint8_t* dst, uint16_t n,
                     uint16_t room, int dir) {
  if (dir == QD2HOST) {
    if (n == 0) return 0;
    std::memset(dst, 0, std::min<uint16_t>(13, room));
  }
  const uint16_t lim = std::min(n, room);
  if (n == 0 || src[0] != '0') {
    for (uint16_t i = 0; i < lim; i++) {
      if (dir == QD2HOST && src[i] == 0) break;
      dst[i] = src[i];
    }
    return 0;
  }
  if (lim == 0) return 0;
  dst[0] = '0';
  const uint16_t v = cv.dev.version;
  if ((v < 250 && kind < 250) || (v >= 250 && kind == 250)) {
    for (uint16_t i = 1; i < lim; i++) dst[i] = src[i];
    return 0;
  }
  // Parts as {offset in the old layout, offset in the new layout, width}:
  // old "0" Q4 R6 P2, new "0" P2 Q4 R6.
  struct Part {
    uint16_t olds, news, width;
  };
  static const Part parts[] = {{1, 3, 4}, {5, 7, 6}, {11, 1, 2}};
  // Which side holds the new layout: the record when V < 250 (and K >= 250),
  // the telegram when V >= 250 (and K != 250).
  const bool rec_new = v < 250;
  const bool src_new = (dir == QDC_TOTEL) == rec_new;
  for (const Part& p : parts) {
    const uint16_t so = src_new ? p.news : p.olds;
    const uint16_t dof = src_new ? p.olds : p.news;
    bool ended = false;
    for (uint16_t k = 0; k < p.width; k++) {
      if (dof + k >= lim) break;
      uint8_t c = (so + k < n && !ended) ? src[so + k] : 0;
      if (c == 0) ended = true;  // a part ends at a zero byte; the rest of its place is zero
      dst[dof + k] = c;
    }
  }
  return 0;
}

uint16_t qdc_cnvvarstruct(qdc_conv& cv, const uint8_t* src, uint8_t* dst, int16_t n, int dir) {
  cv.tel._Q_Nummer = 0;
  const uint8_t inmo = cv.dev.inmo;
  if (n <= 0) return 0;
  uint16_t len, kind;
  if (dir == QDC_TOTEL) {
    if (n < 2) return 0;
    std::memcpy(&len, src, 2);
    if (len == 0) return 0;
    if (n < 4) {
      bo_get16(src, dst, inmo);
      return 0;
    }
    std::memcpy(&kind, src + 2, 2);
  } else {
    if (n < 2) return 0;
    uint8_t tmp[2];
    bo_get16(src, tmp, inmo);
    std::memcpy(&len, tmp, 2);
    if (len == 0) {
      std::memset(dst, 0, 2);
      return 0;
    }
    if (n < 4) {
      std::memcpy(dst, &len, 2);
      return 0;
    }
    bo_get16(src + 2, tmp, inmo);
    std::memcpy(&kind, tmp, 2);
  }
  if (kind > 5) {
    cv.tel._Q_Nummer = QDC_E_VSTKIND;
    return 4;
  }
  // Both directions carry (length word - 2) bytes of items behind the kind word.
  const uint16_t bytes = static_cast<uint16_t>(std::min<int>(len >= 2 ? len - 2 : 0, n - 4));
  if (dir == QDC_TOTEL) {
    bo_put16(&len, dst, inmo);
    bo_put16(&kind, dst + 2, inmo);
  } else {
    std::memcpy(dst, &len, 2);
    std::memcpy(dst + 2, &kind, 2);
  }
  const uint8_t* s = src + 4;
  uint8_t* d = dst + 4;
  if (kind == 0) {
    std::memcpy(d, s, bytes);
    return 0;
  }
  const uint16_t size = item_size(kind);
  const uint16_t count = std::min<uint16_t>(bytes / size, item_limit(cv.dev.styp, kind, false));
  for (uint16_t k = 0; k < count; k++) bo_item(d + k * size, s + k * size, size, inmo);
  return 0;
}

uint16_t qdc_lsvvst(qdc_conv& cv, const uint8_t* src, uint16_t srclen, uint8_t* dst, uint16_t room,
                    uint16_t& produced, int dir) {
  cv.tel._Q_Nummer = 0;
  produced = 0;
  const uint8_t inmo = cv.dev.inmo;
  if (dir == QDC_TOTEL) {
    if (srclen < 4) return 0;
    uint16_t len, kind;
    std::memcpy(&len, src, 2);
    std::memcpy(&kind, src + 2, 2);
    if (len == 0) return 0;
    if (kind > 5) {
      cv.tel._Q_Nummer = QDC_E_VSTKIND;
      return 4;
    }
    // The length word comes from the file: never read past the field.
    const uint16_t bytes = std::min<uint16_t>(len >= 2 ? len - 2 : 0, srclen - 4);
    uint8_t tmp[8];
    uint16_t w = 0;
    bo_put16(&kind, tmp, inmo);
    if (!put_escaped(tmp[0], dst, room, w) || !put_escaped(tmp[1], dst, room, w)) {
      produced = w;
      return 0;
    }
    const uint16_t size = item_size(kind);
    const uint16_t count = bytes / size;
    for (uint16_t k = 0; k < count; k++) {
      bo_item(tmp, src + 4 + k * size, size, inmo);
      bool ok = true;
      for (uint16_t b = 0; b < size && ok; b++) ok = put_escaped(tmp[b], dst, room, w);
      if (!ok) break;
    }
    produced = w;
    return 0;
  }

  if (cv.trace) cv.trace(9, "qdc_lsvvst: mode = QD2HOST.\n");
  uint16_t pos = 0;
  uint8_t raw[8];
  if (room < 4) return 0;
  std::memset(dst, 0, 4);
  if (!take_escaped(src, srclen, pos, raw[0]) || !take_escaped(src, srclen, pos, raw[1])) {
    // An empty value: nothing to store.
    return 0;
  }
  uint16_t kind;
  bo_get16(raw, &kind, inmo);
  if (cv.trace) cv.trace(9, "qdc_lsvvst: varall.varTyp=%hd\n", kind);
  if (kind > 5) {
    cv.tel._Q_Nummer = QDC_E_VSTKIND;
    return 4;
  }
  const uint16_t size = item_size(kind);
  const uint16_t limit = item_limit(cv.dev.styp, kind, true);
  uint16_t items = 0;
  uint16_t w = 4;
  while (pos < srclen && items < limit && w + size <= room) {
    uint16_t got = 0;
    while (got < size && take_escaped(src, srclen, pos, raw[got])) got++;
    if (got < size) break;  // a partial item at the end of the text is not stored
    bo_item(dst + w, raw, size, inmo);
    w += size;
    items++;
  }
  const uint16_t len = static_cast<uint16_t>(2 + (w - 4));
  std::memcpy(dst, &len, 2);
  std::memcpy(dst + 2, &kind, 2);
  produced = w;
  return 0;
}

uint16_t qdc_filter(qdc_conv& cv, const void* value, uint16_t i, uint16_t size, uint16_t mode) {
  qdc_tel& t = cv.tel;
  t._Q_Nummer = 0;
  if (i >= QDC_MAXFLD || (size != 2 && size != 4)) return 0;
  const bool newdev =
      (cv.dev.styp == 'S' && cv.dev.version >= 250) || (cv.dev.styp == 'A' && cv.dev.version >= 999);
  const char a = t._AktIdent;
  const qdc_fdesc& d = t._Q_Feld[i];
  if (!newdev || !(a == 'h' || a == 'R' || a == 'S')) return 0;
  if (d.typ != QDT_GELD && d.typ != QDT_INTEGER && d.typ != QDT_INTBFEX) return 0;

  int64_t v;
  if (size == 4) {
    int32_t x;
    std::memcpy(&x, value, 4);
    v = x;
  } else {
    int16_t x;
    std::memcpy(&x, value, 2);
    v = x;
  }
  uint16_t r = 0;
  const bool tested = (mode == QDF_FILTER && d.key == 1) || mode == QDF_TRUNC || mode == QDF_DROP;
  // The value is compared with the field's whole limits (a 2-byte field with
  // the limits 0..65535 would otherwise fail for every value); read only
  // when there is a test.
  int64_t lo = 0, hi = 0;
  if (tested) {
    lo = qdc_lim(d.min);
    hi = qdc_lim(d.max);
  }
  if (tested && (v > hi || v < lo)) {
    t._Q_Nummer = v > hi ? QDC_E_MAXVAL : QDC_E_MINVAL;
    r = mode == QDF_FILTER ? (size == 4 ? 1 : 2) : (mode == QDF_TRUNC ? 1 : 2);
    if (cv.trace) {
      const char* fmt = mode == QDF_FILTER  ? "qdc_filter: mode = QDF_FILTER (%4.4s) = %ld\n"
                        : mode == QDF_TRUNC ? "qdc_filter: mode = QDF_TRUNC (%4.4s) = %ld\n"
                                            : "qdc_filter: mode = QDF_DROP (%4.4s) = %ld\n";
      cv.trace(9, fmt, d.sym, static_cast<long>(v));
    }
  } else if ((mode == QDF_KEYS || mode == QDF_FILTER) && a == 'R' && cv.dev.form == QDC_FORM_BLOCK && i < 5 &&
             static_cast<signed char>(t._R_Filter[i].sym[0]) > 0) {
    const qdc_rfilter& k = t._R_Filter[i];
    if (std::memcmp(k.sym, d.sym, 4) == 0) {
      if (v > k.max) t._Q_Nummer = QDC_E_KEYMAX;
      if (v < k.min) t._Q_Nummer = QDC_E_KEYMIN;
      if (t._Q_Nummer) {
        r = 2;
        if (cv.trace) cv.trace(9, "qdc_filter: AktIdent = R (%4.4s) = %ld\n", d.sym, static_cast<long>(v));
      }
    } else {
      t._Q_Nummer = QDC_E_KEYNID;
      r = 2;
      if (cv.trace) cv.trace(9, "qdc_filter: AktIdent = R (%4.4s) QDC_E_KEYNID\n", d.sym);
    }
  }
  if (r > 0 && cv.trace) cv.trace(9, "qdc_filter: err_lev=%hd, g_tel._Q_Nummer=%hu \n", r, t._Q_Nummer);
  return r;
}

bool qdc_iseco1(const qdc_conv& cv, const qdc_fdesc& d) {
  return d.typ == QDT_VARSTR && cv.dev.styp == 'S' && std::memcmp(d.sym, "ECO1", 4) == 0;
}

void qdc_fclose(FILE*& f) {
  if (f) std::fclose(f);
  f = nullptr;
}

void qdc_overflow_status(qdc_conv& cv, const qdc_fdesc& d, uint16_t r, uint32_t arec) {
  char text[48];
  std::snprintf(text, sizeof text, "Value overflow in field: %4.4s", d.sym);
  qdc_conv_status(cv, 1, arec, text);
  if (r > 1) {
    qdc_conv_status(cv, 3, arec, text);
    cv.tel._statwritten = 1;
  }
}

void qdc_record_status(qdc_conv& cv, uint32_t maxrec, uint32_t ablk, uint32_t arec, const long keys[3]) {
  if (cv.dev.display == 0) return;
  char text[128] = "";
  if (cv.dev.display > 1) {
    // "maxrec=%d ablk=%d arec=%d key1=%d key2=%d key3=%d", written by hand:
    // it goes out with every record of a transfer.
    const std::pair<const char*, int> parts[] = {
        {"maxrec=", static_cast<int>(maxrec)}, {" ablk=", static_cast<int>(ablk)},
        {" arec=", static_cast<int>(arec)},    {" key1=", static_cast<int>(keys[0])},
        {" key2=", static_cast<int>(keys[1])}, {" key3=", static_cast<int>(keys[2])}};
    char* p = text;
    for (const auto& [name, value] : parts) {
      const size_t n = std::strlen(name);
      std::memcpy(p, name, n);
      p = std::to_chars(p + n, text + sizeof text - 1, value).ptr;  // 6 x 18 bytes at most: it fits
    }
    *p = 0;
  }
  qdc_conv_status(cv, 1, arec, text);
}
