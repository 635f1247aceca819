#include "conv/qdcpcread.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

constexpr uint8_t ESC = 27;

// The violated bound that replaces a value that failed its test.
bool failed_bound(const qdc_fdesc& d, uint16_t code, uint32_t& bound) {
  if (code == QDC_E_MAXVAL)
    bound = qdc_limlo(d.max);
  else if (code == QDC_E_MINVAL)
    bound = qdc_limlo(d.min);
  else
    return false;
  return true;
}

int64_t host_value(const uint8_t* p, uint16_t s, bool is_unsigned) {
  if (s == 2) {
    uint16_t u;
    std::memcpy(&u, p, 2);
    return is_unsigned ? u : static_cast<int16_t>(u);
  }
  if (s == 4) {
    uint32_t u;
    std::memcpy(&u, p, 4);
    return is_unsigned ? u : static_cast<int32_t>(u);
  }
  uint8_t tmp[8];
  std::memcpy(tmp, p, 8);
  return qdc_lim(reinterpret_cast<uint8_t(&)[8]>(tmp));
}

// Display status of one record: "maxrec=.. ablk=.. arec=.. key1=.. key2=.. key3=..".
// The summary line of a checking pass (file state 3).
struct CheckLine {
  char buf[1024];
  size_t n = 0;
  void add(const char* fmt, const char* sym, long v) {
    char tmp[64];
    int k = std::snprintf(tmp, sizeof tmp, fmt, sym, v);
    if (k > 0 && n + static_cast<size_t>(k) < sizeof buf) {
      std::memcpy(buf + n, tmp, static_cast<size_t>(k));
      n += static_cast<size_t>(k);
      buf[n] = 0;
    }
  }
};

// Whether any of eight bytes is a control byte (below 32) or "@".
constexpr bool needs_escape(uint64_t x) {
  constexpr uint64_t ones = 0x0101010101010101ull;
  constexpr uint64_t highs = 0x8080808080808080ull;
  const uint64_t below32 = (x - ones * 32) & ~x & highs;
  const uint64_t at = x ^ (ones * '@');
  const uint64_t is_at = (at - ones) & ~at & highs;
  return (below32 | is_at) != 0;
}

// Writes into s_buff and refuses to pass its last byte.
struct TextOut {
  char* buf;
  uint16_t w = 0;
  bool full = false;
  bool put(const void* p, size_t n) {
    if (full || w + n > QDC_SBUF - 1) {
      full = true;
      return false;
    }
    std::memcpy(buf + w, p, n);
    w = static_cast<uint16_t>(w + n);
    return true;
  }
  bool putc(uint8_t c) { return put(&c, 1); }
  bool puts(const char* s) { return put(s, std::strlen(s)); }
  // A whole number in decimal, as "%d" / "%ld" / "%u" would write it.
  template <class Int>
  bool putnum(Int v) {
    constexpr size_t widest = 24;  // more than any 64-bit number takes
    if (!full && w + widest <= QDC_SBUF - 1) {
      // Room for any number: straight into the buffer.
      const auto r = std::to_chars(buf + w, buf + w + widest, v);
      w = static_cast<uint16_t>(r.ptr - buf);
      return true;
    }
    char tmp[widest];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    return put(tmp, static_cast<size_t>(r.ptr - tmp));
  }
  // n bytes with every control byte and '@' escaped as "@XX"; all of it or
  // nothing (a text cut inside is no text).
  bool putescaped(const uint8_t* v, uint16_t n) {
    static const char hex[] = "0123456789ABCDEF";
    if (full) return false;
    char* const end = buf + (QDC_SBUF - 1);
    char* d = buf + w;
    uint16_t k = 0;
    while (k < n) {
      // Eight bytes at a time while none of them needs escaping.
      if (n - k >= 8 && end - d >= 8) {
        uint64_t x;
        std::memcpy(&x, v + k, 8);
        if (!needs_escape(x)) {
          std::memcpy(d, &x, 8);
          d += 8;
          k = static_cast<uint16_t>(k + 8);
          continue;
        }
      }
      const uint8_t b = v[k++];
      if (b < 32 || b == '@') {
        if (end - d < 3) return full = true, false;
        d[0] = '@';
        d[1] = hex[b >> 4];
        d[2] = hex[b & 15];
        d += 3;
      } else {
        if (d == end) return full = true, false;
        *d++ = static_cast<char>(b);
      }
    }
    w = static_cast<uint16_t>(d - buf);
    return true;
  }
  uint16_t room() const { return full ? 0 : static_cast<uint16_t>(QDC_SBUF - 1 - w); }
};

}  // namespace

