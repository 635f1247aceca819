// Run control of the engine: the job record, the version records, the device
// record and device file, the error messages file, the orderly end of a run
// and the break handling. The run's start, which calls these, is run/qdcrun.h.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/qdc_codes.h"
#include "core/qdcversion.h"

struct QdcState;

// ---- Job record (`file` in the traces) -------------------------------------

inline constexpr std::size_t QDC_PFELD_MAX = 232;      // parameter field
inline constexpr std::size_t QDC_ERRTEXT_MAX = 228;    // error text (char[229])
inline constexpr std::size_t QDC_DNAME_MAX = 6;        // table name
inline constexpr std::size_t QDC_DESCCOPY_MAX = 2600;  // 100 descriptors of 26 bytes

struct QdcJob {
  char cmd = 0;                // command letter: C H I N R S T U (B L M P W internal)
  std::uint16_t kind = 0;      // data kind: 2 = a file
  std::string datd;            // data folder
  std::string _fsw;            // data file name
  std::string parf;            // parameter file name
  std::string staf;            // status file name
  std::string _D_Name;         // table name, at most 6 characters
  std::uint16_t tid = 0;       // scale id 0..64
  std::uint32_t opt = 0;       // option bits: bit 0 = "o"/"O" flag of S and H jobs
  std::uint32_t P_len = 0;     // length of the parameter field
  std::uint16_t tel_kind = 0;  // telegram kind asked for by an internal job, 0 = from the table name
  std::array<std::uint8_t, QDC_PFELD_MAX> P_Feld{};  // parameter field (may hold binary bytes)
  // Transfer work fields, kept by the transfer loop.
  std::uint16_t desc_size = 0;                             // bytes used in desc_copy
  std::array<std::uint8_t, QDC_DESCCOPY_MAX> desc_copy{};  // copy of the field descriptors
  std::uint16_t reclen = 0;                                // maximum record length of the table
  const std::uint8_t* dial = nullptr;                      // W job: text to dial (points into P_Feld)
  std::uint32_t done = 0;                                  // blocks done so far in this transfer
  std::uint32_t total = 0;                                 // records (send) or blocks (fetch) to carry
  std::uint8_t ext = 0;                                    // extension flag ("x"/"X" of S and H jobs)
  std::uint8_t resume = 0;                                 // resume flag
  std::uint16_t _ablk = 0;                                 // current block number
  std::uint16_t _E_Status = 0;                             // result code of the job
  std::uint16_t _E_level = 0;                              // error level of the job, 0..6
  std::string errtext;          // text of the last failure (at most QDC_ERRTEXT_MAX)
  std::string modemtext;        // text of the modem state (at most 29)
  std::uint8_t st_written = 0;  // a final status entry of the job was written

  // The parameter field as text, up to its first zero byte or P_len.
  std::string pfeld_text() const;
  // Sets the parameter field to `text` (at most QDC_PFELD_MAX - 1 bytes) and
  // P_len to its length; returns false and changes nothing when too long.
  bool set_pfeld(const std::string& text);
};

// ---- Version records ------------------------------------------------------

// Third and fourth parts of the engine's version number (9.16.9.0).
inline constexpr std::uint16_t QDC_VERSION_3 = 9;
inline constexpr std::uint16_t QDC_VERSION_4 = 0;

// The engine's own record: VERS 9, REV 16, PROG "01234567890", KUND eleven
// blanks, SOND "ZQCom WINDOWS", DATE `date`.
QdcVersion qdc_engine_version(std::uint32_t date);
// The device's record before it answered: all zero, COPG 0xFFFF.
QdcVersion qdc_device_version();
// Sets both version records of the run; the engine's date is the time of the
// program file s.program (0 when it cannot be opened).
void qdc_setversions(QdcState& s);

// ---- Device record --------------------------------------------------------

// Texts are held terminated and never longer than their field in the file
// (DEVI 127 when replaced by /host or QDC_DEVICE).
struct QdcDevice {
  std::uint16_t DDID = 0;
  std::uint16_t INTL = 0;
  std::uint32_t BASE = 0;
  std::string DEVI;
  std::uint16_t DSTA = 0;
  std::uint16_t SRCA = 0;
  std::uint16_t DBIT = 0;
  std::string PARI;
  std::uint16_t STOP = 0;
  std::uint32_t BAUD = 0;
  std::uint16_t BCHK = 0;
  std::uint32_t PFTI = 0;
  std::uint32_t FRTI = 0;
  std::uint16_t RETR = 0;
  std::uint16_t WIND = 0;
  std::uint16_t SYNC = 0;
  std::uint32_t SYNT = 0;
  std::uint32_t IDLE = 0;
  std::uint16_t PROT = 0;
  std::string STYP;
  std::uint16_t PASS = 0;
  std::string PTXT;
  std::string IAKT;
  std::string IDNA;
  std::uint16_t MOTY = 0;
  std::uint16_t MOST = 0;
  std::string TELN;
  std::uint16_t RCMD = 0;
  std::uint16_t LOZE = 0;
  std::string ELOG;
  std::uint16_t INMO = 0;
  std::uint16_t MENU = 0;
  std::uint32_t AUSW = 0;
  std::uint32_t SOUT = 0;
  std::uint32_t TOUT = 0;
  std::uint16_t MTMO = 0;
  std::uint16_t FLOW = 0;
  std::uint16_t KENN = 0;
  std::uint16_t COMP = 0;
  std::uint16_t PACK = 0;
  std::uint16_t BLCK = 0;
  std::string FUSR;
  std::uint16_t FCHA = 0;
};

inline constexpr std::size_t QDC_DEVI_MAX = 127;

// Reads the device file s.g_cmdpar.devf into `dev`; writes the default
// device file when (and only when) the file does not exist.
std::uint16_t qdc_filldev(QdcState& s, QdcDevice& dev);
// Reads a device file from memory into `dev` (the reader of qdc_filldev
// without the file, the host name and the environment). Returns 0 or one
// of the device file results.
std::uint16_t qdc_devparse(const std::uint8_t* data, std::size_t size, QdcDevice& dev);
// The bytes of the default device file for `dev` as its defaults are set
// (1346-byte header and one 284-byte record).
std::vector<std::uint8_t> qdc_devdefault_bytes(const QdcState& s, const QdcDevice& dev);
// Sets `dev` to the values of the default device file (PTXT and TELN empty).
void qdc_devdefaults(QdcDevice& dev);
// Chooses the error messages file name (/err, ELOG, QDC_ERR) after the
// start-up defaults (qdc_iodefaults), and opens it.
std::uint16_t qdc_ilog(QdcState& s, QdcDevice& dev);

// ---- Run ------------------------------------------------------------------

// Thrown by errexit; qdc_main catches it and returns the status. Nothing
// else may catch it.
struct QdcExit {
  int status;
};

// Ends the run: restores the console, ends the logs, removes an empty error
// messages file, closes the trace files and leaves with `status`.
[[noreturn]] void errexit(QdcState& s, const char* message, int status);

// The work of the break handler, run on the main thread once a break was
// requested (qdc_break_requested()). Never returns.
[[noreturn]] void qdc_breakhandler(QdcState& s, int event);
// Ends the run through the break handler when a break was requested; the
// engine calls it after every wait and every line operation.
void qdc_breakcheck(QdcState& s);

// True when the file can be opened for reading.
bool qdc_fexists(const std::string& name);
