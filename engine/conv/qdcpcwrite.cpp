#include "conv/qdcpcwrite.h"

#include <algorithm>
#include <bit>
#include <climits>

namespace {

long key_value(const uint8_t* p, uint16_t s) {
  if (s == 2) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  if (s == 4) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  uint8_t tmp[8];
  std::memcpy(tmp, p, 8);
  return static_cast<long>(qdc_lim(reinterpret_cast<uint8_t(&)[8]>(tmp)));
}

// Writes the record in the record buffer: its length word and its bytes.
uint16_t write_record(qdc_conv& cv, FILE*& f, uint16_t wlen) {
  cv.recbuf[0] = static_cast<uint8_t>(wlen);
  cv.recbuf[1] = static_cast<uint8_t>(wlen >> 8);
  if (cv.trace) cv.trace(9, "PCwrite: wlen=%hu\n", wlen);
  if (!f || std::fwrite(cv.recbuf, 1, wlen, f) != wlen) {
    qdc_fclose(f);
    cv.tel._Q_Nummer = QDC_E_FWRITE;
    cv.tel._E_level = 3;
    return 3;
  }
  return 0;
}

// Tests a 2- or 4-byte value at its place in the record and stores the
// violated bound there when it fails. Returns the test's result.
uint16_t test_value(qdc_conv& cv, uint8_t* at, uint16_t i, uint16_t s, uint16_t filter) {
  if (s != 2 && s != 4) return 0;
  const uint16_t r = qdc_filter(cv, at, i, s, filter);
  if (r == 0) return 0;
  const qdc_fdesc& d = cv.tel._Q_Feld[i];
  const uint16_t qn = cv.tel._Q_Nummer;
  uint32_t bound = 0;
  if (qn == QDC_E_MAXVAL) bound = qdc_limlo(d.max);
  if (qn == QDC_E_MINVAL) bound = qdc_limlo(d.min);
  if (qn == QDC_E_MAXVAL || qn == QDC_E_MINVAL) std::memcpy(at, &bound, s);
  cv.tel._E_level = r;
  qdc_overflow_status(cv, d, r, cv.tel.arec);
  cv.tel._Q_Nummer = qn;
  return r;
}

// Reads `s` bytes (or fewer) of a number in device order into host order.
void from_device(uint8_t* dst, const uint8_t* src, uint16_t avail, uint16_t s, uint8_t inmo) {
  uint8_t v[8] = {};
  std::memcpy(v, src, std::min(avail, s));
  if (s == 2)
    bo_get16(v, dst, inmo);
  else if (s == 4)
    bo_get32(v, dst, inmo);
  else
    bo_get64(v, dst, inmo);
}

}  // namespace

namespace {

// One record of a block in block form: its share of the block is read from
// T on, the record is built in the record buffer from W on.
struct BlockRecord {
  qdc_conv& cv;
  const qdc_fbl& fbl;
  const uint8_t* blk;
  uint8_t differs;
  uint16_t kind;
  uint16_t filter;
  uint16_t& code;  // the block's result code
  uint32_t T;      // read position in the block
  uint32_t B;      // bytes of the record's share not yet read
  uint32_t W = 2;  // write position in the record
  // Every write into the record passes fits() first: its highest end is
  // what the next record must clear.
  uint32_t high = 2;
  uint16_t rlev = 0;
  long keys[3] = {0, 0, 0};
  int nkeys = 0;

  bool fits(uint32_t at, uint32_t n) {
    if (at + n > QDC_RECBUF) return false;
    high = std::max(high, at + n);
    return true;
  }
  bool overflow() {
    code = QDC_E_BLKLEN;
    rlev = 3;
    return false;
  }
  // A variable-structure value that did not convert ends the record.
  bool varstruct(const uint8_t* src, uint8_t* dst, uint32_t n) {
    if (qdc_cnvvarstruct(cv, src, dst, static_cast<int16_t>(n), QD2HOST) == 0) return true;
    code = cv.tel._Q_Nummer;
    rlev = 4;
    return false;
  }