uint16_t qdc_recread(FILE* f, uint8_t* buf, uint16_t& L) {
  uint8_t w[2];
  if (!f || std::fread(w, 1, 2, f) != 2) return QDC_E_EOF;
  L = static_cast<uint16_t>(w[0] | (w[1] << 8));
  if (L > QDC_RECBUF || L < 2) return QDC_E_BLKLEN;
  if (std::fread(buf, 1, L - 2u, f) != L - 2u) return QDC_E_EOF;
  return 0;
}

namespace {

// Reads one record into the record buffer and writes its status entry.
// Returns 0, or the code of the failure.
uint16_t read_record(qdc_conv& cv, FILE* f, uint16_t kind, uint8_t state, uint16_t& R) {
  if (kind < 100) return QDC_E_EOF;  // records without length words cannot be read
  uint16_t L = 0;
  const uint16_t rc = qdc_recread(f, cv.recbuf, L);
  // A failed read may have left part of a record behind.
  cv.recbuf_dirty = rc ? QDC_RECBUF : std::max<uint16_t>(cv.recbuf_dirty, static_cast<uint16_t>(L - 2));
  if (rc == QDC_E_BLKLEN && cv.trace) cv.trace(9, "PCread: QDC_E_BLKLEN slen=%d \n", L);
  if (rc) return rc;
  R = static_cast<uint16_t>(L - 2);
  if (state == QDC_FS_SEND && cv.staf) {
    // The entry starts with both status words 0; the transfer loop completes
    // the block's entries once the device has answered.
    uint8_t head[10] = {};
    const uint16_t el = static_cast<uint16_t>(L + 8);
    head[0] = static_cast<uint8_t>(el);
    head[1] = static_cast<uint8_t>(el >> 8);
    if (cv.stat_block_entries == 0) cv.stat_block_start = std::ftell(cv.staf);
    std::fwrite(head, 1, 10, cv.staf);
    std::fwrite(cv.recbuf, 1, R, cv.staf);
    cv.stat_block_entries++;
    cv.stat_entry_len = el;
  }
  return 0;
}

}  // namespace

// ---- block form ------------------------------------------------------------

namespace {

struct BlockPass {
  qdc_conv& cv;
  const qdc_fbl& fbl;
  uint8_t* blk;
  uint8_t differs;
  uint16_t kind;
  uint8_t state;
  uint16_t filter;
  uint16_t reclen;
  bool single;  // the block carries one record
  uint32_t T = 0;
  uint32_t E = 0;
  uint16_t level = 0;
  uint16_t code = 0;
  CheckLine* line;

  bool room(uint32_t n) {
    if (T + n <= QDC_BLKDATA) return true;
    code = QDC_E_BLKLEN;  // the descriptors do not fit the block data area
    level = std::max<uint16_t>(level, 3);
    return false;
  }

  // Writes a number of size s (host order at p) into the block at T, after its
  // test. Returns false when the record must stop.
  void put_number(const qdc_fdesc& d, uint16_t i, const uint8_t* p, uint16_t s, uint32_t recidx) {
    uint8_t v[8];
    std::memcpy(v, p, s);
    if (s == 2 || s == 4) {
      const uint16_t r = qdc_filter(cv, v, i, s, filter);
      if (r > 0) {
        const uint16_t qn = cv.tel._Q_Nummer;
        uint32_t bound;
        if (failed_bound(d, qn, bound)) std::memcpy(v, &bound, s);  // low bytes on this host
        cv.tel._E_level = r;
        level = std::max(level, r);
        code = qn;
        if (s == 4) {
          qdc_overflow_status(cv, d, r, cv.tel.arec);
        } else if (!differs) {
          qdc_conv_status(cv, 3, recidx, "");
          cv.tel._statwritten = 1;
        }
        cv.tel._Q_Nummer = qn;
      } else if (line && state == QDC_FS_CHECK && !differs) {
        const long x = static_cast<long>(host_value(v, s, d.typ == QDT_INTBFHX));
        if (x != 0) line->add(s == 4 ? "%4.4s: %ld " : "%4.4s: %d ", d.sym, x);
      }
    }
    if (s == 2)
      bo_put16(v, blk + T, cv.dev.inmo);
    else if (s == 4)
      bo_put32(v, blk + T, cv.dev.inmo);
    else
      bo_put64(v, blk + T, cv.dev.inmo);
  }

