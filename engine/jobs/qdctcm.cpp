// The job driver, the device lock, the init marker and the countdown wait.
#include "jobs/qdctcm.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/qdcenv.h"
#include "core/qdcjob.h"
#include "core/qdcstate.h"
#include "jobs/qdccon.h"
#include "jobs/qdctrans.h"
#include "jobs/qdtredv_modem.h"
#include "report/console.h"
#include "report/qdcchk.h"
#include "report/qdclog.h"

namespace {

// ---- job state and link ----------------------------------------------------------

void default_ops(qdc_jobops& o) {
  o.open = [](QdcState& s) {
    qdc_link& lk = qdc_linkof(s);
    // Opening again replaces a connection still held, never leaks it.
    if (lk.line.handle > 0) qdc_exit(lk);
    return qdc_open(lk);
  };
  o.close = [](QdcState& s) { return qdc_close(qdc_linkof(s)); };
  o.release = [](QdcState& s, char d) { return qdc_release(qdc_linkof(s), d); };
  o.chkmo = [](QdcState& s) {
    qdc_link& lk = qdc_linkof(s);
    return qdc_chkmo(qdclog_of(s), lk.line.handle, lk.par._modart, lk.transport());
  };
  o.trans = [](QdcState& s, QdcJob& job) { return qdctrans(s, job); };
  o.batch_con = [](QdcState& s, QdcJob& job, std::uint16_t& code) { return qdc_batch_con(s, job, code); };
  // The modem is the line's own; the transport says whether it runs over a
  // dialled line.
  o.hangup = [](QdcState& s, QdcJob& job) -> std::uint16_t {
    return qdc_tr_has(qdc_linkof(s).transport(), QDC_TR_DIALLED) ? qdc_line_modem.hangup(s, job) : 0;
  };
  o.dial = [](QdcState& s, QdcJob& job) -> std::uint16_t {
    if (qdc_tr_has(qdc_linkof(s).transport(), QDC_TR_DIALLED)) return qdc_line_modem.dial(s, job);
    // A line the transport never dials has no modem to ask.
    job._E_Status = QDC_E_NODIAL;
    job._E_level = 5;
    return 5;
  };
}

void install_link_hooks(QdcState& s, qdc_jobstate& j) {
  QdcState* sp = &s;
  qdc_link& lk = *j.lk;
  lk.hooks = qdc_linkhooks{};
  qdc_chk_install(lk, qdclog_of(s), &console_of(s));
  lk.hooks.lock = [sp]() { return qdc_dlock(*sp); };
  lk.hooks.unlock = [sp]() { qdc_dunlock(*sp); };
  lk.hooks.sleep_ms = [sp](u32 ms) { sp->clock->sleep_ms(ms); };
  lk.hooks.wait10 = [sp](u32 units) { qdc_wait(*sp, units); };
  lk.hooks.line_wait_ms = [sp](u32 ms) { return sp->clock->line_wait_ms(ms); };
  lk.hooks.now_ms = [sp] { return sp->clock->monotonic_ms(); };
  lk.hooks.broken = [] { return qdc_break_requested(); };
  j.cv->status = qdc_st_sink<qdc_tel>;
  j.cv->status_ctx = &qdclog_of(s);
  // The link and the conversion trace only when there is a debug trace, so
  // that nothing is formatted for it otherwise.
  if (s.testmode > 0) {
    auto sink = [sp](int level, const char* text) { qdc_trace(*sp, level, "%s", text); };
    lk.hooks.trace = sink;
    j.cv->trace.sink = sink;
  }
}

qdc_convdev conv_binding(QdcConf& c) {
  return qdc_convdev{c.devtype, c.devversion, c.byteorder, c.BLCK, c.dispmode, c.tco};
}

qdc_linkbind link_binding(QdcState& s) {
  return qdc_linkbind{s.edv_chan,       s.edv_conf,   s.qdc_conf, s.linkaddr, s.engine_version,
                      s.device_version, s.tracelevel, s.trc_file, s.trconf};
}

}  // namespace

qdc_jobstate::qdc_jobstate(QdcState& s)
    : cv(std::make_unique<qdc_conv>(conv_binding(s.qdc_conf))),
      lk(std::make_unique<qdc_link>(cv->tel, link_binding(s))) {
  default_ops(ops);
}

qdc_jobstate::~qdc_jobstate() {
  if (lk && lk->line.handle > 0) ::close(lk->line.handle);
}

