// The EDV job protocol over the framed channel: telegram codec, requests,
// answers, data steps and error telegrams.
#include "transport/hdlc/qdcedv_framed.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "line/qdcline.h"
#include "transport/hdlc/hdlc_transport.h"

namespace hd = korvell::hdlc;

void edv_put16(u8* p, u16 v, bool swap) {
  p[swap ? 1 : 0] = static_cast<u8>(v);
  p[swap ? 0 : 1] = static_cast<u8>(v >> 8);
}
void edv_put32(u8* p, u32 v, bool swap) {
  for (int i = 0; i < 4; ++i) p[swap ? 3 - i : i] = static_cast<u8>(v >> (8 * i));
}
u16 edv_get16(const u8* p, bool swap) {
  return static_cast<u16>(swap ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8));
}
u32 edv_get32(const u8* p, bool swap) {
  u32 v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<u32>(p[swap ? 3 - i : i]) << (8 * i);
  return v;
}

namespace {

bool swapped(const qdc_link& lk) {
  return lk.par.INMO == 1;
}

bool same6(const char* a, const char* b) {
  return std::memcmp(a, b, 6) == 0;
}

void mark(qdc_link& lk, char m) {
  if (lk.hooks.screen_on && lk.hooks.mark) lk.hooks.mark(m);
}

void status(qdc_link& lk, int kind) {
  if (lk.hooks.status) lk.hooks.status(lk.tel, kind);
  lk.tel._statwritten = 1;
}

// The table name a request carries: a FILTER job asks for the PARA table.
void request_name(const qdc_link& lk, char out[6]) {
  std::memcpy(out, same6(lk.tel._D_Name, "FILTER") ? "PARA  " : lk.tel._D_Name, 6);
}

// The device's text of an E or Q telegram (from offset 17, at most 59
// characters) as the status text.
void take_text(qdc_link& lk, const std::vector<u8>& t) {
  edv_tel& g = lk.tel;
  if (t.size() <= EDV_ERRHEAD) return;
  const std::size_t n = std::min<std::size_t>(59, t.size() - EDV_ERRHEAD);
  std::memset(g._E_Text, 0, sizeof g._E_Text);
  std::memcpy(g._E_Text, t.data() + EDV_ERRHEAD, n);
}

// A telegram sent: 0 when the step check accepts it.
bool send(qdc_link& lk, const u8* data, std::size_t len) {
  edv_tel& g = lk.tel;
  g._Q_Nummer = qdc_edv_put(lk, data, len, 0);
  if (const auto& check = qdc_edv_checks_of(lk).edv_step_check) return check(lk);
  if (g._Q_Nummer != 0) g._E_level = 5;
  return g._Q_Nummer == 0;
}

// Receives one telegram through the receive check (mode -1 waits through any
// number of dummy frames, or until `dummies` of them have come). The copy
// lands in `out`; the channel's buffer is given back.
bool receive(qdc_link& lk, short mode, u16 dummies, std::vector<u8>& out) {
  edv_tel& g = lk.tel;
  out.clear();
  hd::EdvBuf lent{};
  bool held = false;
  auto get = [&](std::int32_t tmo) {
    qdc_edvget m;
    m.code = qdc_edv_get(lk, lent, tmo <= 0 ? 1 : tmo);
    held = m.code == 0;
    if (held) {
      m.data = lent.bufAddr;
      m.len = lent.usedSize;
    }
    return m;
  };
  auto release = [&]() {
    if (held) qdc_edv_free(lk, lent);
    held = false;
  };
  bool ok;
  if (const auto& check = qdc_edv_checks_of(lk).edv_recv_check) {
    ok = check(lk, mode, dummies, get, release);
  } else {
    // Without the reporting layer (the transport's own tests): the same
    // reading, without its status entries.
    g._dummies = 0;
    ok = false;
    for (;;) {
      const qdc_edvget m = get(mode == -1 ? static_cast<std::int32_t>(lk.par._tmo_exec) : 0);
      g._Q_Nummer = m.code;
      if (m.code != 0) {
        g._E_level = 5;
        ++g._errcnt;
        break;
      }
      if (m.len >= EDV_BLKHEAD) {
        g._ablk = edv_get16(m.data, swapped(lk));
        g._IntAktHan = edv_get16(m.data + 2, swapped(lk));
        g._AktIdent = static_cast<char>(m.data[4]);
        g._FolgKenn = m.data[5];
      }
      g._E_level = 0;
      if (m.len == EDV_BLKHEAD && g._FolgKenn == 1) {
        ++g._dummies;
        release();
        if (g._dummies == dummies) {
          ok = true;
          break;
        }
        continue;
      }
      ok = true;
      break;
    }
  }
  if (held) {
    out.assign(lent.bufAddr, lent.bufAddr + lent.usedSize);
    release();
  }
  return ok;
}

// A telegram of a length the step cannot take: 25131 at level 3, and the
// first 32 bytes in the trace.
void bad_length(qdc_link& lk, const char* who, const std::vector<u8>& t) {
  edv_tel& g = lk.tel;
  g._E_level = 3;
  g._Q_Nummer = QDC_E_TELLEN;
  qdc_ltrace(lk, 2, "%s: level = %hd\n", who, g._E_level);
  qdc_ltrace(lk, 2, "%s: error = %hd\n", who, static_cast<short>(g._Q_Nummer));
  qdc_ltrace(lk, 2, "%s: usedSize = %hd\n", who, static_cast<short>(t.size()));
  std::string dump = "data=";
  for (std::size_t i = 0; i < t.size() && i < 32; ++i) dump += static_cast<char>(t[i]);
  qdc_ltrace(lk, 2, "%s\n", dump.c_str());
  ++g._errcnt;
}

// Whether the status of a device error is one to go on after.
int error_kind(const qdc_link& lk) {
  const bool soft = lk.par.retry_counter < lk.par._wcmd || lk.tel._E_level < 2;
  return soft && !lk.par.wrne ? 1 : 3;
}

// The checks of a device E or Q telegram common to the steps: false with a
// level of 3 and the code when its block number, handle, more-blocks flag or
// level are not acceptable. `flag` is the more-blocks flag it must carry.
bool device_error_ok(qdc_link& lk, const std::vector<u8>& t, u8 flag) {
  edv_tel& g = lk.tel;
  if (g._ablk != 1 && g._IntAktHan == 0) {
    g._E_level = 3;
    g._Q_Nummer = QDC_E_BLKNR;
    return false;
  }
  if (g._FolgKenn != flag) {
    g._E_level = 3;
    g._Q_Nummer = QDC_E_FOLGKENN;
    return false;
  }
  g._Q_Nummer = edv_get16(t.data() + 14, swapped(lk));
  g._E_level = t[16];
  if (g._E_level >= 10) {
    g._E_level = 3;
    g._Q_Nummer = QDC_E_ERRLEVEL;
    return false;
  }
  return true;
}

// A reply letter the step does not expect: an error telegram tells the device.
void unexpected_letter(qdc_link& lk) {
  edv_tel& g = lk.tel;
  ++g._errcnt;
  g._E_level = 4;
  g._Q_Nummer = QDC_E_ACTION;
  g._AktIdent = 'E';
  edv_err_framed(lk, 1);
}

}  // namespace

