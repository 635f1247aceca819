// The calls that run control makes into the reporting, the console, the job
// driver and the line. The error messages file, the logs and the console are
// the reporting modules'; the job driver, its wait and the line after a break
// are the job driver's.
#include "core/qdcstate.h"
#include "jobs/qdctcm.h"
#include "report/console.h"
#include "report/qdclog.h"
#include "run/qdcrun.h"

QdcHooks qdc_default_hooks() {
  QdcHooks h;
  qdclog_install(h);
  console_install(h);
  // The job driver (tcm), its wait and the line after a break.
  qdctcm_install(h);
  return h;
}

QdcState::QdcState() : hooks(qdc_default_hooks()) {}

QdcState::~QdcState() {
  if (debug_file) std::fclose(debug_file);
  if (trc_file) std::fclose(trc_file);
}
