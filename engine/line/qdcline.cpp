// The physical line: socket and serial port, input and output, waits, diagnosis.
#include "line/qdcline.h"

#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "line.h"

namespace ln = korvell::line;

void qdc_ltrace(const qdc_lineport& lk, int level, const char* fmt, ...) {
  if (!lk.hooks.trace) return;
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  lk.hooks.trace(level, text);
}

void qdc_lshow(const qdc_lineport& lk, const char* fmt, ...) {
  if (!lk.hooks.screen_on || !lk.hooks.show) return;
  char text[128];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  lk.hooks.show(text);
}

void qdc_lstatus(qdc_lineport& lk, int st_kind) {
  if (lk.hooks.status) lk.hooks.status(lk.tel, st_kind);
}

void qdc_settext(qdc_result& t, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(t._E_Text, sizeof t._E_Text, fmt, ap);
  va_end(ap);
}

std::string qdc_timetext() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

qdc_linechoice qdc_choose_line(const qdc_lines& lines, u16 most) {
  return most >= 1 && most <= 4 ? lines.most[most - 1] : lines.most[0];
}

qdc_linechoice qdc_line_of(qdc_lineport& lk) {
  return qdc_choose_line(lk.lines ? lk.lines(lk) : qdc_plain_lines, lk.par._modart);
}

bool qdc_is_socket(qdc_lineport& lk) {
  return qdc_line_of(lk).kind != qdc_linekind::serial;
}

namespace {

const char* gai_text(int rc, const char** shown) {
  switch (rc) {
    case EAI_NONAME:
      *shown = "gethostbyname: Host not found";
      return "HOST_NOT_FOUND";
    case EAI_AGAIN:
      *shown = "gethostbyname: Try again";
      return "TRY_AGAIN";
    case EAI_FAIL:
      *shown = "gethostbyname: No recovery";
      return "NO_RECOVERY";
    case EAI_NODATA:
      *shown = "gethostbyname: NO address";
      return "NO_ADDRESS";
    default:
      *shown = nullptr;
      return nullptr;
  }
}

}  // namespace

u16 open_tty_hd(qdc_lineport& lk, const std::function<void()>& drop_attempt) {
  qdc_linkpar& p = lk.par;
  const int R = p._modem_tmo > 0 ? p._wcmd : 0;
  const qdc_linechoice choice = qdc_line_of(lk);
  if (choice.kind == qdc_linekind::socket) {
    const std::string now = qdc_timetext();
    // The host is taken from the field the line kind names; the line record
    // itself stays as the device file gave it, for the steps after this one.
    const std::string& host = choice.fix == qdc_hostfix::ip_from_ddid ? p.ddId : p.IPAddr;
    if (choice.pause100) os_sleep(lk, 100);
    qdc_ltrace(lk, 1, "open_tty_hd   : Connecting to server %s, port number %ld at %s\n", host.c_str(),
               static_cast<long>(p.PortAddr), now.c_str());
    qdc_lshow(lk, "connecting to server %.24s (port number %ld)", host.c_str(),
              static_cast<long>(p.PortAddr));
    u16 rc = QDC_E_CONNECT;
    for (int n = 0; n <= R && rc != 0; ++n) {
      const int flag = n == R ? 3 : 1;
      if (R > 0) ping_host(lk, host, 128);
      rc = conn_socket(lk, host, p.PortAddr, lk.line.handle, flag);
      if (rc > 1 && drop_attempt) drop_attempt();
    }
    if (rc == 0) {
      lk.line.is_serial = false;
      lk.line.peer_closed = false;
      qdc_ltrace(lk, 1, "open_tty_hd   : Connected to socket %d\n", lk.line.handle);
      qdc_lshow(lk, "connected ...");
    } else {
      qdc_ltrace(lk, 1, "open_tty_hd   : Connection to socket %d refused.\n", lk.line.handle);
      if (lk.hooks.screen_on) {
        qdc_lshow(lk, "refused ...");
        tracert_host(lk, host, 3, 3000);
      }
    }
    return rc;
  }
  if (choice.kind == qdc_linekind::own) {
    // A channel of the transport's own: the transport opens it itself.
    qdc_ltrace(lk, 2, "open_tty_hd   : the FTP channel is the FTP transport's\n");
    return QDC_E_CONNECT;
  }
  const std::string path = ln::serialPath(p.ddId);
  qdc_ltrace(lk, 1, "open_tty_hd   : CreateFile(ddId=%s)\n", p.ddId.c_str());
  int err = 0;
  const int fd = ln::openSerial(path, err);
  if (fd >= 0) {
    lk.line.handle = fd;
    lk.line.is_serial = true;
    qdc_ltrace(lk, 1, "open_tty_hd   : File handle=%x created.\n", fd);
    return 0;
  }
  const char* msg = std::strerror(err);
  qdc_ltrace(lk, 1, "open_tty_hd   : CreateFile (%s) error: %s\n", p.ddId.c_str(), msg);
  lk.result._Q_Nummer = QDC_E_PORTOPEN;
  lk.result._E_level = 5;
  qdc_settext(lk.result, "%s: %s", p.ddId.c_str(), msg);
  qdc_lstatus(lk, 3);
  lk.result._statwritten = 1;
  return QDC_E_PORTOPEN;
}