// ---- codec ----------------------------------------------------------------------------

std::vector<u8> edv_request_tel(const qdc_link& lk) {
  const edv_tel& g = lk.tel;
  const bool sw = swapped(lk);
  const std::size_t plen = std::min<std::size_t>(g._P_len, QDC_PFELD);
  std::vector<u8> t(EDV_REQHEAD + plen, 0);
  edv_put16(t.data(), static_cast<u16>(g._ablk + 1), sw);
  edv_put16(t.data() + 2, 0, sw);
  t[4] = static_cast<u8>(g._AktIdent);
  t[5] = g._FolgKenn;
  edv_put16(t.data() + 6, g._tid, sw);
  char name[6];
  request_name(lk, name);
  std::memcpy(t.data() + 8, name, 6);
  std::memcpy(t.data() + EDV_REQHEAD, g._P_Feld, plen);
  if (g._AktIdent == 'P' && plen >= 8) {
    // The engine identifies itself: program flag 0, version, its fourth
    // version number (0 in this engine), program date.
    u8* id = t.data() + EDV_REQHEAD;
    id[0] = 0;
    id[1] = static_cast<u8>(lk.par.eng_version);
    edv_put16(id + 2, 0, sw);
    edv_put32(id + 4, lk.par.eng_date, sw);
  }
  return t;
}

