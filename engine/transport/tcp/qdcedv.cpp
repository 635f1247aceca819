// The EDV job protocol over TCP telegrams: requests, answers and data steps.
#include "transport/tcp/qdcedv.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "line/qdcline.h"
#include "link/qdcanswer.h"

namespace {

bool same6(const char* a, const char* b) {
  return std::memcmp(a, b, 6) == 0;
}

void mark(qdc_link& lk, char m) {
  if (lk.hooks.screen_on && lk.hooks.mark) lk.hooks.mark(m);
}

bool recv_check(qdc_link& lk, tcp_tel& tel, short& mode) {
  if (!lk.hooks.recv_check) {
    qdc_ltrace(lk, 2, "edv: no receive check\n");
    lk.tel._Q_Nummer = QDC_Q_NOANSWER;
    lk.tel._E_level = 4;
    return false;
  }
  return lk.hooks.recv_check(
      lk, mode, [&](std::int32_t tmo) { return TCPCheckGet(lk, tel, tmo); },
      static_cast<std::int16_t>(tel.TCPMSG.r_tstat));
}

bool conn_check(qdc_link& lk) {
  if (lk.hooks.conn_check) return lk.hooks.conn_check(lk);
  return lk.tel._Q_Nummer == 0;
}

void reset_counters(tcp_tel& tel) {
  tcp_reset_recv(tel);
  tel.TCPMSG.s_widx = 0;
}

}  // namespace

std::size_t str_rtrimlen(const char* text, std::size_t size) {
  std::size_t len = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 33 && c <= 126) len = i + 1;
  }
  return len;
}

namespace {
// The answer's data fields, for the readers of named fields.
std::vector<qdc_named> data_fields(tcp_tel& tel) {
  const tcp_msg& m = tel.TCPMSG;
  std::vector<qdc_named> fields;
  for (int i = m.dsidx; i < m.deidx && i < m.fidx; ++i) {
    const unsigned char* f;
    int len;
    if (tcp_field(tel, i, f, len)) fields.push_back({f, len});
  }
  return fields;
}
}  // namespace

void edv_tcp_prog(qdc_link& lk, tcp_tel& tel) {
  edv_named_prog(lk, data_fields(tel), "IBDT");
}

void edv_tcp_ware(qdc_link& lk, tcp_tel& tel) {
  edv_named_ware(lk, data_fields(tel));
}

u16 edv_req(qdc_link& lk, tcp_tel& tel) {
  edv_tel& g = lk.tel;
  tcp_msg& m = tel.TCPMSG;
  if (!qdc_tr_serves(qdc_tcp_transport, lk.par._prot)) {
    // The framed and FTP forms of the exchange belong to their transports:
    // a request for another device kind must fail, never pass as an
    // answered one.
    qdc_ltrace(lk, 2, "edv_req: protocol %hu not served here\n", lk.par._prot);
    g._Q_Nummer = QDC_E_PARAM;
    g._E_level = 6;
    return 6;
  }
  g._E_level = 0;
  g._Q_Nummer = 0;
  if (same6(g._D_Name, "PROG  ") || same6(g._D_Name, "UHR   ")) lk.line.connected = 0;
  mark(lk, 'P');
  mark(lk, 'M');
  const char request = g._AktIdent;
  if (request == 'S') {
    // A send job goes straight on with its data telegrams.
    g._AktIdent = 's';
    reset_counters(tel);
    return g._E_level;
  }
  char table[6];
  std::memcpy(table, g._D_Name, 6);
  if (tel.tel_kind != 6) {
    std::memset(m.s_buff, 0, sizeof m.s_buff);
    m.s_widx = 0;
  }
  g._Q_Nummer = TCPPut(lk, tel);
  if (!conn_check(lk)) {
    reset_counters(tel);
    return g._E_level;
  }
  const char sent_name[6] = {m.s_D_Name[0], m.s_D_Name[1], m.s_D_Name[2],
                             m.s_D_Name[3], m.s_D_Name[4], m.s_D_Name[5]};
  g._ablk = 0;
  g.maxrec = 1;
  for (;;) {
    tcp_reset_recv(tel);
    qdc_ltrace(lk, 9, "edv_req: tel->TCPMSG.r_bstat=TCP_BUF_EMPTY\n");
    qdc_ltrace(lk, 9, "edv_req: tel->TCPMSG.r_tstat=TCP_BUF_EMPTY\n");
    if (request == 'H') {
      g._AktIdent = 'h';
      g._FolgKenn = 1;
      break;
    }
    if (tel.tel_kind == 1) {
      if (request == 'L') g._AktIdent = 'l';
      g._FolgKenn = 1;
      break;
    }
    short mode = -1;
    if (!recv_check(lk, tel, mode)) break;
    char expected = 0;
    if (std::strchr("NMPKESR", request) && request != 0)
      expected = static_cast<char>(std::tolower(static_cast<unsigned char>(request)));
    if (expected != 0 && g._AktIdent == expected) {
      if (!same6(m.r_D_Name, sent_name)) {
        // An answer for another table: wait for the next one.
        g._E_level = 3;
        g._Q_Nummer = QDC_E_TABLE;
        std::memcpy(g._D_Name, table, 6);
        continue;
      }
      if (expected == 'k') {
        g._Blklen = 0;
        g._FolgKenn = 1;
        if (TCPReadAtt(lk, tel) == 0) tcp_reset_recv(tel);
      } else if (expected == 'n' && same6(table, "WARE  ")) {
        edv_tcp_ware(lk, tel);
      } else if (expected == 'n' && same6(table, "PROG  ")) {
        edv_tcp_prog(lk, tel);
      }
      break;
    }
    qdc_ltrace(lk, 2, "edv_req: g_tel._AktIdent = %c\n", g._AktIdent ? g._AktIdent : '0');
    g._Q_Nummer = QDC_E_ACTION;
    g._E_level = 5;
    ++g._errcnt;
    break;
  }
  reset_counters(tel);
  return g._E_level;
}