u16 conn_socket(qdc_lineport& lk, const std::string& host, long port, int& sock, int final_flag) {
  qdc_result& t = lk.result;
  qdc_ltrace(lk, 9, "conn_socket   : start connection at %s\n", qdc_timetext().c_str());
  t._E_level = 0;
  t._Q_Nummer = 0;
  const int fd = ln::openStreamSocket();
  if (fd < 0) {
    qdc_ltrace(lk, 2, "conn_socket   : socket error\n");
    qdc_lshow(lk, "socket error");
    return QDC_E_SOCKET;
  }
  // Only names may be looked up; with MOST 3 the text is always taken as a name.
  std::uint32_t addr = 0;
  const int grc = ln::resolveIPv4(host, true, addr);
  if (grc != 0) {
    const char* shown = nullptr;
    const char* name = gai_text(grc, &shown);
    if (name) {
      qdc_ltrace(lk, 2, "conn_socket   : gethostbyname: %s\n", name);
      qdc_lshow(lk, "%s", shown);
    } else {
      qdc_ltrace(lk, 2, "conn_socket   : gethostbyname: h_errno=%d\n", grc);
    }
    // The socket is closed here: leaving it open would lose a descriptor per attempt.
    ::close(fd);
    sock = 0;
    t._E_level = 5;
    t._Q_Nummer = QDC_E_HOST;
    qdc_settext(t, "%s %s[%s]", ">no connection", host.c_str(), "");
    qdc_lstatus(lk, 1);
    return QDC_E_HOST;
  }
  sock = fd;
  const std::string dotted = ln::dottedAddress(addr);
  std::snprintf(lk.par.teln_text, sizeof lk.par.teln_text, "%s", dotted.c_str());
  const int step_ms = (lk.par._modem_tmo + 1) * 50;
  const long steps = long(lk.par.retryLimit & 0xFF) * 40 + 1;
  const ln::ConnectOutcome c = ln::connectWithin(fd, addr, static_cast<std::uint16_t>(port), step_ms, steps);
  qdc_ltrace(lk, 9, "conn_socket   : connect error=%d sockerr=%d\n", c.connected ? 0 : -1, c.error);
  bool failed = !c.connected;
  if (failed && !c.timedOut && c.error != ECONNREFUSED && c.error != ECONNRESET && c.error != ENETUNREACH &&
      c.error != EHOSTUNREACH) {
    qdc_ltrace(lk, 2, "conn_socket   : connect status != EINPROGRESS\n");
    qdc_lshow(lk, "connect error");
    t._E_level = 6;
    t._Q_Nummer = QDC_E_CONNECT;
    qdc_settext(t, "%s %s[%s] sockerr: %i", ">no connection", host.c_str(), dotted.c_str(), c.error);
    qdc_lstatus(lk, 1);
  } else if (failed) {
    if (c.timedOut)
      qdc_ltrace(lk, 2, "conn_socket   : connect socket %d timed out at=%s\n", fd, qdc_timetext().c_str());
    else
      qdc_ltrace(lk, 2, "conn_socket   : connect socket failed [%s]\n", std::strerror(c.error));
    t._E_level = final_flag == 3 ? 6 : 4;
    t._Q_Nummer = QDC_E_CONNECT;
    qdc_settext(t, "%s %s[%s] select: %i", ">no connection", host.c_str(), dotted.c_str(),
                c.timedOut ? 0 : -1);
    qdc_ltrace(lk, 8, "conn_socket   : ret_stat: %s\n", c.timedOut ? "timed out" : std::strerror(c.error));
    qdc_lstatus(lk, final_flag);
  } else {
    qdc_ltrace(lk, 9, "conn_socket   : connected\n");
    qdc_lshow(lk, "connected");
  }
  // Every write goes out at once. The engine writes small pieces and waits
  // for their answer: with Nagle's algorithm a piece would wait for the
  // acknowledgement of the one before, which the peer delays (an HDLC/A
  // acknowledgement followed by the next block stalled 40 ms each time), and
  // the pieces of MOST 2 would reach the converter merged.
  if (!failed && !ln::setNoDelay(fd)) qdc_ltrace(lk, 2, "conn_socket   : TCP_NODELAY: errno=%d\n", errno);
  // Reads wait at most 100 ms; with the time-out on the socket itself a read
  // is one system call. A test clock takes the silent part of that time.
  constexpr u32 kReadMs = 100;
  const u32 on_line = lk.hooks.line_wait_ms ? lk.hooks.line_wait_ms(kReadMs) : kReadMs;
  lk.line.read_ms = on_line > 0 ? on_line : 1;
  lk.line.read_rest_ms = kReadMs - lk.line.read_ms;
  // Its short slices are waited with poll(), whose timer is finer than a
  // socket's time-out.
  lk.line.timed_recv = lk.line.read_rest_ms == 0 && ln::setBlocking(fd, true) &&
                       ln::setReceiveTimeout(fd, static_cast<int>(kReadMs));
  if (!lk.line.timed_recv && !ln::setBlocking(fd, true)) {
    t._E_level = 6;
    t._Q_Nummer = QDC_E_CONNECT;
    qdc_ltrace(lk, 2, "conn_socket   : ioctlsocket: errno=%d\n", errno);
  }
  return t._Q_Nummer;
}