void edv_block_head(const qdc_link& lk, u8* head) {
  const edv_tel& g = lk.tel;
  edv_put16(head, g._ablk, swapped(lk));
  edv_put16(head + 2, g._IntAktHan, swapped(lk));
  head[4] = static_cast<u8>(g._AktIdent);
  head[5] = g._FolgKenn;
}

void edv_take_descriptors(qdc_link& lk, char letter, const u8* data, std::size_t n) {
  edv_tel& g = lk.tel;
  const bool sw = swapped(lk);
  if (n == 0) {
    // An answer without descriptors keeps those already known.
    if (letter == 'h' && g._Q_Feldanz < 1) {
      g._E_level = 4;
      g._Q_Nummer = QDC_E_NODESC;
      g._Q_Feldanz = 0;
    }
    return;
  }
  const u16 v = lk.par.devversion;
  std::size_t size = 0;
  if (lk.par.STYP == 'S') {
    size = v >= 250 ? 26 : v >= 150 ? 10 : 0;
  } else if (lk.par.STYP == 'A') {
    size = v >= 281 ? 26 : v >= 206 ? 10 : 0;
  }
  if (size == 0) {
    g._Q_Feldanz = 0;
    return;
  }
  const std::size_t count = n / size;
  if (count > QDC_MAXFLD) {
    g._E_level = 4;
    g._Q_Nummer = QDC_E_FIELDS;
    g._Q_Feldanz = QDC_MAXFLD;
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const u8* d = data + i * size;
    edv_fdesc& f = g._Q_Feld[i];
    f = edv_fdesc{};
    std::memcpy(f.sym, d, 4);
    f.len = static_cast<std::int16_t>(edv_get16(d + 4, sw));
    const u8* flags = d + 7;
    if (size == 26) {
      bo_get64(d + 6, f.min, sw ? 1 : 0);
      bo_get64(d + 14, f.max, sw ? 1 : 0);
      flags = d + 23;
      f.typ = d[22];
    } else {
      f.typ = d[6];
    }
    f.key = flags[0];
    f.opt = flags[1];
    f.flag3 = flags[2];
  }
  g._Q_Feldanz = static_cast<u16>(count);
}

void edv_take_ware(qdc_link& lk, const u8* data, std::size_t n) {
  edv_tel& g = lk.tel;
  const bool sw = swapped(lk);
  qdc_ware& w = g.ware;
  if (n == 8) {
    w.WRSO = edv_get32(data, sw);
    w.WRIS = edv_get32(data + 4, sw);
    g._tid = 32;
  } else if (n == 138) {
    const u16 len = edv_get16(data + 8, sw);
    if (len > 33) {
      // The length comes from the device: the text holds at most 128 bytes.
      w.WLIS_len = std::min<u16>(len, 128);
      std::memset(w.WLIS, 0, sizeof w.WLIS);
      std::memcpy(w.WLIS, data + 10, w.WLIS_len);
    } else {
      w.WLIS_len = len;
      w.WRSO = edv_get32(data, sw);
      w.WRIS = edv_get32(data + 4, sw);
    }
  } else {
    return;
  }
  lk.ware.WRSO = w.WRSO;
  lk.ware.WRIS = w.WRIS;
  lk.ware.WLIS_len = w.WLIS_len;
  std::memcpy(lk.ware.WLIS, w.WLIS, sizeof w.WLIS);
}

