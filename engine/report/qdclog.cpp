// Job logs, error messages file and status record: see qdclog.h.
#include "report/qdclog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include "core/qdcenv.h"
#include "core/qdcstate.h"
#include "link/transport.h"
#include "paths.h"
#include "report/console.h"
#include "wholefile.h"

namespace {

constexpr size_t kLineWidth = 78;  // characters of a log line before CR LF
constexpr size_t kLineBytes = 80;  // bytes of a log line in the batch log ring
constexpr size_t kPiece = 59;      // characters of a text piece in the files
constexpr size_t kShowText = 58;   // characters of the text shown on the console
constexpr const char* kEol = "\r\n";

std::string sprintf_str(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string sprintf_str(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return {};
  return std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

std::string pad(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// The pieces of the status text the files get, kPiece characters each.
template <class F>
void each_piece(const qdc_status& st, F&& f) {
  size_t len = ::strnlen(st.st_text, sizeof st.st_text);
  if (len == 0) return;
  // The count of printable characters bounds the pieces; a text with nothing
  // printable after its first byte (a line of blanks) still gives one piece.
  // Behind its text the field is empty (setting or clearing the record
  // empties it whole), so the search starts at the text's end.
  long n = static_cast<long>(len);
  while (n > 0) {
    unsigned char c = static_cast<unsigned char>(st.st_text[n - 1]);
    if (c >= '!' && c <= '~') break;
    --n;
  }
  if (n <= 1) n = kPiece;
  size_t pos = 0;
  while (n > 0) {
    size_t take = std::min(kPiece, len - pos);
    if (take == 0) break;
    f(std::string_view(st.st_text + pos, take));
    pos += take;
    n -= static_cast<long>(take);
  }
}

constexpr size_t kHeaderMax = 80;  // the widest header line
// The header line of the status record into buf (kHeaderMax bytes); its length.
size_t headerfmt_into(const qdc_status& st, char* buf);

// One line of the batch and command logs: the prefix and the text, padded
// with blanks and cut to the line width, and the line end; built in place,
// for it is written for every record of a transfer.
constexpr size_t kLogLine = kLineWidth + 2;
void put_logline(char* buf, std::string_view prefix, std::string_view text) {
  size_t n = std::min(prefix.size(), kLineWidth);
  std::memcpy(buf, prefix.data(), n);
  const size_t t = std::min(text.size(), kLineWidth - n);
  std::memcpy(buf + n, text.data(), t);
  n += t;
  std::memset(buf + n, ' ', kLineWidth - n);
  std::memcpy(buf + kLineWidth, "\r\n", 2);
}

// The time prefix of a line written now (kept until the next second).
const std::string& nowprefix(qdc_logstate& ls) {
  if (ls.set.now) {
    const std::tm tm = ls.set.now();
    // The same second as the last line: the same prefix.
    const std::time_t key =
        ((((static_cast<std::time_t>(tm.tm_year) * 13 + tm.tm_mon) * 32 + tm.tm_mday) * 24 + tm.tm_hour) *
             60 +
         tm.tm_min) *
            61 +
        tm.tm_sec;
    if (key != ls.prefix_at) {
      ls.prefix_text = qdc_timeprefix(tm);
      ls.prefix_at = key;
    }
    return ls.prefix_text;
  }
  const std::time_t t = std::time(nullptr);
  if (t != ls.prefix_at) {
    std::tm tm{};
    localtime_r(&t, &tm);
    ls.prefix_text = qdc_timeprefix(tm);
    ls.prefix_at = t;
  }
  return ls.prefix_text;
}

std::tm localtm(uint32_t secs) {
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Size of an open file, keeping its position.
long fsize(std::FILE* f) {
  std::fflush(f);
  struct stat sb {};
  if (::fstat(fileno(f), &sb) != 0) return 0;
  return static_cast<long>(sb.st_size);
}

std::string joinfolder(const std::string& folder, const char* name) {
  if (folder.empty()) return name;  // an empty folder adds no separator
  return (korvell::paths::fromWindows(folder) / name).string();
}

void writeline(std::FILE* f, const std::string& line) {
  if (!f) return;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputs(kEol, f);
}

// Line 0 of the batch log: the next line index.
void write_ringhead(std::FILE* f, long counter) {
  writeline(f, pad(sprintf_str("%6lu", static_cast<unsigned long>(counter)), kLineWidth));
}

bool debug_on(const qdc_logstate& ls) {
  return ls.set.testmode > 0 && ls.set.debug;
}

// The batch and command logs take two lines for every record of a transfer:
// with the stream's own buffer (one disk block) they would go out every 25
// records, each write costing as much as a record's whole exchange. Their
// lines leave by qdc_logs_flush's rules; this only bounds how many may wait.
constexpr std::size_t kLogBuffer = 64 * 1024;

std::FILE* with_log_buffer(std::FILE* f, std::unique_ptr<char[]>& buf) {
  if (!f) return f;
  if (!buf) buf = std::make_unique<char[]>(kLogBuffer);
  std::setvbuf(f, buf.get(), _IOFBF, kLogBuffer);
  return f;
}

// Ring check of the batch log: at LOGZ lines the writer starts over at line 1.
// A counter at or beyond LOGZ (LOGZ lowered since the last run) wraps as well,
// so the ring never grows.
void ringcheck(qdc_logstate& ls) {
  long logz = static_cast<long>(std::max<unsigned long>(ls.set.logz, 1));
  if (std::labs(ls.batcnt) >= logz) {
    std::fseek(ls.bat, 0, SEEK_SET);
    ls.batcnt = 1;
    write_ringhead(ls.bat, 1);
  }
}

// The lines of one status entry (n of kLogLine bytes) to the logs: the
// command log and the debug file take them in one write, the batch log in
// runs up to the end of its ring, with the ring check after each run as
// after each line. The engine writes its logs from one thread: the streams
// need no locks.
void loglines(qdc_logstate& ls, const char* lines, size_t n) {
  for (std::FILE* f : {ls.cmd, debug_on(ls) ? ls.set.debug : nullptr})
    if (f) ::fwrite_unlocked(lines, kLogLine, n, f);
  const long logz = static_cast<long>(std::max<unsigned long>(ls.set.logz, 1));
  for (size_t done = 0; done < n;) {
    size_t run = 1;
    if (ls.batcnt >= 0 && ls.batcnt < logz) run = std::min(n - done, static_cast<size_t>(logz - ls.batcnt));
    ::fwrite_unlocked(lines + done * kLogLine, kLogLine, run, ls.bat);
    ls.batcnt += static_cast<long>(run);
    done += run;
    ringcheck(ls);
  }
}

// The debug file takes the lines as they come: it must be complete when the
// process ends abruptly. The batch and command logs follow qdc_logs_flush.
void flushlogs(qdc_logstate& ls) {
  if (debug_on(ls)) std::fflush(ls.set.debug);
  qdc_logs_flush(ls, true);
}

void show_and_write(qdc_logstate& ls) {
  qdc_st_show(ls);
  qdc_st_write(ls);
}

void statusline(qdc_logstate& ls, std::string_view text, bool show) {
  qdc_st_clear(ls.st);
  qdc_st_settext(ls.st, text);
  ls.st.st_kind = 1;
  if (show) qdc_st_show(ls);
  qdc_st_write(ls);
}

const std::string kBlanks(511, ' ');

void write_errheader(qdc_logstate& ls) {
  std::vector<std::string> lines = qdc_errheader_lines(ls.set);
  // The first line is followed by an empty line ("%s\n\n").
  writeline(ls.err, lines[0]);
  writeline(ls.err, "");
  for (size_t i = 1; i < lines.size(); ++i) writeline(ls.err, lines[i]);
}

// Closes the batch log with its line index stored in line 0.
void close_bat(qdc_logstate& ls) {
  if (!ls.bat) return;
  std::fseek(ls.bat, 0, SEEK_SET);
  write_ringhead(ls.bat, ls.batcnt);
  std::fseek(ls.bat, 0, SEEK_END);
  std::fclose(ls.bat);
  ls.bat = nullptr;
}

// Closes the logs that are open, keeping the ring's index (a second open in
// polling mode, or a failed open).
void close_stat(qdc_logstate& ls) {
  if (ls.stat >= 0) ::close(ls.stat);
  ls.stat = -1;
  ls.stat_len = 0;
}

void close_logs(qdc_logstate& ls) {
  close_bat(ls);
  if (ls.cmd) std::fclose(ls.cmd);
  ls.cmd = nullptr;
  close_stat(ls);
}

}  // namespace

qdc_logstate::~qdc_logstate() {
  for (std::FILE* f : {bat, cmd, err})
    if (f) std::fclose(f);
  if (stat >= 0) ::close(stat);
}

void qdc_logs_flush(qdc_logstate& ls, bool due_only) {
  const auto now = std::chrono::steady_clock::now();
  if (due_only && now - ls.flushed_at < std::chrono::milliseconds(100)) return;
  if (ls.bat) std::fflush(ls.bat);
  if (ls.cmd) std::fflush(ls.cmd);
  ls.flushed_at = now;
}

void qdc_logtrace(const qdc_logstate& ls, int level, const char* fmt, ...) {
  if (!ls.set.trace || (ls.set.tracing && !ls.set.tracing(level))) return;
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  ls.set.trace(level, std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1)));
}

// ---------------------------------------------------------------- names

qdc_lognames qdc_lognames_for(const qdc_logset& set, bool apply_opt_log) {
  std::string folder;
  bool infolder = false;
  if (set.has_log) {
    folder = set.log_dir;
    infolder = true;
  } else if (set.has_init) {
    folder = set.init_dir;
    infolder = true;
  }
  // With QDC_LOG the names never carry the device number.
  bool bynumber = !set.has_log && set.ddid != 0;
  auto name = [&](const char* base) {
    std::string n =
        bynumber ? std::string(base) + "." + std::to_string(set.ddid) : std::string(base) + ".log";
    return infolder ? joinfolder(folder, n.c_str()) : n;
  };
  qdc_lognames r{name("qdc_bat"), name("qdc_cmd"), name("qdc_stat")};
  if (apply_opt_log && !set.opt_log.empty() && set.opt_log.size() <= 256)
    r.bat = korvell::paths::fromWindows(set.opt_log).string();
  return r;
}

std::string qdc_errpath_for(const qdc_logset& set) {
  if (!set.errlog.empty()) return korvell::paths::fromWindows(set.errlog).string();
  if (set.has_log) return joinfolder(set.log_dir, "QDC_ERR.LOG");
  // Without QDC_LOG there would be no error messages file at all, and a
  // failed run would look like a clean one to its caller. The file goes where
  // the logs go instead.
  if (set.has_init) return joinfolder(set.init_dir, "QDC_ERR.LOG");
  return "QDC_ERR.LOG";
}

// ---------------------------------------------------------------- lines

std::string qdc_timeprefix(const std::tm& t) {
  return sprintf_str("%2.2hu.%2.2hu.%2.2hu %2.2hu:%2.2hu:%2.2hu | ", static_cast<unsigned short>(t.tm_mday),
                     static_cast<unsigned short>(t.tm_mon + 1), static_cast<unsigned short>(t.tm_year % 100),
                     static_cast<unsigned short>(t.tm_hour), static_cast<unsigned short>(t.tm_min),
                     static_cast<unsigned short>(t.tm_sec));
}

// "%c %6.6s @%3hu #M%10lu #B%9lu Q%5hu L%1hu", written by hand: one header
// line goes out with every record of a transfer.
std::string qdc_headerfmt(const qdc_status& st) {
  char buf[kHeaderMax];
  return std::string(buf, headerfmt_into(st, buf));
}

namespace {
size_t headerfmt_into(const qdc_status& st, char* buf) {
  char* p = buf;
  // Right-aligned in width places, wider when the number needs it. Widths
  // are ten at most, and the line leaves room behind every field for sixteen
  // blanks put down at once.
  auto num = [&p](unsigned long v, int width) {
    char digits[24];
    char* d = digits + sizeof digits;
    do {
      *--d = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    const int n = static_cast<int>(digits + sizeof digits - d);
    const int pad = n < width ? width - n : 0;
    std::memset(p, ' ', 16);
    std::memcpy(p + pad, d, static_cast<size_t>(n));
    p += pad + n;
  };
  auto lit = [&p](const char(&s)[3]) {
    std::memcpy(p, s, 2);
    p += 2;
  };
  *p++ = st.st_ident;
  *p++ = ' ';
  const size_t tn = ::strnlen(st.st_table, 6);
  std::memset(p, ' ', 6);
  std::memcpy(p + 6 - tn, st.st_table, tn);
  p += 6;
  lit(" @");
  num(st.st_addr, 3);
  *p++ = ' ';
  lit("#M");
  if (const std::optional<uint32_t> total = qdc_total_shown(st.st_maxrec, st.st_arec)) {
    num(*total, 10);
  } else {
    std::memset(p, ' ', 10);
    p += 10;
  }
  *p++ = ' ';
  lit("#B");
  num(st.st_arec, 9);
  lit(" Q");
  num(st.st_qnr, 5);
  lit(" L");
  num(st.st_level, 1);
  return static_cast<size_t>(p - buf);
}
}  // namespace

std::vector<std::string> qdc_errheader_lines(const qdc_logset& set) {
  std::vector<std::string> l;
  auto datestr = [](uint32_t secs) {
    std::tm t = localtm(secs);
    return sprintf_str("           date         %2.2u.%2.2u.%2.2u %2.2u:%2.2u:%2.2u ", unsigned(t.tm_mday),
                       unsigned(t.tm_mon + 1), unsigned(t.tm_year % 100), unsigned(t.tm_hour),
                       unsigned(t.tm_min), unsigned(t.tm_sec));
  };
  const qdc_logver& e = set.engine;
  l.push_back("error file ZQCom");
  l.push_back(sprintf_str("ZQCom    : version      %2.2u.%2.2u.%2.2u.%2.2u", e.vers, e.rev, set.engine_v3,
                          set.engine_v4));
  if (e.date != 0)
    l.push_back(datestr(e.date));
  else
    l.push_back(std::string("           date         ").substr(0, 24) + __DATE__ + " " + __TIME__);
  l.push_back("           program      " + e.prog + " ");
  l.push_back("           execution  " + e.sond + " ");
  l.push_back("           customer     " + e.kund + " ");
  const qdc_logver& d = set.device;
  if (d.vers != 0) {
    l.push_back("");
    // The device's answer gives only version and revision; the last two places stay 00.
    l.push_back(sprintf_str("subsystem: version      %2.2u.%2.2u.%2.2u.%2.2u ", d.vers, d.rev, 0u, 0u));
    l.push_back(datestr(d.date));
    l.push_back(sprintf_str("           address      %2.2u ", unsigned(set.device_addr)));
    l.push_back("           program      " + d.prog + " ");
    l.push_back("           execution    " + d.sond + " ");
    l.push_back("           customer     " + d.kund + " ");
  }
  l.push_back("");
  return l;
}

std::vector<std::string> qdc_textpieces(const qdc_status& st) {
  std::vector<std::string> pieces;
  each_piece(st, [&pieces](std::string_view p) { pieces.emplace_back(p); });
  return pieces;
}

// ---------------------------------------------------------------- status record

int qdc_st_clear(qdc_status& st) {
  st = qdc_status{};
  return 0;
}

void qdc_st_settext(qdc_status& st, std::string_view text) {
  size_t n = std::min(text.size(), sizeof st.st_text - 1);
  if (const void* nul = n > 0 ? std::memchr(text.data(), '\0', n) : nullptr)
    n = static_cast<size_t>(static_cast<const char*>(nul) - text.data());
  std::memset(st.st_text, 0, sizeof st.st_text);
  std::memcpy(st.st_text, text.data(), n);
}

void qdc_st_settable(qdc_status& st, std::string_view name) {
  std::memset(st.st_table, 0, sizeof st.st_table);
  std::memcpy(st.st_table, name.data(), std::min(name.size(), sizeof st.st_table));
}

int qdc_st_show(qdc_logstate& ls) {
  if (ls.set.line_display <= 0) return 0;
  qdc_status& st = ls.st;
  if (st.st_kind == 0) {
    qdc_st_clear(st);
    return 0;
  }
  if (st.st_kind != 1 && st.st_kind != 3) return 0;
  uint32_t step = std::max<uint16_t>(ls.set.progress_step, 1);
  bool print = st.st_arec < 2 || st.st_level != 0 || st.st_arec <= step || st.st_arec % step == 0;
  if (!print || !ls.set.out) return 0;
  const std::string& prefix = nowprefix(ls);
  std::vector<std::string> lines;
  if (st.st_ident != ' ') lines.push_back(pad(prefix + qdc_headerfmt(st), kLineWidth));
  // Only the console copy is cut at 58 characters; the files get the whole text.
  std::string text = qdc_fieldstr(st.st_text, kShowText);
  if (!text.empty()) lines.push_back(pad(prefix + text, kLineWidth));
  for (const std::string& l : lines) {
    std::fwrite(l.data(), 1, l.size(), ls.set.out);
    std::fputc('\n', ls.set.out);
  }
  std::fflush(ls.set.out);
  return 0;
}

int qdc_st_write(qdc_logstate& ls) {
  qdc_status& st = ls.st;
  if (st.st_kind == 0) {
    qdc_st_clear(st);
    return 0;
  }
  const std::string& prefix = nowprefix(ls);
  if ((st.st_kind == 1 || st.st_kind == 3) && ls.bat && ls.cmd) {
    // The header line and the text's pieces (512 / kPiece of them at most).
    char lines[(2 + sizeof st.st_text / kPiece) * kLogLine];
    size_t n = 0;
    if (st.st_ident != ' ') {
      char head[kHeaderMax];
      put_logline(lines, prefix, std::string_view(head, headerfmt_into(st, head)));
      n = 1;
    } else {
      ringcheck(ls);
    }
    each_piece(st, [&](std::string_view p) { put_logline(lines + kLogLine * n++, prefix, p); });
    loglines(ls, lines, n);
    flushlogs(ls);
  }
  if ((st.st_kind == 2 || st.st_kind == 3) && ls.err) {
    const std::vector<std::string> pieces = qdc_textpieces(st);
    if (!ls.err_header) {
      write_errheader(ls);
      ls.err_header = true;
    }
    if (st.st_ident != ' ') writeline(ls.err, prefix + qdc_headerfmt(st));
    for (const std::string& p : pieces) writeline(ls.err, pad(prefix + p, kLineWidth));
    std::fflush(ls.err);
    qdc_st_clear(st);
    return 0;
  }
  if (st.st_kind == 1) qdc_st_clear(st);
  return 0;
}

int qdc_msglines(qdc_logstate& ls, std::string_view text) {
  while (!text.empty()) {
    size_t take = text.size() < kPiece ? text.size() : kShowText;
    qdc_st_settext(ls.st, text.substr(0, take));
    text.remove_prefix(take);
    ls.st.st_kind = 1;
    show_and_write(ls);
  }
  return 0;
}

int qdc_statline(qdc_logstate& ls, const qdc_progress& p) {
  if (ls.stat < 0 || p.arec == 0) return 0;
  char table[7] = {};
  std::memcpy(table, p.table.data(), std::min<size_t>(p.table.size(), 6));
  const std::optional<uint32_t> total = qdc_total_shown(p.maxrec, p.arec);
  const std::string shown =
      total ? sprintf_str("%6lu", static_cast<unsigned long>(*total)) : std::string(6, ' ');
  std::string line = sprintf_str("%c;%6.6s;%2hu;%s;%6lu;%5hu;%hu", p.ident, table, p.tid, shown.c_str(),
                                 static_cast<unsigned long>(p.arec), p.qnr, p.level);
  // Rewritten in place with one write at its start, the file opened once
  // without following links: a new file for every line (a temporary file
  // renamed over it) cost more than the ten records it reports. The line
  // keeps its width, so a reader sees each place old or new; a shorter
  // line cuts the old tail off after it.
  if (::pwrite(ls.stat, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()) ||
      (line.size() < ls.stat_len && ::ftruncate(ls.stat, static_cast<off_t>(line.size())) != 0))
    qdc_logtrace(ls, 5, "qdclog: qdc_statline: write errno=%d\n", errno);
  ls.stat_len = line.size();
  // The logs are brought up to the progress the line reports.
  qdc_logs_flush(ls);
  return 0;
}

int qdc_version(qdc_logstate& ls) {
  if (!debug_on(ls)) return 0;
  std::vector<std::string> lines = qdc_errheader_lines(ls.set);
  // Lines 2 to 5 of the header block: everything but its title and the last empty line.
  for (size_t i = 1; i + 1 < lines.size(); ++i) writeline(ls.set.debug, lines[i]);
  writeline(ls.set.debug, "");
  std::fflush(ls.set.debug);
  return 0;
}

int qdc_hdlcstat(qdc_logstate& ls, const qdc_transport& tr,
                 const std::function<uint16_t(qdc_hdlcstats&)>& query, uint16_t& result) {
  if (!qdc_tr_has(tr, QDC_TR_STATISTICS)) return 0;
  if (!ls.bat) {
    result = QDC_E_LOGS;
    return 3;
  }
  qdc_hdlcstats s;
  result = query ? query(s) : 0;
  if (result != 0) return 4;
  statusline(ls, kBlanks, true);
  statusline(ls, "ZQCom    : HDLC/A transmission statistics", true);
  statusline(ls, kBlanks, true);
  const std::pair<const char*, int> rows[] = {
      {"         : iFramesSent   = %d", s.iFramesSent},  {"         : iFramesRecvd  = %d", s.iFramesRecvd},
      {"         : uiFramesSent  = %d", s.uiFramesSent}, {"         : uiFramesRecvd = %d", s.uiFramesRecvd},
      {"         : retries       = %d", s.retries},      {"         : rejectsSent   = %d", s.rejectsSent},
      {"         : rejectsRecvd  = %d", s.rejectsRecvd}, {"         : overflows     = %d", s.overflows}};
  for (const auto& [fmt, v] : rows) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    statusline(ls, buf, true);
  }
  statusline(ls, kBlanks, true);
  return 0;
}

int qdc_devdump_lines(qdc_logstate& ls, const std::vector<std::string>& lines) {
  statusline(ls, kBlanks, true);
  for (const std::string& l : lines) statusline(ls, l, true);
  statusline(ls, kBlanks, false);
  return 0;
}

// ---------------------------------------------------------------- files

uint16_t qdc_err_open(qdc_logstate& ls) {
  if (ls.err) {  // a second open in the same run keeps one handle
    std::fclose(ls.err);
    ls.err = nullptr;
  }
  std::string path = qdc_errpath_for(ls.set);
  auto fail = [&]() {
    ls.st.st_qnr = QDC_E_ERRLOG;
    ls.st.st_level = 4;
    qdc_logtrace(ls, 2, "qdclog: qdc_err_open: cannot open %s errno=%d\n", path.c_str(), errno);
    return QDC_E_ERRLOG;
  };
  std::FILE* f = korvell::wholefile::openNoFollow(path, "ab");
  if (!f) return fail();
  long size = fsize(f);
  std::fclose(f);
  if (size == 0) {
    ls.err_header = false;
  } else if (static_cast<unsigned long>(size) > ls.set.logz * kLineBytes) {
    std::remove(path.c_str());
    ls.err_header = false;
  } else {
    ls.err_header = true;
  }
  ls.err = korvell::wholefile::openNoFollow(path, "ab");
  if (!ls.err) return fail();
  ls.err_path = path;
  qdc_logtrace(ls, 9, "qdclog: qdc_err_open: open pfadnam= %s\n", path.c_str());
  return 0;
}

uint16_t qdc_openlogs(qdc_logstate& ls) {
  // A second open in polling mode starts from closed logs.
  close_logs(ls);
  if (!ls.set.opt_log.empty() && ls.set.opt_log.size() > 256)
    qdc_logtrace(ls, 2, "qdclog: qdc_openlogs: /log longer than 256 characters ignored\n");
  qdc_lognames names = qdc_lognames_for(ls.set, true);
  ls.bat_name = names.bat;
  ls.cmd_name = names.cmd;
  ls.stat_name = names.stat;
  auto fail = [&]() {
    close_logs(ls);
    ls.st.st_qnr = QDC_E_LOGS;
    ls.st.st_level = 4;
    qdc_logtrace(ls, 2, "qdclog: qdc_openlogs: cannot create logs errno=%d\n", errno);
    return QDC_E_LOGS;
  };

  long logz = static_cast<long>(std::max<unsigned long>(ls.set.logz, 1));
  ls.bat = with_log_buffer(korvell::wholefile::openNoFollow(names.bat, "r+b"), ls.bat_buf);
  long size = ls.bat ? fsize(ls.bat) : 0;
  if (!ls.bat || size == 0) {
    // New (or empty) ring: line 0 with the first index.
    if (ls.bat) std::fclose(ls.bat);
    std::FILE* f = korvell::wholefile::openNoFollow(names.bat, "wb");
    if (!f) {
      ls.bat = nullptr;
      return fail();
    }
    writeline(f, pad("000001", kLineWidth));
    std::fclose(f);
    ls.bat = with_log_buffer(korvell::wholefile::openNoFollow(names.bat, "r+b"), ls.bat_buf);
    if (!ls.bat) return fail();
    size = static_cast<long>(kLineBytes);
  }
  long lines = size / static_cast<long>(kLineBytes);
  if (lines < logz) {
    // Write behind the last whole line; a torn last line is overwritten.
    ls.batcnt = lines;
    std::fseek(ls.bat, lines * static_cast<long>(kLineBytes), SEEK_SET);
  } else {
    char head[80] = {};
    std::fseek(ls.bat, 0, SEEK_SET);
    if (!std::fgets(head, sizeof head, ls.bat)) head[0] = 0;
    long counter = std::strtol(head, nullptr, 10);
    // A damaged index, or one left by a larger LOGZ, restarts the ring at line 1.
    if (counter < 1 || counter >= logz) counter = 1;
    ls.batcnt = counter;
    std::fseek(ls.bat, counter * static_cast<long>(kLineBytes), SEEK_SET);
  }

  ls.cmd = with_log_buffer(korvell::wholefile::openNoFollow(names.cmd, "wb"), ls.cmd_buf);
  // Made empty whole (a link under its name is replaced, its target left
  // alone), then kept open for the progress line; a link or a pipe put there
  // between the two is refused.
  if (korvell::wholefile::writeWhole(names.stat, ""))
    ls.stat = korvell::wholefile::openRegular(names.stat, O_WRONLY);
  ls.stat_len = 0;
  if (!ls.cmd || ls.stat < 0) return fail();

  if (ls.set.start_banner) {
    char vers[32];
    std::snprintf(vers, sizeof vers, "%s Vers. %d.%2.2d", " WIN", 9, 16);
    statusline(ls, std::string("    >>>>>>>>>>>>>>>>>>>>ZQCom START") + vers, true);
  }
  statusline(ls, kBlanks, true);
  const qdc_logopts& o = ls.set.opts;
  const std::pair<const char*, const std::string*> texts[] = {
      {"devf: %s", &o.devf}, {"cmd:  %s", &o.cmd},  {"tab:  %s", &o.tab},  {"tid:  %s", &o.tid},
      {"datd: %s", &o.datd}, {"datf: %s", &o.datf}, {"parf: %s", &o.parf}, {"staf: %s", &o.staf},
      {"ptab: %s", &o.ptab}, {"ptyp: %s", &o.ptyp}, {"pext: %s", &o.pext}, {"log:  %s", &o.log},
      {"err:  %s", &o.err},  {"debg: %s", &o.debg}, {"conf: %s", &o.conf}, {"trcf: %s", &o.trcf},
      {"host: %s", &o.host}};
  for (const auto& [fmt, v] : texts) {
    if (v->empty()) continue;
    std::string line(fmt, 6);
    statusline(ls, line + *v, true);
  }
  const std::pair<const char*, int> nums[] = {
      {"test: %i", o.test}, {"ment: %i", o.ment}, {"filt: %i", o.filt}};
  for (const auto& [fmt, v] : nums) {
    if (v < 0) continue;
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, v);
    statusline(ls, buf, true);
  }
  statusline(ls, kBlanks, false);
  // The START block is in the files before the job begins.
  qdc_logs_flush(ls);
  return 0;
}

int qdc_log_close(qdc_logstate& ls) {
  if (!ls.err) return 0;
  long size = fsize(ls.err);
  std::fclose(ls.err);
  ls.err = nullptr;
  if (size == 0) {
    std::remove(ls.err_path.c_str());
    if (!ls.set.errlog.empty())
      qdc_logtrace(ls, 9, "qdclog: qdc_log_close: remove qdc_conf._errlog= %s\n", ls.set.errlog.c_str());
  }
  return 0;
}

int qdc_endlogs(qdc_logstate& ls) {
  qdc_log_close(ls);
  if (ls.set.end_banner) statusline(ls, "                       ZQCom  END    <<<<<<<<<<<<<<<<<<<", true);
  close_bat(ls);
  if (ls.cmd) {
    long size = fsize(ls.cmd);
    std::fclose(ls.cmd);
    ls.cmd = nullptr;
    if (size == 0) std::remove(qdc_lognames_for(ls.set, false).cmd.c_str());
  }
  if (ls.stat >= 0) {
    close_stat(ls);
    if (!ls.set.has_log) std::remove(qdc_lognames_for(ls.set, false).stat.c_str());
  }
  return 0;
}

int qdc_trc_close(qdc_logstate& ls, std::FILE*& trace_file, const std::string& trace_name,
                  std::FILE*& debug_file, const std::string& debug_name) {
  auto closeone = [&](std::FILE*& f, const std::string& name, bool is_trace) {
    if (!f) return;
    long size = fsize(f);
    std::fclose(f);
    f = nullptr;
    if (size == 0 && !name.empty()) {
      if (is_trace)
        qdc_logtrace(ls, 9, "qdclog: qdc_trc_close: remove g_cmdpar.fileTrace= %s\n", name.c_str());
      std::remove(korvell::paths::fromWindows(name).c_str());
    }
  };
  closeone(trace_file, trace_name, true);
  // The debug file is the trace sink's target: keep the state from writing into it.
  if (ls.set.debug == debug_file) ls.set.debug = nullptr;
  closeone(debug_file, debug_name, false);
  return 0;
}

// ---------------------------------------------------------------- engine wiring

qdc_logver version_of(const QdcVersion& v) {
  qdc_logver r;
  r.vers = v.VERS;
  r.rev = v.REV;
  r.date = v.DATE;
  r.prog = qdc_fieldstr(v.PROG.data(), v.PROG.size());
  r.sond = qdc_fieldstr(v.SOND.data(), v.SOND.size());
  r.kund = qdc_fieldstr(v.KUND.data(), v.KUND.size());
  return r;
}

int qdc_st_fromjob(qdc_status& st, const QdcJob& job) {
  qdc_st_clear(st);
  st.st_ident = job.cmd ? job.cmd : ' ';
  qdc_st_settable(st, job._D_Name);
  st.st_addr = job.tid;
  st.st_arec = job.done;
  st.st_maxrec = job.total;
  st.st_qnr = job._E_Status;
  st.st_level = job._E_level;
  if (!job.errtext.empty()) qdc_st_settext(st, job.errtext);
  return 0;
}

qdc_logstate& qdclog_of(QdcState& s) {
  qdc_logstate& ls = qdc_part_of(s.log_state);
  qdc_logset& set = ls.set;
  std::optional<std::string> log = qdc_getenv(s, "QDC_LOG");
  std::optional<std::string> init = qdc_getenv(s, "QDC_INIT");
  set.has_log = log.has_value();
  set.log_dir = log.value_or("");
  set.has_init = init.has_value();
  set.init_dir = init.value_or("");
  set.logz = s.logz;
  set.ddid = s.qdc_conf.devno;
  set.opt_log = s.g_cmdpar.log;
  set.errlog = s.qdc_conf._errlog;
  set.start_banner = s.qdc_conf.startbanner != 0;
  set.end_banner = s.qdc_conf.endbanner != 0;
  set.line_display = s.qdc_conf.dispmode <= 2 ? s.qdc_conf.dispmode : -1;
  set.progress_step = std::max<uint16_t>(s.qdc_conf.baudfactor, 1);
  set.testmode = s.testmode;
  set.debug = s.debug_file;
  set.out = s.out;
  const QdcCmdPar& p = s.g_cmdpar;
  set.opts = qdc_logopts{p.devf, p.cmd, p.tab, p.tid,  p.datd, p.datf, p.parf, p.staf, p.ptab, p.ptyp,
                         p.pext, p.log, p.err, p.debg, p.conf, p.trcf, p.host, p.test, p.ment, p.filt};
  set.engine = version_of(s.engine_version);
  set.engine_v3 = QDC_VERSION_3;
  set.engine_v4 = QDC_VERSION_4;
  set.device = version_of(s.device_version);
  set.device_addr = s.file.tid;
  QdcState* sp = &s;
  set.trace = [sp](int level, const std::string& text) { qdc_trace(*sp, level, "%s", text.c_str()); };
  set.tracing = [sp](int level) { return qdc_tracing(*sp, level); };
  // Asked for every line: the local time is worked out once a second.
  set.now = [sp, at = std::time_t(-1), tm = std::tm{}]() mutable {
    const std::time_t t = sp->clock->wall_time();
    if (t != at) {
      tm = std::tm{};
      localtime_r(&t, &tm);
      at = t;
    }
    return tm;
  };
  return ls;
}

void qdclog_install(QdcHooks& h) {
  h.err_open = [](QdcState& s) { return qdc_err_open(qdclog_of(s)); };
  h.openlogs = [](QdcState& s) { return qdc_openlogs(qdclog_of(s)); };
  h.log_close = [](QdcState& s) { return static_cast<uint16_t>(qdc_log_close(qdclog_of(s))); };
  h.endlogs = [](QdcState& s) {
    const auto rc = static_cast<uint16_t>(qdc_endlogs(qdclog_of(s)));
    qdc_trc_close(qdclog_of(s), s.trc_file, s.g_cmdpar.trcf, s.debug_file, s.g_cmdpar.debg);
    return rc;
  };
  h.status_error = [](QdcState& s, const std::string& text, uint16_t code, uint16_t level) {
    qdc_logstate& ls = qdclog_of(s);
    qdc_status& st = ls.st;
    qdc_st_fromjob(st, s.file);
    // A failure of the job set-up comes before the job record is filled; the
    // command line's letter and table still give the entry its header line,
    // so that the caller finds the code after "Q".
    if (st.st_ident == ' ' && !s.g_cmdpar.cmd.empty() && s.g_cmdpar.cmd[0] > ' ') {
      st.st_ident = s.g_cmdpar.cmd[0];
      qdc_st_settable(st, s.g_cmdpar.tab);
    }
    st.st_kind = 3;
    st.st_qnr = code;
    st.st_level = level;
    qdc_st_settext(st, text);
    qdc_st_show(ls);
    qdc_st_write(ls);
  };
  h.status_clear = [](QdcState& s) { qdc_st_clear(qdc_part_of(s.log_state).st); };
  h.statline = [](QdcState& s) {
    const QdcJob& j = s.file;
    qdc_statline(qdclog_of(s), qdc_progress{j.cmd ? j.cmd : ' ', j._D_Name, j.tid, j.total, j.done,
                                            j._E_Status, j._E_level});
  };
}
