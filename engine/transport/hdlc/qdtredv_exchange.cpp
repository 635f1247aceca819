// The HDLC/A telegram exchange: a telegram sent with acknowledgement
// (EdvPut), a received telegram handed out (EdvCheckGet) and given back
// (EdvFreeBuf).
#include <cstring>
#include <utility>

#include "transport/hdlc/qdtredv.h"

namespace korvell::hdlc {

namespace {
constexpr u8 UI = 0x03;
u8 rrF(int n) {
  return static_cast<u8>(0x11 + ((n & 7) << 5));
}
u8 rnrF(int n) {
  return static_cast<u8>(0x15 + ((n & 7) << 5));
}
}  // namespace

void EdvLink::hdlc_setframe(const SendSlot& slot, int priority) {
  hdlc_msg.adresse = addr.dest;
  // The P bit is always set on the engine's own telegrams.
  hdlc_msg.init_merk = priority == 1 ? UI : 0x10 + vr + 2 * szaehler;
  std::memcpy(hdlc_msg.buf, slot.data.data(), slot.usedSize);
  hdlc_msg.len = static_cast<std::int16_t>(slot.usedSize);
}

void EdvLink::freeSlot(int slot) {
  slots_[slot].kind = 0xFF;
  for (auto& e : ackTable_)
    if (e == slot) e = -1;
}

void EdvLink::EdvPutTrace(int n, int slot) {
  antwort = 0;
  freeSlot(slot);
  stats.retries = static_cast<u16>(stats.retries + n);
  trace(5, "EdvPut        : iFramesSent=%d retries=%d\n", stats.iFramesSent, stats.retries);
}

int EdvLink::freeSlotIndex() const {
  for (int k = 0; k < static_cast<int>(slots_.size()); ++k)
    if (slots_[k].kind == 0xFF) return k;
  return -1;
}

u16 EdvLink::sendTelegramFrame(const SendSlot& slot, int ih, int priority, bool fresh) {
  if (fresh) {
    hdlc_setframe(slot, priority);
    trace(7, "EdvPut        : steuer=%x adr=%x szaehler=%d ih=%d status=%d\n", hdlc_msg.init_merk,
          hdlc_msg.adresse, szaehler, ih, slot.status);
    lastTelegramFrame_ = buildFrame(hdlc_msg.adresse, static_cast<u8>(hdlc_msg.init_merk), hdlc_msg.buf,
                                    static_cast<std::size_t>(hdlc_msg.len), isCrc());
  } else {
    trace(2, "EdvPut        : repetition err=%d\n", slot.status);
  }
  // A repetition is the very frame sent first, so the scale can tell it
  // from a new telegram.
  const u16 w = writeFrame(lastTelegramFrame_, true);
  hdlc_msg.rc = w;
  return w;
}

bool EdvLink::judgePutAnswer(SendSlot& slot, int ih, int priority, PutPasses& p, u16& result) {
  trace(9, "EdvPut        : antwort=%x szaehler=%d ih=%d status=%d retries=%d\n", antwort, szaehler, ih,
        slot.status, stats.retries);
  const u8 a = antwort;
  // The telegram has gone through: traced with its passes, a success.
  const auto delivered = [&] {
    EdvPutTrace(p.t - p.u, ih);
    result = 0;
    return true;
  };
  // A UI frame the scale sent earlier acknowledged the telegram already.
  const auto acked_by_ui = [this] { return std::exchange(uiAcked_, false); };
  if (slot.status == 0) {
    ackTable_[(szaehler + 7) & 7] = -1;
    if (priority == 0) return delivered();
    szaehler = static_cast<u8>((szaehler + 7) & 7);
    if (acked_by_ui()) return delivered();
    slot.status = QDC_Q_QUEUE;
    ++p.t;
  } else if (priority == 1 && (a & 0x1F) == 0x05) {
    trace(7, "EdvPut   HIGH : RNR RAHMEN gekommen  antwort=%x retries=%d\n", a, stats.retries);
    antwort = 0;
    slot.status = QDC_Q_QUEUE;
    ++p.t;
    ++p.u;
  } else if (priority == 1 && a == UI) {
    trace(7, "EdvPut   HIGH : UI RAHMEN gekommen  antwort=%x\n", a);
    uiAcked_ = true;
    antwort = 0;
    slot.status = QDC_Q_WAITSTATE;
    ++p.t;
    ++p.u;
  } else if (priority == 1 && (a & 1)) {
    if (acked_by_ui()) return delivered();
    slot.status = QDC_Q_QUEUE;
    ++p.uncounted;
  } else if (a == rrF(szaehler + 1)) {
    ++stats.iFramesSent;
    slot.status = 0;
    szaehler = static_cast<u8>((szaehler + 1) & 7);
    return delivered();
  } else if (a == rnrF(szaehler + 1)) {
    trace(7, "EdvPut        : Antwort RNR ist gekommen antwort=%x\n", a);
    antwort = 0;
    stats.retries = static_cast<u16>(stats.retries + p.t);
    slot.status = QDC_Q_QUEUE;
    ++p.t;
    ++p.u;
  } else if ((a & 0x11) == 0x10 || a == UI) {
    trace(7, "EdvPut        : INFO FRAME received: antwort=%x\n", a);
    antwort = 0;
    slot.status = QDC_Q_WAITSTATE;
    ++p.uncounted;
  } else if (a == 0x19) {
    // Rejected: the scale wants the telegram again.
    antwort = 0;
    ++stats.rejectsSent;
    ++p.t;
    p.resend = true;
  } else if (a == 0x87 || a == 0x97) {
    // The scale refused the frame outright: the telegram is given up and
    // the link set up afresh by the next operation. Never a success.
    trace(5, "EdvPut        : U_FRMR  gekommen\n");
    lesen_waage(1);
    antwort = 0;
    connected = false;
    ++stats.rejectsSent;
    stats.retries = static_cast<u16>(stats.retries + p.t + 1 - p.u);
    freeSlot(ih);
    result = QDC_Q_QUEUE;
    return true;
  } else if (a == rrF(szaehler)) {
    trace(5, "EdvPut        : Wiederholung: szaehler=%d\n", szaehler);
    antwort = 0;
    ++p.t;
  } else if (a == 0x1F || a == 0x0F) {
    // The scale dropped the link while the telegram was outstanding.
    trace(5, "EdvPut        : DM-Mode: szaehler=%d\n", szaehler);
    antwort = 0;
    connected = false;
    stats.retries = static_cast<u16>(stats.retries + p.t);
    freeSlot(ih);
    result = QDC_Q_WAITSTATE;
    return true;
  } else if (a == 0x53) {
    trace(5, "EdvPut        : in status == U_DISC\n");
    antwort = 0;
    connected = false;
    ++p.t;
  } else {
    trace(5, "EdvPut        : vor zeitout = %d\n", zeitout);
    sleepMs(1000);
    ++p.t;
  }
  return false;
}

u16 EdvLink::EdvPut(const EdvBuf& buf, long timeout, int priority) {
  trace(9, "---EdvPut----------------------------------%s",
        priority == 1 ? "HIGH_PRIO--\n" : "LOW_PRIO---\n");
  if (!initialised) {
    trace(2, "EdvPut        : Fehler=%d: Schnittstelle nicht init\n", QDC_E_IFINIT);
    return QDC_E_IFINIT;
  }
  if (buf.usedSize > MAXINFO || (buf.usedSize > 0 && !buf.bufAddr)) {
    trace(2, "EdvPut        : Fehler=%d: Daten zu lang\n", QDC_H_TOOLONG);
    return QDC_H_TOOLONG;
  }
  const int ih = freeSlotIndex();
  if (ih < 0) return QDC_Q_NOHANDLE;
  SendSlot& slot = slots_[ih];
  slot.kind = priority == 1 ? 3 : 0;
  slot.status = QDC_Q_QUEUE;
  (void)timeout;  // the answer wait is pfTimer passes; no time-out makes this endless

  const int passes = edv_conf().retryLimit + priority + 1;
  // Passes that count no attempt are still bounded, so that a scale that keeps
  // answering with information frames cannot hold the engine for ever.
  const int uncountedLimit = 8 * passes;
  PutPasses p;
  bool fresh = true;  // the frame must be built (first pass, or a new link)
  while (p.t < passes && p.uncounted <= uncountedLimit) {
    if (!connected) {
      if (const u16 r = send_init(0); r != 0) {
        trace(2, "EdvPut        : Fehler init=%d\n", QDC_Q_NOCONN);
        freeSlot(ih);
        return r;
      }
      fresh = true;  // sequence numbers start again: the telegram goes out anew
    }
    slot.dest = addr.dest;
    slot.bufSize = buf.bufSize;
    slot.usedSize = buf.usedSize;
    if (buf.usedSize) std::memcpy(slot.data.data(), buf.bufAddr, buf.usedSize);
    ackTable_[szaehler] = ih;
    if (fresh || p.resend) {
      if (const u16 w = sendTelegramFrame(slot, ih, priority, fresh); w != 0) {
        connected = false;
        freeSlot(ih);
        return w;
      }
      fresh = p.resend = false;
    }
    receiveLock = false;
    zeitout = false;
    antwort = 0;
    trace(2, "EdvPut        : vor lesen_waage: put_timeout=%d\n", edv_conf().pfTimer);
    const u16 r = lesen_waage(edv_conf().pfTimer);
    if (r == QDC_Q_NOCARRIER) {
      // The line is gone: no repetition can be acknowledged.
      trace(2, "EdvPut        : nach lesen_waage(): err=%d repetition=%d\n", r, p.t);
      connected = false;
      stats.retries = static_cast<u16>(stats.retries + (p.t - p.u));
      freeSlot(ih);
      return r;
    }
    if (r != 0) {
      ++p.t;
      trace(2, "EdvPut        : nach lesen_waage(): err=%d repetition=%d\n", r, p.t);
      // No answer at all: the telegram goes out again. A faulty answer was
      // already met with REJ, which makes the scale repeat its answer.
      p.resend = r == QDC_Q_BUSY || r == QDC_H_LOCKED || r == QDC_H_TOOLONG;
      continue;
    }
    if (u16 result = 0; judgePutAnswer(slot, ih, priority, p, result)) return result;
  }
  stats.retries = static_cast<u16>(stats.retries + (p.t - p.u));
  const u16 status = slot.status;
  freeSlot(ih);
  trace(9, "EdvPut END    : return(status)=%d retries=%d\n", status, stats.retries);
  return status;
}

u16 EdvLink::EdvCheckGet(int priority, EdvBuf& out, long timeout) {
  trace(9, "---EdvCheckGet--------timeout=%ld-----------%s", timeout,
        priority == 1 ? "HIGH_PRIO--\n" : "LOW_PRIO---\n");
  g_reject = 0;
  if (!initialised) {
    trace(2, "EdvCheckGet   : Fehler=%d: Schnittstelle nicht init\n", QDC_E_IFINIT);
    return QDC_E_IFINIT;
  }
  Queue& q = queueOf(priority);
  u16 last = 0;
  bool sabmSeen = false;
  int p = 0;
  while (p < 1 && q.order.empty()) {
    if (!connected) {
      if (const u16 r = send_init(0); r != 0) {
        trace(2, "EdvCheckGet   : Fehler=%d: Schnittstelle initialisieren\n", r);
        return r;
      }
    }
    zeitout = false;
    receiveLock = false;
    last = lesen_waage(timeout);
    if (last != 0) {
      trace(2, "EdvCheckGet   : nach lesen_waage(): err =%d\n", last);
      if (tel.ablk == 1 && last != QDC_H_REJ) {
        trace(2, "EDVCHECKGET   : g_tel._ablk=%d: timeout=%ld: break weil keine Meldung\n", tel.ablk,
              timeout);
        break;
      }
      if (timeout == 0 || last == QDC_Q_NOCARRIER) break;
      if (last != QDC_H_REJ) ++p;
      continue;
    }
    if (!q.order.empty()) break;
    if (timeout == 0) break;
    if (szaehler == 0 && vr == 0 && !sabmSeen) {
      trace(5, "EdvCheckGet   : SABM command -> repeat loop \n");
      sabmSeen = true;
      continue;
    }
    ++p;
  }
  if (!q.order.empty()) {
    RecvBuf& b = q.bufs[q.order.front()];
    out.bufSize = static_cast<u16>(MAXINFO);
    out.usedSize = b.usedSize;
    out.bufAddr = b.data.data();
    trace(5, "EdvCheckGet  %s: iFramesRecvd=%d retries=%d\n", priority == 1 ? "H" : " ", stats.iFramesRecvd,
          stats.retries);
    return 0;
  }
  const u16 r = last != 0 ? last : QDC_Q_WAITSTATE;
  trace(2, "EdvCheckGet   : return=%d\n", r);
  return r;
}

u16 EdvLink::EdvFreeBuf(const EdvBuf& buf) {
  trace(9, "---EdvFreeBuf-----------------------------------------\n");
  if (!initialised) {
    trace(2, "EdvFreeBuf: Fehler=%d: EDV_INIT_E\n", QDC_E_IFINIT);
    return QDC_E_IFINIT;
  }
  if (iq_.order.empty() && uiq_.order.empty()) {
    trace(2, "EdvFreeBuf: Queue already empty\n");
    return 0;
  }
  for (Queue* q : {&iq_, &uiq_}) {
    if (!q->order.empty() && buf.bufAddr == q->bufs[q->order.front()].data.data()) {
      q->freeList.push_back(q->order.front());
      q->order.pop_front();
      return 0;
    }
  }
  trace(2, "EdvFreeBuf: RETURN: Fehler=%d: EDV_PARNOTOK_E\n", QDC_E_PARAM);
  return QDC_E_PARAM;
}

}  // namespace korvell::hdlc
