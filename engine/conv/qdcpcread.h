// Records to telegram data (PCread): the block form of HDLC/A lines and the
// text form of TCP and FTP telegrams.
#pragma once

#include <cstdint>
#include <cstdio>

#include "conv/qdcconv.h"
#include "conv/qdctel.h"

// The parts of the telegram record that PCread writes: the block data area
// behind the 6-byte data block head, and the TCP send side.
struct qdc_telout {
  uint8_t* blk = nullptr;  // QDC_BLKDATA bytes
  char* s_buff = nullptr;  // QDC_SBUF bytes
  uint16_t* s_widx = nullptr;
  char* s_D_Name = nullptr;  // 6 bytes
  char* s_AktIdent = nullptr;
};

// File states of the data file.
constexpr uint8_t QDC_FS_CHECK = 3;  // checking pass over a parameter or data file
constexpr uint8_t QDC_FS_SEND = 4;   // the records of a send job
constexpr uint8_t QDC_FS_PARB = 5;   // parameter file in block form

// Reads one record (length word counting itself, then its data) into buf
// (QDC_RECBUF bytes). 0, QDC_E_EOF (nothing or not all could be read) or
// QDC_E_BLKLEN (a length word below 2 or above 2396).
uint16_t qdc_recread(FILE* f, uint8_t* buf, uint16_t& L);

// Records per data block of a send in the block form: as many records of
// `reclen` as the device's block size BLCK takes (at most `maxrec` when that
// is above 0, and what the block data area holds), else 1.
uint32_t qdc_blockrecs(const qdc_conv& cv, uint16_t reclen, uint32_t maxrec);

// Reads the next record(s) of the data file into the telegram. On the
// failures that the engine answers by closing the data file, `f` is closed
// and set to null.
uint16_t PCread(qdc_conv& cv, FILE*& f, uint16_t reclen, qdc_telout& tel, const qdc_fbl& fbl, uint8_t differs,
                uint16_t kind, uint8_t state, uint16_t filter);