u16 init_dfue_hd(qdc_lineport& lk) {
  if (!lk.line.is_serial) return 0;
  const int fd = lk.line.handle;
  lk.line.saved_valid = ln::saveSerial(fd, lk.line.saved);
  qdc_ltrace(lk, 2, "init_dfue_hd  : GetCommState: fSuccess=%d\n", lk.line.saved_valid ? 1 : 0);
  if (!lk.line.saved_valid) return QDC_E_PORTSET;
  ln::SerialSettings s;
  s.baudrate = lk.par.baudrate;
  s.parity = lk.par.parity;
  s.databits = lk.par.databits;
  s.stopbits = lk.par.stopbits;
  s.flow = lk.par.flow;
  lk.line.serial_asked = s;
  const bool ok = ln::configureSerial(fd, s);
  qdc_ltrace(lk, 2, "init_dfue_hd  : SetCommState: fSuccess=%d\n", ok ? 1 : 0);
  return ok ? 0 : QDC_E_PORTSET;
}

void os_comrestore(qdc_lineport& lk) {
  if (lk.line.is_serial && lk.line.handle > 0 && lk.line.saved_valid)
    ln::restoreSerial(lk.line.handle, lk.line.saved);
}

void endehdlc(qdc_lineport& lk) {
  qdc_ltrace(lk, 2, "****** endehdlc() *****\n");
  os_comrestore(lk);
  if (lk.line.handle > 0) ::close(lk.line.handle);
  lk.line.handle = 0;
  lk.line.is_serial = false;
  lk.line.saved_valid = false;
}

int os_read(qdc_lineport& lk, int handle, void* buf, int count) {
  if (count <= 0) return 0;
  if (!lk.line.is_serial && qdc_is_socket(lk)) {
    ln::ReadStatus st;
    int err = 0;
    const long n = lk.line.timed_recv && handle == lk.line.handle
                       ? ln::recvTimed(handle, buf, static_cast<std::size_t>(count), st, err)
                       : ln::recvWait(handle, buf, static_cast<std::size_t>(count),
                                      static_cast<int>(lk.line.read_ms), st, err);
    switch (st) {
      case ln::ReadStatus::Timeout:
        qdc_ltrace(lk, 8, "os_read: read socket %d timed out at=%s\n", handle, qdc_timetext().c_str());
        if (lk.line.read_rest_ms > 0 && lk.hooks.sleep_ms) lk.hooks.sleep_ms(lk.line.read_rest_ms);
        return 0;
      case ln::ReadStatus::Closed:
        // The device ended the connection: every further read would be empty.
        lk.line.peer_closed = true;
        qdc_ltrace(lk, 2, "os_read: socket %d closed by the peer\n", handle);
        return 0;
      case ln::ReadStatus::Error:
        qdc_ltrace(lk, 8, "os_read: recv from socket %d failed [%s]\n", handle, std::strerror(err));
        if (err == ECONNRESET || err == EBADF || err == ENOTCONN) lk.line.peer_closed = true;
        return -1;
      case ln::ReadStatus::Data:
        qdc_ltrace(lk, 2, "os_read: recv %ld bytes (of %d)\n", n, count);
        return static_cast<int>(n);
    }
    return 0;
  }
  const long n = ln::readSerial(handle, buf, static_cast<std::size_t>(count), 20);
  if (n < 0) {
    qdc_ltrace(lk, 2, "osutil        : ReadFile: rc = %d\n", errno);
    return 0;
  }
  return static_cast<int>(n);
}

