#include "core/qdccmdl.h"

#include <cstring>

#include "core/qdcenv.h"
#include "core/qdcstate.h"

const QdcCmdlCtrl g_cmdlCtrl[QDC_CMDL_ROWS] = {
    {"devf", 4, 256, QDC_TEXT_MAX, "device file name"},
    {"cmd ", 3, 256, QDC_TEXT_MAX, "transmission command"},
    {"tab ", 3, 256, QDC_TEXT_MAX, "data table name"},
    {"tid ", 3, 256, QDC_TEXT_MAX, "ZQ scale-ID"},
    {"datf", 4, 256, QDC_TEXT_MAX, "data file name"},
    {"parf", 4, 256, QDC_TEXT_MAX, "optional: parameter file name"},
    {"ptab", 4, 256, 6, "optional: parameter table name"},
    {"ptyp", 4, 256, 6, "optional: parameter type"},
    {"pext", 4, 256, QDC_TEXT_MAX, "optional: parameter extension"},
    {"datd", 4, 256, QDC_TEXT_MAX, "optional: data directory name"},
    {"staf", 4, 256, QDC_TEXT_MAX, "optional: status file name"},
    {"log ", 3, 256, QDC_TEXT_MAX, "optional: log file name"},
    {"err ", 3, 256, QDC_TEXT_MAX, "optional: error messages file name"},
    {"debg", 4, 256, QDC_TEXT_MAX, "optional: debug info file name"},
    {"trcf", 4, 256, QDC_TEXT_MAX, "optional: trace file name"},
    {"conf", 4, 256, QDC_TEXT_MAX, "optional: configuration file name"},
    {"host", 4, 256, QDC_NAME_MAX, "optional: ZQ host name or device name"},
    {"user", 4, 256, QDC_NAME_MAX, "optional: ZQ user name for FTP server"},
    {"pass", 4, 256, QDC_NAME_MAX, "optional: ZQ password for FTP server"},
    {"wait", 4, 0, 0, "optional: polling cycle [ms]"},
    {"disp", 4, 0, 0, "optional: display mode"},
    {"test", 4, 0, 0, "optional: test mode [0..9]"},
    {"trcm", 4, 0, 0, "optional: trace mode [0..3]"},
    {"lsiz", 4, 0, 0, "optional: max. 0xFFFFFFFF"},
    {"ment", 4, 0, 0, "optional: menu time [0..2]"},
    {"filt", 4, 0, 0, "optional: data filter mode [0..9]"},
};

std::string* qdc_cmdpar_text(QdcCmdPar& p, std::size_t row) {
  std::string* fields[] = {&p.devf, &p.cmd,  &p.tab,  &p.tid,  &p.datf, &p.parf, &p.ptab,
                           &p.ptyp, &p.pext, &p.datd, &p.staf, &p.log,  &p.err,  &p.debg,
                           &p.trcf, &p.conf, &p.host, &p.user, &p.pass};
  return row < std::size(fields) ? fields[row] : nullptr;
}

std::int32_t* qdc_cmdpar_int(QdcCmdPar& p, std::size_t row) {
  std::int32_t* fields[] = {&p.wait, &p.disp, &p.test, &p.trcm, &p.lsiz, &p.ment, &p.filt};
  return row >= 19 && row < 19 + std::size(fields) ? fields[row - 19] : nullptr;
}

namespace {

// The row whose name follows the leading "/" of `arg`, or -1.
int option_row(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '/') return -1;
  for (std::size_t r = 0; r < QDC_CMDL_ROWS; ++r) {
    const auto& row = g_cmdlCtrl[r];
    if (arg.size() >= 1 + row.compared && arg.compare(1, row.compared, row.name, row.compared) == 0)
      return static_cast<int>(r);
  }
  return -1;
}

void reset(QdcCmdPar& p) {
  QdcCmdPar fresh;
  fresh.parf = std::move(p.parf);
  fresh.staf = std::move(p.staf);
  fresh.user = std::move(p.user);
  fresh.pass = std::move(p.pass);
  fresh.trcm = p.trcm;
  p = std::move(fresh);
}

void too_long(QdcState& s, int n) {
  std::fprintf(s.out, "\npassed parameter nr %d is too long\n", n);
  qdc_usage(s);
}

}  // namespace

std::string qdc_banner() {
  return "ZQCom WIN   Vers. 9.16   (ENG) ";
}

void qdc_usage(QdcState& s) {
  std::string t = qdc_banner() + "\n\nusage: zqcom ";
  for (const auto& row : g_cmdlCtrl) t += std::string("/") + row.name + " ";
  t += "\n\nParameters:\n";
  for (const auto& row : g_cmdlCtrl) t += std::string("        /") + row.name + ": " + row.description + "\n";
  t += "\n\n";
  std::fputs(t.c_str(), s.out);
  std::fflush(s.out);
}

