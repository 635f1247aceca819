// The transport interface: how a job reaches a device over one kind of link
// protocol. Each transport is one constant table of facts and operations, in
// the manner of a driver's backend table. The job flow asks the flags and
// calls the operations; it never compares protocol numbers, nor asks which
// transport it has: it asks the record form and the behaviours. The table is
// chosen from the device file's protocol by qdc_transport_for, the one place
// that reads that number; the line asks the table for its lines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "conv/qdcpcread.h"
#include "core/qdc_codes.h"
#include "line/qdcline.h"

struct qdc_link;
struct qdc_textblocks;
struct QdcDevice;

// How a transport carries a table's records: the one fact the job flow asks
// of every transport. A switch over it names every form, so that a new one
// cannot slip past a job step that must treat it.
enum class qdc_recform : std::uint8_t {
  // No transport serves the device kind: every step is refused.
  none,
  // Telegrams of named text fields: the job picks the telegram kind of each
  // request, and a send job may start at once with its data.
  telegrams,
  // Records packed into numbered data blocks, in frames on a line of its own.
  blocks,
  // One exchange file per request with the whole table inside it; no fetch
  // of a table.
  exchange,
};

// Behaviours more than one transport may have.
enum : unsigned {
  // Holds a connection of its own: checked and ended at the end of a job
  // like a dialled line.
  QDC_TR_CONNECTION = 1u << 0,
  // Hangs up on disconnect: the batch connection ends the connection between
  // attempts, and a fresh one is opened for the next.
  QDC_TR_HANGUP = 1u << 1,
  // Runs over a dialled line when the device file names a modem (MOTY): the
  // job driver dials it before the link and hangs it up at the end.
  QDC_TR_DIALLED = 1u << 2,
  // The job picks the telegram kind of each request of a parameter job.
  QDC_TR_TELKIND = 1u << 3,
  // Numbers the job writes into a request (the clock's time) travel in the
  // device's byte order (INMO).
  QDC_TR_DEVORDER = 1u << 4,
  // The batch connection identifies with the password job, whose request
  // sets the link up afresh, instead of the program request.
  QDC_TR_PASSWORD = 1u << 5,
  // Keeps the link's statistics, which the statistics switch (QDC_HDST)
  // writes to the batch log after each job.
  QDC_TR_STATISTICS = 1u << 6,
  // The link settings KENN, COMP and PACK (from a device program of 4.44
  // on) and the time-outs that follow them are taken again at every job.
  QDC_TR_LINKCONTROL = 1u << 7,
  // The time-outs are taken from the device file again at every job.
  QDC_TR_JOBTIMEOUTS = 1u << 8,
  // The batch connection opens the connection afresh before it identifies
  // (closed first after a hang-up; with MOST 3 once the hang-up cleared it).
  QDC_TR_REOPEN = 1u << 9,
};

