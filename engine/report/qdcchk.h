// Link result checks: after every step on the link the job protocol hands the
// step's result code (`_Q_Nummer` of the telegram state) to one of these checks.
// A check turns the code into an error level and a message text, writes a
// status entry (logs only, or the error messages file too), marks the status
// screen and says whether the step succeeded. The two receive checks read again
// while the device reports that it is busy, within the link's limits.
//
// The checks work on the engine's telegram state record (`Tel`, its fields
// named as the engine names them) and on the few link values of
// qdc_chklink; reading the next answer goes through a callable, so that the
// checks sit on any transport.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "core/qdc_codes.h"
#include "link/transport.h"
#include "report/console.h"
#include "report/qdclog.h"

// The link values the checks read and change (from the configuration record).
struct qdc_chklink {
  int16_t modem = 0;           // `_modem`: 0 on a direct line
  int32_t wblk = 0;            // `_wblk`: its low byte limits waiting-state answers on the first fetch block
  int32_t wcmd = 0;            // `_wcmd`: retry limit
  int32_t* retries = nullptr;  // attempt counter of the job driver
  int32_t* dialstate = nullptr;  // connection state of the batch connection; set to 0 by failures
  uint16_t waitunit = 1;         // pause between busy answers, in 10 ms
  uint16_t waitlimit = 1;        // busy answers before giving up
  int32_t tmo_exec = 0;          // `_tmo_exec`: time-out handed to the reads
  bool wrne = false;             // QDC_WRNE: warnings go to the error messages file
  bool swap = false;             // device byte order (INMO 1: swapped, numbers big-endian)
  // Pause in milliseconds; replaceable so that tests do not wait.
  std::function<void(unsigned)> pause;
};

// Where the checks report: the status record and logs, and the status screen.
struct qdc_chkout {
  qdc_logstate& log;
  qdc_console* con = nullptr;  // status screen; marks only when its row is 0 or above
};