  // Converts or copies n text bytes of descriptor d into the block at T.
  bool put_text(const qdc_fdesc& d, const uint8_t* src, uint16_t n) {
    if (n == 0) return true;
    if (!room(n)) return false;
    if (d.typ == QDT_VARSTRUCT) {
      if (qdc_cnvvarstruct(cv, src, blk + T, static_cast<int16_t>(n), QDC_TOTEL) > 0) {
        code = cv.tel._Q_Nummer;
        level = std::max<uint16_t>(level, 4);
        return false;
      }
    } else if (qdc_iseco1(cv, d)) {
      qdc_cnvtext(cv, kind, src, blk + T, n, n, QDC_TOTEL);
    } else {
      std::memcpy(blk + T, src, n);
    }
    return true;
  }

  // One record of the block. Returns false when the block must end.
  bool record(uint16_t R, uint32_t recidx, long keys[3]) {
    qdc_tel& t = cv.tel;
    const uint8_t* rec = cv.recbuf;
    const uint16_t datalen = R;
    uint32_t P = 0;         // read position (direct)
    int32_t left = reclen;  // telegram record length left (mapped)
    int nkeys = 0;
    const uint16_t nd = std::min<uint16_t>(t._Q_Feldanz, QDC_MAXFLD);
    for (uint16_t i = 0; i < nd; i++) {
      const qdc_fdesc& d = t._Q_Feld[i];
      const qdc_fbe& e = fbl.e[i];
      const bool last = i + 1 == nd;
      const uint16_t len = d.len > 0 ? static_cast<uint16_t>(d.len) : 0;
      if (qdc_istext(d.typ)) {
        const bool skip_last = last && (d.opt == 0 || (differs && e.opt == 0));
        if (skip_last) {
          if (!room(2)) return false;
          P += 2;
          T += 2;
          R = R > 2 ? static_cast<uint16_t>(R - 2) : 0;
        } else if (!differs) {
          const uint16_t n = std::min(len, R);
          if (!room(last && single ? n : len)) return false;
          if (last && d.typ == QDT_VARDATA && d.opt == 1 && n >= 2) {
            uint16_t cnt;
            bo_get16(rec + P, &cnt, cv.dev.inmo);
            if (cnt > len) {
              code = QDC_E_VDLEN;
              t._E_level = 3;
              level = std::max<uint16_t>(level, 3);
              return false;
            }
          }
          if (d.opt == 1 && !put_text(d, rec + P, n)) return false;
          P += n;
          R = static_cast<uint16_t>(R - n);
          T += (last && single) ? n : len;
        } else {
          if (e.opt == 0) {
            T += static_cast<uint32_t>(std::min<int32_t>(len, std::max<int32_t>(left, 0)));
          } else {
            const uint16_t avail = e.offs < datalen ? static_cast<uint16_t>(datalen - e.offs) : 0;
            const uint16_t n = static_cast<uint16_t>(std::min<int32_t>(
                std::min<int32_t>(std::min<int32_t>(e.len, len), std::max<int32_t>(left, 0)), avail));
            if (!room(len)) return false;
            if (!put_text(d, rec + e.offs, n)) return false;
            T += len;
          }
          left -= len;
          R = R > e.len ? static_cast<uint16_t>(R - e.len) : 0;
        }
        if ((len & 1) && state != QDC_FS_PARB) {
          if (!room(1)) return false;
          blk[T++] = 0;
        }
      } else if (d.typ == QDT_GEWICHT || qdc_numsize(d.typ, d.len) == 0) {
        code = QDC_E_ATRTYP;
        if (cv.trace) cv.trace(9, "PCread: g_tel._Q_Nummer = QDC_E_ATRTYP, Typ=%c\n", d.typ);
        if (d.typ != QDT_GEWICHT) t._E_level = 4;
        level = std::max<uint16_t>(level, 4);
        return false;
      } else {
        const uint16_t s = qdc_numsize(d.typ, d.len);
        if (!room(s)) return false;
        if (!differs) {
          if (R >= s) {
            if (d.opt == 1) put_number(d, i, rec + P, s, recidx);
            if (d.key == 1 && nkeys < 3) keys[nkeys++] = static_cast<long>(host_value(rec + P, s, false));
            P += s;
            R = static_cast<uint16_t>(R - s);
          } else {
            R = 0;
          }
          T += s;
        } else {
          const bool fits = left >= s;
          if (e.opt == 1 && d.opt == 1 && fits && e.offs + std::min<uint16_t>(e.len, s) <= datalen) {
            uint8_t v[8] = {};
            if (s == 8) {
              if (e.len == 8) {
                std::memcpy(v, rec + e.offs, 8);
              } else if ((e.typ == QDT_INTEGER || e.typ == QDT_INTBFHX) && (e.len == 2 || e.len == 4)) {
                qdc_setlim(reinterpret_cast<uint8_t(&)[8]>(v), host_value(rec + e.offs, e.len, false));
              }
            } else {
              std::memcpy(v, rec + e.offs, std::min<uint16_t>(s, e.len));
              if (e.len < s && (v[e.len - 1] & 0x80)) std::memset(v + e.len, 0xFF, s - e.len);
            }
            put_number(d, i, v, s, recidx);
            if (d.key == 1 && nkeys < 3) keys[nkeys++] = static_cast<long>(host_value(v, s, false));
          }
          if (fits) T += s;
          left -= s;
          R = R > e.len ? static_cast<uint16_t>(R - e.len) : 0;
        }
      }
      if (d.key == 1) E = T;
      if (level >= 3) return false;
    }
    return true;
  }
};

}  // namespace

