// HDLC/A frames: block checks, building and writing a frame, hunting,
// reading, verifying and unpacking a received one.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "transport/hdlc/qdtredv.h"

namespace korvell::hdlc {

namespace {

// CRC-16/MCRF4XX: reflected 0x1021, start 0xFFFF, no final XOR.
constexpr std::array<u16, 256> makeCrcTable() {
  std::array<u16, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    u16 c = static_cast<u16>(i);
    for (int k = 0; k < 8; ++k) c = static_cast<u16>((c & 1) ? (c >> 1) ^ 0x8408 : c >> 1);
    t[i] = c;
  }
  return t;
}
constexpr auto kCrcTable = makeCrcTable();

// Walks stuffed bytes, handing each unstuffed byte to f.
template <class F>
void walkStuffed(const u8* p, std::size_t n, F f) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == DLE && i + 1 < n) ++i;
    f(p[i]);
  }
}

void putStuffed(std::vector<u8>& out, u8 b) {
  out.push_back(b);
  if (b == DLE) out.push_back(DLE);
}

}  // namespace

u8 lrc_make(const u8* p, std::size_t n) {
  u8 l = 0xFF;
  walkStuffed(p, n, [&](u8 b) { l ^= b; });
  return l;
}

u16 crc16_make(const u8* p, std::size_t n) {
  u16 c = 0xFFFF;
  walkStuffed(p, n, [&](u8 b) { c = static_cast<u16>((c >> 8) ^ kCrcTable[(c ^ b) & 0xFF]); });
  return c;
}

int lrc_check(const u8* p, std::size_t n, u8 expected) {
  return lrc_make(p, n) == expected ? 0 : 1;
}

int crc16_check(const u8* p, std::size_t n, u16 expected) {
  return crc16_make(p, n) == expected ? 0 : 1;
}

bool hasInfo(u8 control) {
  const u8 c = control & static_cast<u8>(~0x10);
  return (c & 1) == 0 || c == 0x03 || c == 0xE3 || c == 0x87;
}

std::vector<u8> buildFrame(u8 address, u8 control, const u8* info, std::size_t len, bool crc) {
  std::vector<u8> f;
  f.reserve(8 + 2 * len + 2);
  f.push_back(DLE);
  f.push_back(STX);
  putStuffed(f, address);
  putStuffed(f, control);  // only the I-frame 0x10 can be a DLE
  for (std::size_t k = 0; k < len; ++k) putStuffed(f, info[k]);
  const u8* covered = f.data() + 2;
  const std::size_t n = f.size() - 2;
  u8 c1, c2;
  if (crc) {
    const u16 c = crc16_make(covered, n);
    c1 = static_cast<u8>(c & 0xFF);
    c2 = static_cast<u8>(c >> 8);
  } else {
    c1 = lrc_make(covered, n);
    c2 = static_cast<u8>(c1 ^ 0xFF);
  }
  f.push_back(DLE);
  f.push_back(ETX);
  f.push_back(c1);  // the two check bytes are never doubled
  f.push_back(c2);
  return f;
}

// ---- services -----------------------------------------------------------------------

void EdvLink::trace(int level, const char* fmt, ...) {
  if (!hooks.trace) return;
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  hooks.trace(level, text);
}

void EdvLink::sleepMs(u32 ms) {
  if (hooks.sleep)
    hooks.sleep(ms);
  else
    realSleep(ms);
}

