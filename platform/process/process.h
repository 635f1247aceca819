// Child programs as the Windows programs started them: one command line, split
// by the Windows quoting rules and started directly (no shell), then either
// waited for while the caller's event loop keeps running, or left running and
// polled; plus the list of running processes, read from /proc.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvell::process {

namespace fs = std::filesystem;

// Splits a command line as the Windows C runtime splits one into argv:
//   - arguments are separated by blanks and tabs;
//   - a double quote starts or ends a quoted part, in which blanks are kept;
//     inside a quoted part "" is one literal quote;
//   - 2n backslashes before a quote give n backslashes and the quote acts as
//     above; 2n+1 backslashes before a quote give n backslashes and a literal
//     quote; backslashes anywhere else are literal;
//   - in the first argument, the program, every double quote starts or ends a
//     quoted part and backslashes are literal (a path such as
//     "C:\Program Files\x.exe" needs no doubled backslashes).
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// Window style of a child (the Windows show-window values 0 to 6). The children
// of this system are console programs, which have no window here; the style
// decides where their standard streams go:
//   0 (hidden)  stdin, stdout and stderr on /dev/null, as a hidden console
//               child's output is seen by nobody;
//   1 to 6      inherited from the caller (the child's output is visible where
//               the caller's is).
enum WindowStyle : int {
  kHide = 0,
  kNormalFocus = 1,
  kMinimizedFocus = 2,
  kMaximizedFocus = 3,
  kNormalNoFocus = 4,
  kMinimizedNoFocus = 6,
};

// What a start gave: the child's process id, or the reason it failed.
struct StartResult {
  pid_t pid = -1;
  // The errno of the failure (ENOENT when the program does not exist), 0 on success.
  int error = 0;
  bool ok() const { return pid > 0; }
};

// Finds the program file of a command line's first argument as Windows would:
//   - a path with "\" or "/" or a drive letter maps through korvell::paths
//     (drive letters below the root, relative to the current folder, found
//     whatever its letter case);
//   - a bare name is looked for in the running program's folder, the current
//     folder and then the folders of PATH;
//   - where the name ends in ".exe" and no such file exists, the name without
//     it is taken (our programs have no suffix).
// Returns nothing when no file is found.
std::optional<fs::path> findProgram(std::string_view program);

// The longest command line Windows starts; start() refuses longer ones (E2BIG).
inline constexpr size_t kMaxCommandLine = 32767;

// Starts the command line with the given window style and returns at once; the
// child runs in the caller's current folder. An empty line fails with EINVAL, a
// program that can't be found with ENOENT. The child keeps running when the
// caller ends. The caller must reap it (pollExit or waitForExit), or it stays a
// zombie.
StartResult start(std::string_view commandLine, int windowStyle);

// Exit codes are read with waitpid on the child's own pid, so nothing else in
// the program may reap children wholesale (waitpid(-1, ...), or SIGCHLD set to
// SIG_IGN), or the exit code is lost. QProcess only reaps its own children.

// Reaps the child if it has ended: its exit code, or nothing while it runs.
// A child ended by a signal gives 128 + the signal number, as a shell reports
// it. When the pid is no child of ours (or was reaped already) gives -1 and sets
// `error` to the errno.
std::optional<int> pollExit(pid_t pid, int* error = nullptr);

// Lets the caller's events run for up to the given time (the caller's event
// loop), returning when the time is up. It must not throw.
using EventPump = std::function<void(std::chrono::milliseconds)>;

// A pump that only sleeps (for callers without an event loop).
void sleepPump(std::chrono::milliseconds interval);

// Waits for the child: polls its exit every `interval` and lets the pump run
// the caller's events in between, so timers and socket events of the caller
// keep running. The poll runs at least once before the first pump, and the
// pump runs at least once, so that a caller's events queued before the wait
// are always served. The pass that reads the exit code pumps with a zero
// interval and returns: one more interval of sleep would only delay the
// caller. Returns what
// pollExit gave at the end (-1 when the child can't be waited for).
int waitForExit(pid_t pid, const EventPump& pump,
                std::chrono::milliseconds interval = std::chrono::milliseconds(100));

// A process of the system as /proc shows it.
struct ProcessInfo {
  pid_t pid = 0;
  // The program's file name: the last part of its first argument, or the
  // kernel's short name when the arguments can't be read.
  std::string name;
  // The kernel's short name (at most 15 characters); for a script started by
  // its "#!" line this is the script's name, where `name` is the interpreter's.
  std::string comm;
};

// Every running process (zombies, which have ended, are left out).
std::vector<ProcessInfo> listProcesses();

// How many running processes have the program name `name`, compared without
// regard to letter case and with a ".exe" ending optional on either side, so
// that "zq_transfer.exe" counts our "zq_transfer". A process counts when its
// `name` matches, or when its `comm` equals the first 15 characters of `name`.
int countProcesses(std::string_view name);

}  // namespace korvell::process
