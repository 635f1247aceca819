// Answers of named text fields: program identification and WARE values.
#include "link/qdcanswer.h"

#include <cstring>

#include "core/qdc_codes.h"

namespace {

u32 field_number(const unsigned char* v, int len) {
  u32 n = 0;
  for (int i = 0; i < len && v[i] >= '0' && v[i] <= '9'; ++i) n = n * 10 + u32(v[i] - '0');
  return n;
}

// Calls each(name, value, value length) for every field long enough to
// carry its 4-character name.
template <class Each>
void each_named(const std::vector<qdc_named>& fields, Each each) {
  for (const qdc_named& field : fields)
    if (field.len >= 4) each(field.p, field.p + 4, field.len - 4);
}

}  // namespace

void edv_named_prog(qdc_link& lk, const std::vector<qdc_named>& fields, const char* date_name) {
  edv_tel& g = lk.tel;
  // Everything the answer does not carry comes out zero, never stale.
  edv_devver got;
  g._Blklen = 0;
  each_named(fields, [&](const unsigned char* f, const unsigned char* v, const int vlen) {
    auto text = [&](char* dst, int cap) {
      const int n = vlen < cap ? vlen : cap;
      std::memset(dst, 0, static_cast<std::size_t>(cap));
      std::memcpy(dst, v, static_cast<std::size_t>(n));
      g._Blklen = static_cast<u16>(g._Blklen + n);
    };
    if (!std::memcmp(f, "FLAG", 4)) {
      got.FLAG = static_cast<u8>(field_number(v, vlen));
      g._Blklen += 1;
    } else if (!std::memcmp(f, "VERS", 4)) {
      got.VERS = static_cast<u8>(field_number(v, vlen));
      g._Blklen += 1;
    } else if (!std::memcmp(f, "REV ", 4)) {
      got.REV = static_cast<u16>(field_number(v, vlen));
      g._Blklen += 2;
    } else if (!std::memcmp(f, "DATE", 4)) {
      got.DATE = field_number(v, vlen);
      g._Blklen += 4;
    } else if (!std::memcmp(f, "PROG", 4)) {
      text(got.PROG.data(), got.PROG.size());
    } else if (!std::memcmp(f, "KUND", 4)) {
      text(got.KUND.data(), got.KUND.size());
    } else if (!std::memcmp(f, "SOND", 4)) {
      text(got.SOND.data(), got.SOND.size());
    } else if (!std::memcmp(f, "LDBV", 4)) {
      got.LDBV = static_cast<u16>(field_number(v, vlen));
      g._Blklen += 2;
    } else if (!std::memcmp(f, "LDBR", 4)) {
      got.LDBR = static_cast<u16>(field_number(v, vlen));
      g._Blklen += 2;
    } else if (!std::memcmp(f, date_name, 4)) {
      got.IBDT = field_number(v, vlen);
      g._Blklen += 4;
    } else if (!std::memcmp(f, "COPG", 4)) {
      got.COPG = static_cast<u16>(field_number(v, vlen));
      g._Blklen += 2;
    }
  });
  edv_devver& d = lk.dev;
  std::uint16_t& version = lk.par.devversion;
  d.FLAG = d.VERS = 0;
  d.REV = 0;
  d.DATE = 0;
  if (g._Blklen < 8) {
    version = 0;
    return;
  }
  lk.dev_scale = g._tid;
  d.FLAG = got.FLAG;
  d.VERS = got.VERS;
  d.REV = got.REV;
  version = static_cast<u16>(got.VERS * 100 + got.REV);
  if (version >= 720) {
    d.LDBV = got.LDBV;
    d.LDBR = got.LDBR;
    d.IBDT = got.IBDT;
  }
  if (version >= 800) d.COPG = got.COPG;
  d.PROG = got.PROG;
  d.DATE = got.DATE;
  d.KUND = got.KUND;
  d.SOND = got.SOND;
  if (lk.hooks.version_report) lk.hooks.version_report(d, lk.dev_scale);
  if (d.VERS < 2 && lk.par.STYP == 'S') {
    g._E_level = 6;
    g._Q_Nummer = QDC_E_VERS;
  }
}

void edv_named_ware(qdc_link& lk, const std::vector<qdc_named>& fields) {
  edv_tel& g = lk.tel;
  g._Blklen = 0;
  each_named(fields, [&](const unsigned char* f, const unsigned char* v, const int vlen) {
    if (!std::memcmp(f, "WRSO", 4)) {
      lk.ware.WRSO = field_number(v, vlen);
      g._Blklen += 4;
    } else if (!std::memcmp(f, "WRIS", 4)) {
      lk.ware.WRIS = field_number(v, vlen);
      g._Blklen += 4;
    } else if (!std::memcmp(f, "WLIS", 4)) {
      // The text is the WLIS field's own value, at most the 128 bytes it has room for.
      const int n = vlen < int(sizeof lk.ware.WLIS) ? vlen : int(sizeof lk.ware.WLIS);
      lk.ware.WLIS_len = static_cast<u16>(n);
      std::memset(lk.ware.WLIS, 0, sizeof lk.ware.WLIS);
      std::memcpy(lk.ware.WLIS, v, static_cast<std::size_t>(n));
      g._Blklen = 138;
    }
  });
}
