#include "core/qdcjob.h"

#include <cstring>

#include "core/qdcenv.h"
#include "core/qdcstate.h"
#include "qd/qd.h"

namespace {

constexpr std::size_t kCmdMax = 4;

std::uint16_t refuse(QdcState& s, std::uint16_t code, const char* what) {
  qdc_trace(s, 9, "qdc_cpar: error = %hd: %s \n", static_cast<short>(code), what);
  return code;
}

// Writes a number in the device's byte order (swapped when INMO is 1).
void put_num(std::uint8_t* p, std::uint32_t v, int bytes, bool swap) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = swap ? 8 * (bytes - 1 - i) : 8 * i;
    p[i] = static_cast<std::uint8_t>(v >> shift);
  }
}

}  // namespace

// The error paths do not end the logs here: the set-up writes the failure
// into the error messages file first, and errexit ends the logs after it.
std::uint16_t qdc_cpar(QdcState& s, QdcJob& job, const std::string& cmd, const std::string& tab,
                       const std::string& tid) {
  if (cmd.empty() || cmd.size() > kCmdMax) return refuse(s, QDC_E_ACTION, "action id error");
  job.ext = 0;
  job.cmd = cmd[0];
  if ((job.cmd == 'S' || job.cmd == 'H') && cmd.size() > 1) {
    if (cmd[1] == 'x' || cmd[1] == 'X')
      job.ext = 1;
    else if (cmd[1] == 'o' || cmd[1] == 'O')
      job.opt |= 1u;
  }
  job.kind = 2;
  if (job.cmd == 'C') return 0;
  if (tab.size() > QDC_DNAME_MAX) return refuse(s, QDC_E_TABLE, "table name too long");
  job._D_Name = tab;
  if (tid.empty() || tid.size() > 3) return refuse(s, QDC_E_SCALEID, "scale id wrong");
  const auto id = static_cast<std::int16_t>(qdc_atol(tid));
  if (id < 0 || id > 64) return refuse(s, QDC_E_SCALEID, "scale id wrong");
  job.tid = static_cast<std::uint16_t>(id);
  return 0;
}

std::uint16_t qdc_tpar(QdcState& s, QdcJob& job, const QdcCmdPar& par) {
  if (!par.ptab.empty() || !par.ptyp.empty()) {
    std::string field;
    for (const std::string* piece : {&par.ptab, &par.ptyp}) {
      if (piece->empty()) continue;
      std::string p = piece->substr(0, 6);
      p.resize(6, ' ');
      field += p;
    }
    job.set_pfeld(field);
  } else if (!par.pext.empty()) {
    if (!job.set_pfeld(par.pext)) {
      qdc_trace(s, 2, "qdc_tpar : parameter extension of %zu characters too long\n", par.pext.size());
      return QDC_E_OPTION;
    }
  } else {
    job.P_len = 0;
    job.P_Feld[0] = 0;
  }
  qdc_trace(s, 2, "qdc_tpar : P_len %hd P_Feld: %s \n", static_cast<short>(job.P_len),
            job.pfeld_text().c_str());
  qdc_trace(s, 2, "qdc_tpar : End\n");
  return 0;
}

std::uint16_t qdc_settime(QdcState& s, QdcJob& job, QdcDevice& dev, std::int16_t ment) {
  if (job._D_Name != "TIME") return 0;
  if (ment >= 0) dev.MENU = static_cast<std::uint16_t>(ment);
  const QdcConf& c = s.qdc_conf;
  const bool swap = c.byteorder == 1;
  const std::uint32_t t = dev.SOUT != 0 ? dev.SOUT : static_cast<std::uint32_t>(c._tmo_exec);
  const std::uint16_t v = c.devversion;
  std::uint8_t buf[16] = {0};
  std::size_t len;
  if ((c.devtype == 'S' && v >= 250) || (c.devtype == 'A' && v >= 281)) {
    put_num(buf, t & 0xFFFF, 2, swap);
    put_num(buf + 2, dev.MENU, 2, swap);
    put_num(buf + 4, dev.AUSW & 0xFFFF, 2, swap);
    len = 6;
  } else if ((c.devtype == 'S' && v >= 160) || (c.devtype == 'A' && v >= 206)) {
    put_num(buf, t & 0xFFFF, 2, swap);
    put_num(buf + 10, dev.MENU, 2, swap);
    put_num(buf + 12, dev.AUSW & 0xFFFF, 2, swap);
    len = 14;
  } else {
    put_num(buf, dev.MENU, 2, swap);
    put_num(buf + 2, t & 0xFFFF, 2, swap);
    put_num(buf + 4, dev.AUSW, 4, swap);
    len = 8;
  }
  job.P_Feld.fill(0);
  std::memcpy(job.P_Feld.data(), buf, len);
  job.P_len = static_cast<std::uint32_t>(len);
  return 0;
}

std::optional<std::uint32_t> qdc_tabrecords(QdcState& s, const std::string& name) {
  qd_handle* h = qd_open(name);
  if (!h) {
    qdc_trace(s, 5, "qdc_tabcount: open error %s\n", name.c_str());
    return std::nullopt;
  }
  const i32 count = qd_record_count(h);
  qd_close(h);
  return count < 0 ? 0 : static_cast<std::uint32_t>(count);
}

std::uint32_t qdc_tabcount(QdcState& s, const std::string& name) {
  return qdc_tabrecords(s, name).value_or(0);
}
