// The connection's records inside a run.
#include "qdcedv_run.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "console.h"
#include "qdcchk.h"
#include "qdcenv.h"
#include "qdclog.h"
#include "qdcstate.h"
#include "qdtrtcp.h"

namespace {

qdc_chklink chklink_of(QdcState& s) {
  qdc_chklink cl;
  cl.modem = s.qdc_conf._modem;
  cl.wblk = s.qdc_conf._wblk;
  cl.wcmd = s.qdc_conf._wcmd;
  cl.retries = &s.qdc_conf.attempts;
  cl.dialstate = &s.qdc_conf.connstate;
  cl.tmo_exec = s.qdc_conf._tmo_exec;
  cl.wrne = s.qdc_conf.wrne != 0;
  cl.swap = s.qdc_conf.byteorder == 1;
  cl.pause = [&s](unsigned ms) { s.clock->sleep_ms(ms); };
  return cl;
}

void wire(qdc_link& lk, QdcState& s) {
  qdc_linkhooks& h = lk.hooks;
  h.trace = [&s](int level, const char* text) { qdc_trace(s, level, "%s", text); };
  h.status = [&s](const edv_tel& t, int kind) {
    qdc_logstate& log = qdclog_of(s);
    qdc_st_fromtel(log.st, t);
    log.st.st_kind = static_cast<decltype(log.st.st_kind)>(kind);
    qdc_st_show(log);
    qdc_st_write(log);
  };
  h.mark = [&s, &lk](char m) {
    qdc_console& c = console_of(s);
    if (c.row >= 0) qdc_statusline(c, m, qdc_screenvals_of(lk.tel));
  };
  h.show = [&s](const char* text) {
    qdc_console& c = console_of(s);
    if (c.row < 0) return;
    con_gotoxy(c, 25, c.row);
    std::string t(text);
    t.resize(54, ' ');
    con_puts(c, t);
  };
  h.sleep_ms = [&s](u32 ms) { s.clock->sleep_ms(ms); };
  h.wait10 = [&s](u32 units) {
    if (s.hooks.wait)
      s.hooks.wait(s, units);
    else
      s.clock->sleep_ms(units * 10u);
  };
  h.TCP_recv_check = [&s](qdc_link& l, tcp_tel& tel, short& mode) {
    qdc_chkout o{qdclog_of(s), &console_of(s)};
    const qdc_chklink cl = chklink_of(s);
    int16_t m = mode;
    const bool ok = TCP_recv_check(
        o, cl, l.tel, m, [&](int32_t tmo) { return TCPCheckGet(l, tel, tmo); }, tel.TCPMSG.r_tstat);
    mode = m;
    return ok;
  };
  h.edv_conn_check = [&s](qdc_link& l) {
    qdc_chkout o{qdclog_of(s), &console_of(s)};
    return edv_conn_check(o, chklink_of(s), l.tel);
  };
  h.version_report = [&s, &lk](const edv_devver&) {
    qdc_link_store(lk, s);
    qdc_version(qdclog_of(s));
  };
}

}  // namespace

void qdc_link_load(qdc_link& lk, QdcState& s) {
  qdc_linkpar& p = lk.par;
  p.ddId = s.edv_chan.ddId;
  p.IPAddr = s.edv_chan.IPAddr;
  p.PortAddr = s.edv_chan.PortAddr;
  p.baudrate = s.edv_conf.baudrate;
  p.parity = s.edv_conf.parity;
  p.databits = s.edv_conf.databits;
  p.stopbits = s.edv_conf.stopbits;
  p.flow = s.edv_conf.flowcontrol;
  p.retryLimit = s.edv_conf.retryLimit;
  p.blockcheck = s.edv_conf.blockcheck;
  p._prot = s.qdc_conf._prot;
  p._modart = s.qdc_conf._modart;
  p._modem = static_cast<u16>(s.qdc_conf._modem);
  p._modem_tmo = s.qdc_conf._modem_tmo;
  p._wcmd = static_cast<u16>(std::max(0, s.qdc_conf._wcmd));
  p._wblk = static_cast<u16>(s.qdc_conf._wblk);
  p._tmo_exec = static_cast<u32>(std::max(0, s.qdc_conf._tmo_exec));
  p.DDID = s.qdc_conf.devno;
  p.STYP = s.qdc_conf.devtype;
  p.KENN = s.qdc_conf.KENN;
  p.INMO = s.qdc_conf.byteorder;
  p.wrne = s.qdc_conf.wrne != 0;
  p.init_dir = s.qdc_conf.initdir;
  p.eng_version = s.engine_version.VERS;
  p.eng_revision = s.engine_version.REV;
  p.eng_date = s.engine_version.DATE;
  p.trcm = s.g_cmdpar.trcm;
  lk.trcfile = s.trc_file;
  lk.hooks.screen_on = console_of(s).row >= 0;
  // What an earlier identification (or the init marker) told of the device.
  lk.dev.FLAG = s.device_version.FLAG;
  lk.dev.VERS = s.device_version.VERS;
  lk.dev.REV = s.device_version.REV;
  lk.dev.version = s.qdc_conf.devversion;
}

void qdc_link_store(const qdc_link& lk, QdcState& s) {
  if (lk.par.teln_text[0]) s.qdc_conf.telno = lk.par.teln_text;
  s.qdc_conf.baudfactor = lk.line.baud_factor;
  s.qdc_conf.devversion = lk.dev.version;
  QdcVersion& v = s.device_version;
  v.FLAG = lk.dev.FLAG;
  v.VERS = lk.dev.VERS;
  v.REV = lk.dev.REV;
  v.DATE = lk.dev.DATE;
  std::memcpy(v.PROG.data(), lk.dev.PROG, v.PROG.size());
  std::memcpy(v.KUND.data(), lk.dev.KUND, v.KUND.size());
  std::memcpy(v.SOND.data(), lk.dev.SOND, v.SOND.size());
  v.LDBV = lk.dev.LDBV;
  v.LDBR = lk.dev.LDBR;
  v.IBDT = lk.dev.IBDT;
  v.COPG = lk.dev.COPG;
}

qdc_link& qdc_link_of(QdcState& s) {
  // The link shares the telegram state of the run's record conversion.
  struct holder {
    std::unique_ptr<qdc_link> lk;
  };
  holder& h = s.part<holder>();
  if (!h.lk) {
    h.lk = std::make_unique<qdc_link>(s.part<qdc_conv>().tel);
    wire(*h.lk, s);
  }
  qdc_link_load(*h.lk, s);
  return *h.lk;
}
