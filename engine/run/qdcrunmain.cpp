// The run of the engine: main's steps, the job set-up, the job loop, the exit
// codes and the signal handlers. The end of a run (errexit) and the break
// handling are run control's (core/qdcman.cpp).
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/qdcenv.h"
#include "core/qdcstate.h"
#include "link/qdclink.h"
#include "run/qdcrun.h"
#include "wholefile.h"

// ---- Exit codes -----------------------------------------------------------

QdcExitCode qdc_exit_devfile(std::uint16_t result) {
  switch (result) {
    case QDC_E_DEVCREATE:
      return {2, "header of devicefile could not be created."};
    case QDC_E_DEVDEFAULT:
      return {4, "default devicefile created."};
    case QDC_E_DEVREAD:
      return {5, "read error devicefile."};
    case QDC_E_DEVEMPTY:
      return {6, "devicefile empty."};
    case QDC_E_DEVINCOMPLETE:
      return {7, "devicefile incomplete."};
    default:
      return {3, "error in devicefile structure."};
  }
}

QdcExitCode qdc_exit_job(std::uint16_t result) {
  switch (result) {
    case 0:
    case QDC_E_NOJOBFILE:
    case QDC_E_JOBEMPTY:
      return {-1, nullptr};
    case QDC_E_DEVREAD:
      return {5, "read error devicefile."};
    case QDC_E_MARKER:
    case QDC_E_IFINIT:
      return {8, nullptr};
    case QDC_Q_NOCONN:
      return {9, "error during line connection."};
    case QDC_E_ACTION:
      return {10, "action id error."};
    case QDC_M_DIAL1:
    case QDC_M_DIAL2:
    case QDC_M_BUSY:
    case QDC_M_NOCARRIER:
    case QDC_M_CMDERR:
    case QDC_M_NODIALTONE:
    case QDC_M_DIAL3:
    case QDC_E_NODIAL:
    case QDC_M_DIAL4:
    case QDC_E_CONNECT:
      return {14, "modem dial error."};
    case QDC_M_INIT:
      return {15, "modem device error."};
    default:
      return {99, nullptr};
  }
}

// ---- Debug and telegram trace files ---------------------------------------

namespace {

constexpr long kKeepTail = 65525;

// Keeps a trace file under its size limit: when it is larger than `limit`,
// its last part is kept behind three asterisk lines and the former file goes
// to name.1 (and name.1 to name.2).
void trim(QdcState& s, std::FILE*& f, const std::string& name, const char* reopen_mode, std::uint32_t limit) {
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  if (size < 0 || static_cast<std::uint64_t>(size) <= limit) return;
  // The kept tail must leave room under the limit, or a small limit would
  // rewrite and rotate the whole file at every start.
  const long keep_max =
      limit >= static_cast<std::uint32_t>(kKeepTail + 18) ? kKeepTail : static_cast<long>(limit / 2);
  const long from = size > keep_max ? size - keep_max : 0;
  std::vector<char> tail(static_cast<std::size_t>(size - from));
  std::FILE* in = std::fopen(name.c_str(), "rb");
  std::size_t got = 0;
  if (in) {
    std::fseek(in, from, SEEK_SET);
    got = std::fread(tail.data(), 1, tail.size(), in);
    std::fclose(in);
  }
  if (!in || got != tail.size()) {
    qdc_trace(s, 2, "qdcom: trimming %s failed\n", name.c_str());
    return;
  }
  std::fclose(f);
  f = nullptr;
  const std::string one = name + ".1";
  if (fntime(s, one) > 0) qdc_fcopy(one, name + ".2", 0);
  qdc_fcopy(name, one, 0);
  f = korvell::wholefile::openNoFollow(name, reopen_mode);
  if (!f) {
    qdc_trace(s, 2, "qdcom: fopen %s failed [%s]: errno=%d \n", name.c_str(), std::strerror(errno), errno);
    return;
  }
  std::fputs("    *\n    *\n    *\n", f);
  std::fwrite(tail.data(), 1, tail.size(), f);
  std::fflush(f);
}

// Opens (appending) and trims a trace file; `f` stays null when it fails.
void open_trace_file(QdcState& s, std::FILE*& f, const std::string& name, const char* mode,
                     const char* reopen) {
  f = korvell::wholefile::openNoFollow(name, mode);
  if (!f) {
    const int e = errno;
    qdc_trace(s, 2, "qdcom: fopen %s failed [%s]: errno=%d \n", name.c_str(), std::strerror(e), e);
    return;
  }
  trim(s, f, name, reopen, static_cast<std::uint32_t>(s.g_cmdpar.lsiz));
}

std::string env_or_empty(QdcState& s, const char* name) {
  return qdc_getenv(s, name).value_or("");
}

// ---- Signals ----------------------------------------------------------------

extern "C" void qdc_on_signal(int signo) {
  qdc_break_raise(signo);
}

}  // namespace

