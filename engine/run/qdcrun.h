// The start of a run, above every layer it starts: the program's main, the
// job set-up, the job loop and its exit codes, the signal handlers, and the
// hooks that wire run control to the reporting, the console and the job
// driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/qdcstate.h"

// Exit code and message for a device-file result of the job set-up.
struct QdcExitCode {
  int code;
  const char* message;  // nullptr when none
};
QdcExitCode qdc_exit_devfile(std::uint16_t result);
// Exit code and message for a job result of the job loop; code -1 for the
// results that let the run go on (0, 0x6234, 0x624D).
QdcExitCode qdc_exit_job(std::uint16_t result);

// One run of the engine on argv; returns the exit code.
int qdc_main(QdcState& s, const std::vector<std::string>& argv);
// qdc_main as the program's main: the program file named from the running
// process (its time is the version date), standard output flushed at the end.
int qdc_program_main(QdcState& s, int argc, char** argv);
// Reads the device file, opens the error messages file, sets the link and job
// parameters from the option block. Ends the run through errexit on failure.
void qdc_setupjob(QdcState& s, QdcDevice& dev, QdcJob& job);
// Installs the signal handlers by the break switch (0: SIGINT ignored).
void qdc_breakinstall(int break_switch);

// The built-in defaults of the hooks (see qdcrunhooks.cpp); every QdcState
// starts with them.
QdcHooks qdc_default_hooks();
