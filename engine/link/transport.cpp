// The choice of a transport by device kind, the tables of the device kinds
// whose transports are still to come, and the link's calls of the
// operations with the answer of a step a transport does not carry.
#include "link/transport.h"

#include <algorithm>
#include <cstring>

#include "conv/qdcpcread.h"
#include "line/qdcline.h"
#include "link/qdcedv_state.h"

namespace {

// The send side of a transport that is still to come: the record
// conversion writes its telegrams somewhere, even when they never go out.
struct pending_session final : qdc_trsession {
  qdc_textside side;
};

std::unique_ptr<qdc_trsession> pending_new() {
  return std::make_unique<pending_session>();
}

qdc_telout pending_telout(qdc_link& lk, std::uint8_t* blk, bool) {
  return static_cast<pending_session&>(*lk.session()).side.telout(blk);
}

// A device kind without a transport is released as a plain line: whatever
// descriptor it holds is closed.
u16 plain_release(qdc_link& lk, char) {
  return qdc_tcp_transport.exit(lk);
}

// Device kinds outside the table: every step is refused; the line's
// factors stay as they are. The line may still be a dialled one.
constexpr qdc_transport kNone = {
    .name = "none",
    .form = qdc_recform::none,
    .flags = QDC_TR_DIALLED,
    .session = pending_new,
    .release = plain_release,
    .telout = pending_telout,
};

constexpr const qdc_transport* kTransports[] = {&qdc_tcp_transport, &qdc_hdlc_transport, &qdc_ftp_transport};

}  // namespace

std::span<const qdc_transport* const> qdc_transports() {
  return kTransports;
}

qdc_telout qdc_textside::telout(std::uint8_t* blk) {
  qdc_telout o;
  o.blk = blk;
  o.s_buff = s_buff;
  o.s_widx = &s_widx;
  o.s_D_Name = s_D_Name;
  o.s_AktIdent = &s_AktIdent;
  return o;
}

std::uint8_t qdc_convform(qdc_recform form) {
  switch (form) {
    case qdc_recform::telegrams:
      return QDC_FORM_TEXT;
    case qdc_recform::blocks:
      return QDC_FORM_BLOCK;
    case qdc_recform::none:
    case qdc_recform::exchange:
      return QDC_FORM_NONE;
  }
  return QDC_FORM_NONE;
}

bool qdc_tr_serves(const qdc_transport& tr, std::uint16_t prot) {
  for (const std::uint16_t p : tr.protocols)
    if (p != 0 && p == prot) return true;
  return false;
}

const qdc_transport& qdc_transport_for(std::uint16_t prot) {
  for (const qdc_transport* tr : kTransports)
    if (qdc_tr_serves(*tr, prot)) return *tr;
  return kNone;
}

bool qdc_tr_known(const qdc_transport& tr) {
  return &tr != &kNone;
}

const qdc_transport& qdc_link::transport() {
  // Chosen again only when the device kind is one the table does not serve;
  // a new table brings a new session.
  if (!transport_ || !qdc_tr_serves(*transport_, par._prot)) {
    const qdc_transport& chosen = qdc_transport_for(par._prot);
    if (&chosen != transport_) {
      transport_ = &chosen;
      session_ = transport_->session ? transport_->session() : nullptr;
      if (session_)
        for (const auto& [what, setup] : session_setups_) setup(*session_);
    }
  }
  return *transport_;
}

void qdc_link::on_session(const char* what, std::function<void(qdc_trsession&)> setup) {
  auto same = std::find_if(session_setups_.begin(), session_setups_.end(),
                           [what](const auto& s) { return s.first == what; });
  if (same == session_setups_.end()) same = session_setups_.insert(same, {what, {}});
  same->second = std::move(setup);
  if (session_) same->second(*session_);
}

// ---- the link's calls of the operations --------------------------------------------

namespace {
u16 refuse(qdc_link& lk) {
  // A request on a transport that does not carry it must fail, never pass
  // as an answered one.
  qdc_ltrace(lk, 2, "edv_req: protocol %hu not served here\n", lk.par._prot);
  lk.tel._Q_Nummer = QDC_E_PARAM;
  lk.tel._E_level = 6;
  return 6;
}
}  // namespace

u16 qdc_request(qdc_link& lk, bool aside) {
  const qdc_transport& tr = lk.transport();
  if (lk.hooks.waiting) lk.hooks.waiting();
  return tr.request ? tr.request(lk, aside) : refuse(lk);
}

u16 qdc_request_table(qdc_link& lk, const std::function<u16()>& next_record, const std::string& prepared) {
  const qdc_transport& tr = lk.transport();
  if (lk.hooks.waiting) lk.hooks.waiting();
  return tr.request_table ? tr.request_table(lk, next_record, prepared) : refuse(lk);
}

u16 qdc_send_block(qdc_link& lk) {
  const qdc_transport& tr = lk.transport();
  if (tr.send_block) return tr.send_block(lk);
  refuse(lk);
  return lk.tel._Q_Nummer;
}

u16 qdc_receive_block(qdc_link& lk) {
  const qdc_transport& tr = lk.transport();
  if (tr.receive_block) return tr.receive_block(lk);
  refuse(lk);
  return lk.tel._Q_Nummer;
}

u16 qdc_acknowledge(qdc_link& lk, bool keep_rest) {
  const qdc_transport& tr = lk.transport();
  if (tr.acknowledge) return tr.acknowledge(lk, keep_rest);
  return lk.tel._Q_Nummer;
}

u16 qdc_skip_dummy(qdc_link& lk) {
  const qdc_transport& tr = lk.transport();
  return tr.skip_dummy ? tr.skip_dummy(lk) : 0;
}

u16 qdc_exit(qdc_link& lk) {
  const qdc_transport& tr = lk.transport();
  return tr.exit ? tr.exit(lk) : 0;
}

qdc_telout qdc_telout_of(qdc_link& lk, std::uint8_t* blk, bool aside) {
  return lk.transport().telout(lk, blk, aside);
}

qdc_textblocks* qdc_blocks_of(qdc_link& lk) {
  const qdc_transport& tr = lk.transport();
  return tr.blocks ? &tr.blocks(lk) : nullptr;
}