qdc_jobstate& qdc_jobs(QdcState& s) {
  qdc_jobstate& j = qdc_part_of(s.jobs_state, s);
  if (!j.hooked) {
    install_link_hooks(s, j);
    j.hooked = true;
    j.owner = &s;
  }
  // The conversion's record form follows the transport, which the link
  // chooses again whenever the device kind changes.
  j.cv->dev.form = qdc_convform(j.lk->transport().form);
  return j;
}

qdc_link& qdc_linkof(QdcState& s) {
  return *qdc_jobs(s).lk;
}

// ---- status ----------------------------------------------------------------------------

void qdc_jobstat(QdcState& s, const QdcJob& job, int kind) {
  qdc_logstate& ls = qdclog_of(s);
  qdc_st_fromjob(ls.st, job);
  ls.st.st_kind = static_cast<std::uint8_t>(kind);
  qdc_st_show(ls);
  qdc_st_write(ls);
}

namespace {

void stat_fail(QdcState& s, const QdcJob& job, std::uint16_t code, std::uint16_t level) {
  qdc_logstate& ls = qdclog_of(s);
  qdc_st_fromjob(ls.st, job);
  ls.st.st_qnr = code;
  ls.st.st_level = level;
  ls.st.st_kind = 3;
  qdc_st_show(ls);
  qdc_st_write(ls);
}

void devdump(QdcState& s) {
  qdc_devdump(qdclog_of(s), s.dev);
}

}  // namespace

// ---- names -----------------------------------------------------------------------------

std::string qdc_markername(QdcState& s) {
  return qdc_joinpath(s.qdc_conf.initdir, "qdcinit." + std::to_string(s.qdc_conf.devno));
}

std::string qdc_lockname(QdcState& s) {
  return qdc_joinpath(s.qdc_conf.initdir,
                      "qdc_lock." + std::to_string(static_cast<std::int16_t>(s.qdc_conf.devno)));
}

// ---- device lock ----------------------------------------------------------------------

