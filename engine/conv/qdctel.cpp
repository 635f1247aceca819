#include "conv/qdctel.h"

#include <algorithm>
#include <cstdarg>

#include "qd/qdc_int64.h"

namespace {

uint16_t rd16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Old and new symbols of the tables whose field names changed with device
// program version 250. Rows end at the first pair of blanks.
struct SymRow {
  const char* table;
  const char* olds[5];
  const char* news[5];
};
const SymRow kSymMap[] = {
    {"PLST  ", {"LONU", "TERM", "TEXT", "    ", "    "}, {"LOGN", "TSNU", "PLTE", "    ", "    "}},
    {"PLSO  ", {"SONU", "SOFD", "SORA", "    ", "    "}, {"CONU", "COFD", "CORA", "    ", "    "}},
    {"MWST  ", {"TEXT", "    ", "    ", "    ", "    "}, {"MWTE", "    ", "    ", "    ", "    "}},
    {"HWST  ", {"TEXT", "    ", "    ", "    ", "    "}, {"HWGT", "    ", "    ", "    ", "    "}},
    {"HAST  ", {"TEXT", "    ", "    ", "    ", "    "}, {"HATE", "    ", "    ", "    ", "    "}},
    {"TRST  ", {"TEXT", "    ", "    ", "    ", "    "}, {"TSTE", "    ", "    ", "    ", "    "}},
    {"MAST  ", {"HKEY", "AUTO", "    ", "    ", "    "}, {"TSFC", "AUMO", "    ", "    ", "    "}},
    {"AWST  ", {"AWNU", "AWBD", "    ", "    ", "    "}, {"STAB", "BENU", "    ", "    ", "    "}},
    {"      ", {"    ", "    ", "    ", "    ", "    "}, {"    ", "    ", "    ", "    ", "    "}},
    {"      ", {"    ", "    ", "    ", "    ", "    "}, {"    ", "    ", "    ", "    ", "    "}},
};

// A header slot in either form, unpacked.
struct Slot {
  char sym[4];
  int16_t len;
  uint8_t min[8];
  uint8_t max[8];
  uint8_t typ, key, opt, flag3;
};

Slot read_slot(const uint8_t* head, uint16_t size, uint16_t i) {
  Slot s{};
  if (size == 2946) {
    const uint8_t* p = head + 340 + i * 26;
    std::memcpy(s.sym, p, 4);
    s.len = static_cast<int16_t>(rd16(p + 4));
    std::memcpy(s.min, p + 6, 8);
    std::memcpy(s.max, p + 14, 8);
    s.typ = p[22];
    s.key = p[23] ? 1 : 0;
    s.opt = p[24] ? 1 : 0;
    s.flag3 = p[25];
  } else {
    const uint8_t* p = head + 340 + i * 10;
    std::memcpy(s.sym, p, 4);
    s.len = static_cast<int16_t>(rd16(p + 4));
    s.typ = p[6] & 0x0F;
    s.key = p[7] ? 1 : 0;
    s.opt = p[8] ? 1 : 0;
    s.flag3 = p[9];
  }
  return s;
}

// Field count announced by a header image, or 0 for an unknown size.
uint16_t head_fields(const uint8_t* head, size_t headlen, uint16_t& size) {
  size = headlen >= 2 ? rd16(head) : 0;
  if ((size != 2946 && size != 1346) || headlen < size) {
    size = 0;
    return 0;
  }
  return rd16(head + 338) / (size == 2946 ? 26 : 10);
}

}  // namespace

int64_t qdc_lim(const uint8_t (&v)[8]) {
  qdc_int64 x;
  std::memcpy(&x.high, v, 4);
  std::memcpy(&x.low, v + 4, 4);
  return i64_value(x);
}

uint32_t qdc_limlo(const uint8_t (&v)[8]) {
  uint32_t lo;
  std::memcpy(&lo, v + 4, 4);
  return lo;
}

void qdc_setlim(uint8_t (&v)[8], int64_t value) {
  const qdc_int64 x = i64_make(value);
  std::memcpy(v, &x.high, 4);
  std::memcpy(v + 4, &x.low, 4);
}

void qdc_convtrace::operator()(int level, const char* fmt, ...) const {
  if (!sink) return;
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  sink(level, line);
}

void qdc_conv_status(qdc_conv& cv, uint8_t kind, uint32_t arec, const char* text) {
  if (cv.status) cv.status(cv.status_ctx, cv.tel, kind, arec, text);
}

