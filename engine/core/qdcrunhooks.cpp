// The calls that run control makes into the reporting, the console, the job
// driver, the line and the FTP library. The error messages file, the logs and
// the console are the reporting modules'; the job driver, its wait and the
// line after a break are the job driver's. The FTP library is not built:
// attaching a channel fails, so an FTP device is refused, never faked.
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
  // TODO(FTP transport): without the FTP library no channel can be attached.
  h.ftp_attach = [](QdcState&, int) { return -1; };
  h.ftp_error = [](QdcState&, int) -> std::uint16_t { return QDC_E_FTPLIB; };
  h.ftp_setlog = [](QdcState&, int, const std::string&) {};
  // The job driver (tcm), its wait and the line after a break.
  qdctcm_install(h);
  return h;
}

QdcState::QdcState() : hooks(qdc_default_hooks()) {}

QdcState::~QdcState() {
  if (debug_file) std::fclose(debug_file);
  if (trc_file) std::fclose(trc_file);
}
