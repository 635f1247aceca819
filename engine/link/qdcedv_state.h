// The records the line, the TCP transport and the EDV steps work on: the part
// of the telegram state they read and set, the field descriptors, the field
// block list, the device version record, the link parameters, the line state,
// and the services of neighbouring modules (trace, status record, screen
// marks, device lock, waits, link result checks) reached through one seam.
//
// Field names are the engine's own, so that the telegram state of the record
// conversion and the link records of run control can take the place of these
// declarations without touching the code that uses them.
#pragma once

#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "line.h"
#include "qd/qdc_int64.h"
#include "qdctel.h"
#include "transport.h"

// ---- telegram state ------------------------------------------------------------

// The telegram state, its field descriptors and the field block list are the
// record conversion's (qdctel.h); the names here are the ones this code uses.
using edv_tel = qdc_tel;
using edv_fdesc = qdc_fdesc;
using edv_fblentry = qdc_fbe;
using edv_fbl = qdc_fbl;
inline constexpr int EDV_MAXFIELDS = QDC_MAXFLD;

// Values of the table "WARE  " (138 bytes in the original's descriptor area).
struct edv_ware {
  u32 WRSO = 0;
  u32 WRIS = 0;
  u16 WLIS_len = 0;
  char WLIS[128] = {};
};

// The device's identification (device version record) and the program
// version VERS x 100 + REV beside it.
struct edv_devver {
  u8 FLAG = 0;
  u8 VERS = 0;
  u16 REV = 0;
  u32 DATE = 0;
  char PROG[12] = {};
  char KUND[80] = {};
  char SOND[20] = {};
  u16 LDBV = 0;
  u16 LDBR = 0;
  u32 IBDT = 0;
  u16 COPG = 0;
  u16 version = 0;  // VERS * 100 + REV
  u16 scale = 0;    // scale number of the device that identified itself
};

// ---- link parameters -------------------------------------------------------------

// What the line and the protocol read of the line record (edv_chan), the
// HDLC/A settings (edv_conf) and the configuration record (qdc_conf).
struct qdc_linkpar {
  // line record
  std::string ddId;    // DEVI: port name, host, FTP server
  std::string IPAddr;  // TELN: host of a socket line
  long PortAddr = 0;   // BASE
  // line settings
  long baudrate = 9600;
  char parity = 'n';
  int databits = 8;
  int stopbits = 1;
  int flow = 0;
  u16 retryLimit = 0;  // low byte of RETR
  u16 blockcheck = 0;  // BCHK
  // HDLC/A link settings and the address pair (DSTA, SRCA)
  long pfTimer = 20;
  long frameTimer = 10;
  long synTime = 50;
  long idleDisc = 200;
  u8 windowSize = 4;
  std::int8_t synChar = 0;
  u8 dsta = 3;
  u8 srca = 1;
  // configuration record
  u16 _prot = 1;
  u16 _modart = 4;
  u16 _modem = 0;
  u16 _modem_tmo = 0;
  u16 _wcmd = 0;
  u16 _wblk = 0;
  u32 _tmo_exec = 1250;
  u16 retry_counter = 0;
  int dial_state = -1;
  u16 DDID = 0;
  char STYP = 'S';
  u16 KENN = 0;
  // The framed channel's settings (edv_conf.edvCtrl: KENN, COMP, PACK as
  // the transfer loop leaves them for the device's version)
  std::int16_t pack_flags = 0;
  u16 pack_threshold = 0;
  u16 pack_size = 0;
  int INMO = 0;
  bool wrne = false;        // QDC_WRNE
  std::string init_dir;     // QDC_INIT folder (ping and tracert files), empty when unset
  char teln_text[33] = {};  // address shown in status texts
  // engine identification sent in a program request
  u16 eng_version = 9;
  u16 eng_revision = 16;
  u32 eng_date = 0;
  // trace mode option trcm: bit 1 logs sent telegrams, bit 0 received ones
  int trcm = 0;
  // Empty reads after which an answer counts as missing (2000 x 0.1 s).
  u16 tcp_maxempty = 2000;
  // FTP channel (FCHA), login (FUSR, PTXT), and the pause between two looks
  // for an answer file in units of 10 ms, which the transfer loop sets.
  int ftpchan = 0;
  std::string ftpuser;
  std::string ftppass;
  u32 ftp_poll = 50;
};

// ---- line state -----------------------------------------------------------------------

struct qdc_line {
  int handle = 0;  // 0: no line; else the socket or port descriptor
  bool is_serial = false;
  bool peer_closed = false;  // the device ended the connection
  bool timed_recv = false;   // the socket's receives wait at most 100 ms by themselves
  bool saved_valid = false;
  termios saved{};
  // What the serial port was last asked for (a pty keeps only some of it).
  korvell::line::SerialSettings serial_asked;
  u16 wait_factor = 1;
  u16 baud_factor = 1;
  u8 connected = 0;  // link-up flag
};

// ---- services of neighbouring modules ----------------------------------------------------

// One telegram read from the framed channel: its result code and bytes.
struct qdc_edvget {
  u16 code = 0;
  const u8* data = nullptr;
  std::size_t len = 0;
};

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
      TCP_recv_check;
  std::function<bool(struct qdc_link&)> edv_conn_check;
  // The checks of the framed channel: a send step judged by its result code,
  // and a receive through `get` (a read with a time-out) that counts dummy
  // frames, handing each back through `release`, until `dummies` of them
  // have come.
  std::function<bool(struct qdc_link&)> edv_step_check;
  std::function<bool(struct qdc_link&, short& mode, u16 dummies,
                     const std::function<qdc_edvget(std::int32_t)>& get,
                     const std::function<void()>& release)>
      edv_recv_check;
  // Version report written after a program identification.
  std::function<void(const edv_devver&)> version_report;
};

// Everything one engine run keeps about its connection; a test makes a fresh one.
struct qdc_link {
  // With its own telegram state, or sharing the run's (the record
  // conversion's) so that both sides of a transfer see one g_tel.
  qdc_link() : tel(own_tel) {}
  explicit qdc_link(edv_tel& shared) : tel(shared) {}
  qdc_link(const qdc_link&) = delete;
  qdc_link& operator=(const qdc_link&) = delete;

  qdc_linkpar par;
  qdc_line line;
  edv_tel own_tel{};
  edv_tel& tel;
  edv_devver dev;
  edv_ware ware;
  u16 rejected_block = 0;  // block number of a device rejection (52050, 52079)
  qdc_linkhooks hooks;
  std::FILE* trcfile = nullptr;  // qdc_trc.log, open when trcm > 0
  // Telegram kind of the next request (TCP telegrams: 1..9; 0 for block form;
  // file exchange: the kind of the exchange, 9 a table sent within it).
  u16 tel_kind = 2;
  // The records of a table that travels within one request (file exchange):
  // reads the next record into the send buffer of the transport's telout and
  // gives PCread's level (below 2 a record, 2 or 3 the end, above 3 a
  // failure). Unset when the request carries no table.
  std::function<u16()> next_record;
  // A prepared exchange file the request sends as it stands (file exchange);
  // empty when the request is written from the job.
  std::string exchange_file;
  // The transport of the device kind in par._prot, with its session.
  const qdc_transport& transport();
  qdc_trsession* session() {
    transport();
    return session_.get();
  }

 private:
  const qdc_transport* transport_ = nullptr;
  u16 transport_prot_ = 0;
  std::unique_ptr<qdc_trsession> session_;
};
