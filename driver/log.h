// The driver's log writer and the small text helpers its callers share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VisibleText.h"
#include "state.h"

namespace korcom {

// A truth value from a text: numbers read as false when 0 and true otherwise,
// "True" and "False" in any letter case as such; anything else (the empty text
// too) cannot be read.
std::optional<bool> readTruth(std::string_view text);

// The log file: korcom_always.log in the program folder.
fs::path logFilePath(const KorComState& s);

// A log over this size is moved aside when a run starts.
inline constexpr std::uintmax_t kLogRotationSize = 10u * 1024 * 1024;

// Moves korcom_always.log and the transfer programs' korcom_ZQ.log of the
// program folder, each only when it is over kLogRotationSize, to "<name>.1"
// (replacing an older one), so that the logs do not grow without bound. Runs
// before any transfer program is started, while nothing else writes them;
// closes the driver's log if an entry opened it.
void rotateLogs(KorComState& s);

// A text as an entry shows it (the transfer programs' log shows it alike).
using korvell::shared::visibleText;

// Appends "<date time> -- <text>" CR LF to korcom_always.log unless
// AktiverLogging reads as false; a pending error is written first as
// "ERROR #100: <description>" and cleared. Never fails towards the caller.
// The log is opened at the first entry and kept open for appending while the
// run lasts, each entry one write; once a second of the entries' clock its
// name is looked at again, and a log moved away, removed or replaced gets a
// file of its own at the name. A log that is no regular file (a named pipe, a
// link) is left alone and never waited on: the first entry that finds one
// says so on the error stream and in korcom_ZQ.log, and the run goes on
// without the log. The text is written as visibleText shows it: an entry is
// one line.
void skrivLogg(KorComState& s, std::string_view text);

// One entry of several lines of the driver's own (the article dump, the
// empty entry): each line as visibleText shows it, CR LF between them.
void writeLogLines(KorComState& s, const std::vector<std::string>& lines);

// With logging on: when korcom_ZQ.log is no regular file (the transfer
// programs leave it alone), says so once, on the error stream and in the
// driver's log. Runs before the transfer programs start.
void checkTransferLog(KorComState& s);

// "<name> <description> #<number>" of the pending error, as the end lines of
// the database procedures carry it.
std::string withError(const KorComState& s, std::string_view name);

// The date-and-time text of an entry: "dd.mm.yyyy hh:mm:ss", only the date
// at exactly midnight.
std::string logDateTime(const std::tm& t);

}  // namespace korcom
