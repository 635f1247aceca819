// The TCP telegram transport behind the transport interface: its session
// (the telegram record of the job, an aside record for a request built from
// a parameter file, the ring kept across an acknowledgement) and its table.
#include <memory>

#include "conv/qdcpcread.h"
#include "transport/tcp/qdcedv.h"
#include "transport/tcp/qdtrtcp.h"
#include "transport/tcp/tcp_blocks.h"

// The record conversion writes telegrams straight into the transport's send
// buffer and reads answers straight from its ring.
static_assert(QDC_SBUF == TCP_BUFSIZE && QDC_SBUF == sizeof(tcp_msg::s_buff) &&
              QDC_SBUF == sizeof(tcp_msg::r_buff));
static_assert(PCW_BUF_EMPTY == TCP_BUF_EMPTY && PCW_BUF_DATMI == TCP_BUF_DATMI);

namespace {

u16 tcp_ack_keeping(qdc_link& lk, bool keep_rest);

// The receiving steps the block source calls.
struct ring_ops {
  qdc_link* lk = nullptr;
  tcp_tel* tel = nullptr;
  u16 TCPReadData(qdc_fbl& copy) { return ::TCPReadData(*lk, *tel, copy); }
  void TCPReadBlock() { ::TCPReadBlock(*lk, *tel); }
  u16 TCPCheckBLK(const unsigned char* text, std::size_t avail, u32& blknr) {
    return ::TCPCheckBLK(text, avail, blknr);
  }
  void ack() { tcp_ack_keeping(*lk, true); }
};

struct tcp_session final : qdc_trsession {
  tcp_tel tel;
  std::unique_ptr<tcp_tel> aside;
  std::unique_ptr<tcp_msg> keep = std::make_unique<tcp_msg>();
  ring_ops ops;
  tcp_textblocks<tcp_tel, ring_ops> blocks{tel, ops};
  // Empty reads of 0.1 s after which an answer counts as missing.
  u16 silence = TCP_SILENCE;
};

tcp_session& session_of(qdc_link& lk) {
  return static_cast<tcp_session&>(*lk.session());
}

// The job's telegram record, its kind the one the job chose.
tcp_tel& tel_of(qdc_link& lk) {
  tcp_tel& t = session_of(lk).tel;
  t.tel_kind = lk.tel_kind;
  return t;
}

}  // namespace

u16 tcp_silence_of(qdc_link& lk) {
  const auto* s = dynamic_cast<const tcp_session*>(lk.session());
  return s ? s->silence : TCP_SILENCE;
}

void qdc_tcp_silence(qdc_link& lk, u16 reads) {
  lk.on_session("tcp silence", [reads](qdc_trsession& s) {
    if (auto* t = dynamic_cast<tcp_session*>(&s)) t->silence = reads;
  });
}

