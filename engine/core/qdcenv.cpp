#include "core/qdcenv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/qdcstate.h"
#include "wholefile.h"

namespace {

constexpr std::size_t QDC_CONF_ENTRIES = 50;
constexpr std::size_t QDC_ELOG_MAX = 65;

bool is_blank(char c) {
  return c == ' ';
}

// Splits one configuration line (leading blanks already skipped) into name
// and value. Returns false when the line has neither "=" nor a blank.
bool conf_split(const std::string& line, std::string& name, std::string& value) {
  std::size_t sep = line.find('=');
  if (sep == std::string::npos) sep = line.find(' ');
  if (sep == std::string::npos) return false;
  name = line.substr(0, sep);
  const std::size_t blank = name.find(' ');
  if (blank != std::string::npos) name.resize(blank);
  std::size_t v = sep + 1;
  while (v < line.size() && is_blank(line[v])) ++v;
  value = line.substr(v);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return true;
}

bool conf_load(QdcState& s) {
  if (s.conffile.empty()) return false;
  std::FILE* f = std::fopen(s.conffile.c_str(), "r");
  if (!f) return false;
  std::vector<std::pair<std::string, std::string>> entries;
  char buf[256];
  bool bad = false;
  while (entries.size() < QDC_CONF_ENTRIES && std::fgets(buf, sizeof buf, f)) {
    const auto first = static_cast<unsigned char>(buf[0]);
    if (first < 0x20 || first >= 0x7F)
      break;  // an empty line, a control character or a byte outside 7-bit ASCII ends the file
    std::string line(buf);
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    line.erase(0, i);
    if (line.empty() || line[0] == '#' || line[0] == '\n' || line[0] == '\r')
      continue;  // comments and lines of blanks do not count
    std::string name, value;
    if (!conf_split(line, name, value)) {
      bad = true;
      break;
    }
    entries.emplace_back(std::move(name), std::move(value));
  }
  std::fclose(f);
  if (bad) return false;  // nothing stays loaded; the next lookup reads the file again
  s.conf_entries = std::move(entries);
  s.conf_loaded = true;
  return true;
}

// A switch 0..3 read with atol semantics; `def` when missing or out of range.
std::uint8_t read_switch(QdcState& s, const char* name, std::uint8_t def) {
  auto v = qdc_getenv(s, name);
  if (!v) return def;
  const long n = qdc_atol(*v);
  return (n >= 0 && n <= 3) ? static_cast<std::uint8_t>(n) : def;
}

}  // namespace

long qdc_atol(const std::string& text, int base, bool* ok) {
  const char* p = text.c_str();
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(p, &end, base);
  const bool read = end != p;
  if (ok) *ok = read && errno != ERANGE;
  errno = 0;
  return read ? v : 0;
}

std::optional<std::string> qdc_getenv(QdcState& s, const std::string& name) {
  if (s.environment) {
    if (auto v = s.environment(name)) return v;
  } else if (const char* v = std::getenv(name.c_str())) {
    return std::string(v);
  }
  return qdc_getconf(s, name);
}

std::optional<std::string> qdc_getconf(QdcState& s, const std::string& name) {
  if (!s.conf_loaded && !conf_load(s)) return std::nullopt;
  for (const auto& [n, v] : s.conf_entries)
    if (n == name) return v;
  return std::nullopt;
}

std::uint16_t qdc_iodefaults(QdcState& s) {
  s.qdc_conf._errlog.clear();
  s.qdc_conf.initdir.clear();
  if (auto v = qdc_getenv(s, "QDC_INIT")) {
    if (v->size() <= QDC_TEXT_MAX)
      s.qdc_conf.initdir = *v;
    else
      qdc_trace(s, 2, "qdc_iodefaults: QDC_INIT longer than %zu characters ignored\n", QDC_TEXT_MAX);
  }
  s.qdc_conf.tco = 1;
  if (auto v = qdc_getenv(s, "QDC_TCO"); v && qdc_atol(*v) == 0) s.qdc_conf.tco = 0;
  s.qdc_conf.hdst = read_switch(s, "QDC_HDST", 0);
  s.qdc_conf.wrne = read_switch(s, "QDC_WRNE", 0);
  s.qdc_conf.lock = read_switch(s, "QDC_LOCK", 0);
  s.qdc_conf.brk = read_switch(s, "QDC_BREAK", 1);
  if (auto v = qdc_getenv(s, "LOGZ")) {
    const long n = qdc_atol(*v);
    if (n >= 1 && n <= 999999) s.logz = static_cast<std::uint32_t>(n);
  }
  if (s.hooks.status_clear) s.hooks.status_clear(s);
  return 0;
}

