// The batch connection: the short sequence of internal jobs that reaches a
// device and identifies the engine to it (hang up an old call, dial, send the
// password or ask for the program identification, run the device's initial
// job), and the status entry of an internal job that failed.
#pragma once

#include <cstdint>

struct QdcState;
struct QdcJob;

// Runs the sequence on `job` (the caller's record for the internal jobs).
// Returns the level of the last internal job; `result` receives each internal
// job's result code.
std::uint16_t qdc_batch_con(QdcState& s, QdcJob& job, std::uint16_t& result);
// Writes the status record of a failed internal job.
void qdc_jobstatus(QdcState& s, const QdcJob& job);