uint32_t qdc_blockrecs(const qdc_conv& cv, uint16_t reclen, uint32_t maxrec) {
  uint32_t k = 1;
  if (reclen > 0 && reclen < cv.dev.blck) {
    k = cv.dev.blck / reclen;
    if (maxrec > 0) k = std::min<uint32_t>(k, maxrec);
    // The records of a block must fit the block data area.
    k = std::min<uint32_t>(k, std::max<uint32_t>(1, QDC_BLKDATA / reclen));
  }
  return std::max<uint32_t>(k, 1);
}

static uint16_t pcread_block(qdc_conv& cv, FILE*& f, uint16_t reclen, qdc_telout& tel, const qdc_fbl& fbl,
                             uint8_t differs, uint16_t kind, uint8_t state, uint16_t filter,
                             CheckLine* line) {
  qdc_tel& t = cv.tel;
  const uint32_t k = state == QDC_FS_SEND ? qdc_blockrecs(cv, reclen, t.maxrec) : 1;
  t._blkrecs = static_cast<uint16_t>(k);
  t._Blklen = 0;
  BlockPass bp{cv, fbl, tel.blk, differs, kind, state, filter, reclen, k == 1, 0, 0, 0, 0, line};
  uint32_t done = 0;
  for (uint32_t r = 0; r < k; r++) {
    uint16_t R = 0;
    const uint16_t rc = read_record(cv, f, kind, state, R);
    if (rc == QDC_E_EOF && k > 1 && r > 0 && done > 0) {
      // End of the file inside a block of several records: send what was read.
      t._blkrecs = static_cast<uint16_t>(done);
      break;
    }
    if (rc == QDC_E_EOF && k > 1 && done == 0) {
      t._Blklen = 0;
      t._blkrecs = 0;
      return 0;
    }
    if (rc) {
      qdc_fclose(f);
      t._Q_Nummer = rc;
      t._E_level = 3;
      if (cv.trace)
        cv.trace(9, "PCread: g_tel._E_level=%hd, g_tel._Q_Nummer=%hu \n", t._E_level, t._Q_Nummer);
      return 3;
    }
    long keys[3] = {0, 0, 0};
    const bool go_on = bp.record(R, r, keys);
    done++;
    if (state == QDC_FS_SEND) qdc_record_status(cv, t.maxrec, t._ablk + 1u, t.arec + r, keys);
    if (k == 1 && bp.level < 4) {
      if (t._AktIdent == 'S' || (t._AktIdent == 'R' && state == QDC_FS_SEND)) {
        uint32_t n = bp.T;
        while (n > 0 && tel.blk[n - 1] == 0) n--;
        t._Blklen = static_cast<uint16_t>(n);
      } else if (state == QDC_FS_CHECK || state == QDC_FS_PARB) {
        t._Blklen = static_cast<uint16_t>(bp.T);
      } else {
        t._Blklen = static_cast<uint16_t>(bp.E);
      }
    }
    if (!go_on) break;
  }
  t.arec += done;
  if (k > 1) t._Blklen = static_cast<uint16_t>(bp.T);
  t._Q_Nummer = bp.code;
  return bp.level;
}

