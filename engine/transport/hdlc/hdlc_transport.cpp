// The HDLC/A transport's table and session, and the seam between the run's
// link records and the HDLC/A link.
#include "transport/hdlc/hdlc_transport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "conv/qdcpcread.h"
#include "line/qdcline.h"
#include "transport/hdlc/qdcedv_framed.h"
#include "transport/hdlc/qdtredv_pack.h"

namespace hd = korvell::hdlc;

namespace {

// The link reaches the device through the engine's line: the line layer owns
// the descriptor (and the serial settings to give back), this is a view.
class line_view final : public hd::ByteStream {
 public:
  explicit line_view(qdc_lineport& lk) : lk_(lk) {}
  long read(u8* buf, std::size_t n) override {
    if (lk_.line.handle <= 0) return -1;
    return os_read(lk_, lk_.line.handle, buf, static_cast<int>(n));
  }
  long write(const u8* data, std::size_t n) override {
    if (lk_.line.handle <= 0) return 0;
    return os_write(lk_, lk_.line.handle, data, static_cast<int>(n));
  }
  int carrier() override { return lk_.line.is_serial ? korvell::line::carrierDetect(lk_.line.handle) : -1; }
  bool isSocket() const override { return !lk_.line.is_serial; }
  bool pending() override { return korvell::hdlc::fdPending(lk_.line.handle); }
  // A read waits as os_read does: 20 ms on a serial port, 100 ms on a socket.
  u32 passMs() const override { return lk_.line.is_serial ? 20 : 100; }
  bool lost() const override { return !lk_.line.is_serial && lk_.line.peer_closed; }

 private:
  qdc_lineport& lk_;
};

struct hdlc_session final : qdc_trsession {
  hd::EdvLink edv;
  hd::EdvPack pack{edv};        // the framed channel over it
  hd::EdvCtrlSettings applied;  // the packing settings the channel holds
  u16 statistics(u16 (&counters)[8]) override {
    hd::EdvStatusOut out;
    const u16 rc = edv.EdvStatus(0, out);
    if (rc != 0) return rc;
    const hd::EdvStatistics& st = out.stats;
    const u16 all[8] = {st.iFramesSent, st.iFramesRecvd, st.uiFramesSent, st.uiFramesRecvd,
                        st.retries,     st.rejectsSent,  st.rejectsRecvd, st.overflows};
    std::copy(all, all + 8, counters);
    return 0;
  }
  qdc_textside side;  // where the record conversion writes a telegram
  // The block data area the record conversion fills (the job's), the block
  // sent from it behind its head, and the last block received.
  std::uint8_t* blk = nullptr;
  std::array<u8, EDV_TELMAX> out{};
  std::array<u8, EDV_TELMAX> in{};
  const std::uint8_t* block_data() override { return in.data() + EDV_BLKHEAD; }
  qdc_edvchecks checks;  // the reporting layer's, when it gave them
};

// The session, its link bound to the run's records.
hdlc_session& session_of(qdc_link& lk) {
  hdlc_session& s = static_cast<hdlc_session&>(*lk.session());
  s.edv.bind(lk.par.edv_chan, lk.par.edv_conf, lk.par.qdc_conf);
  return s;
}

std::unique_ptr<qdc_trsession> hdlc_new() {
  return std::make_unique<hdlc_session>();
}

u16 hdlc_exit(qdc_link& lk);

// The line as the frame layer asks for it; a refused connect attempt ends
// the transport's use of the line.
u16 open_line(qdc_link& lk, std::unique_ptr<hd::ByteStream>& out) {
  return qdc_edv_open_line(lk, out, [&lk] { hdlc_exit(lk); });
}

// The link reads the run's records as they stand (the transfer loop sets the
// time-outs and packing settings again for each job); a change of the packing
// settings is handed to the framed channel before the next step.
void follow(qdc_link& lk, hdlc_session& s) {
  const hd::EdvCtrlSettings want = lk.par.edv_conf.edvCtrl;
  if (want.kennung == s.applied.kennung && want.size == s.applied.size &&
      want.paketSize == s.applied.paketSize)
    return;
  s.applied = want;
  hd::EdvCtrlArg arg;
  arg.packing = want;
  s.edv.EdvCtrl(3, arg);
}

// Every step works on the run's records: the hooks of this run, the link-up
// flag the job driver reads and clears, and the telegram state the link set-up
// reports its waits in. The link takes them in and gives them back.
class edv_step {
 public:
  explicit edv_step(qdc_link& lk) : lk_(lk), edv_(session_of(lk).edv) {
    if (edv_.initialised) follow(lk, session_of(lk));
    hd::EdvHooks& h = edv_.hooks;
    h.trace = lk.hooks.trace;
    h.mark = lk.hooks.mark;
    qdc_link* l = &lk;
    h.sleep = [l](u32 ms) { os_sleep(*l, ms); };
    h.now = l->hooks.now_ms;
    h.open = [l](std::unique_ptr<hd::ByteStream>& out) { return open_line(*l, out); };
    edv_.connected = lk.line.connected != 0;
    edv_.tel = start_ = {lk.tel._waits, lk.tel._Q_Nummer, lk.tel._E_level, lk.tel._ablk};
  }
  // Only what the link changed goes back: the line layer writes the same
  // telegram state while the link opens the line.
  ~edv_step() {
    lk_.line.connected = edv_.connected ? 1 : 0;
    const hd::TelNote& t = edv_.tel;
    if (t.waits != start_.waits) lk_.tel._waits = t.waits;
    if (t.Q_Nummer != start_.Q_Nummer) lk_.tel._Q_Nummer = t.Q_Nummer;
    if (t.E_level != start_.E_level) lk_.tel._E_level = t.E_level;
  }
  edv_step(const edv_step&) = delete;
  edv_step& operator=(const edv_step&) = delete;
  hd::EdvLink& edv() { return edv_; }

