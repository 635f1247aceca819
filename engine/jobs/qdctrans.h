// The transfer loop: one job against the device over the open connection,
// under the device lock. Parameter jobs with their answer files, the send of
// a table with resume after a break, the fetch of a table, disconnect and dial.
#pragma once

#include <cstdint>
#include <string>

struct QdcState;
struct QdcJob;

// Runs `job`; returns its error level 0..6 and leaves the result code, the
// counters, the error text and the status-written flag in the job.
std::uint16_t qdctrans(QdcState& s, QdcJob& job);

// The fetch branch (H) of the transfer loop, inside its frame.
std::uint16_t qdctrans_fetch(QdcState& s, QdcJob& job);

// The table name as the telegram carries it: 6 characters, blank-padded.
void qdctrans_name6(const std::string& name, char out[6]);
// Acknowledges a pending TCP block number.
void qdctrans_ack(QdcState& s);
// Writes the statistics line of the job.
void qdctrans_statline(QdcState& s, const QdcJob& job);
// A data file that cannot be created: traced, 25133 at level 3 with the file
// name and the C error number in the job's error text; returns the level.
std::uint16_t qdctrans_createfail(QdcState& s, QdcJob& job, const std::string& name);