int os_write(qdc_lineport& lk, int handle, const void* data, int count) {
  if (count <= 0) return 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  int err = 0;
  if (!lk.line.is_serial && qdc_is_socket(lk)) {
    // A device that stops reading holds a write no longer than its answer time.
    const int limit = ln::answerTimeMs(lk.par._tmo_exec);
    if (lk.par._modart == 2 && count > 127) {
      // A serial-line converter behind MOST 2 takes at most 127 bytes at a
      // time. Each piece starts where the bytes really sent so far end, so a
      // short send is followed by the rest of the frame, never by a later
      // part of it. A piece that sends nothing is tried once more; a second
      // in a row ends the write short, for the caller to see.
      int total = 0;
      int idle = 0;
      while (total < count && idle < 2) {
        const int len = count - total < 127 ? count - total : 127;
        const long ok = ln::sendAll(handle, bytes + total, static_cast<std::size_t>(len), limit, err);
        if (ok != len) {
          qdc_ltrace(lk, 8, "os_write: write failure acyc = %d\n", len);
          qdc_ltrace(lk, 8, "os_write: write failure aok = %ld\n", ok);
          qdc_ltrace(lk, 8, "os_write: write failure errno = %d\n", err);
        } else {
          qdc_ltrace(lk, 8, "os_write: aok = %ld\n", ok);
        }
        if (ok > 0) total += static_cast<int>(ok);
        idle = ok > 0 ? 0 : idle + 1;
        os_sleep(lk, 50);
      }
      return total;
    }
    const long ok = ln::sendAll(handle, bytes, static_cast<std::size_t>(count), limit, err);
    if (ok < count) qdc_ltrace(lk, 2, "osutil        : WriteFile: ret = %ld errno = %d\n", ok, err);
    return static_cast<int>(ok);
  }
  const long ok = ln::writeSerial(handle, bytes, static_cast<std::size_t>(count));
  if (ok < count) qdc_ltrace(lk, 2, "osutil        : WriteFile: rc = %d\n", errno);
  return ok < 0 ? 0 : static_cast<int>(ok);
}

int os_sleep(qdc_lineport& lk, u32 ms) {
  if (lk.hooks.sleep_ms) {
    lk.hooks.sleep_ms(ms);
  } else {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
  }
  return 0;
}

int os_sleep_sec(qdc_lineport& lk, u32 seconds) {
  return os_sleep(lk, seconds * 1000);
}

std::string qdc_diagfile(const qdc_lineport& lk, const char* word) {
  std::string name = lk.par.init_dir.empty() ? std::string() : lk.par.init_dir + "/";
  name += word;
  name += lk.par.DDID > 0 ? "." + std::to_string(lk.par.DDID) : std::string(".log");
  return name;
}

namespace {
// Traces the output of a diagnosis program in pieces of at most 80 characters.
void trace_file(qdc_lineport& lk, const std::string& file, const char* what) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) {
    qdc_ltrace(lk, 5, "ping: Error open %s file: %s\n", what, file.c_str());
    return;
  }
  char piece[81];
  int len = 0;
  bool cut = false;
  for (;;) {
    const int c = std::fgetc(f);
    const bool end = c == EOF || c == '\n' || len == 80;
    if (end) {
      piece[len] = 0;
      if (len > 0) qdc_ltrace(lk, 5, "%s\n", piece);
      len = 0;
      cut = false;
      if (c == EOF) break;
      if (c == '\n') continue;
    }
    if (c == '\r') cut = true;
    if (!cut) piece[len++] = static_cast<char>(c);
  }
  std::fclose(f);
}
}  // namespace

int ping_host(qdc_lineport& lk, const std::string& host, int size) {
  const std::string file = qdc_diagfile(lk, "ping");
  ln::runToFile(ln::pingArgs(host, size), file);
  trace_file(lk, file, "ping");
  return 0;
}

int tracert_host(qdc_lineport& lk, const std::string& host, int hops, int wait_ms) {
  const std::string file = qdc_diagfile(lk, "tracert");
  ln::runToFile(ln::tracerouteArgs(host, hops, wait_ms), file);
  trace_file(lk, file, "tracert");
  return 0;
}
