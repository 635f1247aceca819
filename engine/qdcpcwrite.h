// Telegram data to records (PCwrite): the receiving half of a table transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "qdcconv.h"
#include "qdctel.h"

// Block form: g_tel._Blklen bytes of `blk` (the block data area) made of
// records of g_tel._Reclen bytes. Appends the records to the data file.
// Returns the level; `f` is closed and set to null when a write fails.
uint16_t PCwrite(qdc_conv& cv, FILE*& f, uint16_t recdatalen, const uint8_t* blk, const qdc_fbl& fbl,
                 uint8_t differs, uint16_t kind, uint16_t filter);

// Text form, one record block: `found` is the field block list as the TCP
// reader filled it for the block (valid = present, offs/len = the value's
// position and length in r_buff, idx = the end of its field). Builds the
// record in descriptor order, appends it, and gives back in `ridx` the end of
// the last value taken (unchanged when none).
uint16_t PCwrite_textrec(qdc_conv& cv, FILE*& f, uint16_t recdatalen, const uint8_t* r_buff, uint16_t r_size,
                         const qdc_fbl& found, uint16_t kind, uint16_t& ridx);

// Buffer states of the TCP receive ring.
constexpr uint16_t PCW_BUF_EMPTY = 0;
constexpr uint16_t PCW_BUF_DATMI = 1;

// Text form over the receive ring of a TCP telegram record: takes record
// block after record block until the ring is drained. TelRec is the telegram
// record of the TCP transport (its TCPMSG member); `ops` reaches the
// transport's receiving operations:
//   uint16_t ops.TCPReadData(qdc_fbl& copy)   fills the copy for the current block
//   void ops.TCPReadBlock()                   frames the next record block
//   uint16_t ops.TCPCheckBLK(const unsigned char* text, size_t avail, uint32_t& blknr)
//   void ops.ack()                            the acknowledgement step
template <class TelRec, class Ops>
uint16_t PCwrite_text(qdc_conv& cv, FILE*& f, uint16_t recdatalen, TelRec& tel, const qdc_fbl& fbl,
                      uint16_t kind, Ops& ops) {
  auto& m = tel.TCPMSG;
  qdc_tel& t = cv.tel;
  uint16_t level = 0;
  if (cv.trace) {
    cv.trace(9, "PCwrite: read loop\n");
    cv.trace(9, "PCwrite: tel->TCPMSG.r_ridx=%hu\n", m.r_ridx);
    cv.trace(9, "PCwrite: tel->TCPMSG.r_widx=%hu\n", m.r_widx);
    cv.trace(9, "PCwrite: tel->TCPMSG.receidx=%hu\n", m.receidx);
    cv.trace(9, "PCwrite: tel->TCPMSG.deidx=%hu\n", m.deidx);
    cv.trace(9, "PCwrite: tel->TCPMSG.r_bstat=%hu\n", m.r_bstat);
  }
  constexpr size_t nfields = sizeof m.pwtab / sizeof m.pwtab[0];
  while (m.r_ridx < m.r_widx && m.receidx <= m.deidx && m.deidx < nfields && m.r_bstat != PCW_BUF_DATMI) {
    std::memset(cv.recbuf, 0, QDC_RECBUF);
    qdc_fbl copy = fbl;
    const uint16_t lv = ops.TCPReadData(copy);
    if (lv == 1 && t._Q_Nummer == EDV_NOFIELD) {
      // A record block without any of our fields is a keep-alive frame.
      t._Q_Nummer = 0;
      t._E_level = 0;
      level = 0;
      t._waits++;
      t._dummies++;
      if (cv.trace) cv.trace(9, "PCwrite: dummy frame #:%d\n", t._waits);
      if (cv.dev.display > 0)
        qdc_conv_status(cv, 1, t.arec, cv.dev.display > 1 ? "Waiting for data ..." : "");
      if (t._TCP_Blknr != 0) ops.ack();
    } else {
      t._waits = 0;
      t._dummies = 0;
      uint16_t ridx = m.r_ridx;
      level = PCwrite_textrec(cv, f, recdatalen, reinterpret_cast<const uint8_t*>(m.r_buff),
                              static_cast<uint16_t>(sizeof m.r_buff), copy, kind, ridx);
      m.r_ridx = ridx;
      if (level >= 3 && !f) return level;
    }
    if (m.receidx == m.deidx) {
      if (m.r_ridx < m.r_widx) {
        uint32_t blknr = 0;
        const uint16_t at = m.pwtab[m.deidx].pwstx;
        const size_t avail = at < sizeof m.r_buff ? sizeof m.r_buff - at : 0;
        if (avail > 0 &&
            ops.TCPCheckBLK(reinterpret_cast<const unsigned char*>(&m.r_buff[at]), avail, blknr) == 0) {
          m.r_ridx = static_cast<uint16_t>(m.pwtab[m.deidx].pwesc);
          if (cv.trace) cv.trace(9, "PCwrite: skip to BLK end: tel->TCPMSG.r_ridx=%hu\n", m.r_ridx);
          if (m.r_ridx < m.r_widx) {
            const uint16_t diff = static_cast<uint16_t>(m.r_widx - m.r_ridx);
            if (cv.trace) cv.trace(9, "PCwrite: diffidx=%hu\n", diff);
            if (diff < 2) {
              m.r_bstat = PCW_BUF_EMPTY;
            } else {
              m.r_ridx++;
              if (cv.trace) cv.trace(9, "PCwrite: tel->TCPMSG.r_ridx++\n");
              m.r_bstat = PCW_BUF_DATMI;
            }
          } else {
            m.r_bstat = PCW_BUF_DATMI;
          }
        } else {
          if (cv.trace) cv.trace(9, "PCwrite: data missing: tel->TCPMSG.r_ridx=%hu\n", m.r_ridx);
          m.r_bstat = PCW_BUF_DATMI;
        }
      } else {
        m.r_bstat = PCW_BUF_EMPTY;
      }
      if (cv.trace) {
        cv.trace(9, "PCwrite: tel->TCPMSG.receidx=%hu\n", m.receidx);
        cv.trace(9, "PCwrite: tel->TCPMSG.deidx=%hu\n", m.deidx);
      }
      return level;
    }
    ops.TCPReadBlock();
    if (m.receidx == m.deidx && m.r_ridx == m.r_widx) {
      m.r_bstat = PCW_BUF_EMPTY;
      m.r_tstat = PCW_BUF_EMPTY;
      if (cv.trace) {
        cv.trace(9, "PCwrite: tel->TCPMSG.r_bstat=TCP_BUF_EMPTY\n");
        cv.trace(9, "PCwrite: tel->TCPMSG.r_tstat=TCP_BUF_EMPTY\n");
      }
    }
  }
  if (m.receidx < nfields && m.r_ridx == m.pwtab[m.receidx].pwesc) {
    m.r_bstat = PCW_BUF_DATMI;
    if (cv.trace) cv.trace(9, "PCwrite: tel->TCPMSG.r_bstat=TCP_BUF_DATMI\n");
  }
  return level;
}
