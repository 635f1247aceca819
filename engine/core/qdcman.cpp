#include "core/qdcman.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/qdcenv.h"
#include "core/qdcstate.h"
#include "qd/qd_device.h"

// ---- Job record -----------------------------------------------------------

std::string QdcJob::pfeld_text() const {
  std::size_t n = 0;
  while (n < P_len && n < P_Feld.size() && P_Feld[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(P_Feld.data()), n);
}

bool QdcJob::set_pfeld(const std::string& text) {
  if (text.size() >= P_Feld.size()) return false;
  P_Feld.fill(0);
  std::memcpy(P_Feld.data(), text.data(), text.size());
  P_len = static_cast<std::uint32_t>(text.size());
  return true;
}

// ---- Version records ------------------------------------------------------

namespace {

template <std::size_t N>
void put_text(std::array<char, N>& field, const char* text) {
  field.fill(0);
  std::strncpy(field.data(), text, N);
}

}  // namespace

QdcVersion qdc_engine_version(std::uint32_t date) {
  QdcVersion v;
  v.VERS = 9;
  v.REV = 16;
  v.DATE = date;
  put_text(v.PROG, "01234567890");
  put_text(v.KUND, "           ");
  put_text(v.SOND, "ZQCom WINDOWS");
  return v;
}

QdcVersion qdc_device_version() {
  QdcVersion v;
  v.COPG = 0xFFFF;
  return v;
}

void qdc_setversions(QdcState& s) {
  s.engine_version = qdc_engine_version(s.program.empty() ? 0 : fntime(s, s.program));
  s.device_version = qdc_device_version();
}

// ---- Device file ----------------------------------------------------------

namespace {

constexpr std::uint16_t kDevHeader = 1346;

// Where each field lives in the device record. Integers of 2 file bytes in a
// 32-bit field fill its low half only.
struct FieldRef {
  std::uint16_t* u16 = nullptr;
  std::uint32_t* u32 = nullptr;
  std::string* text = nullptr;
};

FieldRef field_ref(QdcDevice& d, std::size_t i) {
  switch (i) {
    case 0:
      return {&d.DDID};
    case 1:
      return {&d.INTL};
    case 2:
      return {nullptr, &d.BASE};
    case 3:
      return {nullptr, nullptr, &d.DEVI};
    case 4:
      return {&d.DSTA};
    case 5:
      return {&d.SRCA};
    case 6:
      return {&d.DBIT};
    case 7:
      return {nullptr, nullptr, &d.PARI};
    case 8:
      return {&d.STOP};
    case 9:
      return {nullptr, &d.BAUD};
    case 10:
      return {&d.BCHK};
    case 11:
      return {nullptr, &d.PFTI};
    case 12:
      return {nullptr, &d.FRTI};
    case 13:
      return {&d.RETR};
    case 14:
      return {&d.WIND};
    case 15:
      return {&d.SYNC};
    case 16:
      return {nullptr, &d.SYNT};
    case 17:
      return {nullptr, &d.IDLE};
    case 18:
      return {&d.PROT};
    case 19:
      return {nullptr, nullptr, &d.STYP};
    case 20:
      return {&d.PASS};
    case 21:
      return {nullptr, nullptr, &d.PTXT};
    case 22:
      return {nullptr, nullptr, &d.IAKT};
    case 23:
      return {nullptr, nullptr, &d.IDNA};
    case 24:
      return {&d.MOTY};
    case 25:
      return {&d.MOST};
    case 26:
      return {nullptr, nullptr, &d.TELN};
    case 27:
      return {&d.RCMD};
    case 28:
      return {&d.LOZE};
    case 29:
      return {nullptr, nullptr, &d.ELOG};
    case 30:
      return {&d.INMO};
    case 31:
      return {&d.MENU};
    case 32:
      return {nullptr, &d.AUSW};
    case 33:
      return {nullptr, &d.SOUT};
    case 34:
      return {nullptr, &d.TOUT};
    case 35:
      return {&d.MTMO};
    case 36:
      return {&d.FLOW};
    case 37:
      return {&d.KENN};
    case 38:
      return {&d.COMP};
    case 39:
      return {&d.PACK};
    case 40:
      return {&d.BLCK};
    case 41:
      return {nullptr, nullptr, &d.FUSR};
    default:
      return {&d.FCHA};
  }
}

std::uint16_t get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
void put_bytes(std::vector<std::uint8_t>& b, std::size_t at, const char* p, std::size_t n) {
  std::memcpy(b.data() + at, p, n);
}
void put_blanks(std::vector<std::uint8_t>& b, std::size_t at, std::size_t n) {
  std::memset(b.data() + at, ' ', n);
}

// A text of `width` file bytes: up to the first zero, never beyond the field.
std::string get_text(const std::uint8_t* p, std::size_t width) {
  std::size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

void read_fields(const std::uint8_t* p, std::size_t fields, QdcDevice& dev) {
  for (std::size_t i = 0; i < fields; ++i) {
    const qd_device_field& f = QD_DEVICE_FIELDS[i];
    const std::size_t n = qd_device_field_bytes(f);
    FieldRef r = field_ref(dev, i);
    if (r.text) {
      *r.text = get_text(p, n);
    } else if (r.u16) {
      *r.u16 = get16(p);
    } else if (n == 2) {
      *r.u32 = (*r.u32 & 0xFFFF0000u) | get16(p);
    } else {
      *r.u32 = get32(p);
    }
    p += n;
  }
}

void write_fields(std::vector<std::uint8_t>& b, std::size_t at, const QdcDevice& dev_in) {
  QdcDevice dev = dev_in;
  for (std::size_t i = 0; i < QD_DEVICE_FIELD_COUNT; ++i) {
    const qd_device_field& f = QD_DEVICE_FIELDS[i];
    const std::size_t n = qd_device_field_bytes(f);
    FieldRef r = field_ref(dev, i);
    if (r.text)
      put_bytes(b, at, r.text->data(), std::min(n, r.text->size()));
    else if (r.u16)
      put16(b, at, *r.u16);
    else if (n == 2)
      put16(b, at, *r.u32 & 0xFFFF);
    else
      put32(b, at, *r.u32);
    at += n;
  }
}

std::uint16_t devfail(QdcState& s, std::uint16_t code, const char* what) {
  qdc_trace(s, 9, "qdc_filldev: error = %hd: %s \n", static_cast<short>(code), what);
  return code;
}

}  // namespace

void qdc_devdefaults(QdcDevice& d) {
  d = QdcDevice{};
  d.DEVI = "COM1";
  d.DSTA = 3;
  d.SRCA = 1;
  d.DBIT = 8;
  d.PARI = "N";
  d.STOP = 1;
  d.BAUD = 19200;
  d.BCHK = 1;
  d.RETR = 3;
  d.WIND = 1;
  d.PROT = 2;
  d.STYP = "S";
  d.IAKT = "N";
  d.IDNA = "UHR";
  d.MOST = 1;
  d.RCMD = 1;
  d.LOZE = 24;
  d.ELOG = "qdc_err.log";
  d.INMO = 1;
  d.AUSW = 100;
  d.MTMO = 5;
  d.FLOW = 2;
}

std::vector<std::uint8_t> qdc_devdefault_bytes(const QdcState& s, const QdcDevice& dev) {
  const std::size_t reclen = qd_device_record_bytes(QD_DEVICE_FIELD_COUNT);
  std::vector<std::uint8_t> b(kDevHeader + 2 + reclen, 0);
  const QdcVersion& dv = s.device_version;
  const QdcVersion& ev = s.engine_version;
  put16(b, 0, kDevHeader);
  put_bytes(b, 2, "DEVICE", 6);
  put16(b, 16, dv.VERS);
  put16(b, 18, dv.REV);
  put32(b, 20, dv.DATE);
  put_bytes(b, 24, dv.PROG.data(), 12);
  put_bytes(b, 36, dv.KUND.data(), 80);
  put_bytes(b, 116, dv.SOND.data(), 20);
  put16(b, 136, dv.LDBV);
  put16(b, 138, dv.LDBR);
  put32(b, 140, dv.IBDT);
  put16(b, 144, dv.COPG);
  put_blanks(b, 146, 10);
  put16(b, 156, ev.VERS);
  put16(b, 158, ev.REV);
  put32(b, 160, ev.DATE);
  put_bytes(b, 164, ev.PROG.data(), 12);
  put_blanks(b, 176, 80);
  put16(b, 256, dv.FLAG);
  put_blanks(b, 258, 78);
  put16(b, 336, 0);
  put16(b, 338, QD_DEVICE_FIELD_COUNT * 10);
  for (std::size_t i = 0; i < QD_DEVICE_FIELD_COUNT; ++i) {
    const std::size_t at = 340 + 10 * i;
    put_bytes(b, at, QD_DEVICE_FIELDS[i].sym, 4);
    put16(b, at + 4, QD_DEVICE_FIELDS[i].attrlen);
    b[at + 6] = QD_DEVICE_FIELDS[i].type;
    b[at + 7] = 0;  // key
    b[at + 8] = 1;  // Optional
    b[at + 9] = 0;  // fourth flag
  }
  put16(b, 1340, static_cast<std::uint32_t>(reclen));
  put32(b, 1342, 1);
  put16(b, kDevHeader, static_cast<std::uint32_t>(reclen + 2));
  write_fields(b, kDevHeader + 2, dev);
  return b;
}

std::uint16_t qdc_devparse(const std::uint8_t* data, std::size_t size, QdcDevice& dev) {
  if (size < 2) return QDC_E_DEVREAD;
  const std::uint16_t h = get16(data);
  // Only the table file's header forms; any other size would read the
  // count and the record from nowhere.
  if (h != 1146 && h != 1346 && h != 2946) return QDC_E_DEVREAD;
  if (size < h) return QDC_E_DEVREAD;  // header or record count cannot be read
  if (size == h) return QDC_E_DEVEMPTY;
  if (size < h + 2u) return QDC_E_DEVINCOMPLETE;
  const std::uint16_t word = get16(data + h);
  if (word < 2) return QDC_E_DEVINCOMPLETE;
  const std::size_t len = word - 2u;
  std::size_t fields = 0;
  for (std::size_t n : {35u, 36u, 37u, 41u, 43u})
    if (qd_device_record_bytes(n) == len) fields = n;
  if (fields == 0 || size < h + 2u + len) return QDC_E_DEVINCOMPLETE;
  read_fields(data + h + 2, fields, dev);
  if (fields == 35) {
    dev.MTMO = 5;
    dev.FLOW = 1;
  } else if (fields == 36) {
    dev.FLOW = 1;
  }
  return 0;
}

std::uint16_t qdc_filldev(QdcState& s, QdcDevice& dev) {
  const std::string& name = s.g_cmdpar.devf;
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) {
    if (errno != ENOENT) {
      // The file is there but cannot be read: never overwrite it.
      qdc_trace(s, 2, "qdc_filldev: open %s failed [%s]\n", name.c_str(), std::strerror(errno));
      return devfail(s, QDC_E_DEVREAD, "read error devicefile");
    }
    // Write the default device file, never over an existing one.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return devfail(s, QDC_E_DEVCREATE, "header of devicefile could not be created");
    QdcDevice def;
    qdc_devdefaults(def);
    const auto bytes = qdc_devdefault_bytes(s, def);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (done != bytes.size() || !closed) {
      std::remove(name.c_str());
      return devfail(s, QDC_E_DEVCREATE, "header of devicefile could not be created");
    }
    dev = def;
    return devfail(s, QDC_E_DEVDEFAULT, "default devicefile created");
  }
  qdc_trace(s, 9, "qdc_filldev: device file= %s opened \n", name.c_str());
  // A device file is small: a header of at most 2946 bytes and one record
  // of at most 284. Read no more than that.
  std::vector<std::uint8_t> data(2946 + 284 + 1);
  const std::size_t size = std::fread(data.data(), 1, data.size(), f);
  const bool rerr = std::ferror(f) != 0;
  std::fclose(f);
  qdc_trace(s, 9, "qdc_filldev: device file= %s closed \n", name.c_str());
  if (rerr) return devfail(s, QDC_E_DEVREAD, "read error devicefile");
  const std::uint16_t rc = qdc_devparse(data.data(), size, dev);
  switch (rc) {
    case 0:
      break;
    case QDC_E_DEVEMPTY:
      return devfail(s, rc, "devicefile empty");
    case QDC_E_DEVINCOMPLETE:
      return devfail(s, rc, "devicefile incomplete");
    default:
      return devfail(s, rc, "read error devicefile");
  }
  if (!s.g_cmdpar.host.empty()) dev.DEVI = s.g_cmdpar.host;
  const std::uint16_t env = qdc_envpar(s, dev);
  if (env != 0) return devfail(s, env, "environment error");
  return 0;
}

std::uint16_t qdc_ilog(QdcState& s, QdcDevice& dev) {
  qdc_iodefaults(s);
  std::string name = s.g_cmdpar.err;
  if (name.empty()) name = dev.ELOG;
  if (name.empty()) name = qdc_getenv(s, "QDC_ERR").value_or("");
  s.qdc_conf._errlog = name;
  const std::uint16_t rc = s.hooks.err_open(s);
  if (rc != 0) qdc_trace(s, 2, "qdc_ilog : qdc_err_open: error =%hd\n", static_cast<short>(rc));
  return rc;
}

bool qdc_fexists(const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "r");
  if (f) std::fclose(f);
  errno = 0;
  return f != nullptr;
}