std::uint16_t qdc_envpar(QdcState& s, QdcDevice& dev) {
  auto strict = [&](const char* name, long lo, long hi, long& out) -> bool {
    auto v = qdc_getenv(s, name);
    if (!v) return true;
    const long n = qdc_atol(*v, 0);
    if (n < lo || n > hi) {
      std::fprintf(s.out, "Parameter error: %s = %li", name, n);
      std::fflush(s.out);
      return false;
    }
    out = n;
    return true;
  };
  long n = -1;
  if (!strict("QDC_PORT", 1, 4, n)) return QDC_E_PARAM;
  if (n >= 0) dev.DDID = static_cast<std::uint16_t>(n);
  if (auto v = qdc_getenv(s, "QDC_DEVICE")) {
    if (v->size() > QDC_DEVI_MAX) {
      std::fprintf(s.out, "Parameter error: QDC_DEVICE too long");
      std::fflush(s.out);
      return QDC_E_PARAM;
    }
    dev.DEVI = *v;
  }
  n = -1;
  if (!strict("QDC_BAUD", 1200, 115200, n)) return QDC_E_PARAM;
  if (n >= 0) dev.BAUD = static_cast<std::uint32_t>(n);
  if (auto v = qdc_getenv(s, "QDC_ERR")) {
    if (v->size() > QDC_ELOG_MAX) {
      std::fprintf(s.out, "Parameter error: QDC_ERR too long");
      std::fflush(s.out);
      return QDC_E_PARAM;
    }
    dev.ELOG = *v;
  }
  n = -1;
  if (!strict("QDC_INMO", 0, 1, n)) return QDC_E_PARAM;
  if (n >= 0) dev.INMO = static_cast<std::uint16_t>(n);
  return 0;
}

bool qdc_tracing(const QdcState& s, int level) {
  return s.testmode >= level && (s.testmode > 9 || s.debug_file);
}

void qdc_trace(QdcState& s, int level, const char* format, ...) {
  if (!qdc_tracing(s, level)) return;
  const bool to_stderr = s.testmode > 9;
  va_list ap;
  va_start(ap, format);
  if (to_stderr) {
    va_list aq;
    va_copy(aq, ap);
    std::vfprintf(stderr, format, aq);
    va_end(aq);
  }
  if (s.debug_file) {
    std::vfprintf(s.debug_file, format, ap);
    std::fflush(s.debug_file);  // complete even when the process ends abruptly
  }
  va_end(ap);
}

std::string qdc_joinpath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '/' || last == '\\') return folder + name;
  return folder + "/" + name;
}

long qdc_fsize(std::FILE* f) {
  const long here = std::ftell(f);
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return size;
}

long fnsize(QdcState& s, const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) {
    qdc_trace(s, 5, "fnsize: open error file name <fname>=%s\n", name.c_str());
    return -1;
  }
  const long size = qdc_fsize(f);
  std::fclose(f);
  return size;
}

std::uint32_t fntime(QdcState& s, const std::string& name) {
  struct statx sx {};
  if (statx(AT_FDCWD, name.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0 ||
      access(name.c_str(), R_OK) != 0) {
    qdc_trace(s, 5, "fntime: open error file name <fname>=%s\n", name.c_str());
    return 0;
  }
  if ((sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec > 0)
    return static_cast<std::uint32_t>(sx.stx_btime.tv_sec);
  return static_cast<std::uint32_t>(sx.stx_mtime.tv_sec);
}

std::string qdc_timestr(QdcState& s) {
  const std::time_t t = s.clock->wall_time();
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y\n", &tm);
  return buf;
}

bool qdc_fcopy(const std::string& src, const std::string& dst, int mode) {
  if (src == dst) return true;
  if (mode != 0 && mode != 1) return true;
  std::FILE* in = std::fopen(src.c_str(), "rb");
  if (!in) return true;
  // The same file under another spelling (./a, an absolute path, a link):
  // opening the target would empty the source before it is read.
  struct stat sst {
  }, dstst{};
  if (fstat(fileno(in), &sst) == 0 && stat(dst.c_str(), &dstst) == 0 && sst.st_dev == dstst.st_dev &&
      sst.st_ino == dstst.st_ino) {
    std::fclose(in);
    return true;
  }
  std::vector<char> piece(4096);
  bool failed = false;
  if (mode == 0) {
    // A copy replaces the target whole: a reader (another engine reading the
    // init marker) never sees it half-written, and a link placed there is
    // replaced, not followed.
    korvell::wholefile::Writer out(dst);
    failed = !out.open();
    while (!failed) {
      const std::size_t n = std::fread(piece.data(), 1, piece.size(), in);
      if (n == 0) {
        failed = std::ferror(in) != 0;  // a read error is not the end of the file
        break;
      }
      failed = !out.write(piece.data(), n);
    }
    std::fclose(in);
    return failed || !out.commit();
  }
  std::FILE* out = korvell::wholefile::openNoFollow(dst, "ab");
  if (!out) {
    std::fclose(in);
    return true;
  }
  for (;;) {
    const std::size_t n = std::fread(piece.data(), 1, piece.size(), in);
    if (n == 0) {
      failed = std::ferror(in) != 0;
      break;
    }
    if (std::fwrite(piece.data(), 1, n, out) != n) {
      failed = true;
      break;
    }
  }
  std::fclose(in);
  if (std::fclose(out) != 0) failed = true;
  return failed;
}

std::uint16_t qdc_tmp(QdcState& s, const std::string& name, int mode) {
  if (name.empty()) return QDC_E_TABLE;
  const std::string marker = name + ".tmp";
  if (mode == 1) {
    if (!korvell::wholefile::writeWhole(marker, "")) return QDC_E_TMPMARK;
    qdc_trace(s, 5, "qdc_tmp: Create tmp file: %s\n", marker.c_str());
  } else if (mode == 2) {
    std::remove(marker.c_str());
    qdc_trace(s, 5, "qdc_tmp: Remove tmp file: %s\n", marker.c_str());
  }
  return 0;
}
