// TCP telegram transport: sending, receiving and the telegram log.
#include "transport/tcp/qdtrtcp.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "line.h"
#include "line/qdcline.h"

namespace {

bool is_name(const char* a, const char* six) {
  return std::memcmp(a, six, 6) == 0;
}

// Appends text and its ESC at s_widx; false when the send buffer is full.
bool put_field(tcp_msg& m, const char* text, std::size_t len) {
  if (std::size_t(m.s_widx) + len + 1 > std::size_t(TCP_BUFSIZE)) return false;
  std::memcpy(m.s_buff + m.s_widx, text, len);
  m.s_widx = static_cast<u16>(m.s_widx + len);
  m.s_buff[m.s_widx++] = TCP_ESC;
  return true;
}

bool put_text(tcp_msg& m, const char* text) {
  return put_field(m, text, std::strlen(text));
}

// Decimal number of a bounded text: optional sign, digits; stops at anything else.
long parse_long(const unsigned char* p, int len, int* used = nullptr) {
  int i = 0;
  bool neg = false;
  if (i < len && (p[i] == '-' || p[i] == '+')) neg = p[i++] == '-';
  long v = 0;
  while (i < len && p[i] >= '0' && p[i] <= '9') {
    if (v < 100000000000L) v = v * 10 + (p[i] - '0');
    ++i;
  }
  if (used) *used = i;
  return neg ? -v : v;
}

// Traces bytes as lines of at most 60 characters, ESC made visible.
void trace_visible(const qdc_link& lk, const char* prefix, const unsigned char* data, int len) {
  if (!lk.hooks.trace) return;
  int pos = 0;
  for (;;) {
    char line[61];
    esc_visible(data, len, pos, line, sizeof line);
    if (line[0] == 0) break;
    qdc_ltrace(lk, 2, "%s%.60s", prefix, line);
  }
}

void append_text(edv_tel& t, const unsigned char* text, int n, bool blank) {
  std::size_t used = std::strlen(t._E_Text);
  const std::size_t room = sizeof t._E_Text - 1;
  if (blank && used < room) t._E_Text[used++] = ' ';
  for (int i = 0; i < n && used < room; ++i) t._E_Text[used++] = static_cast<char>(text[i]);
  t._E_Text[used] = 0;
}

// An end field is a closed field that starts with "BLK " (TCPCheckBLK finds
// its ESC behind whatever follows); the field still being received has no
// ESC yet and is none. Asked of every field of every record block, so the
// test is four bytes, not a parse.
inline bool is_end_field(const tcp_tel& tel, int i) {
  const tcp_msg& m = tel.TCPMSG;
  if (i < 0 || i >= m.fidx || i >= TCP_MAXFIELDS) return false;
  const tcp_pw& p = m.pwtab[i];
  if (p.pwesc > TCP_BUFSIZE || p.pwesc - p.pwstx < 4) return false;
  return std::memcmp(m.r_buff + p.pwstx, "BLK ", 4) == 0;
}

// One bit for every ESC among the 64 bytes of buf (size bytes long) from
// `at` on, bit 0 for buf[at]; none at or behind `end`. A ring is cut into
// fields of a few bytes each: taking the ESC positions of a whole stretch at
// once leaves one short loop over its bits instead of a search per field.
inline std::uint64_t esc_bits(const unsigned char* buf, int size, int at, int end) {
  const int n = std::min(end - at, 64);
  if (n <= 0) return 0;
  std::uint64_t bits = 0;
#if defined(__SSE2__)
  if (at + 64 <= size) {
    const __m128i esc = _mm_set1_epi8(static_cast<char>(TCP_ESC));
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + at + 16 * k));
      bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, esc))))
              << (16 * k);
    }
    return n < 64 ? bits & ((std::uint64_t{1} << n) - 1) : bits;
  }
#endif
  for (int k = 0; k < n; ++k) bits |= static_cast<std::uint64_t>(buf[at + k] == TCP_ESC) << k;
  return bits;
}

void copy_name(const tcp_tel& tel, int i, char out[6]) {
  const unsigned char* f;
  int len;
  std::memset(out, ' ', 6);
  if (!tcp_field(tel, i, f, len)) return;
  std::memcpy(out, f, len < 6 ? len : 6);
}

}  // namespace

void tcp_reset_recv(tcp_tel& tel) {
  tcp_msg& m = tel.TCPMSG;
  m.r_AktIdent = 0;
  std::memset(m.r_D_Name, 0, sizeof m.r_D_Name);
  m.r_ridx = m.r_widx = 0;
  m.pridx = m.fidx = m.dsidx = m.deidx = m.recsidx = m.receidx = 0;
  std::memset(m.r_buff, 0, m.r_dirty < TCP_BUFSIZE ? m.r_dirty : TCP_BUFSIZE);
  const int used = m.pw_dirty < TCP_MAXFIELDS ? m.pw_dirty : TCP_MAXFIELDS;
  // Two numbers a field: all zero is the empty entry.
  std::memset(static_cast<void*>(m.pwtab), 0, sizeof(tcp_pw) * static_cast<std::size_t>(used));
  m.r_dirty = m.pw_dirty = 0;
  m.r_bstat = m.r_tstat = TCP_BUF_EMPTY;
}

// ---- opening and closing ---------------------------------------------------------------

