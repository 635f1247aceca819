// The HDLC/A interface of the engine: frames (DLE STX ... DLE ETX with a CRC-16
// or LRC block check), the balanced link to one scale (set-up, evaluation of
// every received frame, receive queues, statistics) and the telegram exchange
// with acknowledgement. One EdvLink holds all of it for one run; a test makes
// a fresh one.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/qdc_codes.h"
#include "line/qdcline_recs.h"
#include "transport/hdlc/hdlc_line.h"

namespace korvell::hdlc {

inline constexpr u8 DLE = 0x10, STX = 0x02, ETX = 0x03, SYN = 0x16;

inline constexpr std::size_t MAXINFO = 2000;         // longest information field sent
inline constexpr std::size_t EMPFBUF = 4010;         // receive buffer
inline constexpr std::size_t EMPF_LIMIT = 4006;      // read no further than this position
inline constexpr std::size_t EMPF_ETX_LIMIT = 2003;  // ETX must stand before this position

// ---- block checks and frames (pure) --------------------------------------------------

// Both walk stuffed bytes: a DLE makes the walk take the byte behind it, so a
// doubled DLE counts once.
u8 lrc_make(const u8* p, std::size_t n);
u16 crc16_make(const u8* p, std::size_t n);
int lrc_check(const u8* p, std::size_t n, u8 expected);
int crc16_check(const u8* p, std::size_t n, u16 expected);

// Whether a control byte carries an information field (I, UI, TEST, FRMR).
bool hasInfo(u8 control);
// The frame on the line: DLE STX, address, control, information (each 0x10
// doubled), DLE ETX, two check bytes. CRC-16 when crc, else LRC.
std::vector<u8> buildFrame(u8 address, u8 control, const u8* info, std::size_t len, bool crc);

// ---- records ---------------------------------------------------------------------------

// The line record, the HDLC/A settings and the configuration record are the
// run's (line/qdcline_recs.h): the link is bound to them by reference when it
// is set up, and a test builds fresh ones.
using ::EdvChan;
using ::EdvConf;
using ::QdcConf;
using EdvCtrlSettings = ::EdvCtrl;
using ::QdcLinkAddr;  // the address pair: dest the scale, src the engine

// The frame record shared by the frame layer and the link.
struct HdlcMsg {
  u16 rc = 0;
  u8 buf[4004] = {};
  std::int16_t len = 0;
  int init_merk = 0;  // control byte to send, or 0xFF open the line, 0xFEF/0xFFF nothing
  u8 adresse = 0;
  u8 steuer = 0;
};
inline constexpr int OPEN_LINE = 0xFF;

// A telegram handed between the layers.
struct EdvBuf {
  u16 bufSize = 0;
  u16 usedSize = 0;
  u8* bufAddr = nullptr;
};

struct EdvStatistics {
  u16 iFramesSent = 0, iFramesRecvd = 0, uiFramesSent = 0, uiFramesRecvd = 0;
  u16 retries = 0, rejectsSent = 0, rejectsRecvd = 0, overflows = 0;
};

// What the telegram state of the job protocol learns from the link set-up,
// and the block number the exchange reads from it.
struct TelNote {
  u16 waits = 0;
  u16 Q_Nummer = 0;
  u16 E_level = 0;
  u16 ablk = 0;
};

// Settings of the framed channel given by EdvCtrl 3.
struct PackingSettings {
  std::int16_t mode = 0;
  std::int16_t headerFlags = 0;
  u16 threshold = 0;
  u16 packetSize = 0;
};

struct EdvCtrlArg {
  QdcLinkAddr addr;              // command 0
  EdvConf conf;                  // command 1
  const EdvBuf* text = nullptr;  // command 2
  EdvCtrlSettings packing;       // command 3
};

struct EdvStatusOut {
  EdvStatistics stats;
  const EdvConf* conf = nullptr;
  const QdcLinkAddr* addr = nullptr;
  const EdvChan* chan = nullptr;
  std::vector<u8> xid;
};

// Opens and sets up the line: 0 with a stream, or the line's result code.
using LineOpener = std::function<u16(std::unique_ptr<ByteStream>& out)>;

struct EdvHooks {
  std::function<void(int level, const char* text)> trace;  // one formatted trace line
  std::function<void(char mark)> mark;                     // status-screen letter
  Sleeper sleep;                                           // real sleep when empty
  LineOpener open;                     // how the line is opened (the engine's line layer); unset: no line
  std::function<std::uint64_t()> now;  // monotonic milliseconds; a steady clock when empty
};

// Passes and attempts per byte of a receive wait.
struct WaitPlan {
  long passes;
  long wieder;
};
WaitPlan waitPlan(long zeit, long baudrate);

class EdvLink {
 public:
  EdvLink();
  EdvHooks hooks;
  TelNote tel;
  PackingSettings packing;

