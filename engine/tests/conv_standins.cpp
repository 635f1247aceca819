// TEMPORARY STAND-INS for the TCP transport's receive side (telegram record,
// TCPReadBlock, TCPReadData, TCPCheckBLK), which the TCP transport work
// provides. They follow the transport's rules closely enough to drive the
// record conversion in tests, the fuzz target and the benchmark; remove this
// file when the transport has landed and use its telegram record instead.
//
// Everything here is inline so that a test, the fuzz target and the
// benchmark can include it.
#ifndef CONV_STANDINS_ONCE
#define CONV_STANDINS_ONCE

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv/qdcpcread.h"
#include "conv/qdcpcwrite.h"
#include "transport/tcp/tcp_blocks.h"

struct standin_pw {
  uint16_t pwstx;
  uint16_t pwesc;
};

struct standin_tcpmsg {
  standin_pw pwtab[1200];
  uint16_t pridx, fidx, dsidx, deidx, recsidx, receidx;
  char s_AktIdent;
  char s_D_Name[6];
  uint16_t s_widx;
  char s_buff[QDC_SBUF];
  char r_AktIdent;
  char r_D_Name[6];
  uint16_t r_ridx, r_widx, r_bstat, r_tstat;
  char r_buff[QDC_SBUF];
};

struct standin_telrec {
  uint16_t tel_kind;
  standin_tcpmsg TCPMSG;
  uint8_t blkhead[6];
  uint8_t blk[QDC_BLKDATA];
  qdc_conv* cv;  // where the stand-in reader reports, as the transport does through g_tel
};

inline bool standin_isend(const standin_tcpmsg& m, uint16_t i) {
  return i < m.fidx && m.pwtab[i].pwesc - m.pwtab[i].pwstx >= 4 &&
         std::memcmp(m.r_buff + m.pwtab[i].pwstx, "BLK ", 4) == 0;
}

inline uint16_t TCPReadBlock(standin_telrec* tel) {
  standin_tcpmsg& m = tel->TCPMSG;
  m.r_tstat = PCW_BUF_DATMI;
  m.receidx++;
  if (m.receidx < m.fidx) m.r_ridx = m.pwtab[m.receidx].pwstx;
  m.r_bstat = PCW_BUF_DATMI;
  uint16_t i = m.receidx;
  int step = 0;
  while (i <= m.deidx + 1 && i < m.fidx) {
    const char* fld = m.r_buff + m.pwtab[i].pwstx;
    if (step == 0) {
      if (standin_isend(m, i)) i++;
      if (i < m.fidx && std::memcmp(m.r_buff + m.pwtab[i].pwstx, m.r_D_Name, 6) == 0) step = 1;
      i++;
    } else if (step == 1) {
      if (fld[0] != m.r_AktIdent) break;
      i++;
      step = 2;
    } else if (step == 2) {
      m.recsidx = i++;
      step = 3;
    } else {
      if (standin_isend(m, i)) {
        m.receidx = i;
        m.r_bstat = 3;
        break;
      }
      i++;
    }
  }
  return 0;
}

inline uint16_t TCPReadData(standin_telrec* tel, qdc_fbl* fbl) {
  standin_tcpmsg& m = tel->TCPMSG;
  qdc_tel& g = tel->cv->tel;
  int found = 0;
  for (uint16_t k = 0; k < fbl->count && k < QDC_MAXFLD; k++) {
    qdc_fbe& e = fbl->e[k];
    e.valid = 0;
    e.offs = 0;
    e.len = 0;
    for (uint16_t i = m.recsidx; i < m.receidx && i < m.fidx; i++) {
      const standin_pw& p = m.pwtab[i];
      if (p.pwesc - p.pwstx >= 4 && std::memcmp(m.r_buff + p.pwstx, e.sym, 4) == 0) {
        e.valid = 1;
        e.offs = static_cast<uint16_t>(p.pwstx + 4);
        e.len = static_cast<uint16_t>(p.pwesc - p.pwstx - 4);
        e.idx = p.pwesc;
        found++;
        break;
      }
    }
  }
  g._Q_Nummer = found ? 0 : QDC_E_NOFIELD;
  g._E_level = found ? 0 : 1;
  return g._E_level;
}

// Puts received bytes into the ring and frames the first record block, as
// the transport's reader does before the transfer loop calls PCwrite.
inline void standin_receive(standin_telrec& tel, const std::string& bytes, const char* table, char letter) {
  standin_tcpmsg& m = tel.TCPMSG;
  std::memset(&m, 0, sizeof m);
  const size_t n = bytes.size() < QDC_SBUF ? bytes.size() : QDC_SBUF;
  std::memcpy(m.r_buff, bytes.data(), n);
  m.r_widx = static_cast<uint16_t>(n);
  std::memcpy(m.r_D_Name, table, 6);
  m.r_AktIdent = letter;
  uint16_t start = 0;
  for (uint16_t i = 0; i < n && m.fidx < 1199; i++)
    if (m.r_buff[i] == 27) {
      m.pwtab[m.fidx++] = {start, i};
      start = static_cast<uint16_t>(i + 1);
    }
  m.deidx = 0;
  for (uint16_t i = 0; i < m.fidx; i++)
    if (standin_isend(m, i)) m.deidx = i;
  m.receidx = 0xFFFF;
  TCPReadBlock(&tel);
}

inline uint16_t standin_checkblk(const unsigned char* text, size_t avail, uint32_t& blknr) {
  blknr = 0;
  if (avail < 5 || std::memcmp(text, "BLK ", 4) != 0) return 25105;
  if (text[4] == 27) return 0;
  uint32_t v = 0;
  for (size_t i = 4; i < avail; i++) {
    if (text[i] == 27) {
      blknr = v;
      return 0;
    }
    if (text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i] - '0');
  }
  return 25105;
}

// What PCwrite_text calls on the transport.
struct standin_ops {
  standin_telrec& tel;
  int acks = 0;
  uint16_t TCPReadData(qdc_fbl& copy) { return ::TCPReadData(&tel, &copy); }
  void TCPReadBlock() { ::TCPReadBlock(&tel); }
  uint16_t TCPCheckBLK(const unsigned char* text, size_t avail, uint32_t& blknr) {
    return standin_checkblk(text, avail, blknr);
  }
  void ack() { acks++; }
};

#endif  // CONV_STANDINS_ONCE