// What a transport keeps between the steps of a run (its wire records).
struct qdc_trsession {
  virtual ~qdc_trsession() = default;
  // The link's eight statistics counters, read and started afresh: 0, or a
  // result code (QDC_E_PARAM where the transport keeps none).
  virtual std::uint16_t statistics(std::uint16_t (&counters)[8]) {
    (void)counters;
    return QDC_E_PARAM;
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

// What a transport's configure step may read of the run beside the device
// record: a few facts, never the run state.
struct qdc_trrun {
  std::string scale_option;  // the command line's scale id (/tid) as given; empty when not
  std::string log_folder;    // where the run's logs go: QDC_LOG, else the init folder
  // The run's debug trace of one line at a level (the text ends the line).
  std::function<void(int level, const char* text)> trace;
};

// A missing operation means the transport does not carry that step; the
// link's helpers below give each such step its defined answer. Tables are
// written with designated initialisers: every slot not named is null.
struct qdc_transport {
  const char* name = nullptr;
  std::uint16_t protocols[2] = {};  // the device kinds it serves; 0 = unused slot
  qdc_recform form;                 // required: how the records travel
  unsigned flags = 0;               // QDC_TR_ behaviours
  std::uint16_t wait_factor = 0;    // factor of the pause between attempts
  std::uint16_t baud_factor = 0;    // speed factor once open; 0 = from the baud rate
  std::uint32_t block_limit = 0;    // most numbered data blocks of one table; 0 = no limit
  // The line each connection kind (MOST) gives the transport.
  qdc_lines lines = qdc_plain_lines;
  // A fresh session record, or null when the transport keeps none.
  std::unique_ptr<qdc_trsession> (*session)() = nullptr;
  // Open the connection (0 or a result code); release it (disconnect: say
  // goodbye to the device first); close the device's side; end the
  // connection at once.
  std::uint16_t (*open)(qdc_link&) = nullptr;
  std::uint16_t (*release)(qdc_link&, char disconnect) = nullptr;
  std::uint16_t (*close)(qdc_link&) = nullptr;
  std::uint16_t (*exit)(qdc_link&) = nullptr;
  // One request and its answer: the level. `aside` sends the request built
  // in the aside telegram (see telout) instead of the job's own.
  std::uint16_t (*request)(qdc_link&, bool aside) = nullptr;
  // A request that carries a whole table (a table that travels within one
  // request): `next_record` reads the next record into the send buffer of
  // telout and gives the record reader's level (below 2 a record, 2 or 3 the
  // end, above 3 a failure); `prepared` names a file in the transport's own
  // form that goes as it stands instead (empty: none). The level.
  std::uint16_t (*request_table)(qdc_link&, const std::function<std::uint16_t()>& next_record,
                                 const std::string& prepared) = nullptr;
  // Send the data block in the telegram and take the reply: the result code.
  std::uint16_t (*send_block)(qdc_link&) = nullptr;
  // Take the next data block of an answer: the result code.
  std::uint16_t (*receive_block)(qdc_link&) = nullptr;
  // Acknowledge the last numbered block received: the result code. With
  // keep_rest, blocks the device already sent beyond it stay in hand.
  std::uint16_t (*acknowledge)(qdc_link&, bool keep_rest) = nullptr;
  // Skip a keep-alive answer of a parameter send.
  std::uint16_t (*skip_dummy)(qdc_link&) = nullptr;
  // Where the record conversion writes the next telegram: the job's own, or
  // a fresh aside telegram for a request built from a parameter file.
  qdc_telout (*telout)(qdc_link&, std::uint8_t* blk, bool aside) = nullptr;
  // The record blocks of the answer in hand, in text form.
  qdc_textblocks& (*blocks)(qdc_link&) = nullptr;

  // ---- what only some transports do --------------------------------------------------
  // Take the settings of the device record that only this transport reads,
  // once the device file has been read for a job: `own` (the run's slot for
  // them, empty) is set to the transport's own record of them (0 or a
  // result code).
  std::uint16_t (*configure)(const QdcDevice& dev, const qdc_trrun& run,
                             std::unique_ptr<qdc_trconf>& own) = nullptr;
  // The kind of data a file to send holds when it already is in the
  // transport's own form (it then goes as it stands); `kind` stays otherwise.
  void (*own_file_kind)(const char* fname, std::uint16_t& kind) = nullptr;
};

// The transport of a device kind. Device kinds no transport serves get a
// table whose operations refuse with QDC_E_PARAM.
const qdc_transport& qdc_transport_for(std::uint16_t prot);

inline bool qdc_tr_has(const qdc_transport& tr, unsigned flag) {
  return (tr.flags & flag) != 0;
}
// The record form of the link's transport, in the conversion's terms.
std::uint8_t qdc_convform(qdc_recform form);
bool qdc_tr_serves(const qdc_transport& tr, std::uint16_t prot);
// False for the table of device kinds no transport serves.
bool qdc_tr_known(const qdc_transport& tr);

// The steps of the link's transport (see the operations above). A step the
// transport does not carry fails with QDC_E_PARAM at level 6; a missing
// acknowledgement, exit or keep-alive skip is no step at all.
std::uint16_t qdc_request(qdc_link& lk, bool aside = false);
std::uint16_t qdc_request_table(qdc_link& lk, const std::function<std::uint16_t()>& next_record,
                                const std::string& prepared);
std::uint16_t qdc_send_block(qdc_link& lk);
std::uint16_t qdc_receive_block(qdc_link& lk);
std::uint16_t qdc_acknowledge(qdc_link& lk, bool keep_rest = false);
std::uint16_t qdc_skip_dummy(qdc_link& lk);
std::uint16_t qdc_exit(qdc_link& lk);
qdc_telout qdc_telout_of(qdc_link& lk, std::uint8_t* blk, bool aside = false);
// The answer's record blocks; null when the transport has no text form.
qdc_textblocks* qdc_blocks_of(qdc_link& lk);

// The transports there are. A new one is declared here and listed once in
// the registry (link/transport.cpp); the transport facts test holds the two
// together, and the transport tests check what the registry serves.
extern const qdc_transport qdc_tcp_transport;
extern const qdc_transport qdc_hdlc_transport;
extern const qdc_transport qdc_ftp_transport;

// The registry: every transport's table, each once, in the order
// qdc_transport_for asks them.
std::span<const qdc_transport* const> qdc_transports();
