// Table headers of the job's data file (read, built, renewed, counted), the
// block check of a table without a record count, the parameter file of a job,
// and the per-record status file named by /staf.
#pragma once

#include <cstdint>
#include <cstdio>

#include "conv/qdcpcread.h"
#include "conv/qdctel.h"
#include "core/qdcman.h"

constexpr uint16_t QDC_HEADMAX = 2946;  // a header image holds either form

// Header kinds.
constexpr uint16_t QDC_KIND_HE922 = 200;  // 1346-byte header
constexpr uint16_t QDC_KIND_HE93 = 250;   // 2946-byte header

// The header form a device gets for a new table: 2946, 1346, or 0 for none.
uint16_t qdc_headform(char styp, uint16_t version);

// Reads the header of the job's data file (file states 1, 4, 6) or parameter
// file (state 3) into `head`, opening it as the data file when none is open.
// Returns the level 0, 1 or 3; codes go to the job's _E_Status.
uint16_t qdc_rdhead(qdc_conv& cv, FILE*& data, uint8_t* head, QdcJob& job, const QdcVersion& devver,
                    uint16_t& kind, uint16_t& size, uint32_t& count, uint8_t state);

// Mode 1 builds a new header at the file's position, mode 2 renews the device
// fields of `head` and writes it, other modes write `head`'s record count.
// An N job's file is completed (WARE record) and closed, and removed when
// nothing was written. Returns 0 or 25134.
uint16_t qdc_mkhead(qdc_conv& cv, FILE*& file, uint8_t* head, QdcJob& job, const QdcVersion& devver,
                    const QdcVersion& engver, int mode);

// Counts the records of a table by their length words and positions the file
// at its first record. Level 0 or 3; the code goes to g_tel._Q_Nummer.
uint16_t qdc_chkblk(qdc_conv& cv, FILE*& data, uint16_t headsize, uint32_t& count);

// The descriptor list of the telegram state from a 1346- or 2946-byte table
// header's field slots; false (nothing taken) for any other header size.
bool qdc_headslots(qdc_conv& cv, const uint8_t* head, uint16_t size);

// Reads the parameter file of a job: an R job's field selection and key
// ranges, or the request data of other jobs. Returns 0, 4 or the job's code.
uint16_t qdc_chkhead(qdc_conv& cv, FILE*& data, QdcJob& job, const QdcVersion& devver, qdc_telout& tel);

// Where a send stands, kept by the transfer loop.
struct qdc_sendpos {
  uint32_t sent_before = 0;  // records sent before (0: a send from the first record)
  uint32_t stat_before = 0;  // status records before
  long stat_pos = -1;        // status position of the block in flight, -1 when none
};

// Prepares the status file (mode 0 from the transfer loop, 1 from the job
// driver after a failure). Returns 0 or the job's level after a failure.
uint16_t qdc_inistat(qdc_conv& cv, QdcJob& job, uint8_t mode, qdc_sendpos& pos);

// Completes the status entries of the block PCread read last with the
// device's answer and writes the status file's record count.
uint16_t qdc_statblock(qdc_conv& cv, uint8_t* head, qdc_sendpos& pos);

// Writes the entries of the records from `first` on with a failed job's code
// and level, and the status file's record count. 0, 25134 or a level.
uint16_t qdc_fillstat(qdc_conv& cv, FILE*& data, QdcJob& job, int32_t first, uint32_t code, uint32_t level);

// Closes the status file.
void qdc_closestat(qdc_conv& cv);