 private:
  qdc_link& lk_;
  hd::EdvLink& edv_;
  hd::TelNote start_;
};

u16 hdlc_open(qdc_link& lk) {
  edv_step step(lk);
  qdc_linkpar& p = lk.par;
  const QdcLinkAddr addr{p.dsta, p.srca};
  session_of(lk).applied = p.edv_conf.edvCtrl;
  return session_of(lk).pack.EdvPackInit(p.edv_chan, addr, p.edv_conf, p.qdc_conf);
}

// The line is closed by the engine's line layer; the link forgets its view.
u16 hdlc_exit(qdc_link& lk) {
  session_of(lk).edv.dropLine();
  endehdlc(lk);
  return 0;
}

u16 hdlc_release(qdc_link& lk, char disconnect) {
  u16 rc = 0;
  if (disconnect) {
    edv_step step(lk);
    rc = step.edv().EdvExit();
  }
  hdlc_exit(lk);
  return rc;
}

u16 hdlc_close(qdc_link& lk) {
  edv_step step(lk);
  return step.edv().EdvDisc();
}

qdc_telout hdlc_telout(qdc_link& lk, std::uint8_t* blk, bool) {
  session_of(lk).blk = blk;
  return session_of(lk).side.telout(blk);
}

u16 hdlc_request(qdc_link& lk, bool) {
  return edv_req_framed(lk);
}

u16 hdlc_send_block(qdc_link& lk) {
  hdlc_session& s = session_of(lk);
  const std::size_t n = std::min<std::size_t>(lk.tel._Blklen, EDV_TELMAX - EDV_BLKHEAD);
  if (s.blk && n > 0) std::memcpy(s.out.data() + EDV_BLKHEAD, s.blk, n);
  return edv_se_data_framed(lk, s.out.data());
}

u16 hdlc_receive_block(qdc_link& lk) {
  return edv_re_data_framed(lk, session_of(lk).in.data());
}

}  // namespace

u16 qdc_edv_open_line(qdc_lineport& lk, std::unique_ptr<hd::ByteStream>& out,
                      const std::function<void()>& drop_attempt) {
  if (lk.line.handle <= 0) {
    u16 rc = open_tty_hd(lk, drop_attempt);
    if (rc == 0) rc = init_dfue_hd(lk);
    if (rc != 0) {
      // A port whose settings were refused is given back as it was.
      if (lk.line.handle > 0) endehdlc(lk);
      return rc;
    }
  }
  out = std::make_unique<line_view>(lk);
  return 0;
}

hd::EdvLink& qdc_edv_of(qdc_link& lk) {
  return session_of(lk).edv;
}

void qdc_edv_checks(qdc_link& lk, qdc_edvchecks checks) {
  lk.on_session("edv checks", [checks = std::move(checks)](qdc_trsession& s) {
    if (auto* h = dynamic_cast<hdlc_session*>(&s)) h->checks = checks;
  });
}

const qdc_edvchecks& qdc_edv_checks_of(qdc_link& lk) {
  return static_cast<hdlc_session&>(*lk.session()).checks;
}

u16 qdc_edv_put(qdc_link& lk, const u8* data, std::size_t len, int priority) {
  edv_step step(lk);
  // A telegram longer than the channel carries is refused unsent.
  const hd::EdvBuf buf{static_cast<u16>(hd::MAXINFO), static_cast<u16>(len > 0xFFFF ? 0xFFFF : len),
                       const_cast<u8*>(data)};
  return session_of(lk).pack.EdvPackPut(buf, static_cast<long>(lk.par._tmo_exec), priority);
}

u16 qdc_edv_get(qdc_link& lk, hd::EdvBuf& out) {
  return qdc_edv_get(lk, out, static_cast<long>(lk.par._tmo_exec));
}

u16 qdc_edv_get(qdc_link& lk, hd::EdvBuf& out, long timeout) {
  edv_step step(lk);
  return session_of(lk).pack.EdvPackGet(out, timeout);
}

bool qdc_edv_pending(qdc_link& lk) {
  return session_of(lk).edv.ready(0);
}

u16 qdc_edv_clear(qdc_link& lk) {
  edv_step step(lk);
  return step.edv().EdvClear();
}

u16 qdc_edv_free(qdc_link& lk, const hd::EdvBuf& buf) {
  return session_of(lk).pack.EdvPackSetBuf(buf);
}

const qdc_transport qdc_hdlc_transport = {
    .name = "hdlc",
    .protocols = {2, 0},
    .form = qdc_recform::blocks,
    .flags = QDC_TR_DIALLED | QDC_TR_DEVORDER | QDC_TR_PASSWORD | QDC_TR_STATISTICS | QDC_TR_LINKCONTROL,
    .wait_factor = 3,
    .baud_factor = 0,
    .block_limit = 0xFFFF,
    // MOST 2 reaches a serial-line converter by the device field, MOST 3 is
    // a serial port like MOST 1.
    .lines = {{
        {qdc_linekind::serial},
        {qdc_linekind::socket, qdc_hostfix::ip_from_ddid},
        {qdc_linekind::serial},
        {qdc_linekind::socket},
    }},
    .session = hdlc_new,
    .open = hdlc_open,
    .release = hdlc_release,
    .close = hdlc_close,
    .exit = hdlc_exit,
    .request = hdlc_request,
    .send_block = hdlc_send_block,
    .receive_block = hdlc_receive_block,
    .telout = hdlc_telout,
};
