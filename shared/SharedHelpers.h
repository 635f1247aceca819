// The small helpers that korapp, korcom and zq_transfer share: the ini reader
// lesIniVerdi, the file test filFinnes, the run-and-wait helper kjorOgVent and
// the closing of the shared database connection lukkDB_ADO.
//
// Paths may be written as the programs always wrote them: with "\" or "/",
// with a drive letter (mapped below KORVELL_ROOT by korvell::paths), and in
// any letter case (an existing file is found whatever its case).
//
// Pending error: filFinnes, kjorOgVent and lukkDB_ADO leave the program with a
// clean pending error, lesIniVerdi leaves it as it was. That state lives in each
// program's own state object, which these helpers don't see: a caller that
// keeps one clears it itself after filFinnes, kjorOgVent and lukkDB_ADO.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "db.h"
#include "process.h"

namespace korvell::shared {

// The folder of the running program file (from /proc/self/exe).
std::string programFolder();

// Reads one value of a profile (INI) file, as GetPrivateProfileString does:
// section and key match whatever their case, blanks around "=" and the value
// are dropped ("AktiverLogging = 0" reads "0"), and a missing file, section or
// key gives "" without any error. At most size - 1 characters come back (every
// caller passes 255). The value is UTF-8 (the file is Windows-1252).
//
// The file is folder + "\" + fileName; fileName may hold a relative part such
// as "..\korcom.ini". An empty `folder` means the program's folder and the
// caller's variable receives it; one trailing "\" (or "/") of the folder is
// dropped, with any blanks before it, and the caller's variable keeps that too.
//
// A negative size raises RaisedError (kErrInvalidArgument): no buffer has such
// a size, and a caller that asks for one has a fault to be told of.
std::string lesIniVerdi(std::string_view section, std::string_view key, std::string_view fileName,
                        std::int32_t size, std::string& folder);
// The same, reading from the program's folder.
std::string lesIniVerdi(std::string_view section, std::string_view key, std::string_view fileName,
                        std::int32_t size = 255);

// True when `path` names an existing file (anything but a folder); false for a
// folder, a missing path, an empty path or one that can't be examined. A
// relative path is taken from the current folder. Never raises.
bool filFinnes(std::string_view path) noexcept;

// The pump kjorOgVent uses by default: runs the caller's Qt event loop (timers,
// socket events, window repaints) for the given time through a local event
// loop; without a QCoreApplication it only sleeps.
void qtEventPump(std::chrono::milliseconds interval);

// What kjorOgVent returns when the program can't be started: the start error's
// number (53 file not found, 70 permission denied, 7 out of memory, 5 any other
// failure, an empty command line included) minus 0x7FFC0000, so a missing
// program gives -2147221451.
std::int32_t kjorOgVentStartError(std::int32_t errorNumber);
inline constexpr std::int32_t kErrFileNotFound = 53;
inline constexpr std::int32_t kErrPermissionDenied = 70;
inline constexpr std::int32_t kErrOutOfMemory = 7;

// Starts the command line (split by the Windows quoting rules, no shell; see
// korvell::process::splitCommandLine and findProgram) and waits until the
// program has ended, checking every 100 ms and letting `pump` run the caller's
// events in between, so the caller's timers and socket events keep running.
// Returns the program's exit code (128 + signal number when a signal ended it),
// or at once kjorOgVentStartError(...) when it could not be started. The child
// is always reaped. The child runs in the caller's current folder.
//
// `windowStyle`: a style below 0 or above 6 becomes 6, and the caller's variable
// receives it. The children are console programs without a window here; the
// style only decides where their output goes (0 hidden: /dev/null; any other:
// the caller's own output); see korvell::process::WindowStyle. A child's window
// whose title begins with "FINISHED" would be closed here, but the children
// have no windows, so there is nothing to close.
//
// The pump may end the whole process (a watchdog of the caller does); the child
// then keeps running.
std::int32_t kjorOgVent(std::string_view commandLine, std::int32_t& windowStyle,
                        const process::EventPump& pump = qtEventPump);
// Without a window style: style 6.
std::int32_t kjorOgVent(std::string_view commandLine);

// Closes the program's one shared database connection (g_DbConn) and empties
// it: afterwards it is a fresh, closed connection with no file and no error.
// Closing a connection that never opened, or was closed already, does nothing;
// nothing is raised or shown. Every database procedure calls it as its last step.
void lukkDB_ADO(db::Connection& g_DbConn) noexcept;

}  // namespace korvell::shared
