// The engine's console and status screen: see console.h.
#include "report/console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/qdcenv.h"
#include "core/qdcstate.h"

namespace {

constexpr const char* kSourceName = "console";

void emit(qdc_console& c, std::string_view s) {
  if (!c.tty || !c.out) return;
  std::fwrite(s.data(), 1, s.size(), c.out);
}

void report(qdc_console& c, const std::string& text) {
  if (c.log)
    c.log(text);
  else
    std::fprintf(stderr, "%s", text.c_str());
}

// A value written into a field never reaches past it.
std::string fit(std::string s, size_t width) {
  if (s.size() > width) s.resize(width);
  return s;
}

std::string num(const char* fmt, unsigned long v, size_t width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, v);
  return fit(buf, width);
}

void put(qdc_console& c, int column, const std::string& text) {
  con_goto(c, column);
  emit(c, text);
}

// A number field: cleared with blanks first, then written.
void putnum(qdc_console& c, int column, size_t width, const char* fmt, unsigned long v) {
  put(c, column, std::string(width, ' '));
  put(c, column, num(fmt, v, width));
}

void put_ident(qdc_console& c, const qdc_screenvals& v) {
  put(c, 25, std::string(1, v.ident));
}
void put_table(qdc_console& c, const qdc_screenvals& v) {
  std::string t(v.table.substr(0, std::min<size_t>(v.table.size(), 6)));
  // Control bytes in a table name must not become terminal commands.
  for (char& ch : t)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
  char buf[8];
  std::snprintf(buf, sizeof buf, "%6.6s", t.c_str());
  put(c, 27, buf);
}
void put_addr(qdc_console& c, const qdc_screenvals& v) {
  putnum(c, 35, 3, "%3lu", v.tid);
}
void put_maxrec(qdc_console& c, const qdc_screenvals& v) {
  const std::optional<uint32_t> total = qdc_total_shown(v.maxrec, v.arec);
  if (total)
    putnum(c, 41, 9, "%9lu", *total);
  else
    put(c, 41, std::string(9, ' '));
}
void put_arec(qdc_console& c, const qdc_screenvals& v) {
  putnum(c, 53, 9, "%9lu", v.arec);
}
void put_waits(qdc_console& c, const qdc_screenvals& v) {
  putnum(c, 65, 5, "%5lu", v.waits);
}
void put_qnr(qdc_console& c, const qdc_screenvals& v) {
  putnum(c, 72, 5, "%5lu", v.qnr);
}

std::string clean_title(std::string_view title) {
  std::string t;
  for (char ch : title.substr(0, std::min<size_t>(title.size(), 255)))
    t += (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ? ' ' : ch;
  return t;
}

}  // namespace

qdc_console con_open(std::FILE* out) {
  qdc_console c;
  c.out = out;
  c.tty = out && ::isatty(fileno(out)) == 1;
  c.opened = true;
  return c;
}

int qdc_statusrow(int loze) {
  return (loze >= 1 && loze <= 25) ? loze - 1 : -1;
}

void con_goto(qdc_console& c, int column) {
  if (c.row < 0) return;
  con_gotoxy(c, column, c.row);
}

uint16_t qdc_statusline(qdc_console& c, char mark, const qdc_screenvals& v) {
  // Without a terminal nothing is drawn: the fields are not even formatted
  // (this is called several times for every record of a transfer).
  if (!c.tty || !c.out) return mark != 0 && std::strchr("PIMATZEC", mark) ? 0 : QDC_E_MARK;
  switch (mark) {
    case 'P':
      put(c, 0, std::string(QDC_BANNER));
      put_ident(c, v);
      put_table(c, v);
      put_addr(c, v);
      break;
    case 'I':
      put_ident(c, v);
      put_table(c, v);
      put_addr(c, v);
      put_maxrec(c, v);
      put_arec(c, v);
      put_waits(c, v);
      put_qnr(c, v);
      break;
    case 'M':
      put_maxrec(c, v);
      put_arec(c, v);
      put_waits(c, v);
      break;
    case 'A':
      put_arec(c, v);
      break;
    case 'E':
      put_qnr(c, v);
      break;
    case 'T':
      put_waits(c, v);
      put_qnr(c, v);
      break;
    case 'Z':
      put_addr(c, v);
      break;
    case 'C':
      put(c, 0, std::string(80, ' '));
      con_goto(c, 0);
      break;
    default:
      return QDC_E_MARK;
  }
  if (c.tty && c.out && c.row >= 0) std::fflush(c.out);
  return 0;
}

void con_putat(qdc_console& c, int column, std::string_view text) {
  if (!c.tty || c.row < 0 || column < 0 || column >= 80) return;
  std::string t(text.substr(0, std::min<size_t>(text.size(), static_cast<size_t>(80 - column))));
  for (char& ch : t)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
  put(c, column, t);
  std::fflush(c.out);
}