namespace {

// The holder's process id from the first 10 bytes of the lock file; 0 when
// the file holds no number (yet).
long lock_holder(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  char text[11] = {};
  const ssize_t n = ::read(fd, text, 10);
  ::close(fd);
  if (n <= 0) return 0;
  return qdc_lockpid(std::string_view(text, static_cast<std::size_t>(n)));
}

bool process_gone(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

long qdc_lockpid(std::string_view text) {
  if (text.empty()) return 0;
  return qdc_atol(std::string(text.substr(0, 10)));
}

std::uint16_t qdc_dlock(QdcState& s) {
  if (s.qdc_conf.lock == 0) return 0;
  qdc_jobstate& j = qdc_part_of(s.jobs_state, s);
  // Steps nest (a transfer step may open or close the line): the lock is the
  // process's from the outermost taking to the outermost release.
  if (j.lock_depth > 0) {
    ++j.lock_depth;
    return 0;
  }
  if (s.qdc_conf.initdir.empty()) {
    qdc_trace(s, 5, "qdc_dlock     : EDV_NOINIT\n");
    return QDC_E_NOINIT;
  }
  const long own = static_cast<long>(::getpid());
  qdc_trace(s, 5, "qdc_devlock   : ppid=%ld\n", own);
  const std::string name = qdc_lockname(s);
  qdc_trace(s, 5, "qdc_dlock     : file name <qdc_lock>=%s\n", name.c_str());
  // A repetition count read as a negative number means no repetition.
  int reps = static_cast<std::int16_t>(s.qdc_conf._wcmd);
  if (reps < 0) reps = 0;
  int stale_breaks = 0;
  int vanished = 0;
  for (;;) {
    // Created only when absent: two engines can never both believe they made it.
    const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
    if (fd >= 0) {
      char text[40];
      const int n = std::snprintf(text, sizeof text, "%ld device locked", own);
      const bool ok = ::write(fd, text, static_cast<std::size_t>(n)) == n;
      ::fchmod(fd, 0666);
      ::close(fd);
      if (!ok) {
        ::unlink(name.c_str());
        qdc_trace(s, 5, "qdc_dlock     : open error file name <qdc_lock>=%s\n", name.c_str());
        return QDC_E_FOPEN;
      }
      j.lock_depth = 1;
      return 0;
    }
    if (errno != EEXIST) {
      qdc_trace(s, 5, "qdc_dlock     : open error file name <qdc_lock>=%s\n", name.c_str());
      return QDC_E_FOPEN;
    }
    long holder = lock_holder(name);
    // Removed meanwhile: try to create it again. A name that can be neither
    // created nor read (a dangling link, a file we may not read) is a lock of
    // an unknown holder, waited on and counted like any other, never spun on.
    if (holder < 0 && vanished++ < 3) continue;
    if (holder < 0) holder = 0;
    qdc_trace(s, 5, "qdc_dlock     : device locked by ppid =%ld\n", holder);
    if (holder == own) {
      j.lock_depth = 1;
      return 0;
    }
    if (process_gone(holder) && stale_breaks < 3) {
      // The engine that made the lock has ended without removing it.
      qdc_trace(s, 5, "qdc_dlock     : holder %ld is gone, lock taken over\n", holder);
      ::unlink(name.c_str());
      ++stale_breaks;
      continue;
    }
    s.clock->sleep_ms(static_cast<std::uint32_t>(s.qdc_conf._modem_tmo) * 5000u);
    if (reps-- <= 0) return QDC_E_LOCKED;
  }
}

std::uint16_t qdc_dunlock(QdcState& s) {
  if (s.qdc_conf.lock == 0) return 0;
  qdc_jobstate& j = qdc_part_of(s.jobs_state, s);
  if (j.lock_depth > 1) {
    --j.lock_depth;
    return 0;
  }
  if (s.qdc_conf.initdir.empty()) {
    qdc_trace(s, 5, "qdc_dunlock   : EDV_NOINIT\n");
    return QDC_E_NOINIT;
  }
  j.lock_depth = 0;
  const std::string name = qdc_lockname(s);
  // Only our own lock is removed: another engine's lock stays whatever happens here.
  if (lock_holder(name) == static_cast<long>(::getpid())) {
    qdc_trace(s, 5, "qdc_dunlock   : Delete file  %s: device unlocked \n", name.c_str());
    ::unlink(name.c_str());
  }
  return 0;
}

std::uint16_t qdc_dunlock_forced(QdcState& s) {
  if (s.qdc_conf.lock == 0) return 0;
  if (s.qdc_conf.initdir.empty()) {
    qdc_trace(s, 5, "qdc_dunlock   : EDV_NOINIT\n");
    return QDC_E_NOINIT;
  }
  qdc_part_of(s.jobs_state, s).lock_depth = 0;
  const std::string name = qdc_lockname(s);
  if (::access(name.c_str(), F_OK) == 0) {
    qdc_trace(s, 5, "qdc_dunlock   : Delete file  %s: device unlocked \n", name.c_str());
    ::unlink(name.c_str());
  }
  return 0;
}

// ---- wait ---------------------------------------------------------------------------------

namespace {
void show_wait(QdcState& s, std::uint32_t seconds) {
  char text[80];
  qdc_console& con = console_of(s);
  if (con.row >= 0) {
    const qdc_link& lk = *qdc_part_of(s.jobs_state, s).lk;
    qdc_statusline(con, ' ', qdc_screenvals_of(lk.tel));
    std::snprintf(text, sizeof text, "Wait %5hu sec%40s", static_cast<unsigned short>(seconds), "");
    con_putat(con, 25, text);
  } else if (s.dev.LOZE > 0) {
    std::fprintf(s.out, "Wait %5hu sec%39s\n", static_cast<unsigned short>(seconds), "");
    std::fflush(s.out);
  }
}
}  // namespace

void qdc_wait(QdcState& s, std::uint32_t units) {
  if (units <= 100) {
    s.clock->sleep_ms(units * 10u);
    return;
  }
  show_wait(s, units / 100);
  std::uint32_t elapsed = 0;
  std::uint32_t shown_at = 0;
  std::uint32_t remaining = units;
  while (elapsed < units) {
    if (elapsed - shown_at >= 100) {
      show_wait(s, remaining / 100);
      shown_at = elapsed;
    }
    // A break ends the wait at once; the caller's break check ends the run.
    if (!s.clock->sleep_ms(100)) return;
    remaining -= 10;
    elapsed += 10;
  }
}

// ---- init marker ------------------------------------------------------------------------

std::uint16_t qdc_markerversion(const std::uint8_t* data, std::size_t n, QdcVersion& v,
                                std::uint16_t& devversion) {
  if (n < 2) return QDC_E_MARKER;
  const std::uint16_t size = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  // The engine makes the marker by fetching the program table, always with a
  // 1346- or 2946-byte header. Another size, or a header cut short, is no
  // marker of ours: read as version 0 it would make the engine drop fields
  // the device has, so it gives no version at all.
  if ((size != 1346 && size != 2946) || n < size) return QDC_E_MARKER;
  const std::uint8_t* h = data;
  auto u16at = [&](int o) { return static_cast<std::uint16_t>(h[o] | (h[o + 1] << 8)); };
  auto u32at = [&](int o) {
    return static_cast<std::uint32_t>(u16at(o) | (std::uint32_t(u16at(o + 2)) << 16));
  };
  v.VERS = h[16];
  v.REV = u16at(18);
  v.DATE = u32at(20);
  std::memcpy(v.PROG.data(), h + 24, 12);
  std::memcpy(v.KUND.data(), h + 36, 80);
  std::memcpy(v.SOND.data(), h + 116, 20);
  v.LDBV = u16at(136);
  v.LDBR = u16at(138);
  v.IBDT = u32at(140);
  v.COPG = u16at(144);
  if (size == 2946) v.FLAG = h[256];
  devversion = static_cast<std::uint16_t>(v.VERS * 100 + v.REV);
  return 0;
}

std::uint16_t qdc_readmarker(const std::string& name, QdcVersion& v, std::uint16_t& devversion) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return QDC_E_MARKER;
  std::uint8_t h[2946] = {};
  const std::size_t got = std::fread(h, 1, sizeof h, f);
  std::fclose(f);
  return qdc_markerversion(h, got, v, devversion);
}

std::uint16_t qdc_readmarker(QdcState& s, const std::string& name) {
  return qdc_readmarker(name, s.device_version, s.qdc_conf.devversion);
}

// ---- job driver --------------------------------------------------------------------------

namespace {

struct Driver {
  QdcState& s;
  QdcJob& job;
  qdc_jobstate& j;
  qdc_link& lk;
  qdc_jobops& ops;
  QdcConf& c;

