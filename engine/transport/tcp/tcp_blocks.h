// The record blocks of a TCP answer as a block source for PCwrite_text: the
// receive ring of a telegram record, walked field by field.
//
// TelRec is a telegram record with the TCP message record as its TCPMSG
// member; Ops reaches the transport's receiving steps:
//   uint16_t ops.TCPReadData(qdc_fbl& copy)   fills the copy for the current block
//   void ops.TCPReadBlock()                   frames the next record block
//   uint16_t ops.TCPCheckBLK(const unsigned char* text, size_t avail, uint32_t& blknr)
//   void ops.ack()                            the acknowledgement step
#pragma once

#include <cstddef>
#include <cstdint>

#include "conv/qdcpcwrite.h"

// Buffer states of the receive ring.
constexpr uint16_t PCW_BUF_EMPTY = 0;
constexpr uint16_t PCW_BUF_DATMI = 1;

template <class TelRec, class Ops>
class tcp_textblocks final : public qdc_textblocks {
 public:
  tcp_textblocks(TelRec& tel, Ops& ops) : m_(tel.TCPMSG), ops_(ops) {}

  void trace_start(qdc_conv& cv) override {
    cv.trace(9, "PCwrite: read loop\n");
    cv.trace(9, "PCwrite: tel->TCPMSG.r_ridx=%hu\n", m_.r_ridx);
    cv.trace(9, "PCwrite: tel->TCPMSG.r_widx=%hu\n", m_.r_widx);
    cv.trace(9, "PCwrite: tel->TCPMSG.receidx=%hu\n", m_.receidx);
    cv.trace(9, "PCwrite: tel->TCPMSG.deidx=%hu\n", m_.deidx);
    cv.trace(9, "PCwrite: tel->TCPMSG.r_bstat=%hu\n", m_.r_bstat);
  }
  bool record_waiting() override {
    return m_.r_ridx < m_.r_widx && m_.receidx <= m_.deidx && m_.deidx < kFields &&
           m_.r_bstat != PCW_BUF_DATMI;
  }
  uint16_t read_record(qdc_fbl& found) override { return ops_.TCPReadData(found); }
  const uint8_t* text() const override { return reinterpret_cast<const uint8_t*>(m_.r_buff); }
  uint16_t text_size() const override { return static_cast<uint16_t>(sizeof m_.r_buff); }
  uint16_t position() const override { return m_.r_ridx; }
  void set_position(uint16_t at) override { m_.r_ridx = at; }
  bool last_of_block() const override { return m_.receidx == m_.deidx; }

  void end_block(qdc_conv& cv) override {
    auto& m = m_;
    if (m.r_ridx < m.r_widx) {
      uint32_t blknr = 0;
      const uint16_t at = m.pwtab[m.deidx].pwstx;
      const size_t avail = at < sizeof m.r_buff ? sizeof m.r_buff - at : 0;
      if (avail > 0 &&
          ops_.TCPCheckBLK(reinterpret_cast<const unsigned char*>(&m.r_buff[at]), avail, blknr) == 0) {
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
  }

  void next_record(qdc_conv& cv) override {
    ops_.TCPReadBlock();
    if (m_.receidx == m_.deidx && m_.r_ridx == m_.r_widx) {
      m_.r_bstat = PCW_BUF_EMPTY;
      m_.r_tstat = PCW_BUF_EMPTY;
      if (cv.trace) {
        cv.trace(9, "PCwrite: tel->TCPMSG.r_bstat=TCP_BUF_EMPTY\n");
        cv.trace(9, "PCwrite: tel->TCPMSG.r_tstat=TCP_BUF_EMPTY\n");
      }
    }
  }

  void drained(qdc_conv& cv) override {
    if (m_.receidx < kFields && m_.r_ridx == m_.pwtab[m_.receidx].pwesc) {
      m_.r_bstat = PCW_BUF_DATMI;
      if (cv.trace) cv.trace(9, "PCwrite: tel->TCPMSG.r_bstat=TCP_BUF_DATMI\n");
    }
  }

  void acknowledge() override { ops_.ack(); }

 private:
  using Msg = decltype(TelRec::TCPMSG);
  static constexpr size_t kFields = sizeof Msg::pwtab / sizeof Msg::pwtab[0];
  Msg& m_;
  Ops& ops_;
};

// The text form straight over a telegram record and its receiving steps.
template <class TelRec, class Ops>
uint16_t PCwrite_text(qdc_conv& cv, FILE*& f, uint16_t recdatalen, TelRec& tel, const qdc_fbl& fbl,
                      uint16_t kind, Ops& ops) {
  tcp_textblocks<TelRec, Ops> src(tel, ops);
  return PCwrite_text(cv, f, recdatalen, static_cast<qdc_textblocks&>(src), fbl, kind);
}
