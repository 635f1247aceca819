// The calls that run control makes into the reporting, the console, the job
// driver, the line and the FTP library. The error messages file, the logs and
// the console are the reporting modules'; the job driver, its wait and the
// line after a break are the job driver's. The FTP client of our own needs no
// attach: each run's FTP transport holds its one channel.
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/qdcenv.h"
#include "core/qdcstate.h"
#include "jobs/qdctcm.h"
#include "report/console.h"
#include "report/qdclog.h"
#include "run/qdcrun.h"

QdcHooks qdc_default_hooks() {
  QdcHooks h;
  qdclog_install(h);
  console_install(h);
  h.ftp_attach = [](QdcState&, int) { return 0; };
  // A library code as an engine result: 25300 minus the (negative) code.
  h.ftp_error = [](QdcState&, int answer) -> std::uint16_t {
    return static_cast<std::uint16_t>(QDC_E_FTPLIB - answer);
  };
  // The channel keeps its dialogue with the server in this log (the FTP
  // transport hands it to the client when it connects the channel).
  h.ftp_setlog = [](QdcState& s, int channel, const std::string& log) {
    if (channel == s.qdc_conf._ftpchan) s.qdc_conf.ftplog = log;
  };
  // The job driver (tcm), its wait and the line after a break.
  qdctcm_install(h);
  return h;
}

QdcState::QdcState() : hooks(qdc_default_hooks()) {}

QdcState::~QdcState() {
  if (debug_file) std::fclose(debug_file);
  if (trc_file) std::fclose(trc_file);
}
