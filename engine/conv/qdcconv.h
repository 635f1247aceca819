// Field value converters between table records and telegram data, and the
// value filter. Direction 1 is record to telegram, direction 2 (QD2HOST)
// telegram to record. No converter writes past the room it is given.
#pragma once

#include <cstdint>
#include <cstdio>

#include "conv/qdctel.h"
#include "qd/qdc_int64.h"

constexpr int QDC_TOTEL = 1;
constexpr int QD2HOST = 2;

// Filter modes.
constexpr uint16_t QDF_NONE = 0;
constexpr uint16_t QDF_KEYS = 1;  // only the key ranges of an R job
constexpr uint16_t QDF_FILTER = 2;
constexpr uint16_t QDF_TRUNC = 3;
constexpr uint16_t QDF_DROP = 4;

// Text values of the TCP text form: bytes below 32 and "@" travel as "@" and
// two hex digits. `produced` counts what was written into dst.
uint16_t qdc_cnvhex(const uint8_t* src, uint16_t srclen, uint8_t* dst, uint16_t room, uint16_t& produced,
                    int dir);

// The 13-character field ECO1 of "S" devices. Reads n bytes at src and writes
// at most min(n, room) bytes at dst; direction 2 clears the room first
// (at most 13 bytes).
uint16_t qdc_cnvtext(const qdc_conv& cv, uint16_t kind, const uint8_t* src, uint8_t* dst, uint16_t n,
                     uint16_t room, int dir);

// VARSTRUCT of the block form; n is the field's byte count on both sides.
uint16_t qdc_cnvvarstruct(qdc_conv& cv, const uint8_t* src, uint8_t* dst, int16_t n, int dir);

// VARSTRUCT of the TCP text form. Direction 1: src is the record value of
// `srclen` field bytes (length word, kind word, items). Direction 2: src is
// the received text of `srclen` characters, dst the record value.
uint16_t qdc_lsvvst(qdc_conv& cv, const uint8_t* src, uint16_t srclen, uint8_t* dst, uint16_t room,
                    uint16_t& produced, int dir);

// Tests a 2- or 4-byte value (host order) of descriptor i; 0, 1 or 2, the
// code in g_tel._Q_Nummer.
uint16_t qdc_filter(qdc_conv& cv, const void* value, uint16_t i, uint16_t size, uint16_t mode);

// Shared by PCread and PCwrite.

// The VARSTR field ECO1 of an "S" device, whose inner order is converted.
bool qdc_iseco1(const qdc_conv& cv, const qdc_fdesc& d);
// Closes the data file after a failure; it then counts as not open.
void qdc_fclose(FILE*& f);
// Status records of a value that failed its test: kind 1, and kind 3 (with
// the status-written flag) when the level is above 1.
void qdc_overflow_status(qdc_conv& cv, const qdc_fdesc& d, uint16_t r, uint32_t arec);
// The per-record status record of the display mode.
void qdc_record_status(qdc_conv& cv, uint32_t maxrec, uint32_t ablk, uint32_t arec, const long keys[3]);