  // ---- frames
  u16 hdlcsend();
  u16 hdlcsendschl();
  u16 hdlcempf(long wieder);
  u16 hdlcempfschl(long& count, long wieder);
  void sync_senden();
  HdlcMsg hdlc_msg;

  // ---- link
  // Sets the link up on the records given, which it holds by reference (they
  // must outlive the link's use of them) and reads as they stand at each step.
  u16 EdvInit(EdvChan& chan, const QdcLinkAddr& addr, EdvConf& conf, QdcConf& qconf);
  // Binds the link to records without setting it up: the engine's transport
  // binds the run's before every use, so that a link cleared without a set-up
  // (EdvClear) works on them too.
  void bind(EdvChan& chan, EdvConf& conf, QdcConf& qconf) {
    chan_ = &chan;
    conf_ = &conf;
    qconf_ = &qconf;
  }
  u16 EdvClear();
  u16 EdvExit();
  u16 EdvDisc();
  u16 EdvCtrl(int cmd, const EdvCtrlArg& arg);
  u16 EdvStatus(int request, EdvStatusOut& out);
  u16 lesen_waage(long zeit);
  u16 auswertung();
  u16 send_init(int par);
  // Gives the line's old settings back and closes it.
  void endehdlc();
  // Forgets the line without closing it: for a line whose owner closes it
  // (the engine's line layer), so the next frame opens it afresh.
  void dropLine();

  // ---- telegrams
  u16 EdvPut(const EdvBuf& buf, long timeout, int priority);
  u16 EdvCheckGet(int priority, EdvBuf& out, long timeout);
  u16 EdvFreeBuf(const EdvBuf& buf);