std::uint16_t qdc_cmdl(QdcState& s, const std::vector<std::string>& argv) {
  QdcCmdPar& par = s.g_cmdpar;
  reset(par);
  std::uint16_t result = 0;
  for (std::size_t i = 1; i < argv.size() && result == 0; ++i) {
    const std::string& arg = argv[i];
    const int n = static_cast<int>(i);
    const int r = option_row(arg);
    if (r >= 0) {
      qdc_trace(s, 9, "qdc_cmdl : parPtr[%i]: %s \n", n, arg.c_str());
      const auto& row = g_cmdlCtrl[r];
      const std::string value = arg.substr(1 + row.compared);
      if (row.kind == 0) {
        bool ok = false;
        const long v = qdc_atol(value, 10, &ok);
        if (ok && v >= INT32_MIN && v <= INT32_MAX) *qdc_cmdpar_int(par, r) = static_cast<std::int32_t>(v);
      } else if (value.size() > row.field_max) {
        too_long(s, n);
        result = QDC_E_OPTION;
      } else {
        *qdc_cmdpar_text(par, r) = value;
      }
      continue;
    }
    if (n > 6) {
      std::fprintf(s.out, "\nparameter nr %d without parameter prefix %c\n", n, '/');
      qdc_usage(s);
      result = QDC_E_LETTER;
      break;
    }
    // The first blank-free word. A second word would be cut off silently
    // and name another file, so it is refused.
    const char* ws = " \t\r\n";
    const std::size_t b = arg.find_first_not_of(ws);
    std::string word;
    if (b != std::string::npos) {
      const std::size_t e = arg.find_first_of(ws, b);
      word = arg.substr(b, e == std::string::npos ? std::string::npos : e - b);
      if (e != std::string::npos && arg.find_first_not_of(ws, e) != std::string::npos) {
        too_long(s, n);
        result = QDC_E_OPTION;
        break;
      }
    }
    if (word.size() > g_cmdlCtrl[n - 1].field_max) {
      too_long(s, n);
      result = QDC_E_OPTION;
      break;
    }
    *qdc_cmdpar_text(par, static_cast<std::size_t>(n - 1)) = word;
    qdc_trace(s, 9, "qdc_cmdl : g_cmdlCtrl[%i-1].target: %s \n", n, word.c_str());
  }
  if (result == 0 && (par.devf.empty() || par.cmd.empty()) && par.wait <= 0) {
    qdc_usage(s);
    result = QDC_E_MISSING;
    // Leave the failure in the error messages file, where the callers look.
    s.dev = QdcDevice{};
    s.qdc_conf._errlog.clear();
    qdc_setversions(s);
    s.dev.ELOG = "qdc_err.log";
    qdc_ilog(s, s.dev);
    s.hooks.openlogs(s);
    s.hooks.status_error(s, ">QDC_BAT  file name is missing, ABORTION", result, 6);
    s.hooks.status_error(s, qdc_banner(), result, 6);
  }
  return result;
}

std::uint16_t qdc_rjob(QdcState& s, const std::string& name, int mode) {
  const std::string fname = name.empty() ? std::string("qdc_cmd.dat") : name;
  std::uint16_t result;
  std::FILE* f = std::fopen(fname.c_str(), "r");
  if (!f) {
    qdc_trace(s, 5, "qdc_rjob: Open error job file: %s\n", fname.c_str());
    result = QDC_E_NOJOBFILE;
  } else {
    char buf[256] = {0};
    if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
    std::fclose(f);
    std::vector<std::string> args{fname};
    const std::string line(buf);
    const char* ws = " \t\r\n";
    for (std::size_t b = line.find_first_not_of(ws); b != std::string::npos;
         b = line.find_first_not_of(ws, b)) {
      const std::size_t e = line.find_first_of(ws, b);
      args.push_back(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
      b = e;
    }
    if (args.size() > 1) {
      result = qdc_cmdl(s, args);
      qdc_trace(s, 5, "qdc_rjob: Read job file: %s\n", fname.c_str());
    } else {
      qdc_trace(s, 5, "qdc_rjob: Job file empty: %s\n", fname.c_str());
      s.g_cmdpar.cmd.clear();
      result = QDC_E_JOBEMPTY;
    }
    std::remove(fname.c_str());  // a job file is consumed by reading it
  }
  if (mode == 2) {
    std::remove(fname.c_str());
    qdc_trace(s, 5, "qdc_rjob: Remove job file: %s\n", fname.c_str());
  }
  return result;
}