  long err_mark = 0;  // size of the error messages file when the job began

  Driver(QdcState& st, QdcJob& jb) : s(st), job(jb), j(qdc_jobs(st)), lk(*j.lk), ops(j.ops), c(st.qdc_conf) {}

  long errsize() {
    std::FILE* f = qdclog_of(s).err;
    if (!f) return 0;
    std::fflush(f);
    const long keep = std::ftell(f);
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fseek(f, keep, SEEK_SET);
    return n;
  }

  bool dialled() const { return c._modem != 0; }
  qdc_narrow<u16, std::int32_t>& reps() { return lk.par.retry_counter; }
  std::uint32_t pause_units() const {
    return static_cast<std::uint32_t>(lk.line.wait_factor) * static_cast<std::uint32_t>(c._tmo_exec + 1);
  }

  // One batch connection that only hangs up. The state it leaves is set
  // back here, for every caller: left at "hang up" the next batch connection
  // would only hang up again and the job would write to the closed line.
  std::uint16_t hangup(std::uint16_t* code = nullptr) {
    lk.par.dial_state = -3;
    QdcJob h;
    std::uint16_t ignored = 0;
    const std::uint16_t lev = ops.batch_con(s, h, code ? *code : ignored);
    after_hangup_state();
    return lev;
  }
  // What the transport needs of the job: see transport.h.
  bool hangs_up() { return qdc_tr_has(lk.transport(), QDC_TR_HANGUP); }
  bool own_connection() { return qdc_tr_has(lk.transport(), QDC_TR_CONNECTION); }
  void after_hangup_state() { lk.par.dial_state = hangs_up() ? 0 : -1; }

  // The connect loop; `rec` is the record the batch connection last worked on.
  std::uint16_t connect_loop(QdcJob& rec, bool transfer, std::uint16_t& code, std::uint16_t& hangcode) {
    c.firstcmd = s.dev.IAKT.empty() ? ' ' : s.dev.IAKT[0];
    c.firsttab = s.dev.IDNA.substr(0, 6);
    std::uint16_t level = 0;
    code = 0;
    hangcode = 0;
    bool ran = false;
    // At least one try: a counter left high by an earlier job must not turn
    // "not connected" into success.
    while ((reps() <= lk.par._wcmd || !ran) && level != 6) {
      ran = true;
      if (transfer) rec = QdcJob{};
      // The initial job inside counts its own tries on the same counter from
      // 0: the connections made so far still count, or a device that fails
      // that job at level 4 or 5 would be connected again without end.
      const u16 before = reps();
      level = ops.batch_con(s, rec, code);
      reps() = static_cast<u16>(std::max<u16>(reps(), before) + 1);
      if (level == 0 || level == 6) break;
      if (dialled() || hangs_up()) {
        hangup(&hangcode);
        if (transfer) qdc_wait(s, pause_units());
      }
      qdc_breakcheck(s);
    }
    if (level != 0 && reps() > lk.par._wcmd) level = 6;
    return level;
  }

