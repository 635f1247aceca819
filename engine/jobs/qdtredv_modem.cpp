// Modem dialling and hang-up: the Hayes dialogue in numeric mode, the older
// modem with its own command set, modem.ini, and the line reads and writes
// the dialogue needs.
#include "jobs/qdtredv_modem.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/qdcenv.h"
#include "core/qdcstate.h"
#include "jobs/qdctcm.h"
#include "line/qdcline.h"
#include "report/console.h"

// ---- line input and output ---------------------------------------------------------------

u16 com_write(qdc_link& lk, const char* text, std::size_t len) {
  if (len == 0) return 0;
  const int done = lk.line.handle > 0 ? os_write(lk, lk.line.handle, text, static_cast<int>(len)) : -1;
  if (done != static_cast<int>(len)) {
    qdc_ltrace(lk, 6, "com_write     : WriteFile: rc = %d\n", errno);
    return QDC_Q_PARTWRITE;
  }
  return 0;
}

namespace {

// One poll of the line for real: > 0 readable, 0 quiet, < 0 failure.
int poll_line(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  if (r > 0 && (p.revents & (POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) return -1;
  return r;
}

bool holds_answer(const std::uint8_t* buf, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (buf[i] != '\r' && buf[i] != '\n') return true;
  return false;
}

}  // namespace

u16 com_reos(qdc_link& lk, QdcClock& clock, std::uint8_t* buf, std::size_t& len, std::uint32_t tmo10) {
  // A silent line is polled for real for a short part of each step and the
  // rest of the step is waited through the clock, so that a test clock
  // counts the silence instead of sleeping it.
  constexpr int kPollMs = 10;
  constexpr std::uint64_t kStepMs = 100;
  const std::size_t want = len;
  len = 0;
  if (want == 0) return 0;
  const int fd = lk.line.handle;
  if (fd <= 0) {
    qdc_ltrace(lk, 6, "com_reos      : ReadFile: rc = %d\n", EBADF);
    return QDC_Q_NOANSWER;
  }
  // The read ends when the count is met or the time-out has passed, never
  // earlier: a modem that answers late, or in pieces, stays in step with the
  // commands. Every byte brings the count nearer, so a dripping line cannot
  // hold the read beyond the count either.
  const std::uint64_t limit = static_cast<std::uint64_t>(tmo10) * 10u;
  const std::uint64_t start = clock.monotonic_ms();
  while (len < want) {
    const int r = poll_line(fd, kPollMs);
    if (r < 0) {
      qdc_ltrace(lk, 6, "com_reos      : ReadFile: rc = %d\n", errno);
      return QDC_Q_NOANSWER;
    }
    if (r > 0) {
      const ssize_t got = ::read(fd, buf + len, want - len);
      if (got < 0 && errno != EAGAIN && errno != EINTR) {
        qdc_ltrace(lk, 6, "com_reos      : ReadFile: rc = %d\n", errno);
        return QDC_Q_NOANSWER;
      }
      if (got > 0) {
        len += static_cast<std::size_t>(got);
        continue;
      }
    }
    const std::uint64_t elapsed = clock.monotonic_ms() - start;
    if (elapsed >= limit) break;
    const std::uint64_t rest = limit - elapsed;
    if (!clock.sleep_ms(static_cast<std::uint32_t>(std::min(kStepMs - kPollMs, rest)))) break;
  }
  return 0;
}

char qdc_modem_digit(const std::uint8_t* buf, std::size_t n, std::size_t* lead) {
  std::size_t i = 0;
  while (i < n && (buf[i] == '\r' || buf[i] == '\n')) ++i;
  if (lead) *lead = i;
  return i < n ? static_cast<char>(buf[i]) : 0;
}

namespace {

// The answer as a trace text: control bytes shown as blanks.
std::string shown(const std::string& answer) {
  std::string t = answer;
  for (char& c : t)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return t;
}

constexpr std::size_t kNumberMax = 40;

// The dialogue of one dial or hang-up step on the engine's line.
class Modem {
 public:
  Modem(QdcState& s, const char* who) : s_(s), lk_(qdc_linkof(s)), who_(who) {}

  void trace(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
    if (s_.testmode < level) return;
    char text[400];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    qdc_trace(s_, level, "%s", text);
  }
  // Printed on the console when the device file's LOZE asks for it.
  void echo(const std::string& text) {
    if (s_.dev.LOZE == 0) return;
    std::fputs(text.c_str(), s_.out);
    std::fflush(s_.out);
  }
  // Status row text: the banner first when asked, then `text` at column 25.
  void status(const std::string& text, bool banner = false) {
    qdc_console& con = console_of(s_);
    if (con.row < 0) return;
    if (banner) qdc_statusline(con, 'P', qdc_screenvals_of(lk_.tel));
    con_putat(con, 25, text);
  }
  void status_at(int column, const std::string& text) {
    qdc_console& con = console_of(s_);
    if (con.row >= 0) con_putat(con, column, text);
  }
  void wait(std::uint32_t units) { qdc_wait(s_, units); }

  // A dial answer: line ends left over from the answer before (the count
  // read stops at the digit) are no answer, so the read goes on past them.
  std::string read_answer(std::size_t n, std::uint32_t tmo10) {
    std::string a = read(n, tmo10);
    for (int i = 0;
         i < 4 && !a.empty() && !holds_answer(reinterpret_cast<const std::uint8_t*>(a.data()), a.size()); ++i)
      a += read(n, tmo10);
    return a;
  }

  u16 write(const std::string& text) { return com_write(lk_, text.data(), text.size()); }
  // A command and its CR.
  u16 command(const std::string& text) { return write(text + "\r"); }
  // Commands each followed by its pause (in 10 ms units, 0 for none).
  void commands(std::initializer_list<std::pair<const char*, std::uint32_t>> list) {
    for (const auto& [text, pause] : list) {
      command(text);
      if (pause > 0) wait(pause);
    }
  }

  // A command whose answer is read after a 1-second pause: traced as sent
  // and as answered.
  std::string ask(const char* text, std::size_t n, const char* sent_fmt, const char* status_fmt) {
    command(text);
    trace(1, sent_fmt, text);
    wait(100);
    const std::string answer = read(n, 1000);
    trace(1, status_fmt, shown(answer).c_str());
    return answer;
  }

  // Reads up to `n` bytes within `tmo10`; the answer is what arrived.
  std::string read(std::size_t n, std::uint32_t tmo10) {
    std::string out(n, '\0');
    std::size_t len = n;
    const u16 rc = com_reos(lk_, *s_.clock, reinterpret_cast<std::uint8_t*>(out.data()), len, tmo10);
    out.resize(rc == 0 ? len : 0);
    return out;
  }

  // Reads 40 bytes at a time (5 s each) until a read brings nothing, at most
  // 100 times: what the modem still had to say is gone.
  void drain() {
    for (short cycle = 1; cycle <= 100; ++cycle) {
      if (cycle > 1) trace(1, "%s: dummy cycle=%hd\n", who_, cycle);
      if (read(40, 500).empty()) break;
    }
  }

  // "+++" between the guard pauses: the Hayes escape into command mode.
  void hayes_escape(const char* plus_trace) {
    wait(300);
    write("+++");
    trace(1, plus_trace, "+++");
    wait(300);
  }

  QdcState& s_;
  qdc_link& lk_;
  const char* who_;
};

char digit_of(const std::string& answer, std::size_t* lead = nullptr) {
  return qdc_modem_digit(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size(), lead);
}

// The 7-bit byte at a 1-based place of an answer, 0 when the answer is
// shorter: a short answer never decides by bytes it does not hold.
char byte7(const std::string& answer, std::size_t place) {
  return place >= 1 && place <= answer.size() ? static_cast<char>(answer[place - 1] & 0x7F) : 0;
}

std::uint16_t finish(QdcJob& job, std::uint16_t code, std::uint16_t level) {
  job._E_Status = code;
  job._E_level = level;
  return level;
}

// The older modem's escape into its command mode: three "+" with short
// pauses between guard pauses, then a CR.
void plus_escape(Modem& m) {
  m.wait(300);
  for (int i = 0; i < 3; ++i) {
    m.write("+");
    m.wait(10);
  }
  m.wait(300);
  m.write("\r");
}

// Hayes modem initialisation (types 1, 2, 4, 5); false when the modem did
// not answer OK. `lead` becomes the count of CR/LF ahead of its answer.
bool init_hayes(Modem& m, qdc_jobops& ops, std::size_t& lead) {
  QdcState& s = m.s_;
  if (ops.chkmo(s) == 0) {
    // A line still connected from before is hung up first.
    m.hayes_escape("sgm_w: Modem Init Command: %s \n");
    m.ask("ATH", 10, "sgm_w: Modem Disconnect command: %s\n", "sgm_w: Modem Disconnect Status: %s\n");
  }
  qdc_inimo(s);
  std::string init = "ATE0V0X0";
  if (auto mod1 = qdc_getenv(s, "QDC_MOD1")) init += *mod1;
  m.command(init);
  m.trace(1, "sgm_w: Modem Init Command: %s \n", init.c_str());
  m.wait(100);
  m.drain();
  const std::string answer =
      m.ask("AT", 40, "sgm_w: Modem Init Command: %s \n", "sgm_w: Modem Init Status: %s \n");
  return digit_of(answer, &lead) == '0';
}

bool init_type3(Modem& m) {
  plus_escape(m);
  m.wait(50);
  m.commands({{"RSW", 500}, {"VV0", 10}, {"VQ0", 10}, {"DIC", 10}, {"EOF", 0}});
  m.read(40, 500);
  m.command("EOF");
  return byte7(m.read(8, 500), 6) == '0';
}

// A dial answer of a Hayes modem (types 1, 4, 5): a 320-second read, once
// more, then 30-second reads while the allowance lasts.
std::string dial_answer(Modem& m, std::size_t count, long& w) {
  std::string a = m.read_answer(count, 32000);
  m.trace(1, "sgm_w: Dial Status: %s \n", shown(a).c_str());
  if (!a.empty()) return a;
  a = m.read_answer(count, 32000);
  m.trace(1, "sgm_w: Dial Status[1]: %s \n", shown(a).c_str());
  while (a.empty() && w > 0) {
    --w;
    a = m.read_answer(count, 3000);
    m.trace(1, "sgm_w: Dial Status[2]: %s \n", shown(a).c_str());
  }
  return a;
}

// The answers that end a dial without a call.
struct DialFailure {
  char digit;
  const char* status;
  std::uint16_t code, level;
  const char* trace;
  const char* echo;
};
constexpr DialFailure kDialFailures[] = {
    {'3', "Modem NO CARRIER", QDC_M_NOCARRIER, 3, "sgm_w: Modem NO CARRIER\n", nullptr},
    {'4', "Modem COMMAND ERROR", QDC_M_CMDERR, 4, "sgm_w: Modem COMMAND ERROR\n", nullptr},
    {'6', "Modem NO DIALTONE", QDC_M_NODIALTONE, 3, "sgm_w: Modem NO DIALTONE\n", nullptr},
    {'7', "Modem Busy", QDC_M_BUSY, 3, "sgm_w: Modem BUSY\n", "Modem BUSY\n"},
};

std::uint16_t dial_hayes(Modem& m, QdcJob& job, int type, const std::string& dialtext, std::size_t lead,
                         long w) {
  QdcState& s = m.s_;
  m.wait(50);
  m.write("AT" + dialtext);
  const std::size_t count = lead + 1;
  std::string answer = dial_answer(m, count, w);
  if (type == 1 && !answer.empty() && digit_of(answer) == '0') {
    // An OK at once: the modem took the number without dialling it.
    m.wait(50);
    m.write("AT" + dialtext);
    answer = m.read_answer(count, 32000);
    m.trace(1, "sgm_w: Modem Dial: Status= %s\n", shown(answer).c_str());
    while (answer.empty() && w > 0) {
      w -= 5;
      answer = m.read_answer(count, 5000);
    }
  }
  const char d = digit_of(answer);
  job.modemtext = std::string(1, d != 0 ? d : ' ');
  m.echo("Modem Status " + shown(answer) + "\n");
  if (d == '1') {
    m.status("Modem CONNECT");
    if (type != 4 && type != 5) m.command("ATO");
    m.echo("Modem CONNECT\n");
    m.trace(1, "sgm_w: Modem CONNECT\n");
    m.wait(100);
    return finish(job, 0, 0);
  }
  for (const DialFailure& f : kDialFailures) {
    if (f.digit != d) continue;
    m.status(f.status);
    finish(job, f.code, f.level);
    m.wait(500);
    if (f.echo) m.echo(f.echo);
    m.trace(1, "%s", f.trace);
    if (d == '3' && s.testmode > 0) {
      // What the modem knows of the lost call, for the debug trace.
      for (const char* reg : {"154", "155"}) {
        m.command(std::string("ATS") + reg + "?");
        m.wait(100);
        m.trace(1, "sgm_w: ATS%s=%s\n", reg, shown(m.read(40, 1000)).c_str());
      }
    }
    return f.level;
  }
  // No answer the engine knows: the modem is hung up and the line opened
  // afresh, with the run's records as they were.
  m.status("Modem Timeout");
  m.status_at(60, std::string(1, d >= 0x20 ? d : ' '));
  sgm_t(s, job);
  qdc_jobops& ops = qdc_jobs(s).ops;
  const EdvChan chan = s.edv_chan;
  const EdvConf conf = s.edv_conf;
  const QdcConf qconf = s.qdc_conf;
  const QdcLinkAddr addr = s.linkaddr;
  ops.close(s);
  m.trace(1, "sgm_w: qdc_close\n");
  ops.release(s, 0);
  m.trace(1, "sgm_w: qdc_release\n");
  s.edv_chan = chan;
  s.edv_conf = conf;
  s.qdc_conf = qconf;
  s.linkaddr = addr;
  m.wait(300);
  ops.open(s);
  m.trace(1, "sgm_w: qdc_open\n");
  finish(job, QDC_E_NODIAL, 5);
  m.trace(1, "sgm_w: Modem time out error=%hu\n", static_cast<unsigned short>(QDC_E_NODIAL));
  return 5;
}

std::uint16_t dial_type2(Modem& m, QdcJob& job, std::string dialtext, long w) {
  // "D<number>\r" with the number's last character made ';' (stay in
  // command mode) and its first made '+' for the first command, a blank for
  // the second. The number is never empty here.
  dialtext[dialtext.size() - 2] = ';';
  m.wait(50);
  dialtext[1] = '+';
  m.write("AT" + dialtext);
  m.wait(100);
  dialtext[1] = ' ';
  m.write("AT" + dialtext);
  std::string answer = m.read(2, 32000);
  answer = m.read(2, 32000);
  if (answer.empty()) answer = m.read(2, 32000);
  while (answer.empty() && w > 0) {
    --w;
    answer = m.read(2, 1000);
  }
  const char d = answer.empty() ? '3' : digit_of(answer);
  job.modemtext = std::string(1, d != 0 ? d : ' ');
  if (d == '1') {
    m.command("ATO");
    m.status("Modem Connection");
    m.wait(100);
    return finish(job, 0, 0);
  }
  m.status("Modem no Connection");
  if (d == '7') {
    m.wait(100);
    return finish(job, QDC_M_CMDERR, 4);
  }
  m.command("ATZ");
  finish(job, QDC_M_NOCARRIER, 3);
  m.wait(1000);
  return 3;
}

std::uint16_t dial_type3(Modem& m, QdcJob& job, const std::string& number, long w) {
  m.wait(50);
  m.write("CRN" + number);
  std::string answer = m.read(8, 32000);
  char d5 = byte7(answer, 5);
  char d6 = answer.empty() ? '3' : byte7(answer, 6);
  if (answer.size() >= 6 && d5 == ' ' && d6 == '0') {
    std::string more = m.read(4, 32000);
    if (more.empty()) more = m.read(4, static_cast<std::uint32_t>(w));
    if (more.empty()) {
      d6 = '3';
    } else if (byte7(more, 3) == '\r' && byte7(more, 4) == '\n') {
      d5 = '0';
      d6 = '1';
    }
  }
  job.modemtext = std::string{d5 >= 0x20 ? d5 : ' ', d6 >= 0x20 ? d6 : ' '};
  const int code = (d5 == ' '                ? 0
                    : d5 >= '0' && d5 <= '9' ? d5 - '0'
                                             : -100) *
                       10 +
                   (d6 >= '0' && d6 <= '9' ? d6 - '0' : -100);
  if (code == 1) {
    m.status("Modem Connection");
    m.wait(100);
    return finish(job, 0, 0);
  }
  if (code == 19) {
    m.status("Modem no Connection");
    m.wait(500);
    return finish(job, QDC_M_CMDERR, 4);
  }
  m.write("\r");
  plus_escape(m);
  m.wait(50);
  m.commands({{"RSW", 500}, {"DIC", 10}, {"VH0", 0}});
  m.status("Modem no Connection");
  finish(job, QDC_M_NOCARRIER, 3);
  m.wait(1000);
  return 3;
}

std::uint16_t dial(QdcState& s, QdcJob& job, Modem& m) {
  const QdcConf& c = s.qdc_conf;
  const int type = c._modem;
  // MOST 3 reaches a networked device over a socket: there is no modem to dial.
  if (c._modart == 3 && qdc_is_socket(qdc_linkof(s))) return 0;
  std::string number;
  if (job.dial) {
    const std::size_t n = std::min<std::size_t>(job.P_len, QDC_PFELD_MAX);
    number.assign(reinterpret_cast<const char*>(job.dial),
                  ::strnlen(reinterpret_cast<const char*>(job.dial), n));
  } else {
    number = job.pfeld_text();
  }
  // An empty number would dial nothing (and the second type's dial form
  // would overwrite the bytes before it): refused before the modem is touched.
  if (number.size() > kNumberMax || number.empty()) return finish(job, QDC_E_SIZE, 4);
  m.drain();
  m.status("Modem Init", true);
  m.echo("Initialize Modem\n");
  m.trace(1, "sgm_w: Initialize Modem\n");
  std::size_t lead = 0;
  bool ok = false;
  switch (type) {
    case 1:
    case 2:
    case 4:
    case 5:
      ok = init_hayes(m, qdc_jobs(s).ops, lead);
      break;
    case 3:
      ok = init_type3(m);
      break;
    default:
      finish(job, QDC_E_MARK, 5);
      m.trace(1, "sgm_w: Modem Dial end\n");
      return 5;
  }
  if (!ok) {
    if (type != 3) m.trace(1, "sgm_w: Init Error: ierr = %i\n", static_cast<int>(QDC_M_INIT));
    finish(job, QDC_M_INIT, 6);
    m.status("Modem Timeout");
    m.wait(500);
    if (type != 3) {
      m.echo("Modem Timeout\n");
      m.trace(1, "sgm_w: Modem Timeout\n");
    }
    return 6;
  }
  std::string dialtext = "D" + number;
  std::replace(dialtext.begin(), dialtext.end(), ';', ' ');
  dialtext += '\r';
  m.status("Modem Dial");
  m.status_at(40, number);
  m.echo(number + "\n");
  m.trace(1, "sgm_w: Modem Dial: AT%s\n", shown(dialtext).c_str());
  const long w = std::min<long>(static_cast<long>(number.size()) * c._modem_tmo, 32000);
  std::uint16_t level = 0;
  switch (type) {
    case 2:
      level = dial_type2(m, job, dialtext, w);
      break;
    case 3:
      level = dial_type3(m, job, number, w);
      break;
    default:
      level = dial_hayes(m, job, type, dialtext, lead, w);
      break;
  }
  m.trace(1, "sgm_w: Modem Dial end\n");
  return level;
}

// What comes between the opening '~', '|' or line end of one modem.ini
// command and the next.
struct IniCommand {
  std::string text;
  bool tilde = false;  // ended at '~': a 1-second pause goes before it
  bool last = false;   // ended at the end of the file
};

IniCommand next_command(std::FILE* f) {
  IniCommand c;
  for (;;) {
    const int ch = std::fgetc(f);
    if (ch == EOF) {
      c.last = true;
      break;
    }
    if (ch == '|' || ch == '\n') break;
    if (ch == '~') {
      c.tilde = true;
      break;
    }
    // A file written with CR LF line ends reads as the text-mode file it is.
    if (ch == '\r') {
      const int nx = std::fgetc(f);
      if (nx == '\n') break;
      if (nx != EOF) std::ungetc(nx, f);
    }
    c.text += static_cast<char>(ch);
    // A command holds at most 80 characters; what follows starts the next.
    if (c.text.size() == 80) break;
  }
  return c;
}

}  // namespace

u16 qdc_inimo(QdcState& s) {
  Modem m(s, "qdc_inimo");
  const std::string name = qdc_joinpath(s.qdc_conf.initdir, "modem.ini");
  std::FILE* f = std::fopen(name.c_str(), "r");
  if (!f) {
    const int err = errno;
    m.trace(2, "qdc_inimo: fopen %s failed [%s]: errno=%d \n", name.c_str(), std::strerror(err), err);
    m.trace(2, "%s\n", qdc_timetext().c_str());
    for (const auto& [cmd, pause] : {std::pair<const char*, std::uint32_t>{"AT", 100}, {"ATZ", 300}}) {
      m.command(cmd);
      m.trace(9, "qdc_inimo: AT command= %s\n", cmd);
      m.echo(std::string(cmd) + "\n");
      m.wait(pause);
    }
    return QDC_E_FOPEN;
  }
  m.trace(2, "qdc_inimo: fopen=%s \n", name.c_str());
  for (;;) {
    const IniCommand c = next_command(f);
    if (c.tilde) m.wait(100);
    if (c.text.size() > 1) {
      m.command(c.text);
      m.trace(9, "qdc_inimo: AT command= %s\n", c.text.c_str());
      m.echo(c.text + "\n");
      m.wait(300);
    }
    if (c.last) break;
  }
  if (std::fclose(f) != 0) return QDC_E_FEMPTY;
  m.trace(2, "qdc_inimo: closed %s \n", name.c_str());
  return 0;
}

const qdc_modem qdc_line_modem = {sgm_w, sgm_t};

std::uint16_t sgm_w(QdcState& s, QdcJob& job) {
  job._E_Status = 0;
  job._E_level = 0;
  job.modemtext = "0";
  Modem m(s, "sgm_w");
  return dial(s, job, m);
}

std::uint16_t sgm_t(QdcState& s, QdcJob& job) {
  job._E_Status = 0;
  job._E_level = 0;
  Modem m(s, "sgm_t");
  m.status("Modem Disconnect", true);
  m.echo("Modem Disconnect\n");
  m.trace(1, "sgm_t: Modem Disconnect\n");
  const int type = s.qdc_conf._modem;
  switch (type) {
    case 1:
    case 2:
    case 4:
    case 5: {
      m.hayes_escape("sgm_t: Modem Disconnect command: %s\n");
      m.drain();
      const std::string answer =
          m.ask("ATH", 10, "sgm_t: Modem Disconnect command: %s\n", "sgm_t: Modem Disconnect Status: %s\n");
      const char d = digit_of(answer);
      if (d == '0' || d == '3') {
        m.wait(100);
        m.command("ATZ");
        m.wait(100);
        m.trace(1, "sgm_t: Reset Command: %s\n", "ATZ");
        break;
      }
      // The modem did not hang up: reset it and turn its auto-answer off.
      if (type == 4 || type == 5) m.hayes_escape("sgm_t: Modem Disconnect command: %s\n");
      m.command("ATZ");
      m.trace(1, "sgm_t: Reset Command: %s\n", "ATZ");
      m.wait(100);
      m.command("ATS0=0");
      m.wait(100);
      m.trace(1, "sgm_t: Auto answer Command: %s\n", "ATS0=0");
      m.wait(100);
      m.trace(1, "sgm_t: Modem Disconnect end\n");
      return job._E_level;
    }
    case 3: {
      plus_escape(m);
      m.wait(50);
      m.commands({{"VV0", 50}, {"VQ0", 10}, {"DIC", 10}, {"EOF", 0}});
      m.read(40, 500);
      m.command("VH0");
      const std::string answer = m.read(4, 500);
      if (answer.empty() || byte7(answer, 5) != '0') {
        m.command("RSW");
        m.wait(500);
      }
      break;
    }
    default:
      finish(job, QDC_E_MARK, 3);
      break;
  }
  m.status("Modem Disconnected");
  m.wait(100);
  m.echo("Modem Disconnected\n");
  m.trace(1, "sgm_t: Modem Disconnect end\n");
  return job._E_level;
}
