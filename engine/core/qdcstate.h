// The engine's one state object. Everything the engine keeps for a run lives
// here, so a test makes a fresh QdcState and runs against it. The records of
// the higher layers (job state, logs, console) are named members that their
// modules make on first use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/qdcclock.h"
#include "core/qdccmdl.h"
#include "core/qdcjob.h"
#include "core/qdcman.h"
#include "line/qdcline_recs.h"

struct QdcState;
struct qdc_jobstate;
struct qdc_logstate;
struct qdc_console;

// A record of a higher layer held by the state object: its module makes it
// (and so knows how to destroy it) on first use through qdc_part_of, with
// the arguments its constructor takes.
template <class T>
using qdc_part = std::unique_ptr<T, void (*)(T*)>;

template <class T, class... Args>
T& qdc_part_of(qdc_part<T>& part, Args&&... args) {
  if (!part) part = qdc_part<T>(new T(std::forward<Args>(args)...), [](T* p) { delete p; });
  return *part;
}

// Calls from run control into the modules that report, show and carry a job.
// Each has a plain default here; the module that owns the work replaces it.
struct QdcHooks {
  // Error messages file and logs.
  std::function<std::uint16_t(QdcState&)> err_open;   // open the error messages file (qdc_conf._errlog)
  std::function<std::uint16_t(QdcState&)> openlogs;   // open the batch, command and status logs
  std::function<std::uint16_t(QdcState&)> log_close;  // close the error messages file, removed when empty
  // END banner, logs closed, error file as log_close, trace files closed.
  std::function<std::uint16_t(QdcState&)> endlogs;
  // Set the status text as an error status (result code, level), show and write it.
  std::function<void(QdcState&, const std::string& text, std::uint16_t code, std::uint16_t level)>
      status_error;
  // Clear the status record (with every set of the link defaults).
  std::function<void(QdcState&)> status_clear;
  // Write the statistics line of the status record.
  std::function<void(QdcState&)> statline;
  // Console: save the state and set title and cursor (before a job); restore
  // it (at the end); print a message at the start of the status screen; clear.
  std::function<void(QdcState&, const std::string& title)> console_setup;
  std::function<void(QdcState&)> console_restore;
  std::function<void(QdcState&, const std::string& message)> console_message;
  std::function<void(QdcState&)> console_clear;
  // qdc_wait: waits `units` of 10 ms through s.clock (with the countdown of
  // the status line where there is one).
  std::function<void(QdcState&, std::uint32_t units)> wait;
  // The job driver: runs one job, returns its result code.
  std::function<std::uint16_t(QdcState&, QdcJob&)> tcm;
  // The line after a break: close it, hang up where the connection needs it, release it.
  std::function<void(QdcState&)> break_line;
};

struct QdcState {
  QdcState();
  ~QdcState();
  QdcState(const QdcState&) = delete;
  QdcState& operator=(const QdcState&) = delete;

  // Run-wide records.
  QdcCmdPar g_cmdpar;         // option block
  QdcJob file;                // job record
  QdcDevice dev;              // device record
  QdcVersion engine_version;  // the engine's version record
  QdcVersion device_version;  // the device's answer to a program request
  EdvChan edv_chan;           // line record
  EdvConf edv_conf;           // HDLC/A settings
  QdcConf qdc_conf;           // configuration record
  QdcLinkAddr linkaddr;       // link address pair
  QdcArgFeld arg_feld;        // parameter slot table
  // The device record's settings only the transport reads, in its own record.
  std::unique_ptr<qdc_trconf> trconf;

  // Run state.
  bool polling = true;
  std::int32_t testmode = 0;        // level of the debug trace
  std::int32_t tracelevel = 0;      // level of the telegram trace
  std::FILE* debug_file = nullptr;  // stderr.log
  std::FILE* trc_file = nullptr;    // qdc_trc.log
  std::string debug_name;
  std::string trc_name;
  std::uint32_t logz = 10000;  // LOGZ: batch log lines, error file bound

  // Configuration file (/conf), loaded at the first lookup.
  std::string conffile;
  bool conf_loaded = false;
  std::vector<std::pair<std::string, std::string>> conf_entries;

  // Where printed texts go (usage, parameter errors).
  std::FILE* out = stdout;
  // Environment lookup; the process environment unless a test replaces it.
  std::function<std::optional<std::string>(const std::string&)> environment;
  // The clock of every wait.
  QdcClock* clock = &qdc_system_clock();
  // Program file whose time is the engine's version date.
  std::string program;
  // Whether qdc_main installs the process's signal handlers (off in tests
  // that run the engine inside the test program).
  bool own_signals = true;

  QdcHooks hooks;

  // The job driver's state (qdc_jobs), the logs (qdclog_of), the console
  // (console_of).
  qdc_part<qdc_jobstate> jobs_state{nullptr, nullptr};
  qdc_part<qdc_logstate> log_state{nullptr, nullptr};
  qdc_part<qdc_console> console_state{nullptr, nullptr};
};