  std::uint16_t run() {
    qdc_trace(s, 2, "qdc_tcm : Start\n");
    err_mark = errsize();
    j.fetch = qdc_fetchstate{};
    lk.tel._AktIdent = job.cmd;
    char name[6];
    std::memset(name, ' ', 6);
    std::memcpy(name, job._D_Name.data(), std::min<std::size_t>(6, job._D_Name.size()));
    std::memcpy(lk.tel._D_Name, name, 6);
    if (!job.staf.empty()) std::remove(job.staf.c_str());
    switch (job.cmd) {
      case 'C':
        return job_c();
      case 'I':
        return job_i();
      case 'H':
      case 'N':
      case 'R':
      case 'S':
        return job_transfer();
      case 'T':
        return job_t();
      case 'U':
        return qdc_dunlock_forced(s);
      default:
        qdc_trace(s, 9, "qdc_tcm: error = %hd: action id error \n", static_cast<short>(QDC_E_ACTION));
        // Nothing is opened for a refused letter, but the callers judge the
        // run by the error messages file alone: it gets the entry.
        s.hooks.status_error(s, ">QDC_GO invalid command", QDC_E_ACTION, 6);
        return QDC_E_ACTION;
    }
  }

  std::uint16_t job_c() {
    s.hooks.openlogs(s);
    QdcJob rec;
    std::uint16_t code = 0, hang = 0;
    connect_loop(rec, false, code, hang);
    ops.close(s);
    ops.release(s, 0);
    c.endbanner = 0;
    return code;
  }

  std::uint16_t job_i() {
    s.hooks.openlogs(s);
    devdump(s);
    const std::uint16_t orc = ops.open(s);
    if (orc != 0) {
      if (!lk.tel._statwritten) stat_fail(s, job, orc, 5);
      ops.close(s);
      if (dialled() || hangs_up()) hangup();
      ops.release(s, 0);
      qdc_trace(s, 2, "qdc_tcm: error = %hd: interface initialization error \n", static_cast<short>(orc));
      return QDC_E_IFINIT;
    }
    QdcJob rec;
    std::uint16_t code = 0, hang = 0;
    connect_loop(rec, false, code, hang);
    if (code != 0 || hang != 0) {
      const std::uint16_t rc = code != 0 ? code : hang;
      ops.close(s);
      if (dialled() || own_connection()) {
        if (ops.chkmo(s) == 0) {
          ops.close(s);
          hangup();
        }
      }
      stat_fail(s, rec, rc, 5);
      ops.release(s, 0);
      qdc_trace(s, 2, "qdc_tcm: error = %hd: error during line connection \n", static_cast<short>(rc));
      return rc;
    }
    // The job itself becomes the fetch of the program table into the marker.
    job.resume = 0;
    job.cmd = 'N';
    job.tid = 0;
    job.tel_kind = 2;
    job.kind = 2;
    job._D_Name = "PROG  ";
    job._fsw = qdc_markername(s);
    QdcJob work = job;
    const std::uint16_t lev = ops.trans(s, work);
    qdc_logstate& ls = qdclog_of(s);
    qdc_st_fromjob(ls.st, work);
    if (work._E_Status == QDC_E_LOCKED) qdc_st_settext(ls.st, ">EDV_HDLC device locked");
    if (work._E_Status == QDC_E_NOINIT) qdc_st_settext(ls.st, "environment variable QDC_INIT is missing");
    // A failed program-table fetch leaves the device uninitialised: it is an
    // error entry and the job's result, not information.
    const bool failed = lev > 1;
    ls.st.st_kind = failed ? 3 : 1;
    qdc_st_show(ls);
    qdc_st_write(ls);
    ops.close(s);
    ops.release(s, 0);
    c.endbanner = 0;
    if (failed) return work._E_Status != 0 ? work._E_Status : QDC_E_MARKER;
    qdc_trace(s, 9, "qdc_tcm: RET_OK\n");
    return 0;
  }