// ---- text form -------------------------------------------------------------

namespace {

// One record into a text telegram: each field as its symbol, its value in
// text and an ESC.
struct TextPass {
  qdc_conv& cv;
  qdc_telout& tel;
  TextOut& out;
  uint8_t differs;
  uint16_t kind;
  uint16_t filter;
  CheckLine* line;
  uint16_t level = 0;
  uint16_t code = 0;
  long keys[3] = {0, 0, 0};
  int nkeys = 0;

  // A text value of descriptor d: v holds avail bytes of it.
  void text(const qdc_fdesc& d, const qdc_fbe& e, const uint8_t* v, uint16_t avail) {
    if (cv.trace && filter != QDF_KEYS) cv.trace(9, "PCread: Attribut %4s definiert \n", e.sym);
    uint16_t produced = 0;
    if (d.typ == QDT_VARDATA) {
      uint16_t cnt = 0;
      if (avail >= 2) bo_get16(v, &cnt, cv.dev.inmo);
      cnt = std::min<uint16_t>(cnt, avail >= 2 ? avail - 2 : 0);
      if (cnt > 0) {
        out.put(e.sym, 4);
        qdc_cnvhex(v + 2, cnt, reinterpret_cast<uint8_t*>(tel.s_buff) + out.w, out.room(), produced,
                   QDC_TOTEL);
        if (produced < cnt)
          out.full = true;  // the escaped text did not fit
        else
          out.w = static_cast<uint16_t>(out.w + produced);
      }
    } else if (d.typ == QDT_VARSTRUCT) {
      out.put(e.sym, 4);
      if (qdc_lsvvst(cv, v, avail, reinterpret_cast<uint8_t*>(tel.s_buff) + out.w, out.room(), produced,
                     QDC_TOTEL) > 0) {
        if (cv.trace) cv.trace(9, "PCread: VARSTRUCT error: ATTSYM = %4s \n", e.sym);
        code = QDC_E_VSTKIND;
        level = 4;
      } else {
        out.w = static_cast<uint16_t>(out.w + produced);
      }
    } else {
      out.put(e.sym, 4);
      uint16_t n = 0;
      if (qdc_iseco1(cv, d)) {
        uint8_t scratch[QDC_RECBUF];
        std::memset(scratch, 0, avail + 1u);
        qdc_cnvtext(cv, kind, v, scratch, avail, avail, QDC_TOTEL);
        while (n < avail && scratch[n]) n++;
        out.put(scratch, n);
      } else {
        const void* z = std::memchr(v, 0, avail);
        n = z ? static_cast<uint16_t>(static_cast<const uint8_t*>(z) - v) : avail;
        out.putescaped(v, n);
      }
    }
    out.putc(ESC);
  }