  // ---- state, readable by the transport and by tests
  bool initialised = false;
  bool connected = false;
  u8 szaehler = 0;  // V(S)
  u8 vr = 0;        // V(R), shifted into bits 5-7
  u8 antwort = 0;
  bool retry = false;
  bool zeitout = false;
  bool receiveLock = false;
  bool merker_DLE = false;
  u16 g_reject = 0;
  EdvStatistics stats;
  QdcLinkAddr addr;
  // The records the link is bound to (EdvInit); unbound before.
  EdvChan& edv_chan() const { return *chan_; }
  EdvConf& edv_conf() const { return *conf_; }
  QdcConf& qdc_conf() const { return *qconf_; }
  // The block check in use: the configured one, or the other one while the
  // set-up tries it. The link's own, so that the run's record keeps what the
  // device file says and the next set-up starts from it.
  u8 blockCheck() const { return check_; }
  // The framed channel's flags and whether the scale's numbers are
  // byte-swapped (INMO 1): as the bound records say, those of fresh records
  // while the link is unbound.
  std::int16_t packFlags() const { return conf_ ? conf_->edvCtrl.kennung : EdvConf{}.edvCtrl.kennung; }
  bool swapped() const { return (qconf_ ? qconf_->byteorder : QdcConf{}.byteorder) == 1; }
  ByteStream* line() const { return line_.get(); }
  std::size_t queued(int priority) const { return (priority ? uiq_ : iq_).order.size(); }
  // Whether a telegram of that queue may be taken without waiting: one is
  // queued, or bytes wait in the frame reader or on the line.
  bool ready(int priority) const {
    return queued(priority) > 0 || rfill_ > ridx_ || (line_ && line_->pending());
  }
  // One trace line through the hooks, printf style.
  void trace(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

 private:
  struct RecvBuf {
    u16 usedSize = 0;
    std::array<u8, MAXINFO> data{};
  };
  // A receive queue over a fixed pool of buffers; only its head is freed.
  struct Queue {
    explicit Queue(std::size_t n) : bufs(n) {
      for (std::size_t i = n; i-- > 0;) freeList.push_back(static_cast<int>(i));
    }
    std::vector<RecvBuf> bufs;
    std::vector<int> freeList;
    std::deque<int> order;  // buffers in use, head first
    bool full() const { return freeList.empty(); }
  };
  struct SendSlot {
    u8 kind = 0xFF;  // 0xFF free, 0 I-frame, 3 UI
    u8 dest = 0;
    u16 status = 0;
    u16 bufSize = 0;
    u16 usedSize = 0;
    std::array<u8, MAXINFO> data{};
  };

  void sleepMs(u32 ms);
  std::uint64_t nowMs();
  void reset();
  u16 openLine();
  // A command frame to the scale, sent up to `attempts` times until taken()
  // accepts the evaluated answer: 1 accepted, 0 not, -1 write failed.
  int command(const char* who, u8 control, const u8* info, std::size_t len, int attempts,
              const std::function<bool()>& taken, int& failed, u16& last);
  u16 sendFrame(u8 address, u8 control, const u8* info = nullptr, std::size_t len = 0);
  u16 writeFrame(const std::vector<u8>& frame, bool withInfo);
  bool getByte(u8& dst, int mode);
  u16 awaitByte(u8& dst, int mode, long wieder, long& nodatcnt);
  u16 faultyFrame(u16 rc, u16 result);
  bool store(int priority, u8 address);
  void acknowledgeSlot(bool counted);
  Queue& queueOf(int priority) { return priority ? uiq_ : iq_; }
  void hdlc_setframe(const SendSlot& slot, int priority);
  void EdvPutTrace(int n, int slot);
  // The counts of one EdvPut: passes t, of them u that the scale asked to
  // wait (RNR, UI), passes that count no attempt, and whether the telegram
  // goes out again on the next pass.
  struct PutPasses {
    int t = 0, u = 0, uncounted = 0;
    bool resend = false;
  };
  // A free send slot, or -1.
  int freeSlotIndex() const;
  // Builds the telegram's I- or UI-frame (fresh) or repeats the one built,
  // and writes it: the write's result.
  u16 sendTelegramFrame(const SendSlot& slot, int ih, int priority, bool fresh);
  // Judges the scale's answer `antwort` to the telegram in slot `ih`: true
  // when the put ends, with `result`; else the passes are counted on.
  bool judgePutAnswer(SendSlot& slot, int ih, int priority, PutPasses& p, u16& result);
  void freeSlot(int slot);
  bool isCrc() const { return check_ == 1; }
  // The silence limit inside a frame read, in milliseconds: the record's
  // value read unsigned, as the link has always taken it.
  long tmoExec() const { return static_cast<u32>(qconf_->_tmo_exec); }

  EdvChan* chan_ = nullptr;
  EdvConf* conf_ = nullptr;
  QdcConf* qconf_ = nullptr;
  u8 check_ = 1;
  std::unique_ptr<ByteStream> line_;
  std::array<u8, 250> rbuf_{};
  std::size_t rfill_ = 0, ridx_ = 0;
  unsigned reads_ = 0;    // line reads so far: a receive pass reads the line once
  bool heldDle_ = false;  // a DLE that ended a pass may start the next frame
  std::array<u8, EMPFBUF> empfbuf_{};
  int lastCtrl_ = -1;  // last queued frame's control byte, -1 none
  int lastLen_ = 0;
  Queue iq_{10};
  Queue uiq_{3};
  std::array<SendSlot, 8> slots_{};
  std::array<int, 8> ackTable_{};  // slot index by N(S), -1 none
  bool uiAcked_ = false;
  std::vector<u8> lastTelegramFrame_;
};

}  // namespace korvell::hdlc