  std::uint16_t job_t() {
    c.startbanner = 0;
    s.hooks.openlogs(s);
    QdcJob& work = job;
    const std::string marker = qdc_markername(s);
    if (qdc_fexists(marker)) std::remove(marker.c_str());
    std::uint16_t rc = 0;
    // MOST 3 with a network line has its connection checked, not opened.
    if (c._modart == 3 && qdc_is_socket(lk))
      rc = ops.chkmo(s);
    else
      rc = ops.open(s);
    if (rc != 0) {
      stat_fail(s, work, rc, 5);
      ops.close(s);
      ops.release(s, 0);
      qdc_trace(s, 2, "qdc_tcm: error = %hd: interface initialization error \n", static_cast<short>(rc));
      return QDC_E_IFINIT;
    }
    qdc_logstate& ls = qdclog_of(s);
    qdc_st_fromjob(ls.st, work);
    ls.st.st_kind = 1;
    if (dialled() || own_connection()) {
      if (ops.chkmo(s) == 0) {
        ops.close(s);
        hangup();
      }
    } else {
      ops.close(s);
    }
    const std::uint16_t rel = ops.release(s, 1);
    if (rel != 0) {
      qdc_trace(s, 2, "qdc_tcm: qdc_release = %hd: interface disconnect error \n", static_cast<short>(rel));
      work._E_Status = rel;
      work._E_level = 6;
      qdc_st_fromjob(ls.st, work);
      ls.st.st_kind = 3;
    }
    qdc_st_show(ls);
    qdc_st_write(ls);
    qdc_trace(s, 2, "qdc_tcm: elev=%d\n", work._E_level);
    return work._E_Status;
  }

  // Writes a failed job's result into its status file.
  void staf_fail(const QdcJob& work, std::int32_t first, std::uint16_t code, std::uint16_t level) {
    if (job.staf.empty()) return;
    qdc_conv& cv = *j.cv;
    QdcJob tmp = work;
    qdc_inistat(cv, tmp, 1, j.resume.pos);
    std::FILE* data = nullptr;
    qdc_fillstat(cv, data, tmp, first, code, level);
    if (data) std::fclose(data);
    qdc_closestat(cv);
  }

  std::uint16_t job_transfer() {
    j.resume = qdc_resumestate{};
    const std::string marker = qdc_markername(s);
    bool have_marker = qdc_fexists(marker);
    if (have_marker && !marker_empty(marker) && marker_garbage(marker)) {
      // A marker that gives no version is as good as none: the connection is
      // set up again, which asks the device its version and makes the marker
      // anew. (An empty or unopenable one still ends the job below.)
      qdc_trace(s, 2, "qdc_tcm: init marker %s unreadable: removed\n", marker.c_str());
      std::remove(marker.c_str());
      have_marker = false;
    }
    QdcJob work = job;
    if (!have_marker) {
      c.startbanner = 1;
      s.hooks.openlogs(s);
      std::uint16_t orc = 0;
      if (c._modart == 3 && own_connection()) orc = ops.chkmo(s);
      if (orc == 0) {
        orc = ops.open(s);
        qdc_trace(s, 9, "qdc_tcm: after qdc_open  error=%hd\n", static_cast<short>(orc));
        if (orc == 0 && c._modart == 3 && (dialled() || hangs_up())) {
          hangup();
        }
      }
      if (orc != 0) {
        devdump(s);
        if (!lk.tel._statwritten) stat_fail(s, job, orc, 5);
        ops.close(s);
        ops.release(s, 1);
        qdc_trace(s, 2, "qdc_tcm: error = %hd: interface initialization error \n", static_cast<short>(orc));
        return QDC_E_IFINIT;
      }
      QdcJob rec;
      std::uint16_t code = 0, hang = 0;
      const std::uint16_t lev = connect_loop(rec, true, code, hang);
      if (lev != 0) {
        ops.close(s);
        if (dialled()) hangup();
        devdump(s);
        const std::uint16_t rc = code != 0 ? code : QDC_E_IFINIT;
        stat_fail(s, rec, rc, 5);
        ops.release(s, 0);
        qdc_trace(s, 2, "qdc_tcm: error = %hd: error during line connection \n", static_cast<short>(rc));
        return rc;
      }
      // The program table the batch connection fetched becomes the marker.
      if (!rec._fsw.empty()) qdc_fcopy(rec._fsw, marker, 0);
      reps() = 0;
    } else {
      c.startbanner = 0;
      c.endbanner = 0;
      s.hooks.openlogs(s);
      const bool counted = (job.cmd == 'R' || job.cmd == 'S') && job.pfeld_text().rfind("DELALL", 0) != 0;
      const std::string data = job._fsw.empty() ? job._D_Name : job._fsw;
      const std::optional<std::uint32_t> records =
          counted ? qdc_tabrecords(s, data) : std::optional<std::uint32_t>(1);
      if (!records) {
        // A data file that cannot be opened is no empty table: nothing can be
        // sent, and the callers must find that in the error messages file.
        QdcJob w = job;
        w.errtext = "fname=" + data;
        stat_fail(s, w, QDC_E_FOPEN, 3);
        qdc_trace(s, 2, "qdc_tcm: error = %hd: data file %s cannot be opened \n",
                  static_cast<short>(QDC_E_FOPEN), data.c_str());
        return QDC_E_FOPEN;
      }
      if (*records == 0) {
        qdc_logstate& ls = qdclog_of(s);
        qdc_st_fromjob(ls.st, job);
        ls.st.st_qnr = QDC_E_EOF;
        ls.st.st_level = 1;
        ls.st.st_kind = 1;
        qdc_st_show(ls);
        qdc_st_write(ls);
        qdc_trace(s, 2, "qdc_tcm: error = %hd: EOF data file %s \n", static_cast<short>(QDC_E_EOF),
                  job._fsw.c_str());
        return QDC_E_EOF;
      }
      if (qdc_readmarker(s, marker) != 0 || marker_empty(marker)) {
        stat_fail(s, job, QDC_E_MARKER, 5);
        return QDC_E_MARKER;
      }
      std::uint16_t rc = 0;
      if (c._modart == 3) rc = ops.chkmo(s);
      if (rc == 0 && !lk.line.connected) rc = ops.open(s);
      if (rc != 0) {
        devdump(s);
        QdcJob w = job;
        w._E_Status = rc;
        w._E_level = 5;
        staf_fail(w, 0, rc, 5);
        if (!lk.tel._statwritten) stat_fail(s, job, rc, 5);
        ops.close(s);
        ops.release(s, 0);
        return rc;
      }
      reps() = 0;
    }
    return repetition(have_marker, work);
  }