  // A text field that is not the record's last. False when the record must end.
  bool text_inner(uint16_t i, const qdc_fdesc& d, uint16_t len, uint32_t& n) {
    const qdc_fbe& e = fbl.e[i];
    const uint8_t* src = blk + T;
    uint8_t* rec = cv.recbuf;
    n = std::min<uint32_t>(len, B);
    if (!differs) {
      if (!fits(W, len)) return overflow();
      if (d.opt == 1) {
        if (d.typ == QDT_VARSTRUCT) {
          if (!varstruct(src, rec + W, n)) return false;
        } else {
          std::memcpy(rec + W, src, n);
        }
      }
      W += len;
    } else {
      if (d.opt == 1 && d.typ == e.typ && e.valid) {
        const uint32_t m = std::min<uint32_t>(n, e.len);
        if (!fits(2u + e.offs, e.len)) return overflow();
        uint8_t* dst = rec + 2 + e.offs;
        if (d.typ == QDT_VARSTRUCT) {
          if (!varstruct(src, dst, m)) return false;
        } else if (qdc_iseco1(cv, d)) {
          qdc_cnvtext(cv, kind, src, dst, static_cast<uint16_t>(m), e.len, QD2HOST);
        } else {
          std::memcpy(dst, src, m);
        }
      }
      W += e.len;
    }
    T += n;
    return true;
  }

  // The record's last field, a text that is present: in a variable-length
  // record it is as long as it came. False when the record must end.
  bool text_last(uint16_t i, const qdc_fdesc& d, uint16_t len, uint16_t flen, uint32_t& n) {
    const qdc_fbe& e = fbl.e[i];
    const uint8_t* src = blk + T;
    uint8_t* rec = cv.recbuf;
    const bool tco = cv.dev.tco;
    n = std::min<uint32_t>(len, B);
    if (n == 0) {
      if (!tco) W += flen;
    } else if (!differs) {
      if (!fits(W, len)) return overflow();
      if (d.typ == QDT_VARSTRUCT) {
        if (!varstruct(src, rec + W, n)) return false;
      } else if (d.typ == QDT_VARDATA && n >= 2) {
        uint16_t cnt;
        bo_get16(src, &cnt, cv.dev.inmo);
        if (cv.trace) cv.trace(9, "PCwrite: check VARDATA size: rest=%hd, widx=%d \n", cnt, W);
        if (cnt > len) {
          code = QDC_E_VDLEN;
          cv.tel._E_level = 3;
          rlev = 3;
        } else {
          std::memcpy(rec + W, src, n);
        }
      } else {
        std::memcpy(rec + W, src, n);
      }
      W += tco ? n : len;
    } else {
      n = std::min<uint32_t>(n, e.len);
      if (e.valid) {
        if (!fits(2u + e.offs, e.len)) return overflow();
        uint8_t* dst = rec + 2 + e.offs;
        if (d.typ == QDT_VARSTRUCT && d.typ == e.typ) {
          if (!varstruct(src, dst, n)) return false;
        } else {
          std::memcpy(dst, src, n);
        }
      }
      W += tco ? n : e.len;
    }
    // Variable-length records end their last text with a zero byte,
    // unless the text fills its field.
    if (tco && n > 0 && n < flen) {
      if (!fits(W, 1)) return overflow();
      rec[W++] = 0;
    }
    T += n;
    return true;
  }

  bool text(uint16_t i, const qdc_fdesc& d, bool last) {
    const uint16_t len = d.len > 0 ? static_cast<uint16_t>(d.len) : 0;
    const uint16_t flen = differs ? fbl.e[i].len : len;
    uint32_t n = 0;
    if (!last) {
      if (!text_inner(i, d, len, n)) return false;
    } else if (d.opt == 1) {
      if (!text_last(i, d, len, flen, n)) return false;
    } else {
      W += cv.dev.tco ? 2 : flen;
      n = std::min<uint32_t>(2, B);
      T += n;
    }
    if ((flen & 1) && n < B) {
      T++;
      n++;
    }
    B = B > n ? B - n : 0;
    return true;
  }