void edv_take_prog(qdc_link& lk, const u8* data, std::size_t n) {
  edv_tel& g = lk.tel;
  const bool sw = swapped(lk);
  if (n < 8) return;
  const u8 flag = data[0];
  if (flag != 0 && (flag & 0x40) && !(lk.par.KENN & 1)) {
    g._E_level = 6;
    g._Q_Nummer = QDC_E_FLAG;
  }
  edv_devver& d = lk.dev;
  d.FLAG = flag;
  d.VERS = data[1];
  d.REV = edv_get16(data + 2, sw);
  d.DATE = edv_get32(data + 4, sw);
  lk.dev_scale = g._tid;
  u16& version = lk.par.devversion;
  version = static_cast<u16>(d.VERS * 100 + d.REV);
  // Each field is taken only when the answer covers it; the rest stays empty.
  d.PROG.fill(0);
  std::memcpy(d.PROG.data(), data + 8, std::min<std::size_t>(n - 8, 12));
  auto field = [&](std::size_t at, std::size_t width) { return at + width <= n; };
  d.KUND.fill(0);
  d.SOND.fill(0);
  if (field(20, 80)) std::memcpy(d.KUND.data(), data + 20, 80);
  if (field(100, 20)) std::memcpy(d.SOND.data(), data + 100, 20);
  if (version >= 720) {
    d.LDBV = field(120, 2) ? edv_get16(data + 120, sw) : 0;
    d.LDBR = field(122, 2) ? edv_get16(data + 122, sw) : 0;
    d.IBDT = field(124, 4) ? edv_get32(data + 124, sw) : 0;
  }
  if (version >= 800) d.COPG = field(128, 2) ? edv_get16(data + 128, sw) : 0;
  if (lk.hooks.version_report) lk.hooks.version_report(d, lk.dev_scale);
  if (d.VERS < 2 && lk.par.STYP == 'S') {
    g._E_level = 3;
    g._Q_Nummer = QDC_E_VERS;
  }
}

// ---- request --------------------------------------------------------------------------

namespace {

// The answer letter a request awaits, and the more-blocks flag it must carry
// (-1: none awaited).
char expected_letter(char request) {
  return std::strchr("NMPESRH", request) && request != 0
             ? static_cast<char>(std::tolower(static_cast<unsigned char>(request)))
             : 0;
}

void evaluate(qdc_link& lk, char letter, const char name[6], const std::vector<u8>& t) {
  const u8* data = t.data() + EDV_ANSHEAD;
  const std::size_t n = t.size() - EDV_ANSHEAD;
  if (letter == 'h' || letter == 's' || letter == 'r' ||
      (letter == 'n' && (same6(name, "PARA  ") || same6(name, "FILTER")))) {
    edv_take_descriptors(lk, letter, data, n);
  } else if (letter == 'n' && same6(name, "WARE  ")) {
    edv_take_ware(lk, data, n);
  } else if (letter == 'p' || (letter == 'n' && same6(name, "PROG  "))) {
    edv_take_prog(lk, data, n);
  }
}

// A device's E telegram in answer to a request.
void request_error(qdc_link& lk, const std::vector<u8>& t) {
  edv_tel& g = lk.tel;
  int mode;
  const u16 handle = g._IntAktHan;
  if (g._FolgKenn == 0) {
    g._Q_Nummer = edv_get16(t.data() + 14, swapped(lk));
    g._E_level = t[16];
    if (g._E_level < 10) {
      g._AktIdent = 'e';
      g._IntAktHan = handle;
      mode = 3;
    } else {
      g._E_level = 3;
      g._Q_Nummer = QDC_E_ERRLEVEL;
      g._AktIdent = 'E';
      mode = 1;
    }
  } else {
    g._E_level = 3;
    g._Q_Nummer = QDC_E_FOLGKENN;
    g._AktIdent = 'E';
    mode = 0;
  }
  const u16 code = edv_get16(t.data() + 14, swapped(lk));
  g.arec = (g.arec & 0xFFFF0000u) | g._ablk;
  if (code == QDC_D_REJECT1 || code == QDC_D_REJECT2) lk.rejected_block = g._ablk;
  take_text(lk, t);
  status(lk, error_kind(lk));
  g._Q_Nummer = edv_err_framed(lk, mode);
  ++g._errcnt;
}

}  // namespace