uint16_t PCgetlen(qdc_conv& cv, uint16_t& total, int to_even) {
  qdc_tel& t = cv.tel;
  t._Q_Nummer = 0;
  if (t._Q_Feldanz > QDC_MAXFLD) {
    t._Q_Nummer = QDC_E_FIELDS;
    return 4;
  }
  uint32_t sum = 0;
  for (uint16_t i = 0; i < t._Q_Feldanz; i++) {
    qdc_fdesc& d = t._Q_Feld[i];
    uint16_t n = 0;
    if (qdc_istext(d.typ)) {
      n = d.len > 0 ? static_cast<uint16_t>(d.len) : 0;
      if ((n & 1) && to_even) n++;
    } else if (d.typ == QDT_INTBFEX) {
      n = 2;
      d.opt = 1;
    } else if (d.typ != QDT_GEWICHT && (n = qdc_numsize(d.typ, d.len)) != 0) {
    } else {
      t._tlen[i] = 0;
      t._Q_Nummer = QDC_E_ATRTYP;
      if (cv.trace) cv.trace(9, "PCgetlen: g_tel._Q_Nummer = QDC_E_ATRTYP, Typ=%c\n", d.typ);
      return 4;
    }
    t._tlen[i] = n;
    sum += n;
  }
  if (sum > 0xFFFF) {  // a total that a u16 cannot carry is no record length
    t._Q_Nummer = QDC_E_BLKLEN;
    return 4;
  }
  total = static_cast<uint16_t>(sum);
  return 0;
}

uint16_t qdc_symrename(const qdc_conv& cv, const char* sym, char* out, const char* table, uint16_t& rc) {
  rc = 0;
  if (cv.dev.styp != 'S') return 0;
  for (const SymRow& row : kSymMap) {
    if (std::memcmp(row.table, table, 6) != 0) continue;
    for (int k = 0; k < 5; k++) {
      if (std::memcmp(sym, row.olds[k], 4) == 0) {
        if (cv.dev.version >= 250) std::memcpy(out, row.news[k], 4);
        return 0;
      }
      if (std::memcmp(sym, row.news[k], 4) == 0) {
        if (cv.dev.version < 250) std::memcpy(out, row.olds[k], 4);
        return 0;
      }
      if (std::memcmp(row.olds[k], "    ", 4) == 0 && std::memcmp(row.news[k], "    ", 4) == 0) return 0;
    }
    return 0;
  }
  return 0;
}

uint16_t PCfbl(qdc_conv& cv, qdc_fbl& fbl, const uint8_t* head, size_t headlen, uint16_t& rc) {
  qdc_fbl work{};
  rc = 0;
  uint16_t level = 0;
  uint16_t size = 0;
  const uint16_t nfields = head_fields(head, headlen, size);
  if (size == 0) {
    if (cv.trace) cv.trace(9, "Unknown header size\n");
  } else if (nfields > QDC_MAXFLD) {
    rc = QDC_E_FIELDS;
    return 3;
  }
  if (cv.trace && size)
    cv.trace(9, size == 2946 ? "PCfbl[HE93]: anzfb= %hd\n" : "PCfbl[HE922]: anzfb= %hd\n", nfields);

  Slot slots[QDC_MAXFLD];
  uint32_t offs = 0;
  for (uint16_t i = 0; i < nfields; i++) {
    Slot& s = slots[i];
    s = read_slot(head, size, i);
    qdc_fbe& e = work.e[i];
    e.valid = 1;
    e.idx = i;
    std::memcpy(e.sym, s.sym, 4);
    e.key = s.key;
    e.opt = s.opt;
    e.typ = s.typ;
    e.offs = static_cast<uint16_t>(offs);
    const uint16_t width = s.len > 0 ? static_cast<uint16_t>(s.len) : 0;
    uint16_t n = 0;
    bool rename = true;
    bool ok = true;
    switch (s.typ) {
      case QDT_STRING:
      case QDT_VARSTR:
        n = width;
        break;
      case QDT_VARDATA:
      case QDT_VARSTRUCT:
        n = width;
        rename = false;
        break;
      case QDT_DATUM:
        n = 4;
        rename = false;
        break;
      case QDT_INTBFDB:
        if (size == 1346) {
          n = 2;
          rename = false;
        } else {
          n = qdc_numsize(s.typ, s.len);
        }
        break;
      case QDT_GELD:
      case QDT_INTEGER:
        n = qdc_numsize(s.typ, s.len);
        break;
      case QDT_INTBFHX:
        ok = size == 2946;
        n = qdc_numsize(s.typ, s.len);
        break;
      case QDT_INTBFEX:
        n = 2;
        break;
      default:
        ok = false;
        break;
    }
    if (cv.trace)
      cv.trace(9,
               size == 2946 ? "PCfbl: head->HE93._F_Feld[%hd].typ= %hd\n"
                            : "PCfbl: head->HE922._F_Feld[%hd].typ= %hd\n",
               i, s.typ);
    if (!ok) {
      // A slot whose storage is unknown leaves every later offset unknown:
      // stop here rather than build a list that points at the wrong bytes.
      rc = QDC_E_ATRTYP;
      if (cv.trace) cv.trace(9, "PCfbl: err = QDC_E_ATRTYP, Typ=%c\n", s.typ);
      return 4;
    }
    e.len = n;
    if (rename) qdc_symrename(cv, s.sym, e.sym, cv.tel._D_Name, rc);
    std::memcpy(s.sym, e.sym, 4);
    offs += n;
    if (offs > QDC_RECDATA) {
      // The fields do not fit the longest record the engine can hold.
      rc = QDC_E_BLKLEN;
      return 3;
    }
  }
  work.count = nfields;

  qdc_tel& t = cv.tel;
  if (t._options & 1) {
    t._Q_Feldanz = nfields;
    for (uint16_t i = 0; i < nfields; i++) {
      const Slot& s = slots[i];
      qdc_fdesc& d = t._Q_Feld[i];
      std::memcpy(d.sym, s.sym, 4);
      d.len = s.len;
      std::memcpy(d.min, s.min, 8);
      std::memcpy(d.max, s.max, 8);
      d.typ = s.typ;
      d.key = s.key;
      d.opt = s.opt;
    }
    fbl = work;
    return level;
  }

  qdc_fbl out{};
  out.count = nfields;
  const uint16_t nd = std::min<uint16_t>(t._Q_Feldanz, QDC_MAXFLD);
  for (uint16_t i = 0; i < nd; i++) {
    const char* want = t._Q_Feld[i].sym;
    int found = -1;
    if (i < nfields && std::memcmp(slots[i].sym, want, 4) == 0) {
      found = i;
    } else {
      for (uint16_t j = 0; j < nfields; j++)
        if (std::memcmp(slots[j].sym, want, 4) == 0) {
          found = j;
          break;
        }
    }
    if (found >= 0) {
      out.e[i] = work.e[found];
    } else {
      out.e[i] = qdc_fbe{};
      out.e[i].typ = fbl.e[i].typ;
    }
  }
  fbl = out;
  return level;
}