namespace qdc_chk_detail {

enum class rule { R1, R2, R3, R4 };

inline uint8_t kind_for(const qdc_chklink& lk, uint16_t level, rule r) {
  int32_t retries = lk.retries ? *lk.retries : 0;
  bool soft = retries < lk.wcmd || level < 2;
  bool ok = soft;
  if (r == rule::R1 || r == rule::R2) ok = ok && !lk.wrne;
  if (r == rule::R1 || r == rule::R3) ok = ok && level != 6;
  return ok ? 1 : 3;
}

template <class Tel>
void settext(Tel& t, std::string_view s) {
  size_t n = std::min(s.size(), sizeof t._E_Text - 1);
  std::memset(t._E_Text, 0, sizeof t._E_Text);
  std::memcpy(t._E_Text, s.data(), n);
}

template <class Tel>
void entry(qdc_chkout& o, const qdc_chklink& lk, Tel& t, rule r) {
  qdc_st_fromtel(o.log.st, t);
  o.log.st.st_kind = kind_for(lk, t._E_level, r);
  qdc_st_show(o.log);
  qdc_st_write(o.log);
  t._statwritten = 1;
}

template <class Tel>
void mark(qdc_chkout& o, const Tel& t, char m) {
  if (o.con && o.con->row >= 0) qdc_statusline(*o.con, m, qdc_screenvals_of(t));
}

inline void dial0(const qdc_chklink& lk) {
  if (lk.dialstate) *lk.dialstate = 0;
}

// The end of a receive step that failed with code q: trace the outcome, name a
// log error, write the status entry by rule r and leave a dialled line.
template <class Tel>
void recv_failed(qdc_chkout& o, const qdc_chklink& lk, Tel& t, uint16_t q, rule r) {
  qdc_logtrace(o.log, 5, "edv_recv_check: level = %hd\n", static_cast<short>(t._E_level));
  qdc_logtrace(o.log, 5, "edv_recv_check: error = %hd\n", static_cast<short>(q));
  if (q == QDC_Q_LOGERR) settext(t, ">EDV_HDLC job aborted because of log error");
  entry(o, lk, t, r);
  dial0(lk);
}

inline void pause(const qdc_chklink& lk, unsigned ms) {
  if (lk.pause) lk.pause(ms);
}

inline bool is_busy(uint16_t q) {
  return q == QDC_Q_WAITSTATE || q == QDC_Q_QUEUE || q == QDC_Q_NOTREADY || q == QDC_Q_BUSY;
}

inline uint16_t failure_level(const qdc_chklink& lk, uint16_t q, uint16_t other) {
  switch (q) {
    case QDC_Q_NOCONN:
    case QDC_Q_CTS:
      return lk.modem == 0 ? 6 : 5;
    default:
      return other;
  }
}

inline const char* failure_text(uint16_t q) {
  switch (q) {
    case QDC_Q_NOCONN:
      return ">EDV_HDLC connection cannot be set up";
    case QDC_Q_CTS:
      return ">EDV_HDLC CTS eliminated";
    case QDC_Q_NOHANDLE:
      return ">EDV_HDLC no handle free";
    default:
      return nullptr;
  }
}

template <class Tel>
void clear_waits(Tel& t) {
  t._waits2 = 0;
  t._waits3 = 0;
  t._waits = 0;
}

// One busy answer under mode -1: counts it, decides whether the step gives up.
// Returns true when done.
template <class Tel>
bool busy_try(const qdc_chklink& lk, Tel& t, unsigned waitstate_limit) {
  bool done = false;
  t._E_level = 1;
  if (t._Q_Nummer == QDC_Q_WAITSTATE) {
    t._waits3++;
    if (t._waits3 >= waitstate_limit) {
      t._errcnt++;
      t._E_level = 4;
      settext(t, ">EDV_HDLC waiting state");
      done = true;
    }
  } else {
    pause(lk, static_cast<unsigned>(lk.waitunit) * 10u);
    t._waits2++;
    if (t._waits2 >= lk.waitlimit) {
      t._errcnt++;
      t._E_level = 5;
      settext(t, t._Q_Nummer == QDC_Q_QUEUE ? ">EDV_HDLC frame in the queue"
                                            : ">EDV_HDLC job aborted, scale not ready to receive");
      done = true;
    }
  }
  return done;
}

inline unsigned waitstate_limit(const qdc_chklink& lk, char ident, uint16_t ablk, bool tcp) {
  bool first = tcp ? ablk <= 1 : ablk < 2;
  if ((ident == 'H' || ident == 'h') && first) return static_cast<unsigned>(lk.wblk) & 0xFFu;
  return 2;
}

}  // namespace qdc_chk_detail

// Judges `_Q_Nummer` after an HDLC/A send step.
template <class Tel>
bool edv_step_check(qdc_chkout& o, const qdc_chklink& lk, Tel& t) {
  using namespace qdc_chk_detail;
  clear_waits(t);
  uint16_t q = t._Q_Nummer;
  if (q == 0) {
    mark(o, t, 'A');
    return true;
  }
  rule r = rule::R1;
  char m = 'E';
  switch (q) {
    case QDC_Q_WAITSTATE:
      settext(t, ">EDV_HDLC waiting state");
      t._E_level = 4;
      t._errcnt++;
      r = rule::R2;
      m = 'T';
      break;
    case QDC_Q_QUEUE:
      settext(t, ">EDV_HDLC frame in the queue");
      t._E_level = lk.modem == 0 ? 4 : 5;
      t._errcnt++;
      break;
    case QDC_Q_NOTREADY:
      settext(t, ">EDV_HDLC job aborted, scale not ready to receive");
      t._E_level = 5;
      t._errcnt++;
      break;
    case QDC_Q_LOGERR:
      settext(t, ">EDV_HDLC job aborted because of log error");
      t._E_level = 5;
      t._errcnt++;
      r = rule::R2;
      break;
    default:
      if (const char* txt = failure_text(q)) settext(t, txt);
      t._E_level = failure_level(lk, q, 5);
      break;
  }
  dial0(lk);
  entry(o, lk, t, r);
  mark(o, t, m);
  return false;
}