void qdc_breakinstall(int break_switch) {
  qdc_break_fd();  // the pipe must exist before a signal can arrive
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (break_switch == 0) {
    sa.sa_handler = SIG_IGN;
    sigaction(SIGINT, &sa, nullptr);
    return;
  }
  sa.sa_handler = qdc_on_signal;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

// ---- Job set-up -----------------------------------------------------------

namespace {

// A job starts on the link records' defaults; the error messages file is
// chosen and opened on them.
void job_errlog(QdcState& s, QdcDevice& dev) {
  qdc_linkdefaults(s);
  qdc_ilog(s, dev);
}

}  // namespace

void qdc_setupjob(QdcState& s, QdcDevice& dev, QdcJob& job) {
  const QdcCmdPar& par = s.g_cmdpar;
  if (par.devf.empty()) return;
  const std::uint16_t rc = qdc_filldev(s, dev);
  if (rc != 0) {
    job_errlog(s, dev);
    s.hooks.openlogs(s);
    s.hooks.status_error(s, ">QDC_GO file error, name, path, etc. " + par.devf, rc, 6);
    const QdcExitCode ex = qdc_exit_devfile(rc);
    errexit(s, ex.message, ex.code);
  }
  qdc_trace(s, 9, "qdcman: qdc_filldev END \n");

  job_errlog(s, dev);
  const std::uint16_t ipar = qdc_ipar(s, dev);
  if (ipar != 0) {
    s.hooks.openlogs(s);
    s.hooks.status_error(s, " INIT PHASE time of timeout 1 is missing ", ipar, 6);
    errexit(s, nullptr, 99);
  }

  std::string tab, tid;
  const char letter = par.cmd.empty() ? 0 : par.cmd[0];
  if (letter == 'I' || letter == 'T') {
    tid = "000";
    tab = letter == 'I' ? "INIT" : "DISC";
  } else {
    tab = par.tab;
    tid = par.tid.empty() ? "-1" : par.tid;
  }
  const std::uint16_t cpar = qdc_cpar(s, job, par.cmd, tab, tid);
  switch (cpar) {
    case 0:
      break;
    case QDC_E_ACTION:
      s.hooks.openlogs(s);
      s.hooks.status_error(s, ">QDC_GO invalid command", cpar, 6);
      errexit(s, "action id error.", 10);
    case QDC_E_TABLE:
      s.hooks.openlogs(s);
      s.hooks.status_error(s, " <<< instructions ignored", cpar, 6);
      errexit(s, "table name too long.", 11);
    case QDC_E_SCALEID: {
      s.hooks.openlogs(s);
      const int id = par.tid.empty() ? -1 : static_cast<std::int16_t>(qdc_atol(par.tid));
      char text[80];
      std::snprintf(text, sizeof text, " INIT PHASE  HDLC destination address %d invalid", id);
      s.hooks.status_error(s, text, cpar, 6);
      errexit(s, "scale id wrong.", 12);
    }
    default:
      errexit(s, nullptr, 99);
  }
  const std::uint16_t tpar = qdc_tpar(s, job, par);
  if (tpar != 0) {
    s.hooks.openlogs(s);
    s.hooks.status_error(s, ">QDC_GO parameter extension too long", tpar, 6);
    errexit(s, nullptr, 99);
  }
  if (!par.datd.empty()) job.datd = par.datd;
  if (!par.datf.empty()) job._fsw = par.datf;
  if (!par.parf.empty()) job.parf = par.parf;
  if (!par.staf.empty()) job.staf = par.staf;
}

// ---- main -----------------------------------------------------------------

namespace {

std::uint16_t run_job(QdcState& s) {
  QdcJob& job = s.file;
  if (!job._fsw.empty()) qdc_tmp(s, job._fsw, 1);
  const std::uint16_t rc = s.hooks.tcm(s, job);
  if (!job._fsw.empty()) qdc_tmp(s, job._fsw, 2);
  qdc_breakcheck(s);
  return rc;
}

void run(QdcState& s, const std::vector<std::string>& argv) {
  QdcCmdPar& par = s.g_cmdpar;
  // 1. Fresh records; no status screen yet.
  s.file = QdcJob{};
  s.dev = QdcDevice{};
  s.arg_feld = QdcArgFeld{};
  par = QdcCmdPar{};
  s.qdc_conf.statrow = -1;
  s.polling = true;

  // 2. Command line.
  const std::uint16_t cmdl = qdc_cmdl(s, argv);
  if (cmdl != 0 && par.wait == 0) errexit(s, "missing command line parameter.", 1);

  // 3. Size limit of the trace files.
  if (auto v = qdc_getenv(s, "QDC_DBGL")) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(v->c_str(), &end, 10);
    if (end != v->c_str() && n > 0 && n <= 0xFFFFFFFFul && v->find('-') == std::string::npos) {
      par.lsiz = static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
      qdc_trace(s, 9, "qdc_init: Maximum debug lines = %ld\n", static_cast<long>(n));
    }
  }
  // 4. Configuration file.
  if (!par.conf.empty()) s.conffile = par.conf;

  // 5. Test mode from the environment.
  auto tm = qdc_getenv(s, "TESTMODE");
  if (!tm) tm = qdc_getenv(s, "testmode");
  s.testmode = tm ? static_cast<std::int32_t>(qdc_atol(*tm)) : 0;
  const std::string init = env_or_empty(s, "QDC_INIT");
  if (s.testmode > 0) {
    std::string folder = env_or_empty(s, "QDC_LOG");
    if (folder.empty()) folder = init;
    s.debug_name = qdc_joinpath(folder, "stderr.log");
    open_trace_file(s, s.debug_file, s.debug_name, "a", "w");
    qdc_trace(s, 9, "testmode: set to %hd \n", static_cast<short>(s.testmode));
  }
  // 6. /test replaces it.
  if (par.test > -1) {
    s.testmode = par.test;
    if (s.testmode > 0) {
      if (s.debug_file) {
        std::fclose(s.debug_file);
        s.debug_file = nullptr;
      }
      s.debug_name = par.debg.empty() ? qdc_joinpath(init, "stderr.log") : par.debg;
      open_trace_file(s, s.debug_file, s.debug_name, "a", "w");
      qdc_trace(s, 9, "testmode: set to %hd \n", static_cast<short>(s.testmode));
    }
  }
  // 7. Telegram trace.
  if (par.trcm > 0) {
    s.tracelevel = par.trcm;
    if (par.trcf.empty()) par.trcf = qdc_joinpath(init, "qdc_trc.log");
    s.trc_name = par.trcf;
    open_trace_file(s, s.trc_file, s.trc_name, "a+", "w+");
    qdc_trace(s, 9, "tracemode: set to %hd \n", static_cast<short>(s.tracelevel));
  }
  // 8. Break handling.
  long brk = 1;
  if (auto v = qdc_getenv(s, "QDC_BREAK")) {
    const long n = qdc_atol(*v);
    if (n >= 0 && n <= 3) brk = n;
  }
  if (s.own_signals) qdc_breakinstall(static_cast<int>(brk));
  // 9. Version records.
  qdc_setversions(s);
  // 10. The command line's job.
  qdc_setupjob(s, s.dev, s.file);

  // 11. The job loop.
  std::uint16_t rc = cmdl;
  if ((rc == QDC_E_LETTER || rc == QDC_E_OPTION) && par.wait < 0) {
    // The callers judge a run by its error messages file alone.
    s.hooks.status_error(s, ">QDC_BAT  command line parameter error, ABORTION", rc, 6);
  }
  while (s.polling) {
    if (par.wait > 0) {
      rc = 0;
      s.hooks.wait(s, static_cast<std::uint32_t>(par.wait / 10));
      qdc_breakcheck(s);
      rc = qdc_rjob(s, "", 1);
      if (rc == 0) {
        qdc_setupjob(s, s.dev, s.file);
      } else if (rc == QDC_E_JOBEMPTY) {
        s.file.cmd = 'T';
        rc = run_job(s);
        s.polling = false;
      }
    } else {
      s.polling = false;
    }
    if (rc == 0 || rc == QDC_E_NOJOBFILE) rc = run_job(s);
    if (s.polling) rc = 0;
    if (s.file.cmd == 'T') {
      s.polling = false;
      rc = qdc_rjob(s, "", 2);
    }
    const QdcExitCode ex = qdc_exit_job(rc);
    if (ex.code >= 0) errexit(s, ex.message, ex.code);
    if (s.polling) {
      s.hooks.log_close(s);
      s.hooks.err_open(s);
    }
  }
  errexit(s, nullptr, 0);
}

}  // namespace

int qdc_main(QdcState& s, const std::vector<std::string>& argv) {
  try {
    run(s, argv);
  } catch (const QdcExit& e) {
    return e.status;
  }
  return 0;
}

int qdc_program_main(QdcState& s, int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // argv[0] may be a bare name found through PATH.
  std::error_code ec;
  s.program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec && !args.empty()) s.program = args[0];
  const int status = qdc_main(s, args);
  std::fflush(stdout);
  return status;
}