  // The link's statistics for the batch log.
  std::uint16_t statistics(qdc_hdlcstats& st) {
    std::uint16_t c[8] = {};
    const std::uint16_t rc = lk.session()->statistics(c);
    if (rc != 0) return rc;
    st = qdc_hdlcstats{static_cast<int16_t>(c[0]), static_cast<int16_t>(c[1]), static_cast<int16_t>(c[2]),
                       static_cast<int16_t>(c[3]), static_cast<int16_t>(c[4]), static_cast<int16_t>(c[5]),
                       static_cast<int16_t>(c[6]), static_cast<int16_t>(c[7])};
    return 0;
  }

  static bool marker_garbage(const std::string& name) {
    QdcVersion v;
    std::uint16_t version = 0;
    return qdc_readmarker(name, v, version) != 0;
  }

  static bool marker_empty(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return true;
    std::uint8_t b[2];
    const bool empty = std::fread(b, 1, 2, f) != 2;
    std::fclose(f);
    return empty;
  }

  std::uint16_t repetition(bool marker, QdcJob& work) {
    QdcDevice& dev = s.dev;
    qdc_settime(s, work, dev, static_cast<std::int16_t>(s.g_cmdpar.ment));
    int attempts = 0;
    std::uint16_t L = 0;
    std::uint16_t lastcode = 0;  // result of the last batch connection
    bool first = true;
    for (;;) {
      if (!first) work = job;
      if (work.cmd == 'R' || work.cmd == 'S' || work.ext) work.resume = 1;
      if (first && s.g_cmdpar.ment >= 0 && work.cmd != 'N') {
        QdcJob clock;
        clock.cmd = 'N';
        clock._D_Name = "TIME";
        qdc_settime(s, clock, dev, static_cast<std::int16_t>(s.g_cmdpar.ment));
        ops.trans(s, clock);
        qdc_jobstat(s, clock, 1);
      }
      first = false;
      const std::uint32_t done_before = work.done;
      const std::uint16_t rl = ops.trans(s, work);
      if (!marker) {
        ++attempts;
        ++reps();
      } else if (work.done > done_before || rl == 0) {
        attempts = 0;
        reps() = 0;
      } else {
        ++attempts;
        ++reps();
      }
      qdc_jobstat(s, work, 1);
      if (s.qdc_conf.hdst == 1 && qdc_tr_has(lk.transport(), QDC_TR_STATISTICS)) {
        std::uint16_t result = 0;
        qdc_hdlcstat(
            qdclog_of(s), lk.transport(), [this](qdc_hdlcstats& st) { return statistics(st); }, result);
        qdc_st_fromjob(qdclog_of(s).st, work);
      }
      L = work._E_level;
      bool end = false;
      if ((L >= 2 && L <= 5 && !marker) || (L >= 3 && L <= 5 && marker)) {
        if (marker) lk.line.connected = 0;
        if (!work.st_written)
          qdc_jobstat(s, work, 3);
        else
          qdc_st_clear(qdclog_of(s).st);
        if (attempts > lk.par._wcmd) end = true;
      } else if (L == 6) {
        if (!work.st_written) qdc_jobstat(s, work, 3);
        end = true;
      } else {
        attempts = 0;
        end = true;
      }
      if (L >= 2 && L <= 5) {
        // The next pass goes on from here: counters, positions, resume flag.
        if (work.ext) work.resume = 1;
        job = work;
      }
      if (end) break;
      if (L == 4 || L == 5) {
        const std::uint16_t failed_code = work._E_Status;
        if (!reconnect(marker, work, lastcode)) {
          work._E_level = 6;
          if (marker && lastcode != 0) work._E_Status = lastcode;
          qdc_jobstat(s, work, 3);
          L = 6;
          break;
        }
        if (L == 5) {
          // The job ends with the failure that made it reconnect, not with
          // the cleared result of the reconnection.
          work._E_Status = failed_code;
          work._E_level = 5;
          break;
        }
      }
      qdc_breakcheck(s);
    }
    return finish(marker, work, L);
  }

