// The records the line works on, and through it every layer above: the line
// record, the HDLC/A settings and the configuration record (the run holds
// them; a link binds them by reference), the part of the telegram state the
// line reads and sets, the line state, and the services of neighbouring
// modules (trace, status record, screen marks, device lock, waits, link result
// checks) reached through one seam.
//
// Field names are the engine's own: the run's records are these (run control
// holds them), and the telegram state is the record conversion's (qdctel.h).
#pragma once

#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/qdcresult.h"
#include "core/qdcversion.h"
#include "line.h"
#include "qd/qdc_int64.h"

// ---- the run's link records ---------------------------------------------------------

// edv_chan: the line handed to every link operation.
struct EdvChan {
  std::string ddId;           // serial port name or host name (DEVI)
  std::string IPAddr;         // IP address or telephone number (TELN)
  std::int32_t PortAddr = 0;  // TCP port (BASE)
};

struct EdvCtrl {
  std::int16_t kennung = 0;     // flags of the framed channel (KENN)
  std::uint16_t size = 0;       // packing threshold (COMP)
  std::uint16_t paketSize = 0;  // packet size (PACK)
};

// edv_conf: the HDLC/A settings.
struct EdvConf {
  std::int32_t baudrate = 9600;
  std::int32_t pfTimer = 20;  // poll/final timer, steps of 20 ms
  std::int32_t frameTimer = 10;
  std::int32_t synTime = 50;
  std::int32_t idleDisc = 200;
  char parity = 'n';  // 'e', 'n' or 'o'
  std::uint8_t databits = 8;
  std::uint8_t stopbits = 1;
  std::uint8_t blockcheck = 1;  // 1 = CRC-16, other = LRC
  std::uint8_t flowcontrol = 1;
  std::uint8_t retryLimit = 3;
  std::uint8_t windowSize = 4;
  std::int8_t synChar = 0;
  EdvCtrl edvCtrl;
};

// qdc_conf: the configuration record.
struct QdcConf {
  std::uint16_t devno = 0;        // device number (DDID): suffix of per-device file names
  std::uint8_t _prot = 2;         // 1 TCP telegrams, 2 HDLC/A, 4 and 5 FTP
  char devtype = 'S';             // device type letter (STYP)
  std::int32_t passflag = 0;      // password flag (PASS)
  std::string passtext;           // password text (PTXT), at most 35
  char firstcmd = 0;              // first-job letter (IAKT), set by the job driver
  std::string firsttab;           // first-job table (IDNA), set by the job driver
  std::int32_t connstate = -1;    // state of the batch connection; -3 = hang up
  std::int16_t _modem = 0;        // not 0: dialled line (MOTY)
  std::uint16_t _modart = 1;      // connection kind of the line (MOST)
  std::uint16_t _modem_tmo = 0;   // modem time-out; pause factor of the lock (MTMO)
  std::string telno;              // telephone number or host (TELN), at most 31
  std::int32_t _tmo_exec = 0;     // execution time-out
  std::uint16_t rcv_retries = 0;  // receive retry count
  std::uint16_t rcv_pause = 0;    // receive pause, units of 10 ms
  std::uint16_t rcv_limit = 0;    // receive limit
  std::int32_t attempts = 0;      // attempt counter
  std::int32_t _wblk = 0;         // block repetitions (RETR)
  std::int32_t _wcmd = 0;         // command repetitions and lock retries (RCMD)
  std::uint16_t baudfactor = 1;   // set when the line opens
  std::int32_t statrow = -1;      // row of the status screen; -1 = none
  std::uint16_t dispmode = 0;     // display mode
  std::string _errlog;            // name of the error messages file
  std::uint8_t byteorder = 0;     // 1 = the device's numbers are byte-swapped (INMO)
  std::uint16_t devversion = 0;   // device program version: VERS * 100 + REV
  std::uint8_t tco = 1;           // QDC_TCO flag
  std::uint8_t hdst = 0;          // statistics switch (QDC_HDST)
  std::uint8_t wrne = 0;          // warning switch (QDC_WRNE)
  std::uint8_t startbanner = 1;   // START banner flag
  std::uint8_t endbanner = 1;     // END banner flag
  std::string initdir;            // init folder (QDC_INIT)
  std::uint8_t lock = 0;          // lock switch (QDC_LOCK)
  std::uint8_t brk = 1;           // break switch (QDC_BREAK)
  std::uint16_t KENN = 0;
  std::uint16_t COMP = 0;
  std::uint16_t PACK = 0;
  std::uint16_t BLCK = 0;
};

// The settings of the device record that only the link's transport reads,
// in a record of that transport's own: it makes them when the device file
// has been read for a job (its table's `configure`) and finds them here when
// it opens. None for a transport that has no such settings.
struct qdc_trconf {
  virtual ~qdc_trconf() = default;
};