// Judges `_Q_Nummer` after a send step (of telegrams or of frames).
template <class Tel>
bool edv_conn_check(qdc_chkout& o, const qdc_chklink& lk, Tel& t) {
  using namespace qdc_chk_detail;
  clear_waits(t);
  uint16_t q = t._Q_Nummer;
  if (q == 0) {
    mark(o, t, 'A');
    return true;
  }
  if (q != QDC_Q_PARTWRITE) {
    if (const char* txt = failure_text(q)) settext(t, txt);
    t._E_level = failure_level(lk, q, 5);
    dial0(lk);
  }
  entry(o, lk, t, rule::R3);
  mark(o, t, 'E');
  return false;
}

// Reads and judges one TCP answer. `get` reads the next answer with a time-out
// (TCPCheckGet) and returns its result code, leaving the answer's own code and
// level in `_TCP_Nummer`/`_TCP_Level`. `mode`: -1 waits through busy answers,
// 0 tries once, n > 0 tries up to n times after a first pause of 250 ms.
template <class Tel>
bool TCP_recv_check(qdc_chkout& o, const qdc_chklink& lk, Tel& t, int16_t& mode,
                    const std::function<uint16_t(int32_t)>& get, int16_t r_tstat = 0) {
  using namespace qdc_chk_detail;
  qdc_logtrace(o.log, 9, "TCP_recv_check: quit_msg->TCPMSG.r_tstat=%hd\n", r_tstat);
  t._Q_Nummer = 65535;
  t._waits2 = 0;
  t._waits3 = 0;
  unsigned wslimit = waitstate_limit(lk, t._AktIdent, t._ablk, true);
  int32_t tmo = mode == -1 ? lk.tmo_exec : 0;
  if (mode > 0) pause(lk, 250);
  bool result = false;
  for (;;) {
    t._Q_Nummer = get(tmo);
    if (t._TCP_Level == 1 || t._TCP_Level == 2) {
      // A device warning is logged and the answer counts as success.
      t._Q_Nummer = t._TCP_Nummer;
      t._E_level = t._TCP_Level;
      qdc_st_fromtel(o.log.st, t);
      o.log.st.st_kind = t._E_level == 1 ? 1 : 3;
      qdc_st_show(o.log);
      qdc_st_write(o.log);
      qdc_st_clear(o.log.st);
      t._statwritten = 1;
      t._Q_Nummer = 0;
      t._E_level = 0;
    }
    uint16_t q = t._Q_Nummer;
    if (q == 0) {
      t._E_level = 0;
      mark(o, t, t._ablk == 1 ? 'I' : 'A');
      result = true;
      break;
    }
    if (q == QDC_Q_BREAK) {
      // Broken while the answer was awaited: the job ends at once, and the
      // break handler writes the run's entry.
      t._E_level = 6;
      break;
    }
    if (is_busy(q)) {
      bool done = false;
      if (mode == -1) {
        done = busy_try(lk, t, wslimit);
        entry(o, lk, t, rule::R4);
        dial0(lk);
        t._waits = static_cast<uint16_t>(t._waits2 + t._waits3);
        qdc_logtrace(o.log, 5, "edv_recv_check: level = %hd\n", static_cast<short>(t._E_level));
        qdc_logtrace(o.log, 5, "edv_recv_check: error = %hd\n", static_cast<short>(q));
        mark(o, t, 'T');
      } else if (mode == 0) {
        done = true;
      } else {
        if (--mode <= 0) {
          done = true;
          t._Q_Nummer = 0;
        }
      }
      if (done) break;  // a busy device that does not come free fails the step
      continue;
    }
    // Any other code: no answer, a read error or the device's own error code.
    mark(o, t, 'E');
    t._errcnt++;
    if (t._errcnt > lk.wcmd) {
      t._E_level = 4;
      if (lk.retries) *lk.retries = lk.wcmd;
    }
    recv_failed(o, lk, t, q, rule::R4);
    break;
  }
  return result;
}

// One message read on an HDLC/A line: its result code and bytes.
struct qdc_edvmsg {
  uint16_t code = 0;
  const uint8_t* data = nullptr;
  size_t len = 0;
};