u16 TCPInit(qdc_link& lk) {
  lk.line.handle = 0;
  qdc_ltrace(lk, 5, "TCPInit       : Device=%s IP=%s Port=%ld\n", lk.par.ddId.c_str(), lk.par.IPAddr.c_str(),
             static_cast<long>(lk.par.PortAddr));
  qdc_ltrace(lk, 7, "TCPInit       : _prot=%hu _modem=%hu _modart=%hu _modem_tmo=%hu _tmo_exec=%u\n",
             lk.par._prot, static_cast<u16>(lk.par._modem), lk.par._modart, lk.par._modem_tmo,
             static_cast<u32>(lk.par._tmo_exec));
  const u16 rc = open_tty_hd(lk, [&lk] { TCPExit(lk); });
  if (rc == 0) {
    lk.line.connected = 1;
  } else {
    lk.line.connected = 0;
    qdc_ltrace(lk, 2, "TCPInit       : Error bei Init=%d\n", rc);
  }
  return rc;
}

u16 TCPExit(qdc_link& lk) {
  qdc_ltrace(lk, 9, "---TCPExit--------------------------------------------\n");
  if (lk.line.handle == 0) {
    qdc_ltrace(lk, 9, "TCPExit: schnittstelle=%d \n", lk.line.handle);
    return 0;
  }
  u16 rc = 0;
  int err = 0;
  if (!lk.line.is_serial) {
    if (korvell::line::shutdownAndClose(lk.line.handle, err) != 0) {
      qdc_ltrace(lk, 2, "TCPExit: closesock: errno = %d\n", err);
      rc = QDC_E_CLOSE;
    }
    qdc_ltrace(lk, 9, "TCPExit: socket %d closed \n", lk.line.handle);
  } else {
    endehdlc(lk);
  }
  lk.line.handle = 0;
  lk.line.is_serial = false;
  lk.line.peer_closed = false;
  lk.line.timed_recv = false;
  os_sleep(lk, TCP_EXIT_PAUSE_MS);
  return rc;
}

// ---- sending ------------------------------------------------------------------------------

u16 TCPPut(qdc_link& lk, tcp_tel& tel) {
  edv_tel& g = lk.tel;
  tcp_msg& m = tel.TCPMSG;
  qdc_ltrace(lk, 9, "---TCPPut---------------------------------- \n");
  const bool prog = is_name(g._D_Name, "PROG  ");
  const bool para = is_name(g._D_Name, "PARA  ");
  bool fits = true;
  char text[64];
  if (tel.tel_kind != 9 && tel.tel_kind != 6) {
    m.s_widx = 0;
    const char* name = (para || is_name(g._D_Name, "FILTER")) ? g._P_Feld : g._D_Name;
    std::memcpy(m.s_D_Name, name, 6);
    fits = put_field(m, name, 6);
    m.s_AktIdent = g._AktIdent;
    std::snprintf(text, sizeof text, "%c%02d", g._AktIdent, g._tid);
    fits = fits && put_text(m, text);
    if (para) {
      const std::size_t plen = g._P_len < sizeof g._P_Feld ? g._P_len : sizeof g._P_Feld;
      bool antw = false;
      for (std::size_t i = 0; i + 4 <= plen && !antw; ++i) antw = std::memcmp(g._P_Feld + i, "ANTW", 4) == 0;
      if (!antw) fits = fits && put_text(m, "PARA");
    }
  }
  qdc_ltrace(lk, 3, "TCPPut        : Name=%6.6s Command=%c Scale=%d \n", m.s_D_Name, g._AktIdent, g._tid);
  qdc_ltrace(lk, 3, "TCPPut        : tcp_msg->TCPMSG.s_widx=%hu\n", m.s_widx);
  if (is_name(g._D_Name, "TIME  ") && g._P_len == 6) {
    static const char* const sym[3] = {"TIOU", "MEZE", "WDOG"};
    for (int k = 0; k < 3; ++k) {
      // A 16-bit value in the device's byte order (INMO 1: swapped).
      const auto* b = reinterpret_cast<const unsigned char*>(g._P_Feld + 2 * k);
      const unsigned char lo = lk.par.INMO == 1 ? b[1] : b[0];
      const unsigned char hi = lk.par.INMO == 1 ? b[0] : b[1];
      const i16 v = static_cast<i16>(static_cast<u16>(lo | (hi << 8)));
      std::snprintf(text, sizeof text, "%s%hd", sym[k], v);
      fits = fits && put_text(m, text);
    }
  }
  if (is_name(g._D_Name, "UHR   ")) {
    u32 clock = 0;
    std::memcpy(&clock, g._P_Feld, 4);
    std::snprintf(text, sizeof text, "UUHR%u", clock);
    fits = fits && put_text(m, text);
  }
  if (prog) {
    std::snprintf(text, sizeof text, "HOVE%hu", lk.par.eng_version);
    fits = fits && put_text(m, text);
    std::snprintf(text, sizeof text, "HORE%hu", lk.par.eng_revision);
    fits = fits && put_text(m, text);
    std::snprintf(text, sizeof text, "HODA%u", lk.par.eng_date);
    fits = fits && put_text(m, text);
    fits = fits && put_text(m, "BLKI1");
    if (lk.par.blockcheck == 2) fits = fits && put_text(m, "BLKS1");
  }
  if (prog || (lk.dev.FLAG & 0x40)) fits = fits && put_text(m, "BLK ");
  if (m.s_widx > TCP_BUFSIZE) fits = false;
  if (!fits) {
    qdc_ltrace(lk, 2, "TCPPut        : telegram does not fit the send buffer\n");
    g._Q_Nummer = QDC_E_SBUFF;
    g._E_level = 4;
    return g._Q_Nummer;
  }
  trace_visible(lk, "TCPPut: ", m.s_buff, m.s_widx);
  if (lk.par.trcm == 2 || lk.par.trcm == 3) tcp_tellog(lk, m.s_buff, m.s_widx, 0);
  if (tel.tel_kind >= 1 && tel.tel_kind <= 9) {
    const int rc = os_write(lk, lk.line.handle, m.s_buff, m.s_widx);
    qdc_ltrace(lk, 9, "TCPPut        : os_write rc=%d \n", rc);
    if (rc == m.s_widx) {
      g._Q_Nummer = 0;
      g._E_level = 0;
    } else {
      g._Q_Nummer = QDC_Q_PARTWRITE;
      g._E_level = 2;
    }
  } else {
    g._Q_Nummer = QDC_E_LETTER;
    g._E_level = 6;
  }
  return g._Q_Nummer;
}