int con_getkey() {
  termios old{};
  bool term = ::tcgetattr(STDIN_FILENO, &old) == 0;
  if (term) {
    termios raw = old;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  unsigned char ch = 0;
  ssize_t n;
  do {
    n = ::read(STDIN_FILENO, &ch, 1);
  } while (n < 0 && errno == EINTR);
  if (term) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
  return n == 1 ? ch : -1;
}

void con_apierror(qdc_console& c, const char* file, int line, const char* func, int err) {
  char head[256];
  std::snprintf(head, sizeof head, "%s: Error %d from %s on line %d:\n", file ? file : kSourceName, err, func,
                line);
  // Asking "Continue execution?" in a message box would wait for ever: a
  // hidden engine has nobody to answer, so the text is logged and the run goes on.
  report(c, std::string(head) + std::strerror(err) + "\n");
}

bool con_puts(qdc_console& c, std::string_view text) {
  if (!c.out) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), c.out) == text.size() && std::fputc('\n', c.out) != EOF;
  if (!ok) con_apierror(c, kSourceName, __LINE__, "WriteConsole", errno);
  return ok;
}

uint16_t con_getx(qdc_console& c) {
  winsize ws{};
  if (!c.tty || ::ioctl(fileno(c.out), TIOCGWINSZ, &ws) != 0) {
    if (c.tty) con_apierror(c, kSourceName, __LINE__, "GetConsoleScreenBufferInfo", errno);
    return 80;
  }
  return ws.ws_col ? ws.ws_col : 80;
}

uint16_t con_gety(qdc_console& c) {
  winsize ws{};
  if (!c.tty || ::ioctl(fileno(c.out), TIOCGWINSZ, &ws) != 0) {
    if (c.tty) con_apierror(c, kSourceName, __LINE__, "GetConsoleScreenBufferInfo", errno);
    return 25;
  }
  return ws.ws_row ? ws.ws_row : 25;
}

bool con_gotoxy(qdc_console& c, int column, int row) {
  if (!c.tty || !c.out || column < 0 || row < 0) return false;
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, column + 1);
  emit(c, buf);
  return true;
}

void con_putstatus(qdc_console& c, std::string_view text) {
  if (!c.tty) return;
  size_t width = con_getx(c);
  std::string row(text.substr(0, std::min(text.size(), width)));
  for (char& ch : row)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
  row.append(width - row.size(), ' ');
  // Save the cursor, row 0 in red on bright white, back to where it was.
  emit(c,
       "\x1b"
       "7\x1b[1;1H\x1b[31;107m");
  emit(c, row);
  emit(c,
       "\x1b[0m\x1b"
       "8");
  std::fflush(c.out);
}

void con_cls(qdc_console& c) {
  emit(c, "\x1b[2J\x1b[1;1H");
  if (c.tty) std::fflush(c.out);
}

void con_settitle(qdc_console& c, std::string_view title) {
  if (!c.tty) return;
  if (!c.title_saved) {
    emit(c, "\x1b[22;0t");  // keep the terminal's own title to put back at the end
    c.title_saved = true;
  }
  emit(c, "\x1b]0;");
  emit(c, clean_title(title));
  emit(c, "\x07");
  std::fflush(c.out);
}

void con_hidecursor(qdc_console& c) {
  if (!c.tty) return;
  emit(c, "\x1b[?25l");
  c.cursor_hidden = true;
  std::fflush(c.out);
}

void con_restore(qdc_console& c) {
  if (!c.tty) return;
  if (c.row >= 0) con_gotoxy(c, 0, c.row + 1);
  if (c.cursor_hidden) {
    emit(c, "\x1b[?25h");
    c.cursor_hidden = false;
  }
  if (c.title_saved) {
    emit(c, "\x1b[23;0t");
    c.title_saved = false;
  }
  std::fflush(c.out);
}

// ---------------------------------------------------------------- engine wiring

qdc_console& console_of(QdcState& s) {
  qdc_console& c = qdc_part_of(s.console_state);
  if (!c.opened) {
    c = con_open(s.out);
    QdcState* sp = &s;
    c.log = [sp](const std::string& text) { qdc_trace(*sp, 2, "%s", text.c_str()); };
  }
  c.row = s.qdc_conf.statrow;
  return c;
}

void console_install(QdcHooks& h) {
  h.console_setup = [](QdcState& s, const std::string& title) {
    qdc_console& c = console_of(s);
    con_settitle(c, title);
    con_hidecursor(c);
  };
  h.console_restore = [](QdcState& s) { con_restore(console_of(s)); };
  h.console_message = [](QdcState& s, const std::string& message) {
    qdc_console& c = console_of(s);
    if (c.tty && c.row >= 0) {
      con_goto(c, 0);
      emit(c, "   " + message);
      std::fflush(c.out);
    } else if (c.out) {
      // No status screen to write into: the message as a plain line.
      std::fprintf(c.out, "   %s\n", message.c_str());
      std::fflush(c.out);
    }
  };
  h.console_clear = [](QdcState& s) { con_cls(console_of(s)); };
}