u16 edv_req_framed(qdc_link& lk) {
  edv_tel& g = lk.tel;
  g._E_level = 0;
  g._Q_Nummer = 0;
  const char request = g._AktIdent;
  if (request == 'P') {
    // The password job sets the link up afresh.
    qdc_edv_clear(lk);
    lk.line.connected = 0;
  }
  const std::vector<u8> tel = edv_request_tel(lk);
  mark(lk, 'P');
  mark(lk, 'M');
  qdc_ltrace(lk, 9, "edv_req: %s\n", qdc_timetext().c_str());
  qdc_ltrace(lk, 9, "edv_req: EdvPackPut: _ablk=%hd, _IntAktHan=%hd, _AktIdent=%c, _FolgKenn=%x \n",
             static_cast<short>(g._ablk + 1), static_cast<short>(0), request ? request : '0',
             static_cast<unsigned>(g._FolgKenn));
  if (!send(lk, tel.data(), tel.size())) return g._E_level;
  const u16 sent_scale = g._tid;
  char sent_name[6];
  request_name(lk, sent_name);
  const bool with_data = g._P_len > 0;
  g._ablk = 0;
  g.maxrec = 1;
  std::vector<u8> t;
  if (!receive(lk, -1, 0, t)) return g._E_level;
  const char letter = g._AktIdent;
  // An answer or error telegram has a head of 16 bytes (17 with a level);
  // shorter ones would be read beyond their end.
  const std::size_t least = letter == 'E' || letter == 'Q' ? EDV_ERRHEAD : EDV_ANSHEAD;
  if (t.size() < least || t.size() > EDV_TELMAX) {
    bad_length(lk, "edv_recv_check", t);
    return g._E_level;
  }
  g._Blklen = static_cast<u16>(t.size() - EDV_ANSHEAD);
  const char expected = expected_letter(request);
  if (expected != 0 && letter == expected) {
    const int flag = expected == 'h' ? 1 : expected == 's' ? (with_data ? 1 : 0) : 0;
    if (g._ablk != 1) {
      g._E_level = 3;
      g._Q_Nummer = QDC_E_BLKNR;
    } else if (g._FolgKenn != flag) {
      g._E_level = 3;
      g._Q_Nummer = QDC_E_FOLGKENN;
    } else if (same6(reinterpret_cast<const char*>(t.data() + 8), sent_name)) {
      g._tid = edv_get16(t.data() + 6, swapped(lk));
      evaluate(lk, expected, sent_name, t);
      mark(lk, 'Z');
      const bool same_scale = std::memcmp(t.data() + 6, tel.data() + 6, 2) == 0;
      if (!same_scale && expected != 'p' && !same6(sent_name, "PROG  ")) {
        g._E_level = 4;
        g._Q_Nummer = QDC_E_SCALEID;
      }
    } else {
      g._E_level = 3;
      g._Q_Nummer = QDC_E_TABLE;
    }
  } else if (letter == 'E') {
    request_error(lk, t);
  } else {
    qdc_ltrace(lk, 2, "edv_req: g_tel._AktIdent = %c\n", letter ? letter : '0');
    g._Q_Nummer = QDC_E_ACTION;
    g._E_level = 5;
    ++g._errcnt;
  }
  (void)sent_scale;
  if (g._Q_Nummer != 0) mark(lk, 'E');
  return g._E_level;
}

// ---- data steps ---------------------------------------------------------------------------

u16 edv_se_get_framed(qdc_link& lk, const u8* block, short wait, u16 dummies) {
  edv_tel& g = lk.tel;
  qdc_ltrace(lk, 9, "edv_se_get: %s\n", qdc_timetext().c_str());
  if (wait == 0 && !qdc_edv_pending(lk)) {
    // Only a reply already there is taken: a read would wait its passes.
    g._Q_Nummer = QDC_E_NOREPLY;
    return g._Q_Nummer;
  }
  std::vector<u8> t;
  if (!receive(lk, wait, dummies, t)) {
    if (wait >= 0) g._Q_Nummer = QDC_E_NOREPLY;
    return g._Q_Nummer;
  }
  if (dummies > 0 && g._dummies == dummies) {
    g._Q_Nummer = QDC_E_NOREPLY;
    return g._Q_Nummer;
  }
  const char letter = g._AktIdent;
  const std::size_t least = letter == 'E' || letter == 'Q' ? EDV_ERRHEAD : EDV_BLKHEAD;
  if (t.size() < least || t.size() > EDV_TELMAX) {
    bad_length(lk, "edv_se_get", t);
    g._AktIdent = 'E';
    edv_err_framed(lk, 1);
    return g._Q_Nummer;
  }
  if (letter == 's' || letter == 'r') {
    // The acknowledgement names the block's handle, compared as it stands.
    if (std::memcmp(t.data() + 2, block + 2, 2) == 0) {
      g._Blklen = static_cast<u16>(t.size());
    } else {
      g._E_level = 3;
      g._Q_Nummer = QDC_E_HANDLE;
    }
  } else if (letter == 'E') {
    mark(lk, 'I');
    int mode = 1;
    if (device_error_ok(lk, t, 0)) {
      g._AktIdent = 'e';
      mode = 3;
    } else {
      g._AktIdent = 'E';
    }
    take_text(lk, t);
    status(lk, g._E_level < 2 && !lk.par.wrne ? 1 : 3);
    edv_err_framed(lk, mode);
    ++g._errcnt;
  } else if (letter == 'Q') {
    mark(lk, 'I');
    if (!device_error_ok(lk, t, 1)) g._AktIdent = 'E';
    take_text(lk, t);
    status(lk, g._E_level < 2 && !lk.par.wrne ? 1 : 3);
    // A device message never fails the transfer, and nothing answers it.
    g._E_level = 0;
    g._Q_Nummer = 0;
  } else {
    unexpected_letter(lk);
  }
  return g._Q_Nummer;
}

