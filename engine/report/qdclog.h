// Job logs, error messages file and the status record of the engine.
//
// Every message the engine shows or logs passes through one status record: a
// step fills it, shows it on the console (qdc_st_show) and writes it into the
// batch log, the command log, the debug file and the error messages file
// (qdc_st_write). The error messages file is what the calling programs judge a
// run by: it exists after the run exactly when an error entry was written.
//
// All files are written in binary mode with explicit CR LF line ends, so that a
// log line takes exactly 80 bytes, as the batch log ring arithmetic needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/qdc_codes.h"

// The status record: one message on its way to the console and the files.
struct qdc_status {
  uint8_t st_kind = 0;     // 0 nothing, 1 logs, 2 error messages file, 3 both
  char st_ident = ' ';     // command letter; blank: no header line
  char st_table[6] = {};   // table name, not terminated when 6 long
  uint16_t st_addr = 0;    // device address
  uint32_t st_arec = 0;    // records done ("#B")
  uint32_t st_maxrec = 0;  // records in all ("#M")
  uint16_t st_qnr = 0;     // result code ("Q")
  uint16_t st_level = 0;   // error level ("L")
  char st_text[512] = {};  // message text, zero-terminated
};

// A version record as the reports print it (the engine's own, or the one the
// device gave in its program answer).
struct qdc_logver {
  unsigned vers = 0;
  unsigned rev = 0;
  uint32_t date = 0;  // seconds since 1970
  std::string prog;   // program (article) number
  std::string sond;   // execution text
  std::string kund;   // customer text
};
// A version record (the engine's, or the device's answer) as the reports print it.
struct QdcVersion;
qdc_logver version_of(const QdcVersion& v);

// The command-line options that the START block of the logs lists; numbers
// below 0 were not given.
struct qdc_logopts {
  std::string devf, cmd, tab, tid, datd, datf, parf, staf, ptab, ptyp, pext, log, err, debg, conf, trcf, host;
  int test = -1, ment = -1, filt = -1;
};

// Settings the run control hands to the logs before a job.
struct qdc_logset {
  bool has_log = false;        // QDC_LOG is set
  std::string log_dir;         // its value
  bool has_init = false;       // QDC_INIT is set
  std::string init_dir;        // its value
  unsigned long logz = 10000;  // LOGZ: batch log lines, and the error file bound (x 80 bytes)
  uint16_t ddid = 0;           // device number
  std::string opt_log;         // option /log: replaces the batch log path
  std::string errlog;          // the error messages file chosen by the device set-up
  bool start_banner = true;
  bool end_banner = true;
  int line_display = 0;                   // LOZE when 2 or less, else -1; lines are printed when above 0
  uint16_t progress_step = 1;             // console thinning step (the baud factor of the line)
  int testmode = 0;                       // debug trace level
  std::FILE* debug = nullptr;             // debug file (owned by the run control), or none
  qdc_logopts opts;                       // options listed in the START block
  qdc_logver engine;                      // engine version record
  unsigned engine_v3 = 9, engine_v4 = 0;  // third and fourth parts of the engine version
  qdc_logver device;                      // device version record (vers 0: not known)
  uint16_t device_addr = 0;               // device address printed in the device block
  std::FILE* out = stdout;                // where status lines are shown
  // Debug trace sink: (level, text). The texts carry their own line end.
  std::function<void(int, const std::string&)> trace;
  // Whether the sink takes a trace of a level at all (none: it takes all):
  // a trace nobody takes is not formatted.
  std::function<bool(int)> tracing;
  // Local time of the line prefixes; replaceable for tests.
  std::function<std::tm()> now;
};

// The engine-wide values of the logs: open files, the ring counter and the
// status record. One per run; tests create fresh ones.
struct qdc_logstate {
  qdc_logset set;
  qdc_status st;
  std::FILE* bat = nullptr;  // batch log (ring)
  std::FILE* cmd = nullptr;  // command log
  int stat = -1;             // status log, its one line rewritten in place
  std::size_t stat_len = 0;  // length of the line it holds
  std::FILE* err = nullptr;  // error messages file
  long batcnt = 0;           // batch log line index counter
  bool err_header = false;   // the error messages file has its header block
  std::string err_path;      // path the error messages file was opened with
  std::string bat_name, cmd_name, stat_name;
  // The time prefix of the second it was made for (lines come by the
  // thousand a second during a transfer; the prefix changes once a second).
  std::time_t prefix_at = -1;
  std::string prefix_text;
  // When the batch and command logs were last flushed (see qdc_logs_flush).
  std::chrono::steady_clock::time_point flushed_at{};
  // The buffers of the batch and command log streams (see qdc_logs_flush).
  std::unique_ptr<char[]> bat_buf, cmd_buf;