// The link address pair: the device's HDLC/A address and the engine's.
struct QdcLinkAddr {
  std::uint8_t dest = 3;
  std::uint8_t src = 1;
};

// ---- telegram state ------------------------------------------------------------

// The telegram state is the record conversion's (conv/qdctel.h, above the
// line); edv_tel is the name this code uses. The line reports only in its
// result part and hands the whole of it on to the status hook.
struct qdc_tel;
using edv_tel = qdc_tel;

// The device's identification is the run's device version record; the
// program version VERS x 100 + REV beside it is the configuration record's
// `devversion` (par.devversion), and the scale number of the device that
// identified itself is the link's `dev_scale`.
using edv_devver = QdcVersion;

// ---- link parameters -------------------------------------------------------------

// A field of a run record that the link has always worked with in a narrower
// unsigned type: a read converts the stored value (a device file's -1 reads
// as 65535), a write stores the narrow value. The link's comparisons and
// limits stay what they were for negative and large values.
template <class View, class Stored>
class qdc_narrow {
 public:
  explicit qdc_narrow(Stored& v) : v_(&v) {}
  qdc_narrow(const qdc_narrow&) = default;
  // Assignment sets the value; the view stays on its record.
  qdc_narrow& operator=(const qdc_narrow& o) { return *this = static_cast<View>(o); }
  qdc_narrow& operator=(View x) {
    *v_ = static_cast<Stored>(x);
    return *this;
  }
  operator View() const { return static_cast<View>(*v_); }
  qdc_narrow& operator++() { return *this = static_cast<View>(static_cast<View>(*this) + 1); }
  qdc_narrow& operator--() { return *this = static_cast<View>(static_cast<View>(*this) - 1); }

 private:
  Stored* v_;
};

// The records a link reads, bound by reference: an engine run binds its own
// (line record, HDLC/A settings, configuration record, address pair, version
// records, trace switch and file, the transport's own settings).
struct qdc_linkbind {
  EdvChan& chan;
  EdvConf& conf;
  QdcConf& qc;
  QdcLinkAddr& addr;
  QdcVersion& engine;
  QdcVersion& device;
  std::int32_t& trcm;
  std::FILE*& trcfile;
  std::unique_ptr<qdc_trconf>& trconf;
};

// The set of records of a link on its own (tests, tools), with the defaults
// such a link has always had: TCP telegrams on a socket line.
struct qdc_linkrecs {
  qdc_linkrecs();
  qdc_linkbind bind() { return {chan, conf, qc, addr, engine, device, trcm, trcfile, trconf}; }
  EdvChan chan;
  EdvConf conf;
  QdcConf qc;
  QdcLinkAddr addr;
  QdcVersion engine;
  QdcVersion device;
  std::int32_t trcm = 0;
  std::FILE* trcfile = nullptr;
  std::unique_ptr<qdc_trconf> trconf;
};

// The run's records bound for one link, as the line and the transports read
// them. Every field but the few the link keeps itself (marked so) is the
// record's own field seen under the name these modules use: nothing is
// copied, so a change in the run's records is the link's at once.
struct qdc_linkpar {
  explicit qdc_linkpar(const qdc_linkbind& b);
  qdc_linkpar(const qdc_linkpar&) = delete;
  qdc_linkpar& operator=(const qdc_linkpar&) = delete;

  // The records themselves, for a link that works on them whole (HDLC/A).
  EdvChan& edv_chan;
  EdvConf& edv_conf;
  QdcConf& qdc_conf;
  // line record (edv_chan)
  std::string& ddId;       // DEVI: port name, host, FTP server
  std::string& IPAddr;     // TELN: host of a socket line
  std::int32_t& PortAddr;  // BASE
  // line settings (edv_conf)
  std::int32_t& baudrate;
  char& parity;
  std::uint8_t& databits;
  std::uint8_t& stopbits;
  std::uint8_t& flow;
  std::uint8_t& retryLimit;  // low byte of RETR
  std::uint8_t& blockcheck;  // BCHK
  // HDLC/A link settings and the address pair (DSTA, SRCA)
  std::int32_t& pfTimer;
  std::int32_t& frameTimer;
  std::int32_t& synTime;
  std::int32_t& idleDisc;
  std::uint8_t& windowSize;
  std::int8_t& synChar;
  std::uint8_t& dsta;
  std::uint8_t& srca;
  // configuration record (qdc_conf)
  std::uint8_t& _prot;
  std::uint16_t& _modart;
  qdc_narrow<u16, std::int16_t> _modem;
  std::uint16_t& _modem_tmo;
  qdc_narrow<u16, std::int32_t> _wcmd;
  qdc_narrow<u16, std::int32_t> _wblk;
  qdc_narrow<u32, std::int32_t> _tmo_exec;
  qdc_narrow<u16, std::int32_t> retry_counter;  // the attempt counter
  std::int32_t& dial_state;                     // the connection state
  std::uint16_t& DDID;
  char& STYP;
  std::uint16_t& KENN;
  std::uint16_t& devversion;  // device program version VERS x 100 + REV
  // The framed channel's settings (edv_conf.edvCtrl: KENN, COMP, PACK as
  // the transfer loop leaves them for the device's version)
  std::int16_t& pack_flags;
  std::uint16_t& pack_threshold;
  std::uint16_t& pack_size;
  std::uint8_t& INMO;
  std::uint8_t& wrne;       // QDC_WRNE
  std::string& init_dir;    // QDC_INIT folder (ping and tracert files), empty when unset
  char teln_text[33] = {};  // the link's own: address shown in status texts
  // engine identification sent in a program request (engine version record)
  std::uint8_t& eng_version;
  std::uint16_t& eng_revision;
  std::uint32_t& eng_date;
  // trace mode option trcm: bit 1 logs sent telegrams, bit 0 received ones
  std::int32_t& trcm;
  // the device record's settings only the transport reads (see qdc_trconf)
  std::unique_ptr<qdc_trconf>& trconf;
};

