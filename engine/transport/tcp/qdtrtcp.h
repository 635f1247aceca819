// TCP telegram transport: telegrams of ESC-ended text fields on one TCP
// connection. The telegram record with its send buffer, receive ring and field
// table; building and writing requests, data telegrams and acknowledgements;
// reading answers into the ring and cutting them into fields; the readers of
// record blocks, attribute answers and keep-alive frames; the telegram log.
#pragma once

#include <cstddef>

#include "core/qdc_codes.h"
#include "link/qdcedv_state.h"

inline constexpr int TCP_BUFSIZE = 6000;
inline constexpr int TCP_MAXFIELDS = 1200;
inline constexpr int TCP_PIECE = 100;
inline constexpr unsigned char TCP_ESC = 27;
// The pause after every closed connection, before the next one may start.
inline constexpr u32 TCP_EXIT_PAUSE_MS = 100;
// Empty reads of 0.1 s after which an answer counts as missing (200 s).
inline constexpr u16 TCP_SILENCE = 2000;

inline constexpr u16 TCP_BUF_EMPTY = 0;
inline constexpr u16 TCP_BUF_DATMI = 1;
inline constexpr u16 TCP_BUF_OVERF = 2;
inline constexpr u16 TCP_BUF_COMPL = 3;

struct tcp_pw {
  u16 pwstx = 0;  // first byte of a field in r_buff
  u16 pwesc = 0;  // its ending ESC
};

struct tcp_msg {
  tcp_pw pwtab[TCP_MAXFIELDS];
  u16 pridx = 0;
  u16 fidx = 0;
  u16 dsidx = 0;
  u16 deidx = 0;
  u16 recsidx = 0;
  u16 receidx = 0;
  char s_AktIdent = 0;
  char s_D_Name[6] = {};
  u16 s_widx = 0;
  unsigned char s_buff[TCP_BUFSIZE] = {};
  char r_AktIdent = 0;
  char r_D_Name[6] = {};
  u16 r_ridx = 0;
  u16 r_widx = 0;
  u16 r_bstat = TCP_BUF_EMPTY;
  u16 r_tstat = TCP_BUF_EMPTY;
  unsigned char r_buff[TCP_BUFSIZE] = {};
  // How far r_buff and pwtab have been written since they were last emptied,
  // so that emptying them clears only what was used.
  u16 r_dirty = 0;
  u16 pw_dirty = 0;
};

// The telegram record of one connection.
struct tcp_tel {
  u16 tel_kind = 2;
  tcp_msg TCPMSG;
};

u16 TCPInit(qdc_link& lk);
u16 TCPExit(qdc_link& lk);
u16 TCPPut(qdc_link& lk, tcp_tel& tel);
u16 TCPRecvQuit(qdc_link& lk, tcp_tel& tel);
// Parses an end field at text, looking for its ESC within avail bytes only.
u16 TCPCheckBLK(const unsigned char* text, std::size_t avail, u32& blknr);
u16 tcp_tellog(qdc_link& lk, const unsigned char* bytes, int end, int start);
// Copies text from pos into line (size bytes with its NUL), each ESC shown as " ESC ".
void esc_visible(const unsigned char* text, int textlen, int& pos, char* line, int size);

u16 TCPRead(qdc_link& lk, tcp_tel& tel, long timeout, int piece);
// The empty reads of the link's TCP session after which an answer counts as
// missing (TCP_SILENCE unless set below).
u16 tcp_silence_of(qdc_link& lk);
// Sets them for the link's TCP sessions, the one it has and any it makes
// later (tests shorten the wait for a silent device with it).
void qdc_tcp_silence(qdc_link& lk, u16 reads);
u16 TCPCheckGet(qdc_link& lk, tcp_tel& tel, long timeout);
u16 TCPReadBlock(qdc_link& lk, tcp_tel& tel);
u16 TCPReadData(qdc_link& lk, tcp_tel& tel, edv_fbl& fbl);
u16 TCPReadAtt(qdc_link& lk, tcp_tel& tel);
u16 TPCReadDummy(qdc_link& lk, tcp_tel& tel);

// Empties the receive side before an answer is read.
void tcp_reset_recv(tcp_tel& tel);

// Field i of the ring (closed by its ESC, or the one still being received):
// start and length, bounded by the ring's fill level.
inline bool tcp_field(const tcp_tel& tel, int i, const unsigned char*& text, int& len) {
  const tcp_msg& m = tel.TCPMSG;
  if (i < 0 || i > m.fidx || i >= TCP_MAXFIELDS) return false;
  const int start = m.pwtab[i].pwstx;
  const int end = i < m.fidx ? m.pwtab[i].pwesc : m.r_widx;
  if (start > end || end > TCP_BUFSIZE) return false;
  text = m.r_buff + start;
  len = end - start;
  return true;
}