uint16_t PCfbl_hdr(qdc_conv& cv, uint16_t kind, uint8_t& differs, const uint8_t* head, size_t headlen,
                   qdc_desccopy& copy, uint16_t& rc, uint16_t& level, qdc_fbl& fbl) {
  differs = 0;
  qdc_tel& t = cv.tel;
  uint16_t size = 0;
  uint16_t nt = head_fields(head, headlen, size);
  if (!((kind == 250 && size == 2946) || (kind == 200 && size == 1346))) nt = 0;

  const uint16_t nd = std::min<uint16_t>(t._Q_Feldanz, QDC_MAXFLD);
  copy.count = nd;
  copy.size = static_cast<uint16_t>(nd * sizeof(qdc_fdesc));
  std::memcpy(copy.d, t._Q_Feld, nd * sizeof(qdc_fdesc));
  if (nd == 0) return 0;

  bool diff = nd > nt;
  const uint16_t n = std::min<uint16_t>(std::min<uint16_t>(nd, nt), QDC_MAXFLD);
  for (uint16_t i = 0; i < n && !diff; i++) {
    const Slot s = read_slot(head, size, i);
    const qdc_fdesc& d = t._Q_Feld[i];
    if (std::memcmp(s.sym, d.sym, 4) != 0 || s.len != d.len || s.typ != d.typ || s.key != d.key) diff = true;
    // A 1346-byte table stores INTBFDB in 2 bytes whatever its digits, while
    // the direct path sizes it by digits: read such a table through the map.
    if (size == 1346 && s.typ == QDT_INTBFDB && qdc_numsize(s.typ, s.len) != 2) diff = true;
  }
  if (!diff) return 0;

  const uint16_t lev = PCfbl(cv, fbl, head, headlen, rc);
  if (lev > 1) {
    level = lev;
    return lev;
  }
  differs = 1;
  return lev;
}

bool qdc_keys_sent(const qdc_tel& t, const qdc_fbl& fbl, const uint8_t* head, size_t headlen,
                   char missing[4]) {
  uint16_t size = 0;
  const uint16_t nfields = std::min<uint16_t>(head_fields(head, headlen, size), QDC_MAXFLD);
  const uint16_t nd = std::min<uint16_t>({t._Q_Feldanz, fbl.count, QDC_MAXFLD});
  for (uint16_t j = 0; j < nfields; j++) {
    const Slot slot = read_slot(head, size, j);
    if (slot.key != 1 || slot.opt != 1) continue;
    bool sent = false;
    for (uint16_t i = 0; i < nd && !sent; i++) {
      const qdc_fbe& e = fbl.e[i];
      const qdc_fdesc& d = t._Q_Feld[i];
      // The record conversion sends a text when its entry is marked, a number
      // only when the device's descriptor is marked too.
      sent = e.valid && e.idx == j && e.opt == 1 && (qdc_istext(d.typ) || d.opt == 1);
    }
    if (!sent) {
      std::memcpy(missing, slot.sym, 4);
      return false;
    }
  }
  return true;
}

uint16_t qdc_markfields(const qdc_tel& t, qdc_fbl& fbl) {
  const std::size_t plen = t._P_len < sizeof t._P_Feld ? t._P_len : sizeof t._P_Feld;
  const int count = fbl.count < QDC_MAXFLD ? fbl.count : QDC_MAXFLD;
  for (int k = 0; k < count; ++k) {
    bool found = false;
    for (std::size_t i = 0; i + 4 <= plen && !found; ++i)
      found = std::memcmp(t._P_Feld + i, fbl.e[k].sym, 4) == 0;
    if (!found) fbl.e[k].opt = 0;
  }
  return 0;
}