  qdc_logstate() = default;
  qdc_logstate(const qdc_logstate&) = delete;
  qdc_logstate& operator=(const qdc_logstate&) = delete;
  ~qdc_logstate();  // closes whatever is still open, without removing anything
};

// Trace through the state's sink (printf-style, bounded).
void qdc_logtrace(const qdc_logstate& ls, int level, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// File names (Linux paths) of the three logs for the current settings.
struct qdc_lognames {
  std::string bat, cmd, stat;
};
qdc_lognames qdc_lognames_for(const qdc_logset& set, bool apply_opt_log);
// Path of the error messages file, or empty when there is none.
std::string qdc_errpath_for(const qdc_logset& set);

// Lets the lines of the batch and command logs out to their files. The
// logs take a line each for every record of a transfer; a write to the file
// for each of them costs more than the record's whole exchange, so lines
// wait in the stream's buffer and go out: when 100 ms have passed since the
// last flush (looked at with every line), at each write of the status log
// (every 10 records), whenever the engine starts to wait for a device (a
// request, or a read that found nothing for 100 ms) and when the logs close.
// A log that someone watches lags at most 100 ms behind the job, and a run
// that is killed outright loses at most the lines of that last window; a
// broken run (Ctrl+C, SIGTERM) ends through the closing of the logs.
// `due_only`: only when the 100 ms have passed.
void qdc_logs_flush(qdc_logstate& ls, bool due_only = false);

// Error messages file and logs.
uint16_t qdc_err_open(qdc_logstate& ls);
uint16_t qdc_openlogs(qdc_logstate& ls);
int qdc_log_close(qdc_logstate& ls);
int qdc_endlogs(qdc_logstate& ls);
int qdc_trc_close(qdc_logstate& ls, std::FILE*& trace_file, const std::string& trace_name,
                  std::FILE*& debug_file, const std::string& debug_name);

// Line pieces, exposed for the reports and for tests.
std::string qdc_timeprefix(const std::tm& t);     // "dd.mm.yy hh:mm:ss | "
std::string qdc_headerfmt(const qdc_status& st);  // "%c %6.6s @%3hu #M%10lu #B%9lu Q%5hu L%1hu"
std::vector<std::string> qdc_errheader_lines(const qdc_logset& set);  // header block, without line ends
// Pieces of the status text as qdc_st_write cuts it (at most 59 characters each).
std::vector<std::string> qdc_textpieces(const qdc_status& st);

// Status record operations.
int qdc_st_clear(qdc_status& st);
// Sets the status text, cut at the field.
void qdc_st_settext(qdc_status& st, std::string_view text);
// Sets the table name (at most 6 characters, padded with zero bytes).
void qdc_st_settable(qdc_status& st, std::string_view name);
int qdc_st_show(qdc_logstate& ls);
int qdc_st_write(qdc_logstate& ls);
int qdc_msglines(qdc_logstate& ls, std::string_view text);

// The progress line of the status log.
struct qdc_progress {
  char ident = ' ';
  std::string_view table;  // at most the first 6 characters are written
  uint16_t tid = 0;
  uint32_t maxrec = 0, arec = 0;
  uint16_t qnr = 0, level = 0;
};
int qdc_statline(qdc_logstate& ls, const qdc_progress& p);

int qdc_version(qdc_logstate& ls);

// HDLC/A link statistics, eight counters in the order the report prints them.
struct qdc_hdlcstats {
  int16_t iFramesSent = 0, iFramesRecvd = 0, uiFramesSent = 0, uiFramesRecvd = 0, retries = 0,
          rejectsSent = 0, rejectsRecvd = 0, overflows = 0;
};
// tr: the link's transport (telegram transports keep no statistics); query:
// asks the link for its statistics and returns its result code. Returns the
// level; the result code goes to `result`.
struct qdc_transport;
int qdc_hdlcstat(qdc_logstate& ls, const qdc_transport& tr,
                 const std::function<uint16_t(qdc_hdlcstats&)>& query, uint16_t& result);

// One device-record line of the dump: the symbol's text as the dump prints it.
int qdc_devdump_lines(qdc_logstate& ls, const std::vector<std::string>& lines);

// Bounded text of a fixed char field that may lack its terminator.
inline std::string qdc_fieldstr(const char* p, size_t n) {
  return std::string(p, ::strnlen(p, n));
}
// The text of a record field, whether a fixed char field or a string.
template <size_t N>
std::string qdc_textof(const char (&f)[N]) {
  return qdc_fieldstr(f, N);
}
template <class T>
std::string qdc_textof(const T& f) {
  return qdc_fieldstr(f.data(), f.size());
}

struct QdcJob;
// Copies the job record into the status record (letter, table, scale id,
// records done and in all, result, level, and its text when it has one).
int qdc_st_fromjob(qdc_status& st, const QdcJob& job);

// Copies the telegram state into the status record. Tel is the engine's
// telegram state record.
template <class Tel>
int qdc_st_fromtel(qdc_status& st, const Tel& tel, std::string_view text = {}) {
  // Every field is set below (table and text whole): no clearing first.
  st.st_kind = 0;
  st.st_ident = tel._AktIdent;
  qdc_st_settable(st, qdc_fieldstr(tel._D_Name, sizeof tel._D_Name));
  st.st_addr = tel._tid;
  st.st_arec = tel.arec;
  st.st_maxrec = tel.maxrec;
  st.st_qnr = tel._Q_Nummer;
  st.st_level = tel._E_level;
  // A text of the step's own stands in place of the telegram's.
  if (text.empty())
    qdc_st_settext(st, qdc_fieldstr(tel._E_Text, sizeof tel._E_Text));
  else
    qdc_st_settext(st, text);
  return 0;
}

// A status entry of a step that works on the telegram state (the record
// conversion's status sink): the record filled from the telegram state, with
// the step's record count, kind and text; shown and written. `ctx` is the
// qdc_logstate.
template <class Tel>
void qdc_st_sink(void* ctx, const Tel& tel, uint8_t kind, uint32_t arec, const char* text) {
  if (!ctx) return;
  qdc_logstate& ls = *static_cast<qdc_logstate*>(ctx);
  qdc_st_fromtel(ls.st, tel, text ? std::string_view(text) : std::string_view());
  ls.st.st_arec = arec;
  ls.st.st_kind = kind;
  qdc_st_show(ls);
  qdc_st_write(ls);
}

// The device record dump: one line per field in the device file's order. Dev is
// the engine's device record, fields named by their symbols.
template <class Dev>
int qdc_devdump(qdc_logstate& ls, const Dev& d) {
  auto s16 = [](auto v) { return std::to_string(static_cast<int16_t>(v)); };
  auto l32 = [](auto v) { return std::to_string(static_cast<long>(static_cast<int32_t>(v))); };
  auto txt = [](const auto& f) { return qdc_textof(f); };
  std::vector<std::string> l = {
      "DDID: " + s16(d.DDID), "INTL: " + s16(d.INTL), "BASE: " + s16(d.BASE), "DEVI: " + txt(d.DEVI),
      "DSTA: " + s16(d.DSTA), "SRCA: " + s16(d.SRCA), "DBIT: " + s16(d.DBIT), "PARI: " + txt(d.PARI),
      "STOP: " + s16(d.STOP), "BAUD: " + l32(d.BAUD), "BCHK: " + s16(d.BCHK), "PFTI: " + s16(d.PFTI),
      "FRTI: " + s16(d.FRTI), "RETR: " + s16(d.RETR), "WIND: " + s16(d.WIND), "SYNC: " + s16(d.SYNC),
      "SYNT: " + s16(d.SYNT), "IDLE: " + s16(d.IDLE), "PROT: " + s16(d.PROT), "STYP: " + txt(d.STYP),
      "PASS: " + s16(d.PASS),
      // The password never reaches a log.
      std::string("PTXT: ") + (txt(d.PTXT).empty() ? "" : "******"), "IAKT: " + txt(d.IAKT),
      "IDNA: " + txt(d.IDNA), "MOTY: " + s16(d.MOTY), "MOST: " + s16(d.MOST), "TELN: " + txt(d.TELN),
      "RCMD: " + s16(d.RCMD), "LOZE: " + s16(d.LOZE), "ELOG: " + txt(d.ELOG), "INMO: " + s16(d.INMO),
      "MENU: " + s16(d.MENU), "AUSW: " + l32(d.AUSW), "SOUT: " + l32(d.SOUT), "TOUT: " + s16(d.TOUT),
      "MTMO: " + s16(d.MTMO), "FLOW: " + s16(d.FLOW), "KENN: " + s16(d.KENN), "COMP: " + s16(d.COMP),
      "PACK: " + s16(d.PACK), "BLCK: " + s16(d.BLCK)};
  return qdc_devdump_lines(ls, l);
}

// ---- Engine wiring ------------------------------------------------------------

struct QdcState;
struct QdcHooks;

// The log state of an engine state object, its settings brought up to date
// from the run's records (environment, configuration record, options).
qdc_logstate& qdclog_of(QdcState& s);
// Puts the error messages file, the logs and the status record behind the run
// control's calls (err_open, openlogs, log_close, endlogs, status_error,
// status_clear, statline).
void qdclog_install(QdcHooks& h);