u16 edv_se_data_framed(qdc_link& lk, u8* block) {
  edv_tel& g = lk.tel;
  edv_block_head(lk, block);
  const std::size_t len = std::min<std::size_t>(g._Blklen + EDV_BLKHEAD, EDV_TELMAX);
  qdc_ltrace(lk, 9, "edv_se_data: %s\n", qdc_timetext().c_str());
  qdc_ltrace(lk, 9, "edv_se_data: EdvPackPut: _ablk=%hd, _IntAktHan=%hd, _AktIdent=%c, _FolgKenn=%x \n",
             static_cast<short>(g._ablk), static_cast<short>(g._IntAktHan), g._AktIdent ? g._AktIdent : '0',
             static_cast<unsigned>(g._FolgKenn));
  if (send(lk, block, len)) {
    mark(lk, 'A');
    g._E_level = 0;
    const bool last = g.arec == g.maxrec && g._FolgKenn == 0;
    if (g._blkrecs > 1) {
      u16 n = static_cast<u16>(g._blkrecs - 1);
      while (n > 0 && g._E_level == 0) {
        edv_se_get_framed(lk, block, -1, n);
        const u16 got = std::min(g._dummies, n);
        if (got == 0 && g._E_level == 0 && g._Q_Nummer != QDC_E_NOREPLY) break;  // a reply, not a dummy
        n = static_cast<u16>(n - got);
      }
      if (last && g._E_level == 0) edv_se_get_framed(lk, block, -1, n);
    } else if (last) {
      do {
        edv_se_get_framed(lk, block, -1, 0);
      } while (g._FolgKenn != 0 && g._E_level == 0);
    } else {
      edv_se_get_framed(lk, block, 0, 0);
    }
  }
  if (g._Q_Nummer == QDC_E_NOREPLY) g._Q_Nummer = 0;
  qdc_ltrace(lk, 9, "edv_se_data: g_tel._E_level=%hd, g_tel._Q_Nummer=%hu \n", g._E_level, g._Q_Nummer);
  return g._Q_Nummer;
}

u16 edv_re_data_framed(qdc_link& lk, u8* buf) {
  edv_tel& g = lk.tel;
  qdc_ltrace(lk, 9, "edv_re_data: %s\n", qdc_timetext().c_str());
  std::vector<u8> t;
  if (!receive(lk, -1, 0, t)) return g._Q_Nummer;
  const char letter = g._AktIdent;
  const std::size_t least = letter == 'E' ? EDV_ERRHEAD : EDV_BLKHEAD;
  if (t.size() < least || t.size() > EDV_TELMAX) {
    bad_length(lk, "edv_recv_check", t);
    g._AktIdent = 'E';
    edv_err_framed(lk, 1);
    return g._Q_Nummer;
  }
  std::memcpy(buf, t.data(), t.size());
  if (letter == 'h' || letter == 's' || letter == 'r') {
    g._Blklen = static_cast<u16>(t.size() - EDV_BLKHEAD);
    if (letter == 'h' && g._FolgKenn == 0) {
      // The last block of a fetched table: an H telegram repeats its block
      // number and handle bytes.
      u8 ack[EDV_ANSHEAD] = {};
      std::memcpy(ack, t.data(), 4);
      ack[4] = 'H';
      ack[5] = 0;
      edv_put16(ack + 6, g._tid, swapped(lk));
      std::memcpy(ack + 8, g._D_Name, 6);
      g._ablk = static_cast<u16>(g._ablk - 1);
      g._AktIdent = 'H';
      if (!send(lk, ack, sizeof ack)) return g._Q_Nummer;
      mark(lk, 'I');
      g._AktIdent = 'h';
    }
  } else if (letter == 'E') {
    device_error_ok(lk, t, 0);
    take_text(lk, t);
    status(lk, g._E_level < 2 && !lk.par.wrne ? 1 : 3);
    ++g._errcnt;
    if (g._E_level == 4) {
      g._AktIdent = 'E';
      edv_err_framed(lk, 1);
    } else {
      g._AktIdent = 'e';
      edv_err_framed(lk, 3);
    }
  } else {
    unexpected_letter(lk);
  }
  if (g._Q_Nummer != 0) mark(lk, 'E');
  return g._Q_Nummer;
}