u16 TCPRecvQuit(qdc_link& lk, tcp_tel& tel) {
  edv_tel& g = lk.tel;
  tcp_msg& m = tel.TCPMSG;
  tcp_reset_recv(tel);
  std::memset(m.s_buff, 0, sizeof m.s_buff);
  m.s_widx = 0;
  std::memcpy(m.s_D_Name, g._D_Name, 6);
  put_field(m, g._D_Name, 6);
  char letter = 0;
  switch (tel.tel_kind) {
    case 1:
    case 2:
    case 3:
    case 4:
      letter = 'N';
      break;
    case 5:
    case 6:
      letter = 'H';
      break;
    case 7:
    case 8:
      letter = 'K';
      break;
    case 9:
      letter = 'S';
      break;
    default:
      break;
  }
  m.s_buff[m.s_widx++] = static_cast<unsigned char>(letter);
  char text[32];
  std::snprintf(text, sizeof text, "%02d", is_name(g._D_Name, "PROG  ") ? 0 : g._tid);
  put_text(m, text);
  std::snprintf(text, sizeof text, "ACK %u", g._TCP_Blknr);
  put_text(m, text);
  put_text(m, "BLK ");
  qdc_ltrace(lk, 3, "TCPRecvQuit   : Name=%6.6s Command=%c Scale=%d \n", m.s_D_Name, letter ? letter : '0',
             g._tid);
  qdc_ltrace(lk, 3, "TCPRecvQuit   : tcp_msg->TCPMSG.s_widx=%hu\n", m.s_widx);
  trace_visible(lk, "TCPRecvQuit: ", m.s_buff, m.s_widx);
  if (lk.par.trcm == 2 || lk.par.trcm == 3) tcp_tellog(lk, m.s_buff, m.s_widx, 0);
  const int rc = os_write(lk, lk.line.handle, m.s_buff, m.s_widx);
  if (rc == m.s_widx) {
    g._Q_Nummer = 0;
    g._E_level = 0;
  } else {
    g._Q_Nummer = QDC_Q_PARTWRITE;
    g._E_level = 2;
  }
  // Cleared whole before the acknowledgement was built: only it is left.
  std::memset(m.s_buff, 0, m.s_widx);
  m.s_widx = 0;
  return 0;
}

