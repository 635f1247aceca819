// Modem dialling and hang-up on a dialled line: the engine drives a Hayes
// modem (or the one older modem with its own command set) over the open
// serial line before the HDLC/A link runs across the connection, and hangs
// it up at the end. The dialogue's reads and pauses go through the engine's
// clock, so that a test clock counts them instead of sleeping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/qdcedv_state.h"

struct QdcState;
struct QdcJob;
class QdcClock;

// Writes `len` bytes to the line: 0, or 25068 when not all of them went out.
u16 com_write(qdc_link& lk, const char* text, std::size_t len);

// Reads up to `len` bytes, waiting at most `tmo10` units of 10 ms for them;
// `len` becomes the count read. The read ends when the count is reached or
// at the time-out: the line is polled for real, while the silent time is
// waited through `clock`. 0, or 25069 when the line cannot be read.
u16 com_reos(qdc_link& lk, QdcClock& clock, std::uint8_t* buf, std::size_t& len, std::uint32_t tmo10);

// The digit of a Hayes numeric answer behind its leading CR and LF, within
// the `n` bytes read; 0 when the answer holds none. `lead` is the count of
// the skipped bytes.
char qdc_modem_digit(const std::uint8_t* buf, std::size_t n, std::size_t* lead = nullptr);

// Sends the commands of modem.ini (QDC_INIT folder, else the current one):
// 0; 25133 when there is no such file (then "AT" and "ATZ" go out instead);
// 25135 when it cannot be closed.
u16 qdc_inimo(QdcState& s);

// The dial (W) and hang-up (T) steps on the job record: the job's error
// level, its result code in the job. The number to dial is the job's dial
// text (its parameter field).
std::uint16_t sgm_w(QdcState& s, QdcJob& job);
std::uint16_t sgm_t(QdcState& s, QdcJob& job);

// The modem of a dialled serial line (Hayes commands, or the older modem's
// own): its dial (W) and hang-up (T) steps, which the job driver takes for
// every transport that runs over a dialled line.
struct qdc_modem {
  std::uint16_t (*dial)(QdcState&, QdcJob&);
  std::uint16_t (*hangup)(QdcState&, QdcJob&);
};
extern const qdc_modem qdc_line_modem;
