// Link result checks: the carrier check (the other checks are templates in
// qdcchk.h).
#include "report/qdcchk.h"

#include "line.h"
#include "link/qdcedv_state.h"
#include "transport/hdlc/hdlc_transport.h"

qdc_modemstatus qdc_ttymodemstatus(int fd) {
  qdc_modemstatus s;
  int cd = fd >= 0 ? korvell::line::carrierDetect(fd) : -1;
  s.ok = cd >= 0;
  s.carrier = cd == 1;
  return s;
}

uint16_t qdc_chkmo(qdc_logstate& log, int handle, int modart, const qdc_transport& tr,
                   const qdc_modemquery& query) {
  // A network line has no status lines to ask.
  if (modart == 3 && qdc_choose_line(tr.lines, modart).kind != qdc_linekind::serial) return 0;
  qdc_modemstatus s = query ? query(handle) : qdc_ttymodemstatus(handle);
  if (s.ok && !s.carrier) {
    qdc_logtrace(log, 5, "qdc_chkmo: err = %hd\n", static_cast<short>(QDC_Q_NOCARRIER));
    return QDC_Q_NOCARRIER;
  }
  return 0;
}

namespace {

// The link values of the checks from the link's parameters; the counters the
// checks change are copied back by `done`.
struct chkbind {
  qdc_link& lk;
  int32_t retries;
  int32_t dial;
  qdc_chklink ck;
  explicit chkbind(qdc_link& l) : lk(l), retries(l.par.retry_counter), dial(l.par.dial_state) {
    ck.modem = static_cast<int16_t>(l.par._modem);
    ck.wblk = l.par._wblk;
    ck.wcmd = l.par._wcmd;
    ck.retries = &retries;
    ck.dialstate = &dial;
    ck.tmo_exec = static_cast<int32_t>(l.par._tmo_exec);
    ck.wrne = l.par.wrne;
    ck.swap = l.par.INMO == 1;
    ck.pause = [&l](unsigned ms) {
      if (l.hooks.sleep_ms) l.hooks.sleep_ms(ms);
    };
  }
  ~chkbind() {
    lk.par.retry_counter = static_cast<u16>(retries);
    lk.par.dial_state = dial;
  }
};

}  // namespace

void qdc_chk_install(qdc_link& lk, qdc_logstate& ls, qdc_console* con) {
  qdc_logstate* lp = &ls;
  lk.hooks.status = [lp](const edv_tel& t, int kind) {
    qdc_st_fromtel(lp->st, t);
    lp->st.st_kind = static_cast<uint8_t>(kind);
    qdc_st_show(*lp);
    qdc_st_write(*lp);
  };
  lk.hooks.waiting = [lp] { qdc_logs_flush(*lp); };
  lk.hooks.screen_on = con && con->row >= 0;
  qdc_link* l = &lk;
  lk.hooks.mark = [l, con](char m) {
    if (con && con->row >= 0) qdc_statusline(*con, m, qdc_screenvals_of(l->tel));
  };
  lk.hooks.show = [con](const char* text) {
    if (con && con->row >= 0 && text) con_putat(*con, 25, text);
  };
  lk.hooks.version_report = [lp](const edv_devver& d, u16 scale) {
    lp->set.device = version_of(d);
    lp->set.device_addr = scale;
    qdc_version(*lp);
  };
  lk.hooks.recv_check = [lp, con](qdc_link& link, short& mode, const std::function<u16(int32_t)>& get,
                                  int16_t r_tstat) {
    chkbind b(link);
    qdc_chkout o{*lp, con};
    int16_t m = mode;
    bool r = TCP_recv_check(o, b.ck, link.tel, m, get, r_tstat);
    mode = m;
    return r;
  };
  lk.hooks.conn_check = [lp, con](qdc_link& link) {
    chkbind b(link);
    qdc_chkout o{*lp, con};
    return edv_conn_check(o, b.ck, link.tel);
  };
  qdc_edvchecks edv;
  edv.edv_step_check = [lp, con](qdc_link& link) {
    chkbind b(link);
    qdc_chkout o{*lp, con};
    return edv_step_check(o, b.ck, link.tel);
  };
  edv.edv_recv_check = [lp, con](qdc_link& link, short& mode, u16 dummies,
                                 const std::function<qdc_edvget(std::int32_t)>& get,
                                 const std::function<void()>& release) {
    chkbind b(link);
    qdc_chkout o{*lp, con};
    int16_t m = mode;
    const bool r = edv_recv_check(
        o, b.ck, link.tel, m, dummies,
        [&get](int32_t tmo) {
          const qdc_edvget g = get(tmo);
          return qdc_edvmsg{g.code, g.data, g.len};
        },
        release);
    mode = m;
    return r;
  };
  qdc_edv_checks(lk, std::move(edv));
}
