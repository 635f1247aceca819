// Plain defaults of the calls that run control makes into the reporting, the
// console, the job driver, the line and the FTP library. Each module that owns
// the work replaces its hooks; until then these keep a run honest: failures
// still reach the error messages file, and a job is refused, never faked.
#include <cerrno>
#include <cstring>
#include <ctime>

#include "qdcenv.h"
#include "qdcstate.h"

namespace {

// The error messages file as the defaults keep it.
struct QdcRunErrFile {
  std::FILE* f = nullptr;
  std::string path;
};

std::uint16_t default_err_open(QdcState& s) {
  auto& e = s.part<QdcRunErrFile>();
  std::string path = s.qdc_conf._errlog;
  if (path.empty()) {
    if (auto log = qdc_getenv(s, "QDC_LOG")) path = qdc_joinpath(*log, "QDC_ERR.LOG");
  }
  if (path.empty()) {
    qdc_trace(s, 9, "qdclog: qdc_err_open: no file");
    return 0;
  }
  if (e.f) std::fclose(e.f);
  e.f = std::fopen(path.c_str(), "a");
  e.path = path;
  if (!e.f) return 25137;
  qdc_trace(s, 9, "qdclog: qdc_err_open: open pfadnam= %s", path.c_str());
  return 0;
}

std::uint16_t default_log_close(QdcState& s) {
  auto& e = s.part<QdcRunErrFile>();
  if (!e.f) return 0;
  const bool empty = qdc_fsize(e.f) == 0;
  std::fclose(e.f);
  e.f = nullptr;
  if (empty) std::remove(e.path.c_str());
  return 0;
}

void default_status_error(QdcState& s, const std::string& text, std::uint16_t code, std::uint16_t level) {
  auto& e = s.part<QdcRunErrFile>();
  if (!e.f) return;
  const std::time_t t = s.clock->wall_time();
  std::tm tm{};
  localtime_r(&t, &tm);
  char prefix[32];
  std::strftime(prefix, sizeof prefix, "%d.%m.%y %H:%M:%S | ", &tm);
  const char letter = s.file.cmd ? s.file.cmd : ' ';
  std::fprintf(e.f, "%s%c %6.6s @%3hu #M%10lu #B%9lu Q%5hu L%1hu\n", prefix, letter, s.file._D_Name.c_str(),
               s.file.tid, 0ul, 0ul, code, level);
  for (std::size_t i = 0; i < text.size() || i == 0; i += 59)
    std::fprintf(e.f, "%s%-58s\n", prefix, text.substr(i, 59).c_str());
  std::fflush(e.f);
}

}  // namespace

QdcHooks qdc_default_hooks() {
  QdcHooks h;
  // TODO(reporting module): the error messages file, logs and status record
  // replace these.
  h.err_open = default_err_open;
  h.openlogs = [](QdcState&) -> std::uint16_t { return 0; };
  h.log_close = default_log_close;
  h.endlogs = default_log_close;
  h.status_error = default_status_error;
  h.status_clear = [](QdcState&) {};
  h.statline = [](QdcState&) {};
  // TODO(console module): title, cursor, window size and the status screen.
  h.console_setup = [](QdcState&, const std::string&) {};
  h.console_restore = [](QdcState&) {};
  h.console_message = [](QdcState& s, const std::string& m) {
    std::fprintf(s.out, "   %s\n", m.c_str());
    std::fflush(s.out);
  };
  h.console_clear = [](QdcState&) {};
  h.wait = [](QdcState& s, std::uint32_t units) { s.clock->sleep_ms(units * 10u); };
  // TODO(job driver): until it is built no job can be carried out; the job
  // is refused as a driver without commands refuses it.
  h.tcm = [](QdcState& s, QdcJob& job) -> std::uint16_t {
    qdc_trace(s, 2, "qdcman: job driver not available for command %c\n", job.cmd ? job.cmd : ' ');
    s.hooks.status_error(s, ">QDC_GO invalid command", 0x6205, 6);
    return 0x6205;
  };
  // TODO(line layer): close, hang up and release the line after a break.
  h.break_line = [](QdcState&) {};
  // TODO(FTP transport): without the FTP library no channel can be attached.
  h.ftp_attach = [](QdcState&, int) { return -1; };
  h.ftp_error = [](QdcState&, int) -> std::uint16_t { return 25300; };
  h.ftp_setlog = [](QdcState&, int, const std::string&) {};
  return h;
}

QdcState::QdcState() : hooks(qdc_default_hooks()) {}

QdcState::~QdcState() {
  auto& e = part<QdcRunErrFile>();
  if (e.f) std::fclose(e.f);
  if (debug_file) std::fclose(debug_file);
  if (trc_file) std::fclose(trc_file);
}