// ---- line state -----------------------------------------------------------------------

struct qdc_line {
  int handle = 0;  // 0: no line; else the socket or port descriptor
  bool is_serial = false;
  bool peer_closed = false;  // the device ended the connection
  bool timed_recv = false;   // the socket's receives wait at most read_ms by themselves
  // A read of the socket waits read_ms on the line and, when nothing came,
  // read_rest_ms through the engine's clock: 100 ms together.
  u32 read_ms = 100;
  u32 read_rest_ms = 0;
  bool saved_valid = false;
  termios saved{};
  // What the serial port was last asked for (a pty keeps only some of it).
  korvell::line::SerialSettings serial_asked;
  u16 wait_factor = 1;
  u16 baud_factor = 1;
  u8 connected = 0;  // link-up flag
};

// ---- services of neighbouring modules ----------------------------------------------------

struct qdc_linkhooks {
  // Debug trace (stderr.log) of one formatted line at a level.
  std::function<void(int level, const char* text)> trace;
  // Status record filled from the telegram state with a kind, shown and written.
  std::function<void(const edv_tel&, int st_kind)> status;
  // Status screen: a mark letter, and a text at column 25 of the status line.
  std::function<void(char mark)> mark;
  std::function<void(const char* text)> show;
  bool screen_on = false;
  // Device lock around open, close and release; 0 when taken.
  std::function<u16()> lock;
  std::function<void()> unlock;
  // Waits: milliseconds, and units of 10 ms (qdc_wait).
  std::function<void(u32 ms)> sleep_ms;
  std::function<void(u32 units)> wait10;
  // Of a wait of `ms` for the line, the part waited on the line itself (the
  // clock's choice; the rest goes through sleep_ms). Unset: all of it.
  std::function<u32(u32 ms)> line_wait_ms;
  // Milliseconds of the engine's monotonic clock, which the waits above
  // advance: a wait measured against it lasts the same under a test clock.
  std::function<std::uint64_t()> now_ms;
  // True once the user has broken the run: a wait for an answer gives up.
  std::function<bool()> broken;
  // The engine starts to wait for the device (a request goes out, or a read
  // has found nothing for a while): what the logs hold goes to their files.
  std::function<void()> waiting;
  // Link result checks of the reporting module.
  // The receive check reads the answer through `get` (a read with a time-out
  // in units of 10 ms, giving the read's result code); `r_tstat` is the
  // transport's buffer state of the answer.
  std::function<bool(struct qdc_link&, short& mode, const std::function<u16(std::int32_t)>& get,
                     std::int16_t r_tstat)>
      recv_check;
  // The connection check after a job's first request.
  std::function<bool(struct qdc_link&)> conn_check;
  // Version report written after a program identification.
  std::function<void(const edv_devver&, u16 scale)> version_report;
};

// ---- the line's view of a link --------------------------------------------------------

// What the line functions work on: the link's parameters, its line state, the
// telegram state it reports in and the services it reaches. The engine's
// link record (link/qdcedv_state.h) is one.
struct qdc_lines;
struct qdc_lineport {
  // A template so that the telegram state, which the line knows only by name,
  // is whole where a link is made, and its result part is taken there.
  template <class Tel>
  qdc_lineport(const qdc_linkbind& b, Tel& t) : par(b), tel(t), result(t) {}
  qdc_lineport(const qdc_lineport&) = delete;
  qdc_lineport& operator=(const qdc_lineport&) = delete;

  qdc_linkpar par;
  qdc_line line;
  edv_tel& tel;
  qdc_result& result;  // the result part of `tel`
  qdc_linkhooks hooks;
  // The lines the link's transport gets by MOST (line/qdcline.h); unset: a
  // socket for MOST 2 to 4, a serial port otherwise.
  const qdc_lines& (*lines)(qdc_lineport&) = nullptr;
};
