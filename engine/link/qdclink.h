// Link parameters: the line record edv_chan, the HDLC/A settings edv_conf and
// the configuration record qdc_conf, filled from the device record before a
// job, and the time-outs derived from the baud rate.
#pragma once

#include <cstdint>
#include <string>

struct QdcState;
struct QdcDevice;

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
  std::int16_t _ftpchan = 0;  // FTP channel number (FCHA)
  std::string ftpuser;        // FTP login (FUSR)
  std::string ftplog;         // the FTP channel's log file once set (empty: none)
};

// The link address pair: the device's HDLC/A address and the engine's.
struct QdcLinkAddr {
  std::uint8_t dest = 3;
  std::uint8_t src = 1;
};

// Sets the defaults of edv_chan, edv_conf and qdc_conf (fields without a
// default keep their value) and clears the error messages file name.
void qdc_linkdefaults(QdcState& s);

// Fills the link records from the device record. Returns 0 or the mapped
// result of a failed FTP attach.
std::uint16_t qdc_ipar(QdcState& s, QdcDevice& dev);
// Fills the time-outs the device file leaves at 0. Returns 0.
std::uint16_t qdc_timeouts(QdcState& s, const QdcDevice& dev);
// Time-out derived from the baud rate and packet size on a transport.
struct qdc_transport;
std::uint32_t qdc_baudtmo(const qdc_transport& tr, std::uint32_t mode, std::uint32_t baud,
                          std::uint32_t size);
// Status row and display mode for LOZE.
void qdc_lozemode(std::uint16_t loze, std::int32_t& statrow, std::uint16_t& dispmode);
// The console title for the current option block.
std::string qdc_title(const QdcState& s);