// ---- The end of a run and the break handling ------------------------------

namespace {

int event_of_signal(int signo) {
  switch (signo) {
    case SIGINT:
      return 0;  // Ctrl-C
    case SIGHUP:
      return 2;  // terminal closed, log-off
    case SIGTERM:
      return 6;  // shut-down
    default:
      return -1;
  }
}

}  // namespace

void qdc_breakcheck(QdcState& s) {
  const int signo = qdc_break_signal();
  if (signo != 0) qdc_breakhandler(s, event_of_signal(signo));
}

void qdc_breakhandler(QdcState& s, int event) {
  s.hooks.console_clear(s);
  switch (event) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 6:
      break;
    default:
      errexit(s, "Unknown signal", 1);
  }
  s.hooks.status_error(s, " BREAK SIGNAL  abortion by user", QDC_Q_BREAK, 6);
  s.hooks.statline(s);
  // Closes the line; hangs a dialled, TCP or FTP connection up through the
  // batch connection in state -3; releases the line.
  s.hooks.break_line(s);
  errexit(s, "Ctrl-C", 6);
}

void errexit(QdcState& s, const char* message, int status) {
  if (message && s.qdc_conf.statrow >= 0) s.hooks.console_message(s, message);
  s.hooks.console_restore(s);
  qdc_trace(s, 9, "errexit : status=%lu\n", static_cast<unsigned long>(status));
  s.hooks.endlogs(s);
  throw QdcExit{status};
}
