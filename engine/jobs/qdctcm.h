// The job driver: one transmission job of the engine from its command letter
// to the released line, with the connect, repetition and reconnect loops, the
// init marker file that lets later jobs skip the connection dialogue, the
// device lock that keeps two engines off one device, and the countdown wait.
//
// The job state (link with its transport, record conversion, resume counters)
// lives in one qdc_jobstate of the engine state object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "conv/qdchead.h"
#include "core/qdc_codes.h"
#include "link/qdciop.h"

struct QdcState;
struct QdcJob;
struct QdcHooks;

// The steps the job driver and the batch connection call, replaceable so that
// a test can script their outcomes. The defaults are the engine's own.
struct qdc_jobops {
  std::function<std::uint16_t(QdcState&)> open;
  std::function<std::uint16_t(QdcState&)> close;
  std::function<std::uint16_t(QdcState&, char disconnect)> release;
  std::function<std::uint16_t(QdcState&)> chkmo;
  // The transfer loop: the working job's level; result in the job.
  std::function<std::uint16_t(QdcState&, QdcJob&)> trans;
  // The batch connection: its level, the last internal job's result in `code`.
  std::function<std::uint16_t(QdcState&, QdcJob&, std::uint16_t& code)> batch_con;
  // The modem steps of a dialled line (hang up, dial): the level.
  std::function<std::uint16_t(QdcState&, QdcJob&)> hangup;
  std::function<std::uint16_t(QdcState&, QdcJob&)> dial;
};

// Where a send stands between the attempts of one run.
struct qdc_resumestate {
  std::uint32_t offset = 0;  // file offset of the next record to send, 0 = none
  qdc_sendpos pos;           // records sent before, status records before, status position
};

// The counters of a broken fetch.
struct qdc_fetchstate {
  std::uint16_t rejected = 0;  // block number a device rejected (52050, 52079)
  std::uint16_t lastblk = 0;   // last received block number
  std::uint16_t lastrecs = 0;  // records written from the last received block
};

// Made once per engine state: the conversion and the link read the run's
// records (line record, HDLC/A settings, configuration record, version
// records) by reference, so a change there reaches them without copying.
struct qdc_jobstate {
  explicit qdc_jobstate(QdcState& s);
  ~qdc_jobstate();
  // The record conversion and the link share one telegram state (cv->tel).
  std::unique_ptr<qdc_conv> cv;
  std::unique_ptr<qdc_link> lk;
  bool hooked = false;        // the link's hooks reach this engine state
  QdcState* owner = nullptr;  // that engine state
  qdc_resumestate resume;
  qdc_fetchstate fetch;
  int lock_depth = 0;  // nesting of the device lock within this process
  qdc_jobops ops;
};

// The job state of an engine state object, made on first use, with the
// link's hooks in place (made and hooked at the first call).
qdc_jobstate& qdc_jobs(QdcState& s);
// The link of the engine (see qdc_jobs).
qdc_link& qdc_linkof(QdcState& s);

std::uint16_t qdc_tcm(QdcState& s, QdcJob& job);
std::uint16_t qdc_dlock(QdcState& s);
std::uint16_t qdc_dunlock(QdcState& s);
// The operator's unlock (U job): removes the lock file whoever holds it.
std::uint16_t qdc_dunlock_forced(QdcState& s);
void qdc_wait(QdcState& s, std::uint32_t units);

// Name of the init marker file and of the device lock file.
std::string qdc_markername(QdcState& s);
std::string qdc_lockname(QdcState& s);
// Reads the device version record from the marker's header; 0, or 25156.
std::uint16_t qdc_readmarker(QdcState& s, const std::string& name);
std::uint16_t qdc_readmarker(const std::string& name, QdcVersion& v, std::uint16_t& devversion);
// The parsers of the two files, on their bytes: the holder's process id from
// the first 10 bytes of a lock file (0 when they hold no number), and the
// device's version from an init marker (QDC_E_MARKER, with nothing filled,
// unless it holds a whole 1346- or 2946-byte header; the program version
// goes to `devversion`).
long qdc_lockpid(std::string_view text);
std::uint16_t qdc_markerversion(const std::uint8_t* data, std::size_t n, QdcVersion& v,
                                std::uint16_t& devversion);

// Puts the job driver, the wait and the line after a break behind the run
// control's calls.
void qdctcm_install(QdcHooks& h);

// The status record filled from a job, with kind 1 (logs) or 3 (logs and
// error messages file), shown and written.
void qdc_jobstat(QdcState& s, const QdcJob& job, int kind);