u16 edv_se_get(qdc_link& lk, tcp_tel& tel, short wait, u16 /*dummies*/) {
  edv_tel& g = lk.tel;
  if (lk.hooks.trace) qdc_ltrace(lk, 9, "edv_se_get: %s\n", qdc_timetext().c_str());
  tcp_reset_recv(tel);
  qdc_ltrace(lk, 9, "edv_se_get: tel->TCPMSG.r_bstat=TCP_BUF_EMPTY\n");
  qdc_ltrace(lk, 9, "edv_se_get: tel->TCPMSG.r_tstat=TCP_BUF_EMPTY\n");
  short mode = wait;
  if (recv_check(lk, tel, mode)) {
    if (g._AktIdent != 's' && g._AktIdent != 'r') {
      ++g._errcnt;
      g._E_level = 4;
      g._Q_Nummer = QDC_E_ACTION;
    }
  } else if (wait >= 0) {
    g._Q_Nummer = QDC_E_NOREPLY;
  }
  return g._Q_Nummer;
}

u16 edv_se_data(qdc_link& lk, tcp_tel& tel) {
  edv_tel& g = lk.tel;
  g._Q_Nummer = TCPPut(lk, tel);
  if (conn_check(lk)) {
    mark(lk, 'A');
    edv_se_get(lk, tel, -1, 0);
  }
  if (g._Q_Nummer == QDC_E_NOREPLY) g._Q_Nummer = 0;
  qdc_ltrace(lk, 9, "edv_se_data: g_tel._E_level=%hu, g_tel._Q_Nummer=%hu \n", g._E_level, g._Q_Nummer);
  return g._Q_Nummer;
}

u16 edv_re_data(qdc_link& lk, tcp_tel& tel) {
  edv_tel& g = lk.tel;
  if (lk.hooks.trace) qdc_ltrace(lk, 9, "edv_re_data: %s\n", qdc_timetext().c_str());
  const u16 handle = g._IntAktHan;
  short mode = -1;
  if (recv_check(lk, tel, mode) && std::strchr("hlsr", g._AktIdent) && g._AktIdent != 0 &&
      g._IntAktHan != handle) {
    g._E_level = 3;
    g._Q_Nummer = QDC_E_HANDLE;
  }
  if (lk.hooks.screen_on && g._Q_Nummer != 0) mark(lk, 'E');
  return g._Q_Nummer;
}

u16 edv_re_quit(qdc_link& lk, tcp_tel& tel) {
  if (lk.hooks.trace) qdc_ltrace(lk, 9, "edv_re_quit: %s\n", qdc_timetext().c_str());
  if (qdc_tr_serves(qdc_tcp_transport, lk.par._prot)) TCPRecvQuit(lk, tel);
  return lk.tel._Q_Nummer;
}
