// The engine's environment: settings from the environment or the
// configuration file, the start-up defaults with their switches, the device
// record overrides, the debug trace and small file and clock helpers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

struct QdcState;
struct QdcDevice;

// Looks `name` up in the environment, then in the configuration file.
std::optional<std::string> qdc_getenv(QdcState& s, const std::string& name);
// Looks `name` up in the configuration file (loaded at the first lookup).
std::optional<std::string> qdc_getconf(QdcState& s, const std::string& name);

// The error messages file name cleared, QDC_INIT, QDC_TCO, QDC_HDST,
// QDC_WRNE, QDC_LOCK, QDC_BREAK and LOGZ read. Returns 0. The link records'
// defaults (qdc_linkdefaults) are the caller's to set first: the start of a
// run sets them before each job.
std::uint16_t qdc_iodefaults(QdcState& s);
// QDC_PORT, QDC_DEVICE, QDC_BAUD, QDC_ERR and QDC_INMO into the device
// record. Returns 0, or 0x61DB after printing the parameter error.
std::uint16_t qdc_envpar(QdcState& s, QdcDevice& dev);

// Writes one trace text when `level` is at most the test mode: into the
// debug file (flushed) and, above test mode 9, to standard error too.
void qdc_trace(QdcState& s, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Whether qdc_trace writes a text of this level anywhere.
bool qdc_tracing(const QdcState& s, int level);

// Number readers as the C library reads them: leading blanks, a sign, the
// leading digits; a text without a number reads as 0 (`ok` false then).
long qdc_atol(const std::string& text, int base = 10, bool* ok = nullptr);

// ---- Files ----------------------------------------------------------------

// `folder` and `name` joined by "/" (no separator for an empty folder; a
// folder may end in "/" or "\").
std::string qdc_joinpath(const std::string& folder, const std::string& name);
// Size of an open file; the position is kept.
long qdc_fsize(std::FILE* f);
// Size of a named file, -1 when it cannot be opened.
long fnsize(QdcState& s, const std::string& name);
// Creation time of a file (modification time when none is kept), 0 when it
// cannot be opened.
std::uint32_t fntime(QdcState& s, const std::string& name);
// Local time as the C library's 26-character time text (line end included).
std::string qdc_timestr(QdcState& s);
// Copies `src` onto `dst`; mode 0 replaces the target, mode 1 appends.
// Returns true when it failed. A target that is the source itself, under
// whatever name, is refused and left untouched.
bool qdc_fcopy(const std::string& src, const std::string& dst, int mode);
// Marker `name`.tmp: mode 1 creates it, mode 2 removes it.
std::uint16_t qdc_tmp(QdcState& s, const std::string& name, int mode);