  // A number of s bytes, in device order in the block, to host order in the
  // record, after its value test. False when the record must end.
  bool number(uint16_t i, const qdc_fdesc& d, uint16_t s) {
    const qdc_fbe& e = fbl.e[i];
    const uint8_t* src = blk + T;
    uint8_t* rec = cv.recbuf;
    const uint8_t inmo = cv.dev.inmo;
    const uint16_t take = static_cast<uint16_t>(std::min<uint32_t>(s, B));
    if (!differs) {
      if (!fits(W, s)) return overflow();
      if (d.opt == 1 && take > 0) {
        from_device(rec + W, src, take, s, inmo);
        if (take == s) tested(test_value(cv, rec + W, i, s, filter));
      }
      if (d.key == 1 && nkeys < 3) keys[nkeys++] = key_value(rec + W, s);
      T += (d.opt == 1 || B >= s) ? s : 0;
      W += s;
    } else {
      if (e.valid && d.opt == 1 && take > 0) {
        const uint16_t w = s == e.len ? s : std::min<uint16_t>(s, e.len);
        if (!fits(2u + e.offs, w)) return overflow();
        uint8_t v[8] = {};
        from_device(v, src, take, s, inmo);
        uint8_t* dst = rec + 2 + e.offs;
        std::memcpy(dst, v, w);
        if (w == 2 || w == 4) tested(test_value(cv, dst, i, w, filter));
        if (d.key == 1 && nkeys < 3) keys[nkeys++] = key_value(v, s);
      }
      T += s;
      W += e.len;
    }
    B = B > s ? B - s : 0;
    return true;
  }

  void tested(uint16_t r) {
    if (!r) return;
    code = cv.tel._Q_Nummer;
    rlev = std::max(rlev, r);
  }
};

}  // namespace

uint16_t PCwrite(qdc_conv& cv, FILE*& f, uint16_t recdatalen, const uint8_t* blk, const qdc_fbl& fbl,
                 uint8_t differs, uint16_t kind, uint16_t filter) {
  qdc_tel& t = cv.tel;
  const uint16_t blklen = std::min<uint16_t>(t._Blklen, QDC_BLKDATA);
  const uint16_t reclen = t._Reclen;
  cv.rx_blkrecs = 0;
  if (reclen == 0 || (reclen < blklen && blklen % reclen != 0)) {
    t._Q_Nummer = QDC_E_BLKLEN;
    t._E_level = 4;
    char text[64];
    std::snprintf(text, sizeof text, "PCwrite: Blklen=%d Reclen=%d", t._Blklen, reclen);
    qdc_conv_status(cv, 3, t.arec, text);
    t._statwritten = 1;
    return 4;
  }
  if (!cv.dev.tco && recdatalen > QDC_RECDATA) {
    t._Q_Nummer = QDC_E_BLKLEN;  // fixed-length records longer than the record buffer
    t._E_level = 3;
    return 3;
  }
  const uint16_t k = reclen < blklen ? static_cast<uint16_t>(blklen / reclen) : 1;
  const uint16_t nd = std::min<uint16_t>(t._Q_Feldanz, QDC_MAXFLD);
  uint32_t T = 0;
  uint16_t level = 0;
  uint16_t code = 0;
  uint32_t written = 0;

  for (uint16_t r = 0; r < k; r++) {
    qdc_recbuf_clear(cv);
    // Each record reads only its own share of the block.
    BlockRecord br{cv,      fbl,  blk,
                   differs, kind, filter,
                   code,    T,    std::min<uint32_t>(reclen, blklen > T ? blklen - T : 0)};
    for (uint16_t i = 0; i < nd && br.rlev < 3; i++) {
      const qdc_fdesc& d = t._Q_Feld[i];
      if (qdc_istext(d.typ)) {
        if (!br.text(i, d, i + 1 == nd)) break;
      } else if (d.typ == QDT_GEWICHT || qdc_numsize(d.typ, d.len) == 0) {
        code = QDC_E_ATRTYP;
        t._E_level = 4;
        br.rlev = 4;
        break;
      } else if (!br.number(i, d, qdc_numsize(d.typ, d.len))) {
        break;
      }
    }
    const uint16_t rlev = br.rlev;
    cv.recbuf_dirty = static_cast<uint16_t>(br.high);
    // Keep the next record at its own place in the block.
    T += reclen;
    if (rlev >= 4 && code == QDC_E_ATRTYP) {
      t._Q_Nummer = code;
      t._E_level = 4;
      level = std::max(level, rlev);
      break;
    }
    const uint32_t wlen = cv.dev.tco ? br.W : recdatalen + 2u;
    uint16_t wlev = rlev;
    if (wlen > QDC_RECBUF) {
      code = QDC_E_BLKLEN;
      wlev = std::max<uint16_t>(rlev, 3);
    } else if (write_record(cv, f, static_cast<uint16_t>(wlen)) != 0) {
      return 3;
    } else {
      written++;
    }
    level = std::max(level, wlev);
    if (wlev >= 3) break;  // a value test (level 1 or 2) has stored its bound: go on with the block
    if (cv.dev.display > 0) qdc_record_status(cv, k, t._ablk + 1u, t.arec + r, br.keys);
  }
  t.arec += written;
  cv.rx_blkrecs = static_cast<uint16_t>(written);
  t._Q_Nummer = code;
  if (level) t._E_level = level;
  return level;
}