namespace {

std::unique_ptr<qdc_trsession> tcp_new() {
  return std::make_unique<tcp_session>();
}

u16 tcp_release(qdc_link& lk, char) {
  return TCPExit(lk);
}

u16 tcp_request(qdc_link& lk, bool aside) {
  tcp_session& s = session_of(lk);
  if (aside && s.aside) {
    s.aside->tel_kind = lk.tel_kind;
    return edv_req(lk, *s.aside);
  }
  return edv_req(lk, tel_of(lk));
}

u16 tcp_send_block(qdc_link& lk) {
  return edv_se_data(lk, tel_of(lk));
}

u16 tcp_receive_block(qdc_link& lk) {
  return edv_re_data(lk, tel_of(lk));
}

// The receive side of a telegram record (ring, field table and their
// positions), copied over the one in `to`. Only the used parts of the ring
// and the field table travel: beyond r_dirty and pw_dirty both are clear in
// every record, and a fetch acknowledges every block.
void copy_receive_side(tcp_msg& to, const tcp_msg& from) {
  const int ring = from.r_dirty < TCP_BUFSIZE ? from.r_dirty : TCP_BUFSIZE;
  const int fields = from.pw_dirty < TCP_MAXFIELDS ? from.pw_dirty : TCP_MAXFIELDS;
  std::memcpy(to.pwtab, from.pwtab, sizeof(tcp_pw) * static_cast<std::size_t>(fields));
  std::memcpy(to.r_buff, from.r_buff, static_cast<std::size_t>(ring));
  to.pridx = from.pridx;
  to.fidx = from.fidx;
  to.dsidx = from.dsidx;
  to.deidx = from.deidx;
  to.recsidx = from.recsidx;
  to.receidx = from.receidx;
  to.r_AktIdent = from.r_AktIdent;
  std::memcpy(to.r_D_Name, from.r_D_Name, sizeof to.r_D_Name);
  to.r_ridx = from.r_ridx;
  to.r_widx = from.r_widx;
  to.r_bstat = from.r_bstat;
  to.r_tstat = from.r_tstat;
  to.r_dirty = from.r_dirty;
  to.pw_dirty = from.pw_dirty;
}

// The acknowledgement telegram starts with an empty receive side, which is
// right for a device that waits for it; a device that has already sent
// further blocks has them in the ring, and with keep_rest they survive it.
// The emptied ring and field table are clear, so their used parts restore
// them whole.
u16 tcp_ack_keeping(qdc_link& lk, bool keep_rest) {
  tcp_session& s = session_of(lk);
  tcp_tel& tel = tel_of(lk);
  tcp_msg& m = tel.TCPMSG;
  const bool rest = keep_rest && m.r_ridx < m.r_widx;
  if (rest) copy_receive_side(*s.keep, m);
  const u16 rc = edv_re_quit(lk, tel);
  if (rest) copy_receive_side(m, *s.keep);
  return rc;
}

u16 tcp_skip_dummy(qdc_link& lk) {
  return TPCReadDummy(lk, tel_of(lk));
}

qdc_telout tcp_telout(qdc_link& lk, std::uint8_t* blk, bool aside) {
  tcp_session& s = session_of(lk);
  tcp_tel* t = &s.tel;
  if (aside) {
    // A request of its own, built beside the job's telegram record.
    s.aside = std::make_unique<tcp_tel>();
    t = s.aside.get();
  }
  qdc_telout o;
  o.blk = blk;
  o.s_buff = reinterpret_cast<char*>(t->TCPMSG.s_buff);
  o.s_widx = &t->TCPMSG.s_widx;
  o.s_D_Name = t->TCPMSG.s_D_Name;
  o.s_AktIdent = &t->TCPMSG.s_AktIdent;
  return o;
}

qdc_textblocks& tcp_blocks(qdc_link& lk) {
  tcp_session& s = session_of(lk);
  s.ops.lk = &lk;
  s.ops.tel = &tel_of(lk);
  return s.blocks;
}

}  // namespace

const qdc_transport qdc_tcp_transport = {
    .name = "tcp",
    .protocols = {1, 0},
    .form = qdc_recform::telegrams,
    .flags = QDC_TR_CONNECTION | QDC_TR_HANGUP | QDC_TR_TELKIND,
    .wait_factor = 1,
    .baud_factor = 100,
    // MOST 3 reaches the device by its address after a pause, MOST 4 by the
    // device field.
    .lines = {{
        {qdc_linekind::serial},
        {qdc_linekind::socket},
        {qdc_linekind::socket, qdc_hostfix::ddid_from_ip, true},
        {qdc_linekind::socket, qdc_hostfix::ip_from_ddid},
    }},
    .session = tcp_new,
    .open = TCPInit,
    .release = tcp_release,
    .exit = TCPExit,
    .request = tcp_request,
    .send_block = tcp_send_block,
    .receive_block = tcp_receive_block,
    .acknowledge = tcp_ack_keeping,
    .skip_dummy = tcp_skip_dummy,
    .telout = tcp_telout,
    .blocks = tcp_blocks,
};