  // Returns false when reconnecting failed.
  bool reconnect(bool marker, QdcJob& work, std::uint16_t& lastcode) {
    if (marker) {
      work._E_level = 0;
      work._E_Status = 0;
    }
    const std::uint16_t remembered = reps();
    if (reps() > 0) --reps();
    for (int n = 0; n < lk.par._wcmd; ++n) {
      QdcJob rec;
      std::uint16_t code = 0;
      if (dialled() || hangs_up()) {
        lk.par.dial_state = -3;
        QdcJob h;
        const std::uint16_t hl = ops.batch_con(s, h, code);
        if (hl >= 5) return false;
        if (hl >= 4) return true;
        after_hangup_state();
        qdc_wait(s, pause_units());
      } else {
        const std::uint16_t which = marker ? lastcode : job._E_Status;
        if (which != QDC_D_NOPAUSE) qdc_wait(s, pause_units());
      }
      qdc_breakcheck(s);
      const std::uint16_t lev = ops.batch_con(s, rec, code);
      lastcode = code;
      if (lev == 0) {
        if (remembered > reps()) reps() = remembered;
        return true;
      }
      if (lev == 4) return true;
      if (lev >= 5) return false;
    }
    return true;
  }

  std::uint16_t finish(bool marker, QdcJob& work, std::uint16_t L) {
    if (!marker) {
      if (dialled() || c._modart == 3) {
        if (ops.chkmo(s) == 0) {
          ops.close(s);
          hangup();
        }
      } else {
        ops.close(s);
      }
    } else {
      if (dialled()) {
        if (ops.chkmo(s) == 0) ops.close(s);
      } else {
        ops.close(s);
      }
    }
    const std::uint16_t rel = ops.release(s, 0);
    if (rel != 0) {
      L = 6;
      work._E_level = 6;
      if (!marker) {
        work._E_Status = rel;
        work.cmd = 'T';
      }
      qdc_jobstat(s, work, 3);
      qdc_trace(s, 2, "qdc_tcm: qdc_release = %hd: interface disconnect error \n", static_cast<short>(rel));
    }
    if (L >= 2 && errsize() == err_mark) {
      // The callers judge a run by its error messages file alone: a job that
      // ends in failure leaves its entry there even when the link checks
      // logged the failure only while repetitions still seemed to remain.
      qdc_jobstat(s, work, 3);
    }
    if (L != 0) {
      if (!marker) qdc_trace(s, 2, "qdc_tcm: miscellaneous error: %hd \n", static_cast<short>(L));
      qdc_trace(s, 2, "qdc_tcm: file._E_Status=%hd \n", static_cast<short>(work._E_Status));
      if (marker) staf_fail(work, static_cast<std::int32_t>(work.done), work._E_Status, work._E_level);
      return work._E_Status;
    }
    qdc_trace(s, 9, "qdc_tcm: RET_OK\n");
    return 0;
  }
};

}  // namespace

std::uint16_t qdc_tcm(QdcState& s, QdcJob& job) {
  Driver d(s, job);
  return d.run();
}

void qdctcm_install(QdcHooks& h) {
  h.tcm = [](QdcState& s, QdcJob& job) { return qdc_tcm(s, job); };
  h.wait = [](QdcState& s, std::uint32_t units) { qdc_wait(s, units); };
  h.break_line = [](QdcState& s) {
    qdc_jobstate& j = qdc_jobs(s);
    qdc_link& lk = *j.lk;
    j.ops.close(s);
    if (s.qdc_conf._modem != 0 || qdc_tr_has(lk.transport(), QDC_TR_CONNECTION)) {
      lk.par.dial_state = -3;
      QdcJob h;
      std::uint16_t code = 0;
      j.ops.batch_con(s, h, code);
    }
    j.ops.release(s, 0);
  };
}