// Receives and judges one HDLC/A message. `get` reads the next message
// (EdvPackGet); `release` hands a dummy frame's buffer back (EdvPackSetBuf).
// `dummies` is the number of dummy frames the caller waits for.
template <class Tel>
bool edv_recv_check(qdc_chkout& o, const qdc_chklink& lk, Tel& t, int16_t& mode, uint16_t dummies,
                    const std::function<qdc_edvmsg(int32_t)>& get, const std::function<void()>& release) {
  using namespace qdc_chk_detail;
  t._Q_Nummer = 65535;
  clear_waits(t);
  t._dummies = 0;
  unsigned wslimit = waitstate_limit(lk, t._AktIdent, t._ablk, false);
  int32_t tmo = mode == -1 ? lk.tmo_exec : 0;
  if (mode > 0) pause(lk, 250);
  bool result = false;
  for (;;) {
    qdc_edvmsg m = get(tmo);
    t._Q_Nummer = m.code;
    uint16_t q = m.code;
    if (q == 0) {
      if (m.data && m.len >= 6) {
        auto u16 = [&](const uint8_t* p) {
          return static_cast<uint16_t>(lk.swap ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8));
        };
        t._ablk = u16(m.data);
        t._IntAktHan = u16(m.data + 2);
        t._AktIdent = static_cast<char>(m.data[4]);
        t._FolgKenn = m.data[5];
      }
      qdc_logtrace(o.log, 9, "edv_recv_check: _ablk=%hd, _IntAktHan=%hd, _AktIdent=%c, _FolgKenn=%x \n",
                   static_cast<short>(t._ablk), static_cast<short>(t._IntAktHan), t._AktIdent,
                   static_cast<unsigned>(t._FolgKenn));
      t._E_level = 0;
      mark(o, t, t._ablk == 1 ? 'I' : 'A');
      if (m.len == 6 && t._FolgKenn == 1) {
        t._dummies++;
        t._waits++;
        mark(o, t, 'T');
        qdc_logtrace(o.log, 9, "edv_recv_check: dummy frame #:%d\n", int(t._dummies));
        if (release) release();
        if (t._dummies == dummies) {
          result = true;
          break;
        }
        continue;
      }
      result = true;
      break;
    }
    if (is_busy(q)) {
      bool done = false;
      if (mode == -1) {
        done = busy_try(lk, t, wslimit);
        int32_t retries = lk.retries ? *lk.retries : 0;
        if (retries >= lk.wcmd && t._E_level > 1) {
          qdc_st_fromtel(o.log.st, t);
          o.log.st.st_kind = 3;
          qdc_st_show(o.log);
          qdc_st_write(o.log);
          t._statwritten = 1;
        }
        dial0(lk);
        t._waits = static_cast<uint16_t>(t._waits2 + t._waits3);
        qdc_logtrace(o.log, 5, "edv_recv_check: level = %hd\n", static_cast<short>(t._E_level));
        qdc_logtrace(o.log, 5, "edv_recv_check: error = %hd\n", static_cast<short>(q));
        mark(o, t, 'T');
      } else if (mode == 0) {
        done = true;
      } else if (--mode <= 0) {
        done = true;
        t._Q_Nummer = 0;
      }
      if (done) break;
      continue;
    }
    mark(o, t, 'E');
    t._E_level = 5;
    t._errcnt++;
    recv_failed(o, lk, t, q, rule::R2);
    break;
  }
  return result;
}

// Carrier check of a modem line. The modem-status query answers whether the
// line's status could be read and, if so, whether carrier detect is on.
struct qdc_modemstatus {
  bool ok = false;
  bool carrier = false;
};
using qdc_modemquery = std::function<qdc_modemstatus(int handle)>;

// The query of a serial line's status lines (TIOCMGET); fails on anything that
// is not a serial line, sockets included.
qdc_modemstatus qdc_ttymodemstatus(int fd);

// 0, or 25080 when a serial or modem line has lost its carrier. modart: the
// line's connection kind (3 is asked only where the transport's line for it
// is a serial port).
uint16_t qdc_chkmo(qdc_logstate& log, int handle, int modart, const qdc_transport& tr,
                   const qdc_modemquery& query = {});

// ---- Engine wiring ------------------------------------------------------------

struct qdc_link;

// Puts the checks, the status entries, the status-screen marks and the
// version report behind the link's hooks. `ls` and `con` must outlive the
// link's use of the hooks; `con` may be null (no status screen).
void qdc_chk_install(qdc_link& lk, qdc_logstate& ls, qdc_console* con);