namespace {

// The value of up to eight decimal digits held one a byte (0 to 9, the
// first digit in the lowest byte), as a little-endian load of the text gives
// them after "0" is taken off every byte.
uint32_t eight_digits(uint64_t d) {
  d = d * 10 + (d >> 8);  // pairs
  return static_cast<uint32_t>(((d & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
                                ((d >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >>
                               32);
}

// Decimal text of a value up to the first character that is not part of the
// number. Returns false when no digit stands there. `readable` is the end of
// the memory that may be read (the ring goes on behind the value); `stop`
// is set to the first character not taken.
[[gnu::always_inline]] inline bool parse_dec(const uint8_t* p, uint16_t n, const uint8_t* readable, bool& neg,
                                             uint64_t& mag, bool& over, const uint8_t*& stop) {
  constexpr uint64_t zeros = 0x3030303030303030ull;
  constexpr uint64_t high = 0xF0F0F0F0F0F0F0F0ull;
  if constexpr (std::endian::native == std::endian::little) {
    // The usual value: an optional minus and one to eight digits that fill
    // the text. Its length is known before its bytes are looked at, so the
    // digits are combined while they are checked.
    const bool minus = n > 0 && p[0] == '-';
    const long k = static_cast<long>(n) - minus;
    if (k >= 1 && k <= 8 && readable - (p + minus) >= 8) {
      uint64_t x;
      std::memcpy(&x, p + minus, 8);
      const uint64_t digits = k == 8 ? ~0ull : (1ull << (8 * k)) - 1;
      const uint64_t nondigit = ((x & high) ^ zeros) | (((x + 0x0606060606060606ull) & high) ^ zeros);
      if ((nondigit & digits) == 0) {
        neg = minus;
        mag = eight_digits((x - zeros) << (8 * (8 - k)));
        over = false;
        stop = p + n;
        return true;
      }
    }
  }
  const uint8_t* q = p;
  const uint8_t* const end = p + n;
  while (q < end && (*q == ' ' || *q == '\t')) q++;
  neg = false;
  if (q < end && (*q == '+' || *q == '-')) neg = *q++ == '-';
  mag = 0;
  over = false;
  const uint8_t* const first = q;
  uint64_t m = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Up to eight digits in one step: a value's length varies from record to
    // record, and a loop that ends at a different digit each time is mostly
    // spent in the mispredicted end.
    static constexpr uint32_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    while (q < end && readable - q >= 8) {
      uint64_t x;
      std::memcpy(&x, q, 8);
      // Bytes that are no digit: the first of them (the lowest) is exact, a
      // carry from it can only mark bytes behind it.
      const uint64_t nondigit = ((x & high) ^ zeros) | (((x + 0x0606060606060606ull) & high) ^ zeros);
      const long k = std::min<long>(nondigit ? std::countr_zero(nondigit) / 8 : 8, end - q);
      // Past nineteen digits the checked loop below takes over.
      if (k == 0 || (q - first) + k > 19) break;
      m = m * kPow10[k] + eight_digits((x - zeros) << (8 * (8 - k)));
      q += k;
      if (k < 8) break;
    }
  }
  // Nineteen digits never pass the 64-bit range: only the ones after them
  // are checked.
  const uint8_t* const safe = end - first > 19 ? first + 19 : end;
  for (; q < safe; q++) {
    const unsigned digit = static_cast<unsigned>(*q) - '0';
    if (digit > 9) break;
    m = m * 10 + digit;
  }
  if (q == safe) {
    for (; q < end && *q >= '0' && *q <= '9'; q++) {
      if (m > (UINT64_MAX - 9) / 10) over = true;
      m = m * 10 + (*q - '0');
    }
  }
  mag = m;
  stop = q;
  return q > first;
}

// A 64-bit value from the text of n characters at val: the engine's 64-bit
// reader decides, but a text that is nothing but blanks, a sign and up to
// eighteen digits (far inside the range) is read here at once, as it would
// read it.
bool parse_int64(const uint8_t* val, uint16_t n, const uint8_t* readable, qdc_int64& v) {
  bool neg = false, over = false;
  uint64_t mag = 0;
  const uint8_t* stop = nullptr;
  if (parse_dec(val, n, readable, neg, mag, over, stop) && stop == val + n && !over &&
      mag < 1000000000000000000ull) {
    const auto x = static_cast<int64_t>(mag);
    v = i64_make(neg ? -x : x);
    return true;
  }
  // The reader reads a text of at most 31 characters.
  char text[32];
  const uint16_t k = std::min<uint16_t>(n, 31);
  std::memcpy(text, val, k);
  text[k] = 0;
  return i64_parse(text, v) == 0;
}

}  // namespace

uint16_t PCwrite_textrec(qdc_conv& cv, FILE*& f, uint16_t recdatalen, const uint8_t* r_buff, uint16_t r_size,
                         const qdc_fbl& found, uint16_t kind, uint16_t& ridx) {
  qdc_tel& t = cv.tel;
  const uint16_t nd = std::min<uint16_t>(t._Q_Feldanz, QDC_MAXFLD);
  const bool tco = cv.dev.tco;
  const uint8_t inmo = cv.dev.inmo;
  uint8_t* rec = cv.recbuf;
  qdc_recbuf_clear(cv);
  if (!tco && recdatalen > QDC_RECDATA) {
    t._Q_Nummer = QDC_E_BLKLEN;
    t._E_level = 3;
    return 3;
  }
  uint32_t W = 2;
  // Every write lands below W + the field's width, checked against the buffer.
  uint32_t high = 2;
  uint32_t B = t._Blklen;
  uint16_t level = 0;
  long keys[3] = {0, 0, 0};
  int nkeys = 0;
  t._Q_Nummer = 0;
  // The last descriptor of a text type, whose stored length follows what came.
  int lasttext = -1;
  for (int i = nd - 1; i >= 0; i--)
    if (qdc_istext(t._Q_Feld[i].typ)) {
      lasttext = i == nd - 1 ? i : -1;
      break;
    }

  for (uint16_t i = 0; i < nd; i++) {
    const qdc_fdesc& d = t._Q_Feld[i];
    const qdc_fbe& e = found.e[i];
    const uint16_t len = d.len > 0 ? static_cast<uint16_t>(d.len) : 0;
    // The value as the reader found it, never beyond the ring.
    const bool present = e.valid && e.offs < r_size;
    const uint8_t* val = r_buff + (present ? e.offs : 0);
    const uint16_t vlen = present ? static_cast<uint16_t>(std::min<uint32_t>(e.len, r_size - e.offs)) : 0;
    if (qdc_istext(d.typ)) {
      if (W + len > QDC_RECBUF) {
        t._Q_Nummer = QDC_E_BLKLEN;
        level = 3;
        break;
      }
      high = std::max(high, W + len);
      uint16_t produced = 0;
      if (d.opt == 1 && present) {
        uint8_t* dst = rec + W;
        if (d.typ == QDT_VARSTRUCT) {
          if (qdc_lsvvst(cv, val, vlen, dst, len, produced, QD2HOST) > 0) {
            level = 4;
            break;
          }
        } else if (d.typ == QDT_VARDATA) {
          if (len >= 2) {
            qdc_cnvhex(val, vlen, dst + 2, static_cast<uint16_t>(len - 2), produced, QD2HOST);
            bo_put16(&produced, dst, inmo);
            if (cv.trace) cv.trace(9, "PCwrite: check VARDATA size: wlen=%hd, widx=%d \n", produced, W);
            produced = static_cast<uint16_t>(produced + 2);
          }
          if (cv.trace) cv.trace(9, "PCwrite: VARDATA: tel->TCPMSG.r_ridx=%hu\n", e.idx);
        } else if (qdc_iseco1(cv, d)) {
          qdc_cnvtext(cv, kind, val, dst, vlen, len, QD2HOST);
          produced = std::min(vlen, len);
          if (cv.trace) cv.trace(9, "PCwrite: VARSTR: tel->TCPMSG.r_ridx=%hu\n", e.idx);
        } else {
          qdc_cnvhex(val, vlen, dst, len, produced, QD2HOST);
          if (cv.trace) cv.trace(9, "PCwrite: STR: tel->TCPMSG.r_ridx=%hu\n", e.idx);
        }
        ridx = e.idx;
      }
      if (i == lasttext && tco) {
        // Variable-length record: the last text as long as it came, then a
        // zero byte when it is shorter than its field.
        if (d.opt == 1) {
          W += produced;
          if (produced < len) rec[W++] = 0;
        } else {
          W += 2;
        }
      } else {
        W += len;
      }
      B = B > len ? B - len : 0;
    } else if (d.typ == QDT_GEWICHT || qdc_numsize(d.typ, d.len) == 0) {
      t._Q_Nummer = QDC_E_ATRTYP;
      t._E_level = 4;
      level = 4;
      break;
    } else {
      const uint16_t s = qdc_numsize(d.typ, d.len);
      if (W + s > QDC_RECBUF) {
        t._Q_Nummer = QDC_E_BLKLEN;
        level = 3;
        break;
      }
      high = std::max(high, W + s);
      if (d.opt == 1 && B >= s && present) {
        bool neg = false, over = false;
        uint64_t mag = 0;
        uint8_t* dst = rec + W;
        const uint16_t n = std::min<uint16_t>(vlen, 31);
        const uint8_t* stop = nullptr;
        if (s == 8) {
          qdc_int64 v;
          if (parse_int64(val, n, r_buff + r_size, v)) {
            std::memcpy(dst, &v.high, 4);
            std::memcpy(dst + 4, &v.low, 4);
          }
          if (cv.trace) cv.trace(9, "PCwrite: INT64: tel->TCPMSG.r_ridx=%hu\n", e.idx);
        } else if (parse_dec(val, n, r_buff + r_size, neg, mag, over, stop)) {
          if (s == 2) {
            const auto v = static_cast<uint16_t>(neg ? 0u - mag : mag);  // the low 16 bits of what was read
            std::memcpy(dst, &v, 2);
            if (cv.trace) cv.trace(9, "PCwrite: SHORT: tel->TCPMSG.r_ridx=%hu\n", e.idx);
          } else {
            uint32_t v;
            if (d.typ == QDT_INTBFHX) {
              // Unsigned 32-bit values travel as unsigned text.
              v = neg ? 0u : static_cast<uint32_t>(over || mag > UINT32_MAX ? UINT32_MAX : mag);
            } else if (neg) {
              v = static_cast<uint32_t>(over || mag > 2147483648ull ? INT32_MIN : -static_cast<int64_t>(mag));
            } else {
              v = static_cast<uint32_t>(over || mag > INT32_MAX ? INT32_MAX : mag);
            }
            std::memcpy(dst, &v, 4);
            if (cv.trace) cv.trace(9, "PCwrite: LONG: tel->TCPMSG.r_ridx=%hu\n", e.idx);
          }
        }
        ridx = e.idx;
      }
      if (d.key == 1 && nkeys < 3) keys[nkeys++] = key_value(rec + W, s);
      W += s;
      B = B > s ? B - s : 0;
    }
  }
  cv.recbuf_dirty = static_cast<uint16_t>(high);
  if (level >= 4) return level;
  const uint32_t wlen = tco ? W : recdatalen + 2u;
  if (wlen > QDC_RECBUF) {
    t._Q_Nummer = QDC_E_BLKLEN;
    t._E_level = 3;
    return 3;
  }
  if (write_record(cv, f, static_cast<uint16_t>(wlen)) != 0) return 3;
  t.arec += 1;
  qdc_record_status(cv, 0, t._ablk + 1u, t.arec, keys);
  return level;
}

uint16_t PCwrite_text(qdc_conv& cv, FILE*& f, uint16_t recdatalen, qdc_textblocks& src, const qdc_fbl& fbl,
                      uint16_t kind) {
  qdc_tel& t = cv.tel;
  uint16_t level = 0;
  if (cv.trace) src.trace_start(cv);
  // One working copy for the walk, of the entries anyone reads: the source
  // fills the listed ones anew for every record, the record takes one per
  // descriptor.
  qdc_fbl copy;
  copy.count = fbl.count;
  const uint16_t used = std::max<uint16_t>(std::min<uint16_t>(fbl.count, QDC_MAXFLD),
                                           std::min<uint16_t>(t._Q_Feldanz, QDC_MAXFLD));
  std::copy_n(fbl.e, used, copy.e);
  while (src.record_waiting()) {
    qdc_recbuf_clear(cv);
    const uint16_t lv = src.read_record(copy);
    if (lv == 1 && t._Q_Nummer == QDC_E_NOFIELD) {
      // A record block without any of our fields is a keep-alive frame.
      t._Q_Nummer = 0;
      t._E_level = 0;
      level = 0;
      t._waits++;
      t._dummies++;
      if (cv.trace) cv.trace(9, "PCwrite: dummy frame #:%d\n", t._waits);
      if (cv.dev.display > 0)
        qdc_conv_status(cv, 1, t.arec, cv.dev.display > 1 ? "Waiting for data ..." : "");
      if (t._TCP_Blknr != 0) src.acknowledge();
    } else {
      t._waits = 0;
      t._dummies = 0;
      uint16_t ridx = src.position();
      level = PCwrite_textrec(cv, f, recdatalen, src.text(), src.text_size(), copy, kind, ridx);
      src.set_position(ridx);
      if (level >= 3 && !f) return level;
    }
    if (src.last_of_block()) {
      src.end_block(cv);
      return level;
    }
    src.next_record(cv);
  }
  src.drained(cv);
  return level;
}
