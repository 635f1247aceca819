// The calls that run control makes into the reporting, the console, the job
// driver, the line and the FTP library. The error messages file, the logs and
// the console are the reporting modules'; the job driver, the line after a
// break and the FTP library have plain defaults until their modules land:
// a job is refused, never faked.
#include <cerrno>
#include <cstring>
#include <ctime>

#include "console.h"
#include "qdcenv.h"
#include "qdclog.h"
#include "qdcstate.h"
#include "qdctcm.h"

QdcHooks qdc_default_hooks() {
  QdcHooks h;
  qdclog_install(h);
  console_install(h);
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
  // The job driver, its wait and the line after a break.
  qdctcm_install(h);
  return h;
}

QdcState::QdcState() : hooks(qdc_default_hooks()) {}

QdcState::~QdcState() {
  if (debug_file) std::fclose(debug_file);
  if (trc_file) std::fclose(trc_file);
}
