// korapp's crash filter: a fatal signal (a bad memory access, a division by
// zero, an illegal instruction, a bus error) is caught on a stack of its own,
// and the handler starts the crash helper (this program with the switch
// --crash-report, the exception code and the address), which shows the crash
// dialog; the handler waits for it and then lets the signal end the program.
//
// A program that faulted cannot be resumed soundly here: the handler runs in
// the middle of the failed instruction, and going on would run it again. So
// whatever the dialog's answer, the program ends after it, by the signal
// itself (so that a core dump and the parent's exit status tell the truth).
//
// Inside the handler only async-signal-safe calls are made: everything it
// needs (the helper's path, its argument buffers, the environment) is made
// ready when the filter is installed.
#pragma once

#include <string>

namespace korvell::korapp {

// The switch that makes the program the crash helper.
inline constexpr const char* kCrashReportSwitch = "--crash-report";

// Installs the filter once; `helperProgram` is the program to start (empty:
// this program itself, as /proc/self/exe names it). A second call while it
// is installed does nothing.
void installerUnntakshandler(const std::string& helperProgram = {});
// Removes the filter: the fatal signals get their default action again.
// Does nothing when it is not installed.
void fjernUnntakshandler();
// True while the filter is installed.
bool crashFilterInstalled();

}  // namespace korvell::korapp
