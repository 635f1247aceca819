// Telegram data to records (PCwrite): the receiving half of a table transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "conv/qdcconv.h"
#include "conv/qdctel.h"

// Block form: g_tel._Blklen bytes of `blk` (the block data area) made of
// records of g_tel._Reclen bytes. Appends the records to the data file.
// Returns the level; `f` is closed and set to null when a write fails.
uint16_t PCwrite(qdc_conv& cv, FILE*& f, uint16_t recdatalen, const uint8_t* blk, const qdc_fbl& fbl,
                 uint8_t differs, uint16_t kind, uint16_t filter);

// Text form, one record block: `found` is the field block list as the TCP
// reader filled it for the block (valid = present, offs/len = the value's
// position and length in r_buff, idx = the end of its field). Builds the
// record in descriptor order, appends it, and gives back in `ridx` the end of
// the last value taken (unchanged when none).
uint16_t PCwrite_textrec(qdc_conv& cv, FILE*& f, uint16_t recdatalen, const uint8_t* r_buff, uint16_t r_size,
                         const qdc_fbl& found, uint16_t kind, uint16_t& ridx);

// A source of record blocks in text form: the answer a transport holds,
// walked record by record. PCwrite_text asks it for the fields of each record
// and tells it how far the record's values were taken.
struct qdc_textblocks {
  virtual ~qdc_textblocks() = default;
  // Traces where the walk starts (only called when the conversion traces).
  virtual void trace_start(qdc_conv& cv) = 0;
  // Whether a record of the current block is there to be taken.
  virtual bool record_waiting() = 0;
  // Fills `found` for the current record (valid, offs/len of the values in
  // text(), idx = the end of each field), every listed entry anew, whatever
  // an earlier record left in it; the level, with QDC_E_NOFIELD at level 1
  // for a keep-alive block without any listed field.
  virtual uint16_t read_record(qdc_fbl& found) = 0;
  virtual const uint8_t* text() const = 0;
  virtual uint16_t text_size() const = 0;
  // The read position in text(): where the next value is looked for.
  virtual uint16_t position() const = 0;
  virtual void set_position(uint16_t at) = 0;
  // Whether the current record ends the block; then end_block settles what
  // follows it, and the block is done.
  virtual bool last_of_block() const = 0;
  virtual void end_block(qdc_conv& cv) = 0;
  // Goes on to the next record of the block.
  virtual void next_record(qdc_conv& cv) = 0;
  // Nothing more can be taken now: marks a record whose data is still missing.
  virtual void drained(qdc_conv& cv) = 0;
  // Acknowledges the block (a keep-alive block with a block number).
  virtual void acknowledge() = 0;
};

// Text form over a block source: takes record after record until the
// block is done or the source is drained. Returns the level.
uint16_t PCwrite_text(qdc_conv& cv, FILE*& f, uint16_t recdatalen, qdc_textblocks& src, const qdc_fbl& fbl,
                      uint16_t kind);