std::uint64_t EdvLink::nowMs() {
  if (hooks.now) return hooks.now();
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

u16 EdvLink::openLine() {
  // The line is its owner's to open (the engine's line layer): a link given
  // no opener has none.
  if (!hooks.open) return QDC_E_PORTOPEN;
  return hooks.open(line_);
}

void EdvLink::endehdlc() {
  trace(2, "****** endehdlc() *****\n");
  dropLine();  // a serial line gets its old settings back as it closes
}

void EdvLink::dropLine() {
  line_.reset();
  rfill_ = ridx_ = 0;
  merker_DLE = false;
  heldDle_ = false;
}

// ---- sending ----------------------------------------------------------------------------

u16 EdvLink::writeFrame(const std::vector<u8>& frame, bool withInfo) {
  if (!line_) return QDC_Q_PARTWRITE;
  if (line_->lost()) return QDC_Q_NOCARRIER;  // the other end is gone: say so, not a write fault
  // A frame counts as sent only when all of it reached the line; a socket to
  // a converter gets further attempts, as a busy converter may refuse a piece.
  const int attempts = line_->isSocket() ? 1 + edv_conf().retryLimit : 1;
  for (int n = 0; n < attempts; ++n) {
    const long done = line_->write(frame.data(), frame.size());
    if (done == static_cast<long>(frame.size())) return 0;
    if (n + 1 < attempts) {
      trace(9, "hdlcsendschl : %i retry os_write : rc=%li\n", n + 1, done);
      sleepMs(100);
    } else {
      trace(2, "hdlcsendschl : write failed: %li of %zu bytes%s\n", done, frame.size(),
            withInfo ? " (information frame)" : "");
    }
  }
  return QDC_Q_PARTWRITE;
}

u16 EdvLink::hdlcsendschl() {
  const u8 c = static_cast<u8>(hdlc_msg.init_merk & 0xFF);
  const bool info = hasInfo(c);
  std::size_t len = info && hdlc_msg.len > 0 ? static_cast<std::size_t>(hdlc_msg.len) : 0;
  if (len > MAXINFO) len = MAXINFO;
  return writeFrame(buildFrame(hdlc_msg.adresse, c, hdlc_msg.buf, len, isCrc()), info);
}

u16 EdvLink::hdlcsend() {
  hdlc_msg.rc = 0;
  trace(2, "hdlcsend      : hdlc_msg.init_merk=%x\n", static_cast<unsigned>(hdlc_msg.init_merk));
  u16 r = 0;
  if (hdlc_msg.init_merk == 0xFEF || hdlc_msg.init_merk == 0xFFF) {
    r = 0;
  } else if (hdlc_msg.init_merk == OPEN_LINE) {
    if (!line_) {
      r = openLine();
      if (r != 0) trace(2, "hdlcsend      : bei open err=%d\n", r);
    }
  } else {
    const u8 c = static_cast<u8>(hdlc_msg.init_merk);
    if ((c & 1) == 0)
      trace(9, "hdlcsend      : steuer=%x: adresse=%x: Laenge=%d Block_nr=%d: \n", c, hdlc_msg.adresse,
            hdlc_msg.len, hdlc_msg.len >= 2 ? (hdlc_msg.buf[0] << 8) | hdlc_msg.buf[1] : 0);
    else
      trace(9, "hdlcsend      : steuer=%x: adresse=%x: \n", c, hdlc_msg.adresse);
    r = hdlcsendschl();
  }
  hdlc_msg.rc = r;
  return r;
}

u16 EdvLink::sendFrame(u8 address, u8 control, const u8* info, std::size_t len) {
  hdlc_msg.adresse = address;
  hdlc_msg.init_merk = control;
  if (len > MAXINFO) len = MAXINFO;
  if (len > 0) std::memmove(hdlc_msg.buf, info, len);
  hdlc_msg.len = static_cast<std::int16_t>(len);
  return hdlcsend();
}

void EdvLink::sync_senden() {
  const u8 sync[2] = {DLE, SYN};
  const long n = line_ ? line_->write(sync, 2) : 0;
  trace(7, "sync_senden   : SYNC gesendet anz=%ld\n", n);
}

// ---- receiving --------------------------------------------------------------------------

bool EdvLink::getByte(u8& dst, int mode) {
  if (ridx_ >= rfill_) {
    rfill_ = ridx_ = 0;
    if (!line_) return false;
    ++reads_;
    const long n = line_->read(rbuf_.data(), rbuf_.size());
    if (n <= 0) return false;  // a failed read counts as nothing read
    rfill_ = static_cast<std::size_t>(n);
  }
  dst = rbuf_[ridx_++];
  if (mode == 3) merker_DLE = ridx_ < rfill_ && rbuf_[ridx_] == DLE;
  return true;
}

u16 EdvLink::awaitByte(u8& dst, int mode, long wieder, long& nodatcnt) {
  for (long attempt = 1; attempt < wieder; ++attempt) {
    if (getByte(dst, mode)) {
      nodatcnt = 0;
      return 0;
    }
    ++nodatcnt;
    sleepMs(20);
    if (nodatcnt * 20 > tmoExec()) {
      trace(9, "check_lesen : EDV_HDRLOOP: break: qdc_conf._tmo_exec=%ld\n", tmoExec());
      return QDC_Q_BUSY;
    }
  }
  return QDC_Q_BUSY;
}

u16 EdvLink::hdlcempf(long wieder) {
  long silence = 0;
  // One call reads the line at most once while it hunts for a frame: bytes
  // that hold no frame start end the call as silence does, so that a line
  // that sends without end (idle bytes, noise) cannot hold a receive wait.
  const unsigned firstRead = reads_;
  auto huntedARead = [&] { return ridx_ >= rfill_ && reads_ != firstRead; };
  for (;;) {
    if (receiveLock) return QDC_H_LOCKED;
    if (!line_) {
      const u16 r = openLine();
      if (r != 0 || !line_) {
        trace(2, "hdlcempf      : schnittstelle GESPERRT: err=%d", r);
        receiveLock = true;
        return QDC_H_LOCKED;
      }
    }
    if (merker_DLE) {
      trace(9, "hdlcempf      : merker_DLE=1\n");
      merker_DLE = false;
    }
    if (heldDle_) {
      heldDle_ = false;
      empfbuf_[0] = DLE;
    } else if (huntedARead()) {
      return QDC_Q_BUSY;
    } else if (!getByte(empfbuf_[0], 0)) {
      ++silence;
      if (silence * 20 > tmoExec())
        trace(9, "hdlcempfschl  : EDV_HDRLOOP_6: nodatcnt=%ld: qdc_conf._tmo_exec=%ld\n", silence, tmoExec());
      if (line_->lost()) {
        trace(2, "hdlcempf      : connection lost\n");
        return QDC_Q_NOCARRIER;
      }
      if (qdc_conf()._modem > 0 && line_->carrier() == 0) return QDC_Q_NOCARRIER;
      return QDC_Q_BUSY;
    }
    // A DLE behind a DLE may itself start the frame, so noise ending in a DLE
    // does not cost the frame that follows it.
    while (empfbuf_[0] == DLE) {
      long nodat = 0;
      empfbuf_[1] = 0;
      if (awaitByte(empfbuf_[1], 0, wieder, nodat) != 0)
        trace(9, "hdlcempf     1: break: wieder=%ld\n", wieder);
      trace(9, "hdlcempf      : in STX: empfbuf[0]=%x: empfbuf[1]=%x\n", empfbuf_[0], empfbuf_[1]);
      if (empfbuf_[1] == STX) {
        long count = 0;
        const u16 r = hdlcempfschl(count, wieder);
        receiveLock = true;
        return r;
      }
      trace(7, "hdlcempf      : kein STX: continue\n");
      empfbuf_[0] = empfbuf_[1];
      if (empfbuf_[0] == DLE && huntedARead()) {
        heldDle_ = true;
        return QDC_Q_BUSY;
      }
    }
  }
}

u16 EdvLink::faultyFrame(u16 rc, u16 result) {
  hdlc_msg.adresse = empfbuf_[2];
  hdlc_msg.steuer = empfbuf_[3];
  hdlc_msg.init_merk = empfbuf_[3];
  hdlc_msg.buf[0] = empfbuf_[4];
  hdlc_msg.buf[1] = empfbuf_[5];
  hdlc_msg.len = 0;  // a faulty frame never hands out data
  empfbuf_.fill(0);
  hdlc_msg.rc = rc;
  return result;
}

u16 EdvLink::hdlcempfschl(long& count, long wieder) {
  std::size_t i = 2;
  long nodat = 0;
  bool ended = false;
  while (i < EMPF_LIMIT) {
    if (awaitByte(empfbuf_[i], 0, wieder, nodat) != 0) {
      trace(9, "hdlcempfschl 3: break: wieder=%ld: i=%zu\n", wieder, i);
      break;
    }
    if (empfbuf_[i] == DLE) {
      ++i;
      if (awaitByte(empfbuf_[i], 0, wieder, nodat) != 0) {
        trace(9, "hdlcempfschl 2: break: wieder=%ld\n", wieder);
        break;
      }
      if (empfbuf_[i] == ETX) {
        if (awaitByte(empfbuf_[i + 1], 0, wieder, nodat) != 0)
          trace(9, "hdlcempfschl 4: break: wieder=%ld\n", wieder);
        else if (awaitByte(empfbuf_[i + 2], 3, wieder, nodat) != 0)
          trace(9, "hdlcempfschl 5: break: wieder=%ld\n", wieder);
        empfbuf_[i + 3] = 0;
        ended = true;
        break;
      }
    }
    ++i;
  }
  count = static_cast<long>(i);
  if (i >= EMPF_LIMIT) {
    trace(2, "hdlcempfschl  : Daten von der Waage zu lang\n  i=%zu\n", i);
    sleepMs(3000);
  }
  // A frame ends with DLE ETX; anything else (silence, too long) is faulty.
  if (!ended || empfbuf_[0] != DLE || empfbuf_[1] != STX || empfbuf_[i - 1] != DLE) {
    trace(2, "hdlcempfschl  : Rahmen Fehler: Start/Ende-Flag empfbuf[0]=%x;[1]=%x:[2]=%x:[3]=%x:i=%zu\n",
          empfbuf_[0], empfbuf_[1], empfbuf_[2], empfbuf_[3], i);
    return faultyFrame(9, QDC_H_REJ);
  }
  const u8* covered = &empfbuf_[2];
  const std::size_t n = i - 3;  // between DLE STX and DLE ETX
  bool good;
  if (isCrc()) {
    const u16 c = crc16_make(covered, n);
    good = empfbuf_[i + 1] == (c & 0xFF) && empfbuf_[i + 2] == (c >> 8);
    if (!good) trace(1, "hdlcempfschl  : =====>  CRC Falsch: i=%zu\n", i);
  } else {
    const u8 l = lrc_make(covered, n);
    good = empfbuf_[i + 1] == l && empfbuf_[i + 2] == (l ^ 0xFF);
    if (!good) trace(1, "hdlcempfschl  : =====>  LRC Falsch:  i=%zu\n", i);
  }
  if (!good) {
    if (g_reject >= edv_conf().retryLimit) return faultyFrame(0x87, QDC_H_FRMR);
    ++g_reject;
    return faultyFrame(9, QDC_H_REJ);
  }
  g_reject = 0;
  hdlc_msg.rc = 0;

  // Unstuff strictly: a DLE inside a frame stands only doubled. Address and
  // control must both be there before either is used.
  const std::size_t end = i - 1;  // position of the closing DLE
  std::size_t j = 2;
  bool dleError = false;
  auto take = [&](u8& out) {
    if (j >= end) return false;
    if (empfbuf_[j] == DLE) {
      if (j + 1 >= end || empfbuf_[j + 1] != DLE) {
        dleError = true;
        return false;
      }
      ++j;
    }
    out = empfbuf_[j++];
    return true;
  };
  u8 a = 0, c = 0;
  if (!take(a) || !take(c)) {
    trace(2, "hdlcempfschl  : =====> Rahmen Fehler: %s\n", dleError ? "DLE" : "ohne Adresse/Steuerbyte");
    return faultyFrame(9, QDC_H_REJ);
  }
  hdlc_msg.adresse = a;
  hdlc_msg.steuer = c;
  hdlc_msg.init_merk = c;
  if (i >= EMPF_ETX_LIMIT) {
    trace(2, "hdlcempfschl  : Daten von der Waage zu lang: i=%zu\n", i);
    return QDC_H_TOOLONG;
  }
  std::size_t len = 0;
  u8 b;
  while (take(b)) hdlc_msg.buf[len++] = b;
  if (dleError) {
    trace(2, "hdlcempfschl  : =====> Rahmen Fehler: DLE\n");
    return faultyFrame(9, QDC_H_REJ);
  }
  hdlc_msg.buf[len] = 0;
  hdlc_msg.len = static_cast<std::int16_t>(len);
  trace(3, "hdlcempfschl  : steuer=%x: adresse=%x: len=%zu\n", c, a, len);
  empfbuf_.fill(0);
  return 0;
}

}  // namespace korvell::hdlc