u16 TCPCheckBLK(const unsigned char* text, std::size_t avail, u32& blknr) {
  blknr = 0;
  if (avail < 4 || std::memcmp(text, "BLK ", 4) != 0) return QDC_E_NOREPLY;
  if (avail > 4 && text[4] == TCP_ESC) return 0;
  std::size_t i = 4;
  u32 v = 0;
  while (i < avail && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
  blknr = v;
  for (std::size_t k = i; k < avail; ++k)  // the digits before i are no ESC
    if (text[k] == TCP_ESC) return 0;
  return QDC_E_NOREPLY;
}

u16 tcp_tellog(qdc_link& lk, const unsigned char* bytes, int end, int start) {
  if (!lk.trcfile) return QDC_E_FWRITE;
  const int count = end - start;
  if (count <= 0) return 0;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::fprintf(lk.trcfile, "%2.2d.%2.2d.%2.2d %2.2d:%2.2d:%2.2d | ", tm.tm_mday, tm.tm_mon + 1,
               tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (std::fwrite(bytes + start, 1, static_cast<std::size_t>(count), lk.trcfile) != std::size_t(count))
    return QDC_E_FWRITE;
  if (std::fputc('\n', lk.trcfile) == EOF) return QDC_E_FWRITE;
  std::fflush(lk.trcfile);
  return 0;
}

void esc_visible(const unsigned char* text, int textlen, int& pos, char* line, int size) {
  int n = 0;
  // Room for the widest item (" ESC ") and the NUL.
  while (pos < textlen && n + 5 < size && text[pos] != 0) {
    if (text[pos] == TCP_ESC) {
      std::memcpy(line + n, " ESC ", 5);
      n += 5;
    } else {
      line[n++] = static_cast<char>(text[pos]);
    }
    ++pos;
  }
  if (size > 0) line[n] = 0;
}

// ---- receiving -----------------------------------------------------------------------------

namespace {

// Clears the answer state of the link and the ring for a new answer. A
// complete answer has been judged: what came behind its end field is the
// start of the next answer. A ring that overflowed is drained by the record
// writer from r_ridx on. Either way the rest moves to the front, as for a
// ring with data missing.
void start_answer(edv_tel& g, tcp_msg& m) {
  g._E_level = 2;
  g._Q_Nummer = QDC_Q_NOANSWER;
  g._TCP_BLK = 0;
  g._TCP_Nummer = g._TCP_Level = 0;
  g._TCP_Blknr = 0;
  std::memset(g._E_Text, 0, sizeof g._E_Text);
  if (m.r_bstat == TCP_BUF_COMPL && m.deidx < TCP_MAXFIELDS) {
    const int next = m.pwtab[m.deidx].pwesc + 1;
    m.r_ridx = static_cast<u16>(next < m.r_widx ? next : m.r_widx);
    m.r_bstat = TCP_BUF_DATMI;
  }
  if (m.r_bstat == TCP_BUF_DATMI || m.r_bstat == TCP_BUF_OVERF) {
    const int rest = m.r_ridx < m.r_widx ? m.r_widx - m.r_ridx : 0;
    if (rest > 0 && m.r_ridx > 0) std::memmove(m.r_buff, m.r_buff + m.r_ridx, static_cast<std::size_t>(rest));
    // Behind the rest the ring is cleared; beyond r_dirty it is clear already,
    // so a read per record does not clear the whole ring each time.
    const int dirty = m.r_dirty < TCP_BUFSIZE ? m.r_dirty : TCP_BUFSIZE;
    if (dirty > rest) std::memset(m.r_buff + rest, 0, static_cast<std::size_t>(dirty - rest));
    m.r_dirty = static_cast<u16>(rest);
    m.r_widx = static_cast<u16>(rest);
    m.r_ridx = 0;
  } else {
    m.r_ridx = m.r_widx = 0;
  }
  m.r_bstat = TCP_BUF_EMPTY;
  m.dsidx = m.deidx = m.pridx = m.fidx = m.recsidx = m.receidx = 0;
  m.pwtab[0].pwstx = 0;
  if (m.pw_dirty < 1) m.pw_dirty = 1;
  m.r_tstat = TCP_BUF_EMPTY;
}

// Cuts the ring into fields as the bytes come in and judges each closed
// field: a device's result (QUIT), error level and text (ELEV, ETEX), and
// the end field that completes an answer.
struct FieldScan {
  qdc_link& lk;
  edv_tel& g;
  tcp_msg& m;
  // An answer to a request is one telegram; a fetch's record blocks follow
  // each other in the ring.
  bool one_answer;
  int scan = 0;
  int quit = 0;
  int elev = 0;
  bool answered = false;
  bool table_full = false;

  void quit_field(const unsigned char* text, int len) {
    quit = static_cast<i16>(static_cast<u16>(parse_long(text + 4, len - 4)));
    if (quit == 0) {
      g._E_level = 0;
      g._FolgKenn = 0;
    }
    qdc_ltrace(lk, 9, "TCPRead : QUIT: %d\n", quit);
  }

  void elev_field(const unsigned char* text, int len) {
    int used = 0;
    const long v = parse_long(text + 4, len - 4, &used);
    elev = static_cast<int>(v & 0xFF);
    if (elev > 0) elev /= 10;
    if (g._AktIdent == 'h' && elev == 2) elev = 3;
    const int after = 4 + used;  // the byte after the number
    if (after < len) {
      std::memset(g._E_Text, 0, sizeof g._E_Text);
      append_text(g, text + after + 1, len - after - 1, false);
    }
    qdc_ltrace(lk, 9, "TCPRead : ELEV: %d\n", elev);
  }

  // The end field of the field fidx: the answer is complete.
  void end_field(int fidx, u32 blk) {
    m.r_bstat = m.r_tstat = TCP_BUF_COMPL;
    m.deidx = static_cast<u16>(fidx);
    g._TCP_Blknr = blk;
    if (quit == 0) {
      g._Q_Nummer = 0;
      g._TCP_Nummer = 0;
    } else {
      g._TCP_Nummer = static_cast<u16>(quit);
    }
    g._E_level = 0;
    g._TCP_Level = static_cast<u16>(elev);
    g._TCP_BLK = 1;
    if (lk.hooks.trace) {
      qdc_ltrace(lk, 9, "TCPRead : pwstx=%hu\n", m.pwtab[fidx].pwstx);
      qdc_ltrace(lk, 9, "TCPRead : pwesc=%hu\n", m.pwtab[fidx].pwesc);
      qdc_ltrace(lk, 9, "TCPRead : BLK\n");
    }
  }

  // Judges the fields closed since the last call; for one answer it stops
  // behind the first end field (what follows stays for the next read).
  // The open field's index and start stay in locals while the scan runs: the
  // table and the ring are written at every field, and reading them back
  // would make each field wait for the last one's stores.
  void scan_ring() {
    int fidx = m.fidx;
    int start = m.pwtab[fidx].pwstx;
    const int end = m.r_widx;
    bool more = true;
    while (more && scan < end) {
      const int base = scan;
      for (std::uint64_t bits = esc_bits(m.r_buff, TCP_BUFSIZE, base, end); bits != 0; bits &= bits - 1) {
        const int p = base + std::countr_zero(bits);
        if (fidx + 1 >= TCP_MAXFIELDS) {
          scan = p;  // the ESC stays unjudged
          table_full = true;
          more = false;
          break;
        }
        m.pwtab[fidx].pwesc = static_cast<u16>(p);
        g._TCP_BLK = 0;
        const bool ended = judge(fidx, start, p);
        ++fidx;
        start = p + 1;
        m.pwtab[fidx].pwstx = static_cast<u16>(start);
        if (ended && one_answer) {
          // Each answer to a request is judged on its own; a further one
          // that came in the same read waits in the ring for the next read.
          scan = p + 1;
          answered = true;
          more = false;
          break;
        }
      }
      if (more) scan = std::min(base + 64, end);
    }
    m.fidx = static_cast<u16>(fidx);
    if (fidx + 1 > m.pw_dirty) m.pw_dirty = static_cast<u16>(fidx + 1);
  }

  // Judges field `fidx`, from `start` to the ESC at p. True for an end field.
  bool judge(int fidx, int start, int p) {
    const unsigned char* text = m.r_buff + start;
    const int len = p - start;
    u32 head = 0;  // the field's first four bytes: the name of the fields judged here
    if (len >= 4) std::memcpy(&head, text, 4);
    u32 blk = 0;
    if (len >= 4 && head == name_of("QUIT")) {
      quit_field(text, len);
    } else if (len >= 4 && head == name_of("ELEV")) {
      elev_field(text, len);
    } else if (len >= 4 && head == name_of("ETEX")) {
      const int n = len - 4;
      if (n > 0) append_text(g, text + 4, n, g._E_Text[0] != 0);
      qdc_ltrace(lk, 9, "TCPRead : ETEX\n");
    } else if (start != 0 && len >= 3 && text[0] == 'B' &&
               TCPCheckBLK(text, static_cast<std::size_t>(len + 1), blk) == 0) {
      end_field(fidx, blk);
      return true;
    } else {
      m.r_tstat = TCP_BUF_DATMI;
      m.deidx = static_cast<u16>(fidx);
    }
    return false;
  }

  static u32 name_of(const char (&four)[5]) {
    u32 v;
    std::memcpy(&v, four, 4);
    return v;
  }
};

// Appends what one read brought to the ring, without the zero bytes a line
// may carry before or behind the telegram text.
void take_piece(qdc_link& lk, tcp_msg& m, const unsigned char* buf, int rcnt) {
  const unsigned char* from = buf;
  int n = rcnt;
  if (buf[0] == 0) {
    from = buf + 1;
    n = static_cast<int>(strnlen(reinterpret_cast<const char*>(from), static_cast<std::size_t>(rcnt - 1)));
    if (n != rcnt - 1) qdc_ltrace(lk, 2, "TCPRead : %d zero-led bytes dropped\n", rcnt - n);
  } else if (buf[rcnt - 1] == 0) {
    n = static_cast<int>(strnlen(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(rcnt)));
    qdc_ltrace(lk, 2, "TCPRead : %d bytes after a zero byte dropped\n", rcnt - n);
  }
  std::memcpy(m.r_buff + m.r_widx, from, static_cast<std::size_t>(n));
  m.r_widx = static_cast<u16>(m.r_widx + n);
  if (m.r_widx > m.r_dirty) m.r_dirty = m.r_widx;
  qdc_ltrace(lk, 9, "TCPRead : rcnt=%d tcp_msg->TCPMSG.r_widx=%hu\n", rcnt, m.r_widx);
  trace_visible(lk, "TCPRead: recvbuf: ", from, n);
}

}  // namespace

u16 TCPRead(qdc_link& lk, tcp_tel& tel, long timeout, int piece) {
  edv_tel& g = lk.tel;
  tcp_msg& m = tel.TCPMSG;
  if (piece < 1 || piece > TCP_PIECE) piece = TCP_PIECE;
  // The traces of every answer and record ask for the hook first: even an
  // untraced call costs as much as a field's scan.
  if (lk.hooks.trace) qdc_ltrace(lk, 9, "---TCPRead--------timeout=%ld----------- \n", timeout);
  start_answer(g, m);
  FieldScan fs{lk, g, m, tel.tel_kind != 5 && tel.tel_kind != 6};
  int empty = 0;
  unsigned char buf[TCP_PIECE + 1];
  const int maxempty = tcp_silence_of(lk);
  // Fields already in the ring (the rest moved to the front) come first.
  fs.scan_ring();
  bool broken = false;
  while (!fs.answered && !g._TCP_BLK && !fs.table_full && m.r_widx < TCP_BUFSIZE - piece &&
         m.r_tstat != TCP_BUF_COMPL && empty < maxempty && !lk.line.peer_closed) {
    // A silent device is waited on for minutes: a break must not wait with it.
    if (lk.hooks.broken && lk.hooks.broken()) {
      broken = true;
      break;
    }
    std::memset(buf, 0, sizeof buf);
    const int rcnt = os_read(lk, lk.line.handle, buf, piece);
    if (rcnt < 1) {
      if (empty == 0 && lk.hooks.waiting) lk.hooks.waiting();  // the device is slow to answer
      ++empty;
      continue;
    }
    take_piece(lk, m, buf, rcnt);
    fs.scan_ring();
  }
  if (lk.hooks.trace)
    qdc_ltrace(lk, 9, "TCPRead : End of Read from socket loop: compl=%d wiederhol=%d\n", g._TCP_BLK, empty);
  if (broken) {
    qdc_ltrace(lk, 2, "TCPRead : break while waiting for an answer\n");
    g._Q_Nummer = QDC_Q_BREAK;
    g._E_level = 6;
    return 6;
  }
  if (!g._TCP_BLK && (empty >= maxempty || lk.line.peer_closed) && m.r_tstat != TCP_BUF_COMPL) {
    g._Q_Nummer = QDC_Q_NOANSWER;
    g._E_level = 4;
    return 4;
  }
  trace_visible(lk, "TCPRead: r_buff: ", m.r_buff, m.r_widx);
  if (m.r_widx >= TCP_BUFSIZE - piece || fs.table_full) {
    m.r_bstat = TCP_BUF_OVERF;
    std::memset(m.r_buff + m.r_widx, 0, static_cast<std::size_t>(TCP_BUFSIZE - m.r_widx));
    g._E_level = 0;
    g._Q_Nummer = 0;
  }
  if (fs.elev != 0 && g._AktIdent == 'h') {
    g._E_level = static_cast<u16>(fs.elev);
    g._Q_Nummer = static_cast<u16>(fs.quit);
  }
  if (g._Q_Nummer != 0)
    qdc_ltrace(lk, 9, "TCPRead : g_tel._Q_Nummer=%hu g_tel._E_Level=%hu\n", g._Q_Nummer, g._E_level);
  return g._E_level;
}

u16 TCPCheckGet(qdc_link& lk, tcp_tel& tel, long timeout) {
  edv_tel& g = lk.tel;
  tcp_msg& m = tel.TCPMSG;
  if (lk.hooks.trace) qdc_ltrace(lk, 9, "---TCPCheckGet--------timeout=%ld----------- \n", timeout);
  switch (tel.tel_kind) {
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
    case 9: {
      const u16 err = TCPRead(lk, tel, timeout, TCP_PIECE);
      qdc_ltrace(lk, 9, "TCPCheckGet   : TCPRead err=%d\n", err);
      if (err != 0) return g._Q_Nummer;
      if (!g._TCP_BLK && m.r_tstat != TCP_BUF_COMPL) {
        // A ring filled without an end field is no answer to a request.
        qdc_ltrace(lk, 2, "TCPCheckGet   : answer without end field\n");
        g._Q_Nummer = QDC_Q_NOANSWER;
        g._E_level = 4;
        return g._Q_Nummer;
      }
      for (int i = 0; i <= m.fidx; ++i) {
        if (i == 0) {
          copy_name(tel, 0, m.r_D_Name);
          if (!is_name(g._D_Name, "FILTER") && !is_name(g._D_Name, "ERROR "))
            std::memcpy(g._D_Name, m.r_D_Name, 6);
          if (std::memcmp(m.r_D_Name, "BLK ", 4) == 0) {
            g._TCP_Nummer = QDC_E_NOTABLE;
            g._TCP_Level = 5;
          }
        } else if (i == 1) {
          const unsigned char* f;
          int len;
          if (tcp_field(tel, 1, f, len) && len > 0) {
            m.r_AktIdent = static_cast<char>(f[0]);
            g._AktIdent = m.r_AktIdent;
            g._tid = static_cast<u16>(parse_long(f + 1, len - 1));
          }
        } else {
          m.dsidx = 2;
          m.r_bstat = TCP_BUF_COMPL;
          if (lk.par.trcm == 1 || lk.par.trcm == 3)
            tcp_tellog(lk, m.r_buff, m.pwtab[m.deidx].pwesc + 1, m.pwtab[0].pwstx);
          break;
        }
      }
      g._E_level = g._TCP_Level;
      g._Q_Nummer = g._TCP_Nummer;
      return g._Q_Nummer;
    }
    case 5:
    case 6: {
      const u16 err = TCPRead(lk, tel, timeout, TCP_PIECE);
      if (lk.hooks.trace) qdc_ltrace(lk, 9, "TCPCheckGet   : TCPRead err=%d\n", err);
      if (err >= 4) return g._Q_Nummer;
      if (m.r_bstat == TCP_BUF_COMPL)
        if (lk.hooks.trace)
          qdc_ltrace(lk, 9, "TCPCheckGet : tcp_msg->TCPMSG.r_bstat = TCP_BUF_COMPL deidx=%hu\n", m.deidx);
      int i = 0;
      int step = 0;
      while (i <= m.fidx) {
        if (step == 0) {
          if (is_end_field(tel, i)) ++i;
          copy_name(tel, i, m.r_D_Name);
          std::memcpy(g._D_Name, m.r_D_Name, 6);
          m.r_bstat = TCP_BUF_DATMI;
          if (std::memcmp(m.r_D_Name, "BLK ", 4) == 0) {
            g._TCP_Nummer = g._Q_Nummer = QDC_E_NOTABLE;
            g._TCP_Level = g._E_level = 5;
            ++i;  // a lone end field that is still open must not stop the walk
          } else {
            ++i;
            step = 1;
          }
        } else if (step == 1) {
          const unsigned char* f;
          int len;
          if (tcp_field(tel, i, f, len) && len > 0) {
            m.r_AktIdent = static_cast<char>(f[0]);
            g._AktIdent = m.r_AktIdent;
            g._tid = static_cast<u16>(parse_long(f + 1, len - 1));
          }
          ++i;
          step = 2;
        } else if (step == 2) {
          m.dsidx = m.recsidx = static_cast<u16>(i);
          g._ablk = 1;
          ++i;
          step = 3;
        } else {
          if (is_end_field(tel, i)) {
            m.receidx = static_cast<u16>(i - 1);
            m.r_bstat = TCP_BUF_COMPL;
            break;
          }
          ++i;
        }
      }
      if (m.r_tstat == TCP_BUF_COMPL && m.r_bstat != TCP_BUF_COMPL && m.deidx < TCP_MAXFIELDS) {
        // A complete answer in which no record block could be framed (too
        // few fields, a stray end field first): nothing will drain it, so
        // the next read starts behind it instead of judging it again for
        // ever without reading the line.
        qdc_ltrace(lk, 2, "TCPCheckGet : answer without a record block dropped\n");
        const int next = m.pwtab[m.deidx].pwesc + 1;
        m.r_ridx = static_cast<u16>(next < m.r_widx ? next : m.r_widx);
      }
      return g._Q_Nummer;
    }
    default:
      qdc_ltrace(lk, 9, "TCPCheckGet : default\n");
      m.fidx = m.dsidx = m.deidx = m.r_widx = 0;
      return g._Q_Nummer;
  }
}

u16 TCPReadBlock(qdc_link& lk, tcp_tel& tel) {
  tcp_msg& m = tel.TCPMSG;
  if (lk.hooks.trace) qdc_ltrace(lk, 9, "---TCPReadBlock--- \n");
  m.r_tstat = TCP_BUF_DATMI;
  if (m.receidx + 1 < TCP_MAXFIELDS) ++m.receidx;
  m.r_ridx = m.pwtab[m.receidx].pwstx;
  if (lk.hooks.trace)
    qdc_ltrace(lk, 9, "TCPReadBlock : receidx=%hu r_ridx=%hu r_D_Name=%6.6s r_AktIdent=%c\n", m.receidx,
               m.r_ridx, m.r_D_Name, m.r_AktIdent ? m.r_AktIdent : ' ');
  if (tel.tel_kind != 5 && tel.tel_kind != 6) {
    qdc_ltrace(lk, 9, "TCPReadBlock : default\n");
    m.fidx = m.dsidx = m.deidx = m.r_widx = 0;
    return 0;
  }
  m.r_bstat = TCP_BUF_DATMI;
  int i = m.receidx;
  int step = 0;
  bool finished = false;
  while (!finished && i <= m.deidx + 1 && i <= m.fidx) {
    const unsigned char* f;
    int len;
    if (step == 0) {
      if (is_end_field(tel, i)) ++i;
      if (tcp_field(tel, i, f, len) && len >= 6 && std::memcmp(f, m.r_D_Name, 6) == 0) {
        step = 1;
        if (lk.hooks.trace) qdc_ltrace(lk, 9, "TCPReadBlock : TCP_TABNAME: %6.6s\n", m.r_D_Name);
      }
      ++i;
    } else if (step == 1) {
      if (tcp_field(tel, i, f, len) && len > 0 && f[0] == static_cast<unsigned char>(m.r_AktIdent)) {
        ++i;
        step = 2;
      } else {
        finished = true;
      }
    } else if (step == 2) {
      m.recsidx = static_cast<u16>(i);
      ++i;
      step = 3;
    } else {
      if (is_end_field(tel, i)) {
        m.receidx = static_cast<u16>(i);
        m.r_bstat = TCP_BUF_COMPL;
        finished = true;
        if (lk.hooks.trace) qdc_ltrace(lk, 9, "TCPReadBlock : End BLK\n");
      }
      ++i;
    }
  }
  return 0;
}

u16 TCPReadData(qdc_link& lk, tcp_tel& tel, edv_fbl& fbl) {
  edv_tel& g = lk.tel;
  tcp_msg& m = tel.TCPMSG;
  g._E_level = 2;
  g._Q_Nummer = QDC_Q_NOANSWER;
  if ((lk.par.trcm == 1 || lk.par.trcm == 3) && m.receidx < TCP_MAXFIELDS) {
    const int first = m.recsidx >= 2 ? m.recsidx - 2 : m.recsidx;
    tcp_tellog(lk, m.r_buff, m.pwtab[m.receidx].pwesc + 1, m.pwtab[first].pwstx);
  }
  const int count = fbl.count < EDV_MAXFIELDS ? fbl.count : EDV_MAXFIELDS;
  if (lk.hooks.trace) qdc_ltrace(lk, 9, "TCPReadData  : TBF_anz = %d \n", count);
  // The symbols of the record's fields, read once: each descriptor then
  // looks for the first field carrying its symbol among them. Only a field
  // of at least its symbol's four bytes can carry one; the others stand
  // there as a value that no listed symbol has.
  u32 none = 0;
  for (bool taken = true; taken;) {
    taken = false;
    for (int k = 0; k < count && !taken; ++k) taken = std::memcmp(fbl.e[k].sym, &none, 4) == 0;
    if (taken) ++none;
  }
  const int first = m.recsidx;
  const int after = std::min<int>(m.receidx + 1, m.fidx);
  const int nfields = after > first ? after - first : 0;
  u32 syms[TCP_MAXFIELDS];
  for (int n = 0; n < nfields; ++n) {
    const tcp_pw& p = m.pwtab[first + n];
    syms[n] = none;
    if (p.pwstx <= p.pwesc && p.pwesc <= TCP_BUFSIZE && p.pwesc - p.pwstx >= 4)
      std::memcpy(&syms[n], m.r_buff + p.pwstx, 4);
  }
  const bool tracing = static_cast<bool>(lk.hooks.trace);
  int found = 0;
  u16 last_end = 0;
  for (int k = 0; k < count; ++k) {
    edv_fblentry& e = fbl.e[k];
    e.valid = 0;
    e.offs = e.len = 0;
    e.idx = last_end;
    u32 sym;
    std::memcpy(&sym, e.sym, 4);
    for (int n = 0; n < nfields; ++n) {
      if (syms[n] != sym) continue;
      const int i = first + n;
      ++found;
      if (tracing) qdc_ltrace(lk, 9, "TCPReadData  : aktsym= %d tabidx=%d symbol=%.4s\n", k, i, e.sym);
      e.valid = 1;
      e.offs = static_cast<u16>(m.pwtab[i].pwstx + 4);
      e.len = static_cast<u16>(m.pwtab[i].pwesc - m.pwtab[i].pwstx - 4);
      e.idx = m.pwtab[i].pwesc;
      last_end = e.idx;
      break;
    }
  }
  if (found > 0) {
    g._Q_Nummer = 0;
    g._E_level = 0;
  } else {
    g._Q_Nummer = QDC_E_NOFIELD;
    g._E_level = 1;
  }
  return g._E_level;
}

namespace {
// Next ";"-separated item of an attribute field, as a decimal number.
long long next_item(const unsigned char*& p, const unsigned char* end) {
  while (p < end && *p != ';') ++p;
  if (p < end) ++p;
  char text[32] = {};
  int n = 0;
  while (p < end && *p != ';' && n < 31) text[n++] = static_cast<char>(*p++);
  return std::strtoll(text, nullptr, 10);
}
}  // namespace

u16 TCPReadAtt(qdc_link& lk, tcp_tel& tel) {
  edv_tel& g = lk.tel;
  tcp_msg& m = tel.TCPMSG;
  g._E_level = 2;
  g._Q_Nummer = QDC_Q_NOANSWER;
  const int n = int(m.deidx) - int(m.dsidx) - 1;
  qdc_ltrace(lk, 9, "TCPReadAtt   : g_tel._Q_Feldanz=%d\n", n);
  if (n > EDV_MAXFIELDS) {
    // More attributes than the descriptor list holds: refused, none copied.
    g._Q_Feldanz = EDV_MAXFIELDS;
    g._Q_Nummer = QDC_E_FIELDS;
    g._E_level = 4;
    return g._E_level;
  }
  g._Q_Feldanz = static_cast<u16>(n > 0 ? n : 0);
  int filled = 0;
  for (int i = m.dsidx; filled < g._Q_Feldanz && i <= int(m.deidx) - 2; ++i, ++filled) {
    edv_fdesc& d = g._Q_Feld[filled];
    d = edv_fdesc{};
    const unsigned char* f;
    int len;
    if (!tcp_field(tel, i, f, len)) continue;
    const unsigned char* end = f + len;
    std::memcpy(d.sym, f, len < 4 ? len : 4);
    const unsigned char* p = len > 5 ? f + 5 : end;
    int used = 0;
    d.len = static_cast<i16>(parse_long(p, static_cast<int>(end - p), &used));
    p += used;
    qdc_setlim(d.min, next_item(p, end));
    qdc_setlim(d.max, next_item(p, end));
    d.typ = static_cast<u8>(next_item(p, end));
    d.key = static_cast<u8>(next_item(p, end));
    d.opt = static_cast<u8>(next_item(p, end));
    if (d.typ == 7) d.opt = 0;
    if (d.typ == 8) d.opt = 1;
    d.flag3 = 0;
  }
  g._Blklen = static_cast<u16>(filled);
  g._Q_Nummer = 0;
  g._E_level = 0;
  return 0;
}

u16 TPCReadDummy(qdc_link& lk, tcp_tel& tel) {
  edv_tel& g = lk.tel;
  tcp_msg& m = tel.TCPMSG;
  qdc_ltrace(lk, 9, "TPCReadDummy: read loop r_ridx=%hu r_widx=%hu receidx=%hu deidx=%hu\n", m.r_ridx,
             m.r_widx, m.receidx, m.deidx);
  while (m.r_ridx < m.r_widx && m.receidx <= m.deidx && m.r_bstat != TCP_BUF_DATMI) {
    const unsigned char* f;
    int len;
    if (!tcp_field(tel, m.recsidx, f, len) || m.dsidx + 4 >= TCP_MAXFIELDS) break;
    if (len >= 5 && std::memcmp(f, "DUMMY", 5) == 0) {
      qdc_ltrace(lk, 9, "PCReadDummy: scan DUMMY frame\n");
      m.r_ridx = static_cast<u16>(m.pwtab[m.dsidx + 1].pwesc + 1);
      m.dsidx = static_cast<u16>(m.dsidx + 4);
      m.recsidx = static_cast<u16>(m.recsidx + 4);
      if (m.dsidx >= m.deidx) {
        m.r_bstat = TCP_BUF_DATMI;
        m.r_tstat = TCP_BUF_EMPTY;
        m.pridx = static_cast<u16>(m.pridx + 3);
      }
      ++g._waits;
      ++g._dummies;
      ++g.arec;
      qdc_ltrace(lk, 9, "PCReadDummy: dummy frame #:%hu\n", g._dummies);
      qdc_ltrace(lk, 9, "PCReadDummy: record #:%u\n", g.arec);
      g._Q_Nummer = 0;
      g._E_level = 0;
    } else if (len >= 4 && std::memcmp(f, "QUIT", 4) == 0) {
      qdc_ltrace(lk, 2, "PCReadDummy: QUIT frame\n");
      m.r_ridx = static_cast<u16>(m.pwtab[m.dsidx + 1].pwesc + 1);
      m.dsidx = static_cast<u16>(m.dsidx + 2);
      g._Q_Nummer = 0;
      g._E_level = 0;
      // The read position does not move by itself here: stop unless it did.
      if (m.recsidx < m.dsidx) break;
    } else {
      // Anything else at the read position is data for the record writer.
      break;
    }
  }
  return 0;
}