  // A number of s bytes of descriptor i in decimal, after its value test; a
  // value that fails the test goes out as the bound it broke. `holds` tells
  // whether the record has the value's bytes.
  void number(uint16_t i, const qdc_fdesc& d, const qdc_fbe& e, const uint8_t* v, uint16_t s, bool holds) {
    qdc_tel& t = cv.tel;
    const bool hx = d.typ == QDT_INTBFHX;
    out.put(e.sym, 4);
    if (holds) {
      uint8_t raw[8] = {};
      if (differs && e.len < s) {
        std::memcpy(raw, v, e.len);
        if (e.len > 0 && (raw[e.len - 1] & 0x80) && !hx) std::memset(raw + e.len, 0xFF, s - e.len);
      } else {
        std::memcpy(raw, v, s);
      }
      int64_t x = host_value(raw, s, hx);
      if (s == 2 || s == 4) {
        const uint16_t r = qdc_filter(cv, raw, i, s, filter);
        if (r > 0) {
          const uint16_t qn = t._Q_Nummer;
          uint32_t bound;
          level = std::max(level, r);
          code = qn;
          t._E_level = r;
          if (failed_bound(d, qn, bound))
            out.putnum(s == 4 ? static_cast<long>(static_cast<int32_t>(bound))
                              : static_cast<long>(static_cast<int16_t>(bound)));
          qdc_overflow_status(cv, d, r, t.arec);
          t._Q_Nummer = qn;
        } else {
          if (s == 2 && hx)
            out.putnum(static_cast<unsigned>(static_cast<uint16_t>(x)));
          else if (s == 2)
            out.putnum(static_cast<int>(static_cast<int16_t>(x)));
          else if (hx)
            out.putnum(static_cast<unsigned long>(static_cast<uint32_t>(x)));
          else
            out.putnum(static_cast<long>(static_cast<int32_t>(x)));
          if (line && x != 0) line->add(s == 4 ? "%4.4s: %ld " : "%4.4s: %d ", d.sym, static_cast<long>(x));
        }
      } else {
        out.putnum(static_cast<long long>(x));  // as i64_format writes it
      }
      if (d.key == 1 && nkeys < 3) keys[nkeys++] = static_cast<long>(x);
    }
    out.putc(ESC);
  }

  // A key field the table lacks still goes out, with the field's minimum.
  void missing_key(const qdc_fdesc& d, uint16_t s) {
    char tmp[48];
    out.put(d.sym, 4);
    if (s == 8)
      i64_format(i64_make(qdc_lim(d.min)), tmp);
    else
      std::snprintf(tmp, sizeof tmp, "%ld", static_cast<long>(static_cast<int32_t>(qdc_limlo(d.min))));
    out.puts(tmp);
    out.putc(ESC);
  }
};

}  // namespace

