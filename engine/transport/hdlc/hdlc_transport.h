// The HDLC/A transport (device kind 2) behind the engine's transport
// interface: the run's HDLC/A link lives in the transport's session, reaches
// the device through the engine's own line (open_tty_hd, init_dfue_hd,
// os_read, os_write, endehdlc), and shares the link-up flag and the telegram
// state with the job flow.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "link/qdcedv_state.h"
#include "transport/hdlc/qdtredv.h"

// One telegram read from the framed channel: its result code and bytes.
struct qdc_edvget {
  u16 code = 0;
  const u8* data = nullptr;
  std::size_t len = 0;
};

// The reporting layer's checks of the framed channel's steps: a send step
// judged by its result code, and a receive through `get` (a read with a
// time-out) that counts dummy frames, handing each back through `release`,
// until `dummies` of them have come. Unset, the transport judges a step
// itself, without status entries (the transport's own tests).
struct qdc_edvchecks {
  std::function<bool(qdc_link&)> edv_step_check;
  std::function<bool(qdc_link&, short& mode, u16 dummies, const std::function<qdc_edvget(std::int32_t)>& get,
                     const std::function<void()>& release)>
      edv_recv_check;
};
// Gives the checks to the link's HDLC/A session, and to each one the link
// makes from now on.
void qdc_edv_checks(qdc_link& lk, qdc_edvchecks checks);
// The checks the link's HDLC/A session holds.
const qdc_edvchecks& qdc_edv_checks_of(qdc_link& lk);

// The HDLC/A link's line: the engine's own, opened and set up on first use
// (open_tty_hd, init_dfue_hd) and kept open while the line layer holds it;
// `out` is the link's view of it. `drop_attempt` ends a refused connect
// attempt. 0 or the line's result code.
u16 qdc_edv_open_line(qdc_lineport& lk, std::unique_ptr<korvell::hdlc::ByteStream>& out,
                      const std::function<void()>& drop_attempt);

// The run's HDLC/A link; the link's transport must be the HDLC/A one.
korvell::hdlc::EdvLink& qdc_edv_of(qdc_link& lk);

// One telegram through the framed channel: sent plain, packed or split as
// the device's packing settings ask, each frame acknowledged (priority 0 as
// I-frames, 1 plain as a UI frame): 0 or the result code.
u16 qdc_edv_put(qdc_link& lk, const u8* data, std::size_t len, int priority);
// The next received telegram, reassembled and unpacked, waiting up to the
// execution time-out in receive passes: 0 with `out` lent until
// qdc_edv_free, or the result code.
u16 qdc_edv_get(qdc_link& lk, korvell::hdlc::EdvBuf& out);
// The same with a time-out of its own (a look for a reply already there).
u16 qdc_edv_get(qdc_link& lk, korvell::hdlc::EdvBuf& out, long timeout);
u16 qdc_edv_free(qdc_link& lk, const korvell::hdlc::EdvBuf& buf);
// Whether a reply may be there without waiting: a received telegram queued,
// or bytes on the line.
bool qdc_edv_pending(qdc_link& lk);
// Resets the HDLC/A link state (EdvClear): the next telegram sets it up afresh.
u16 qdc_edv_clear(qdc_link& lk);