// ---- error telegrams ------------------------------------------------------------------------

u16 edv_err_framed(qdc_link& lk, int mode) {
  edv_tel& g = lk.tel;
  const bool sw = swapped(lk);
  const u16 entry_code = g._Q_Nummer;
  const u16 entry_level = g._E_level;
  char name[6];
  std::memcpy(name, g._D_Name, 6);
  if (g._IntAktHan == 0) {
    g._ablk = 1;
    std::memcpy(name, "ERROR ", 6);
  }
  g.maxrec = 1;
  g._FolgKenn = 0;
  u8 tel[EDV_ERRHEAD] = {};
  edv_put16(tel, g._ablk, sw);
  edv_put16(tel + 2, g._IntAktHan, sw);
  tel[4] = mode == 1 ? 'E' : 'e';
  tel[5] = 0;
  edv_put16(tel + 6, g._tid, sw);
  std::memcpy(tel + 8, name, 6);
  edv_put16(tel + 14, g._Q_Nummer, sw);
  tel[16] = static_cast<u8>(g._E_level);
  mark(lk, 'P');
  mark(lk, 'M');
  if (mode == 1) {
    status(lk, 3);
    // The level of the last telegram handled: the answer's when it has one.
    u16 last_level = tel[16];
    if (send(lk, tel, sizeof tel)) {
      if (g._Q_Nummer != 0) mark(lk, 'E');
      g._ablk = 0;
      g.maxrec = 1;
      std::vector<u8> t;
      if (receive(lk, -1, 0, t)) {
        if (t.size() < EDV_ANSHEAD || t.size() > EDV_TELMAX) {
          bad_length(lk, "edv_err", t);
        } else {
          g._Blklen = static_cast<u16>(t.size() - EDV_ANSHEAD);
          mark(lk, 'I');
          if (g._ablk == 1 || g._IntAktHan != 0) {
            if (g._FolgKenn != 0) {
              g._E_level = 4;
              g._Q_Nummer = QDC_E_FOLGKENN;
            }
          } else {
            g._E_level = 4;
            g._Q_Nummer = QDC_E_BLKNR;
          }
          // An answer of 16 bytes has no level byte: it counts as 0.
          last_level = t.size() > EDV_ANSHEAD ? t[16] : 0;
          take_text(lk, t);
        }
        status(lk, 3);
      }
    }
    if (g._Q_Nummer == 0 || last_level < entry_level) {
      g._Q_Nummer = entry_code;
      g._E_level = entry_level;
    }
  } else {
    qdc_ltrace(lk, 9, "edv_err: %s\n", qdc_timetext().c_str());
    qdc_ltrace(lk, 9, "edv_err: EdvPackPut: _ablk=%hd, _IntAktHan=%hd, _AktIdent=%c, _FolgKenn=%x \n",
               static_cast<short>(g._ablk), static_cast<short>(g._IntAktHan), 'e', 0u);
    send(lk, tel, EDV_ANSHEAD);
    g._Q_Nummer = entry_code;
    g._E_level = entry_level;
  }
  if (g._Q_Nummer != 0) mark(lk, 'E');
  qdc_ltrace(lk, 9, "edv_err: g_tel._E_level=%hd, g_tel._Q_Nummer=%hu \n", g._E_level, g._Q_Nummer);
  return g._Q_Nummer;
}
