// The transport interface: how a job reaches a device over one kind of link
// protocol. Each transport is one constant table of facts and operations, in
// the manner of a driver's backend table. The job flow asks the flags and
// calls the operations; it never compares protocol numbers. The table is
// chosen from the device file's protocol by qdc_transport_for, the one place
// besides the line-kind table (qdciop) that reads that number.
#pragma once

#include <cstdint>
#include <memory>

#include "qdcpcread.h"

struct qdc_link;
struct qdc_textblocks;

// What the job flow needs to know of a transport.
enum : unsigned {
  // Telegrams of named text fields: the job picks the telegram kind of each
  // request, and a send job may start at once with its data.
  QDC_TR_TELEGRAMS = 1u << 0,
  // Framed block form on a line of its own (byte order of the device applies,
  // the batch connection identifies over frames, its statistics are kept).
  QDC_TR_FRAMED = 1u << 1,
  // Tables travel in block form (records packed into data blocks).
  QDC_TR_BLOCKS = 1u << 2,
  // Holds a connection of its own: checked and ended at the end of a job
  // like a dialled line.
  QDC_TR_CONNECTION = 1u << 3,
  // Hangs up on disconnect: the batch connection ends the connection between
  // attempts, and a fresh one is opened for the next.
  QDC_TR_HANGUP = 1u << 4,
  // Exchanges files with the device through channels of a file library:
  // attached when the device file is read, no fetch of a table.
  QDC_TR_FILES = 1u << 5,
  // Exchange files only, no tables; its time-outs are taken again from the
  // device file at every job.
  QDC_TR_EXCHANGE = 1u << 6,
};

// What a transport keeps between the steps of a run (its wire records).
struct qdc_trsession {
  virtual ~qdc_trsession() = default;
  // The link's eight statistics counters, read and started afresh: 0, or a
  // result code (25051 where the transport keeps none).
  virtual std::uint16_t statistics(std::uint16_t (&counters)[8]) {
    (void)counters;
    return 25051;
  }
  // The data of the last record block received in block form, or null.
  virtual const std::uint8_t* block_data() { return nullptr; }
};

// A send side in text form for the record conversion, for transports whose
// wire records keep none of their own.
struct qdc_textside {
  char s_buff[QDC_SBUF] = {};
  std::uint16_t s_widx = 0;
  char s_D_Name[6] = {};
  char s_AktIdent = 0;
  qdc_telout telout(std::uint8_t* blk);
};

// A missing operation means the transport does not carry that step; the
// link's helpers below give each such step its defined answer.
struct qdc_transport {
  const char* name;
  std::uint16_t protocols[2];  // the device kinds it serves; 0 = unused slot
  unsigned flags;
  std::uint16_t wait_factor;  // factor of the pause between attempts
  std::uint16_t baud_factor;  // speed factor once open; 0 = from the baud rate
  // A fresh session record, or null when the transport keeps none.
  std::unique_ptr<qdc_trsession> (*session)();
  // Open the connection (0 or a result code); release it (disconnect: say
  // goodbye to the device first); close the device's side; end the
  // connection at once.
  std::uint16_t (*open)(qdc_link&);
  std::uint16_t (*release)(qdc_link&, char disconnect);
  std::uint16_t (*close)(qdc_link&);
  std::uint16_t (*exit)(qdc_link&);
  // One request and its answer: the level. `aside` sends the request built
  // in the aside telegram (see telout) instead of the job's own.
  std::uint16_t (*request)(qdc_link&, bool aside);
  // Send the data block in the telegram and take the reply: the result code.
  std::uint16_t (*send_block)(qdc_link&);
  // Take the next data block of an answer: the result code.
  std::uint16_t (*receive_block)(qdc_link&);
  // Acknowledge the last numbered block received: the result code. With
  // keep_rest, blocks the device already sent beyond it stay in hand.
  std::uint16_t (*acknowledge)(qdc_link&, bool keep_rest);
  // Skip a keep-alive answer of a parameter send.
  std::uint16_t (*skip_dummy)(qdc_link&);
  // Where the record conversion writes the next telegram: the job's own, or
  // a fresh aside telegram for a request built from a parameter file.
  qdc_telout (*telout)(qdc_link&, std::uint8_t* blk, bool aside);
  // The record blocks of the answer in hand, in text form.
  qdc_textblocks& (*blocks)(qdc_link&);
};

// The transport of a device kind. Device kinds no transport serves get a
// table whose operations refuse with QDC_E_PARAM.
const qdc_transport& qdc_transport_for(std::uint16_t prot);

inline bool qdc_tr_has(const qdc_transport& tr, unsigned flag) {
  return (tr.flags & flag) != 0;
}
bool qdc_tr_serves(const qdc_transport& tr, std::uint16_t prot);
// False for the table of device kinds no transport serves.
bool qdc_tr_known(const qdc_transport& tr);

// The steps of the link's transport (see the operations above). A step the
// transport does not carry fails with QDC_E_PARAM at level 6; a missing
// acknowledgement, exit or keep-alive skip is no step at all.
std::uint16_t qdc_request(qdc_link& lk, bool aside = false);
std::uint16_t qdc_send_block(qdc_link& lk);
std::uint16_t qdc_receive_block(qdc_link& lk);
std::uint16_t qdc_acknowledge(qdc_link& lk, bool keep_rest = false);
std::uint16_t qdc_skip_dummy(qdc_link& lk);
std::uint16_t qdc_exit(qdc_link& lk);
qdc_telout qdc_telout_of(qdc_link& lk, std::uint8_t* blk, bool aside = false);
// The answer's record blocks; null when the transport has no text form.
qdc_textblocks* qdc_blocks_of(qdc_link& lk);

// The transports there are.
extern const qdc_transport qdc_tcp_transport;
extern const qdc_transport qdc_hdlc_transport;
extern const qdc_transport qdc_ftp_transport;
