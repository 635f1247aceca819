// The HDLC/A link: state, receive wait, evaluation of every received frame
// with its answer, receive queues, link set-up and clear-down, control and
// status requests.
#include <cstring>

#include "transport/hdlc/qdtredv.h"

namespace korvell::hdlc {

namespace {
constexpr u8 SABM_P = 0x3F, UA_F = 0x73, UA = 0x63, DISC_P = 0x53, DISC = 0x43, DM_F = 0x1F, DM = 0x0F;
constexpr u8 UI = 0x03, UI_P = 0x13, TEST = 0xE3, XID_P = 0xBF, XID = 0xAF, FRMR_F = 0x97;
constexpr u8 RR = 0x01, RR_PF = 0x11, RNR_PF = 0x15, REJ_PF = 0x19;

bool isUA(u8 c) {
  return c == UA || c == UA_F;
}
bool isDM(u8 c) {
  return c == DM || c == DM_F;
}
u8 nr(u8 c) {
  return static_cast<u8>(c >> 5);
}
u8 ns(u8 c) {
  return static_cast<u8>((c >> 1) & 7);
}
u8 shifted(int n) {
  return static_cast<u8>((n & 7) << 5);
}
}  // namespace

WaitPlan waitPlan(long zeit, long baudrate) {
  if (zeit != 0) return {zeit, 5000};
  switch (baudrate) {
    case 1200:
      return {8, 5000};
    case 2400:
    case 4800:
      return {4, 2500};
    case 9600:
      return {2, 1250};
    case 19200:
      return {1, 1250};
    case 38400:
      return {1, 625};
    case 57600:
      return {1, 312};
    case 115200:
      return {1, 156};
    default:
      return {1, 1250};
  }
}

EdvLink::EdvLink() {
  ackTable_.fill(-1);
}

void EdvLink::reset() {
  initialised = false;
  connected = false;
  szaehler = 0;
  vr = 0;
  antwort = 0;
  retry = false;
  zeitout = false;
  g_reject = 0;
  lastCtrl_ = -1;
  lastLen_ = 0;
  iq_ = Queue(10);
  uiq_ = Queue(3);
  for (auto& s : slots_) s.kind = 0xFF;
  ackTable_.fill(-1);
  uiAcked_ = false;
  stats = {};
}

// ---- set-up and clear-down ---------------------------------------------------------------

u16 EdvLink::EdvInit(EdvChan& chan, const QdcLinkAddr& a, EdvConf& conf, QdcConf& qconf) {
  trace(9, "qdtredv: start of EdvInit\n");
  trace(9, "---EdvInit---------------------------------------- \n");
  // A line still open from an earlier run gets its settings back first.
  if (line_) endehdlc();
  reset();
  bind(chan, conf, qconf);
  addr = a;
  check_ = conf.blockcheck;
  trace(5, "EdvInit       : edv_chan.ddId=%s\n", edv_chan().ddId.c_str());
  trace(5, "EdvInit       : edv_chan.IPAddr=%s\n", edv_chan().IPAddr.c_str());
  trace(5, "EdvInit       : edv_chan.PortAddr=%d\n", edv_chan().PortAddr);
  trace(5, "EdvInit       : edv_conf.baudrate=%d\n", edv_conf().baudrate);
  trace(5, "EdvInit       : edv_conf.parity=%c\n", edv_conf().parity);
  trace(5, "EdvInit       : edv_conf.databits=%d\n", edv_conf().databits);
  trace(5, "EdvInit       : edv_conf.stopbits=%d\n", edv_conf().stopbits);
  trace(5, "EdvInit       : edv_conf.blockcheck=%d\n", edv_conf().blockcheck);
  trace(5, "EdvInit       : edv_conf.pfTimer=%d\n", edv_conf().pfTimer);
  trace(5, "EdvInit       : edv_conf.retryLimit=%d\n", edv_conf().retryLimit);
  trace(5, "EdvInit       : edv_conf.synChar=%d\n", edv_conf().synChar);
  trace(7, "EdvInit       : qdc_conf._modem=%d\n", qdc_conf()._modem);
  trace(7, "EdvInit       : qdc_conf._modart=%d\n", qdc_conf()._modart);
  trace(7, "EdvInit       : qdc_conf._tmo_exec=%ld\n", tmoExec());
  receiveLock = true;
  hdlc_msg.init_merk = OPEN_LINE;
  if (hdlcsend() != 0) {
    trace(2, "EdvInit       : Error bei Init=%d\n", hdlc_msg.rc);
    return hdlc_msg.rc;
  }
  initialised = true;
  connected = false;
  receiveLock = false;
  return 0;
}

u16 EdvLink::EdvClear() {
  trace(9, "qdtredv: start of EdvClear\n");
  trace(9, "---EdvClear---------------------------------------- \n");
  reset();
  initialised = true;
  return 0;
}

u16 EdvLink::EdvExit() {
  if (!initialised) {
    trace(2, "EdvExit      : Fehler=%d\n", QDC_E_IFINIT);
    return QDC_E_IFINIT;
  }
  if (connected) {
    trace(2, "EdvExit       : Fehler=%d\n", QDC_H_ACTIVE);
    return QDC_H_ACTIVE;
  }
  receiveLock = true;
  initialised = false;
  return 0;
}

u16 EdvLink::EdvDisc() {
  trace(9, "---EdvDisc--------------------------------------------\n");
  if (!initialised) {
    trace(2, "EdvDisc       : Fehler=%d:EDV_INIT_E\n", QDC_E_IFINIT);
    return QDC_E_IFINIT;
  }
  if (!connected) {
    trace(2, "EdvDisc     2 : Fehler=%d:EDV_NOCONN_E\n", QDC_H_NOCONN);
    return QDC_H_NOCONN;
  }
  for (auto& s : slots_)
    if (s.kind != 0xFF && s.status == QDC_Q_WAITSTATE) s.status = QDC_H_DISCSLOT;
  int n = 0;
  u16 last = 0;
  // A DM ends the link as well as a UA does.
  const int got = command(
      "EdvDisc       ", DISC_P, nullptr, 0, edv_conf().retryLimit,
      [this] { return !connected || isUA(antwort); }, n, last);
  if (got < 0) return hdlc_msg.rc;
  antwort = 0;
  stats.retries = static_cast<u16>(stats.retries + n);
  connected = false;
  trace(5, "EdvDisc->stat : iFramesSent=%d: iFramesRec=%d: retries=%d\n", stats.iFramesSent,
        stats.iFramesRecvd, stats.retries);
  return 0;
}

u16 EdvLink::EdvCtrl(int cmd, const EdvCtrlArg& arg) {
  if (!initialised) {
    trace(2, "EdvCtrl       : Fehler=%d: Schnittstelle nicht init\n", QDC_E_IFINIT);
    return QDC_E_IFINIT;
  }
  if (connected && (cmd == 0 || cmd == 1)) {
    trace(2, "EdvCtrl       : Fehler=%d: System noch aktiv\n", QDC_H_ACTIVE);
    return QDC_H_ACTIVE;
  }
  switch (cmd) {
    case 0:
    case 1: {
      if (cmd == 0) {
        addr = arg.addr;
      } else {
        edv_conf() = arg.conf;
        check_ = arg.conf.blockcheck;
      }
      szaehler = 0;
      receiveLock = true;
      hdlc_msg.init_merk = OPEN_LINE;
      if (hdlcsend() != 0) {
        trace(2, "EdvCtrl       : Fehler=%d: EDV_NOINIT_E\n", QDC_H_NOINIT);
        return QDC_H_NOINIT;
      }
      initialised = true;
      receiveLock = false;
      return 0;
    }
    case 2: {
      if (!connected) {
        if (const u16 r = send_init(0); r != 0) {
          trace(2, "EdvCtrl       : Fehler bei send_init=%d\n", r);
          return r;
        }
      }
      const u8* text = arg.text ? arg.text->bufAddr : nullptr;
      std::size_t len = arg.text && text ? arg.text->usedSize : 0;
      if (len > MAXINFO) len = MAXINFO;
      int n = 0;
      u16 r = 0;
      const int got = command(
          "EdvCtrl       ", TEST, text, len, edv_conf().retryLimit,
          [&] {
            return antwort == TEST && static_cast<std::size_t>(hdlc_msg.len) == len &&
                   (len == 0 || std::memcmp(hdlc_msg.buf, text, len) == 0);
          },
          n, r);
      if (got < 0) return hdlc_msg.rc;
      if (got > 0) {
        stats.retries = static_cast<u16>(stats.retries + n);
        antwort = 0;
        return 0;
      }
      stats.retries = static_cast<u16>(stats.retries + n);
      trace(9, "EdvCtrl       : Antwort=%x;err=%d;Steuer=%x\n", antwort, r, hdlc_msg.steuer);
      return QDC_H_NOTEST;
    }
    case 3: {
      // The framed channel's packing: mode and header flags from the flags,
      // threshold and packet size where the flags ask for them.
      packing.mode = arg.packing.kennung;
      packing.headerFlags = arg.packing.kennung;
      if (arg.packing.kennung & 2) packing.threshold = arg.packing.size;
      if (arg.packing.kennung & 1) packing.packetSize = arg.packing.paketSize;
      trace(5, "EdvCtrl       : edv_conf.edvCtrl.kennung=%d\n", edv_conf().edvCtrl.kennung);
      trace(5, "EdvCtrl       : edv_conf.edvCtrl.size=%d\n", edv_conf().edvCtrl.size);
      trace(5, "EdvCtrl       : edv_conf.edvCtrl.paketSize=%d\n", edv_conf().edvCtrl.paketSize);
      return 0;
    }
    default:
      return QDC_H_BADCMD;
  }
}

u16 EdvLink::EdvStatus(int request, EdvStatusOut& out) {
  if (!initialised) {
    trace(2, "EdvStatus     : Fehler=%d:Schnittstelle nicht init\n", QDC_E_IFINIT);
    return QDC_E_IFINIT;
  }
  switch (request) {
    case 0:
      // Reading the statistics starts them afresh.
      out.stats = stats;
      stats = {};
      return 0;
    case 1:
      out.conf = conf_;
      return 0;
    case 2:
      out.addr = &addr;
      return 0;
    case 3:
      out.chan = chan_;
      return 0;
    case 4: {
      if (!connected) {
        if (const u16 r = send_init(0); r != 0) {
          trace(2, "EdvStatus     : Fehleri=%d\n", r);
          return r;
        }
      }
      int n = 0;
      u16 r = 0;
      const int got = command(
          "EdvStatus     ", XID_P, nullptr, 0, edv_conf().retryLimit + 1,
          [this] { return antwort == XID || antwort == XID_P; }, n, r);
      if (got < 0) return hdlc_msg.rc;
      if (got > 0) {
        antwort = 0;
        stats.retries = static_cast<u16>(stats.retries + n);
        out.xid.assign(hdlc_msg.buf, hdlc_msg.buf + (hdlc_msg.len > 0 ? hdlc_msg.len : 0));
        return 0;
      }
      stats.retries = static_cast<u16>(stats.retries + n);
      trace(2, "EdvStatus     : Fehler %d\n", QDC_H_NOXID);
      return QDC_H_NOXID;
    }
    default:
      trace(2, "EdvStatus     : Fehler=%d\n", QDC_H_BADCMD);
      return QDC_H_BADCMD;
  }
}

int EdvLink::command(const char* who, u8 control, const u8* info, std::size_t len, int attempts,
                     const std::function<bool()>& taken, int& failed, u16& last) {
  failed = 0;
  while (failed < attempts) {
    if (sendFrame(addr.dest, control, info, len) != 0) return -1;
    receiveLock = false;
    antwort = 0;
    last = lesen_waage(edv_conf().pfTimer);
    if (last == 0 && taken()) return 1;
    ++failed;
    if (last != 0) {
      trace(2, "%s: nach lesen_waage(): err=%d\n", who, last);
      if (last == QDC_Q_NOCARRIER) break;
    }
  }
  return 0;
}

// ---- receive wait and evaluation ---------------------------------------------------------

u16 EdvLink::lesen_waage(long zeit) {
  // Every time-out is finite: 255 passes are 255 passes.
  const WaitPlan plan = waitPlan(zeit, edv_conf().baudrate);
  trace(9, "lesen_waage start : zeit=%ld timer=%ld loop=%ld step=%d\n", zeit, plan.passes * 20, plan.wieder,
        20);
  // Each pass lasts at least one read wait of the line on the engine's
  // clock, whatever the line brought: the wait is a time, which neither a
  // silent line nor one that sends bytes without a frame can stretch.
  const std::uint64_t start = nowMs();
  u16 r = QDC_Q_BUSY;
  for (long pass = 0; pass < plan.passes; ++pass) {
    r = hdlcempf(plan.wieder);
    if (r == 0 || r == QDC_H_REJ || r == QDC_H_FRMR) {
      const u16 e = auswertung();
      if (e != 0) trace(2, "lesen_waage   : auswertung error=%d\n", e);
      return e;
    }
    if (r == QDC_Q_NOCARRIER) {
      trace(2, "lesen_waage   : modem error\n");
      return r;
    }
    // A frame refused as too long was taken off the line; the wait listens on.
    if (r == QDC_H_TOOLONG) receiveLock = false;
    const std::uint64_t due = start + static_cast<std::uint64_t>(pass + 1) * (line_ ? line_->passMs() : 20);
    const std::uint64_t now = nowMs();
    if (now < due) sleepMs(static_cast<u32>(due - now));
  }
  trace(2, "lesen_waage   : Zeit abgelaufen: err=%d\n", r);
  zeitout = true;
  if (edv_conf().synChar == 1 && zeit != 0) sync_senden();
  return r;
}

bool EdvLink::store(int priority, u8 address) {
  Queue& q = queueOf(priority);
  if (q.full()) {
    // Refused and not acknowledged: V(R) stays, so the scale sends it again.
    sendFrame(address, static_cast<u8>(RNR_PF + vr));
    receiveLock = false;
    antwort = 0;
    return false;
  }
  const int b = q.freeList.back();
  q.freeList.pop_back();
  std::size_t len = hdlc_msg.len > 0 ? static_cast<std::size_t>(hdlc_msg.len) : 0;
  if (len > MAXINFO) len = MAXINFO;
  std::memcpy(q.bufs[b].data.data(), hdlc_msg.buf, len);
  q.bufs[b].usedSize = static_cast<u16>(len);
  q.order.push_back(b);
  return true;
}

void EdvLink::acknowledgeSlot(bool counted) {
  const int s = ackTable_[szaehler];
  if (s < 0 || slots_[s].kind == 0xFF) {
    trace(2, "auswertung    : Ungueltiges sendhandle[%x]\n", szaehler);
    return;
  }
  slots_[s].status = 0;
  if (counted) ++stats.iFramesSent;
  szaehler = static_cast<u8>((szaehler + 1) & 7);
}

u16 EdvLink::auswertung() {
  const u8 c = hdlc_msg.steuer;
  const u8 a = hdlc_msg.adresse;
  const std::size_t len = hdlc_msg.len > 0 ? static_cast<std::size_t>(hdlc_msg.len) : 0;
  trace(3, "auswertung    : steuer=%x: adresse=%x: buff_len=%zu: err=%d\n", c, a, len, hdlc_msg.rc);
  u16 result = 0;
  const bool iFrame = (c & 1) == 0;
  if (hdlc_msg.rc == 0x87) {
    const u8 info[3] = {c, static_cast<u8>(vr + 2 * szaehler), 0x10};
    trace(2, "auswertung    : U_FRMR : g_reject =%d \n", g_reject);
    sendFrame(a, FRMR_F, info, 3);
    retry = true;
    ++stats.retries;
    result = QDC_H_FRMR;
  } else if (hdlc_msg.rc == 9) {
    trace(2, "auswertung    : S_REJ : g_reject =%d \n", g_reject);
    sendFrame(addr.src, static_cast<u8>(REJ_PF + vr));
    retry = true;
    ++stats.retries;
    result = QDC_H_REJ;
  } else if (hdlc_msg.rc != 0) {
    trace(2, "auswertung    : E-Schl=Error %d\n", hdlc_msg.rc);
    antwort = 0xFF;
  } else {
    retry = false;
    if (c == UI || c == UI_P) {
      if (len == 0) {
        trace(3, "auswertung    : UI-Quittung len=%zu\n", len);
        antwort = c;
      } else if (store(1, a)) {
        trace(3, "auswertung    : UI-Telegramm len=%zu\n", len);
        lastCtrl_ = c;
        lastLen_ = static_cast<int>(len);
        ++stats.iFramesRecvd;
        antwort = c;
        sendFrame(a, UI);
        sendFrame(a, static_cast<u8>(RR_PF + vr));
      }
    } else if (a == addr.src) {
      if ((c & 0x1F) == RR) {
        if (nr(c) == ((szaehler + 1) & 7)) acknowledgeSlot(true);
        sendFrame(addr.src, static_cast<u8>(RR + vr));
      } else if (c == SABM_P) {
        connected = true;
        szaehler = 0;
        vr = 0;
        lastCtrl_ = -1;
        sendFrame(addr.src, UA_F);
      } else if (iFrame && c == lastCtrl_ && static_cast<int>(len) == lastLen_) {
        if (nr(c) == ((szaehler + 1) & 7)) acknowledgeSlot(false);
        trace(2, "auswertung    : Wiederholter I-Rahmen, Quittung mit RR/P\n");
        vr = shifted(ns(c) + 1);
        antwort = c;
        sendFrame(addr.src, static_cast<u8>(RR_PF + vr));
      } else if (iFrame) {
        if (store(0, a)) {
          vr = shifted(ns(c) + 1);
          lastCtrl_ = c;
          lastLen_ = static_cast<int>(len);
          ++stats.iFramesRecvd;
          antwort = c;
          sendFrame(addr.src, static_cast<u8>(RR_PF + vr));
        }
      } else if (c == DISC_P || c == DISC) {
        connected = false;
        sendFrame(addr.src, UA_F);
      } else if ((c & 0x1F) == RR_PF) {
        sendFrame(addr.src, static_cast<u8>(RR_PF + vr));
      } else {
        trace(2, "auswertung    :Rahmen gekommen:steuer=%x:adresse=%x:err=%d\n", c, a, hdlc_msg.rc);
      }
    } else if (a == addr.dest) {
      if ((c & 0x1F) == RR) {
        if (nr(c) == ((szaehler + 1) & 7)) acknowledgeSlot(true);
        antwort = c;
      } else if (iFrame) {
        if (store(0, a)) {
          // The scale's own responses carry their sequence in the N(R) field.
          vr = shifted(nr(c) + 1);
          ++stats.iFramesRecvd;
          antwort = c;
          sendFrame(addr.dest, static_cast<u8>(RR_PF + vr));
        }
      } else if (isDM(c)) {
        lastCtrl_ = -1;
        connected = false;
        antwort = c;
      } else {
        antwort = c;
      }
    } else {
      trace(2, "auswertung    : Rahmen mit falschen Adresse ist gekommen:Addr=%x\n", a);
    }
  }
  receiveLock = false;
  return result;
}

// ---- link set-up -----------------------------------------------------------------------------

u16 EdvLink::send_init(int par) {
  trace(5, "---send_init  : par=%d---\n", par);
  tel.waits = 0;
  lesen_waage(0);  // take whatever the line holds
  trace(9, "read port\n");
  const u8 configured = check_;
  bool switched = false;
  auto switchCheck = [&](bool on) {
    switched = on;
    check_ = on ? static_cast<u8>(configured == 1 ? 0 : 1) : configured;
  };
  int n = 0;
  while (n <= edv_conf().retryLimit) {
    if (sendFrame(addr.dest, SABM_P) != 0) {
      if (switched) switchCheck(false);
      return hdlc_msg.rc;
    }
    receiveLock = false;
    antwort = 0;
    const u16 r = lesen_waage(edv_conf().pfTimer);
    if (r == QDC_Q_NOCARRIER) {
      // Nothing can answer on a line that is gone.
      trace(2, "send_init     : nach lesen_waage(): err=%d\n", r);
      if (switched) switchCheck(false);
      stats.retries = static_cast<u16>(stats.retries + n);
      return r;
    }
    if (r != 0) {
      trace(2, "send_init     : nach lesen_waage(): err=%d\n", r);
      ++tel.waits;
      tel.Q_Nummer = QDC_Q_NOCONN;
      tel.E_level = 1;
      if (hooks.mark) hooks.mark('T');
      ++n;
      if (n == edv_conf().retryLimit && !switched)
        switchCheck(true);
      else if (switched)
        switchCheck(false);
      continue;
    }
    if (isUA(antwort)) {
      if (switched) {
        switchCheck(false);
        stats.retries = static_cast<u16>(stats.retries + n);
        return QDC_H_OTHERCHECK;
      }
      connected = true;
      antwort = 0;
      stats.retries = static_cast<u16>(stats.retries + n);
      if (par != 1) {
        szaehler = 0;
        vr = 0;
        lastCtrl_ = -1;
      }
      return 0;
    }
    if (isDM(antwort)) {
      trace(7, "send_init     : Disconnect Mode: sleep 5 sec \n");
      if (switched) switchCheck(false);
      for (int k = 0; k < 2; ++k) {
        if (edv_conf().synChar == 1) sync_senden();
        sleepMs(5000);
      }
      stats.retries = static_cast<u16>(stats.retries + n);
      return QDC_H_DM;
    }
    ++n;
    if (switched) switchCheck(false);
  }
  stats.retries = static_cast<u16>(stats.retries + n);
  return QDC_Q_NOCONN;
}

}  // namespace korvell::hdlc