static uint16_t pcread_text(qdc_conv& cv, FILE*& f, qdc_telout& tel, const qdc_fbl& fbl, uint8_t differs,
                            uint16_t kind, uint8_t state, uint16_t filter, CheckLine* line) {
  qdc_tel& t = cv.tel;
  uint16_t R = 0;
  const uint16_t rc = read_record(cv, f, kind, state, R);
  if (rc) {
    qdc_fclose(f);
    t._Q_Nummer = rc;
    t._E_level = 3;
    if (cv.trace) cv.trace(9, "PCread: g_tel._E_level=%hd, g_tel._Q_Nummer=%hu \n", t._E_level, t._Q_Nummer);
    return 3;
  }
  const uint16_t datalen = R;
  const uint8_t* rec = cv.recbuf;
  TextOut out{tel.s_buff};
  if (cv.trace && filter != QDF_KEYS) cv.trace(9, "PCread: tel->TCPMSG.s_widx= %hd\n", static_cast<short>(0));
  out.put(t._D_Name, 6);
  out.putc(ESC);
  if (tel.s_D_Name) std::memcpy(tel.s_D_Name, t._D_Name, 6);
  if (tel.s_AktIdent) *tel.s_AktIdent = t._AktIdent;
  out.putc(static_cast<uint8_t>(t._AktIdent));
  if (t._tid < 10) out.putc('0');  // "%02d"
  out.putnum(static_cast<int>(t._tid));
  out.putc(ESC);

  TextPass tp{cv, tel, out, differs, kind, filter, line};
  uint32_t P = 0;
  const uint16_t nd = std::min<uint16_t>(t._Q_Feldanz, QDC_MAXFLD);
  for (uint16_t i = 0; i < nd && tp.level < 4; i++) {
    const qdc_fdesc& d = t._Q_Feld[i];
    const qdc_fbe& e = fbl.e[i];
    if (cv.trace && filter != QDF_KEYS && d.sym[0])
      cv.trace(9, "PCread: symbol[%i] of typ[%d] = %4.4s\n", i, d.typ, d.sym);
    // Where the value stands in the record and how wide it is there.
    const uint16_t width = differs ? e.len
                                   : (qdc_istext(d.typ) ? static_cast<uint16_t>(std::max<int16_t>(d.len, 0))
                                                        : qdc_numsize(d.typ, d.len));
    const uint32_t at = differs ? e.offs : P;
    const uint16_t avail = at < datalen ? static_cast<uint16_t>(std::min<uint32_t>(datalen - at, width)) : 0;
    if (qdc_istext(d.typ)) {
      if (e.opt == 1) tp.text(d, e, rec + at, avail);
    } else if (d.typ == QDT_GEWICHT || qdc_numsize(d.typ, d.len) == 0) {
      tp.code = QDC_E_ATRTYP;
      if (cv.trace) cv.trace(9, "PCread: g_tel._Q_Nummer = QDC_E_ATRTYP, Typ=%c\n", d.typ);
      if (d.typ != QDT_GEWICHT) t._E_level = 4;
      tp.level = 4;
    } else {
      const uint16_t s = qdc_numsize(d.typ, d.len);
      if (e.opt == 1 && d.opt == 1) {
        const bool holds = differs ? (at + std::min<uint16_t>(e.len, s) <= datalen) : R >= s;
        tp.number(i, d, e, rec + at, s, holds);
      } else if (d.key == 1 && e.opt == 0 && d.opt == 1) {
        tp.missing_key(d, s);
      }
    }
    P += width;
    R = R > width ? static_cast<uint16_t>(R - width) : 0;
    if (out.full) {
      tp.code = QDC_E_SBUFF;
      tp.level = 4;
      break;
    }
  }
  *tel.s_widx = out.w;
  // Counted on its own: the block number is 16 bits wide and wraps in a
  // table of more than 65535 records, where the count must go on.
  t.arec += 1;
  if (state == QDC_FS_SEND) qdc_record_status(cv, t.maxrec, t._ablk, t.arec, tp.keys);
  t._Q_Nummer = tp.code;
  return tp.level;
}

uint16_t PCread(qdc_conv& cv, FILE*& f, uint16_t reclen, qdc_telout& tel, const qdc_fbl& fbl, uint8_t differs,
                uint16_t kind, uint8_t state, uint16_t filter) {
  qdc_tel& t = cv.tel;
  t._Q_Nummer = 0;
  qdc_recbuf_clear(cv);
  CheckLine line;
  line.n = 0;
  line.buf[0] = 0;
  if (state == QDC_FS_CHECK) {
    const int k = std::snprintf(line.buf, sizeof line.buf, "%s( ", cv.parf ? cv.parf : "");
    line.n = k > 0 ? std::min<size_t>(static_cast<size_t>(k), sizeof line.buf - 1) : 0;
  }
  cv.stat_block_entries = 0;
  const bool block = cv.dev.form == QDC_FORM_BLOCK || (cv.dev.form == QDC_FORM_TEXT && state == QDC_FS_PARB);
  uint16_t level;
  if (block) {
    std::memset(tel.blk, 0, QDC_BLKDATA);
    level = pcread_block(cv, f, reclen, tel, fbl, differs, kind, state, filter, &line);
  } else {
    level =
        pcread_text(cv, f, tel, fbl, differs, kind, state, filter, state == QDC_FS_CHECK ? &line : nullptr);
  }
  // Back to the block's first status entry, for the result writer.
  if (cv.staf && cv.stat_block_entries > 0) std::fseek(cv.staf, cv.stat_block_start, SEEK_SET);
  if (state == QDC_FS_CHECK) {
    line.add("%s)", " ", 0);  // closes the line with " )"
    if (t._AktIdent != 'S' && t._AktIdent != 'R') qdc_conv_status(cv, 1, t.arec, line.buf);
  }
  return level;
}
