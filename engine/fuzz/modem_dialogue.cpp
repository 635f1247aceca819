// Arbitrary modem answers to a dial and a hang-up, for every modem type: the
// answers wait in a socket pair in place of the serial line and arrive in
// whatever pieces the reads take them; after them the line stays silent, and
// the counting clock lets every wait pass at once. Whatever the bytes, the
// dial and the hang-up end with a level of 0 to 6 and a result code of the
// dialogue's own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/qdc_codes.h"
#include "fuzz/fuzz_peer.h"
#include "jobs/qdctcm.h"
#include "jobs/qdtredv_modem.h"

namespace {

bool known(std::uint16_t code) {
  switch (code) {
    case 0:
    case QDC_M_INIT:
    case QDC_M_BUSY:
    case QDC_M_NOCARRIER:
    case QDC_M_CMDERR:
    case QDC_M_NODIALTONE:
    case QDC_E_NODIAL:
    case QDC_E_SIZE:
    case QDC_E_MARK:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 8192) return 0;
  // The answers wait in the pair; after them the line stays silent.
  FuzzPeer peer(data + 2, size - 2);
  if (!peer.ok()) return 0;

  {
    FuzzEngine run;
    auto& s = run.s;
    // The first byte chooses the modem type (0 and 6 are none), the second
    // the carrier check and the test mode.
    QdcConf& c = s->qdc_conf;
    c._prot = 2;
    c._modart = 1;
    c._modem = static_cast<std::int16_t>(data[0] % 7);
    c._modem_tmo = 1;
    c.initdir = "/nonexistent";
    s->testmode = data[1] & 1;
    qdc_jobstate& j = qdc_jobs(*s);
    // The line stays the pair: closing and opening it again are no-ops here.
    const std::uint16_t carrier = (data[1] & 2) ? QDC_Q_NOCARRIER : 0;
    j.ops.chkmo = [carrier](QdcState&) { return carrier; };
    j.ops.open = [](QdcState&) { return std::uint16_t(0); };
    j.ops.close = [](QdcState&) { return std::uint16_t(0); };
    j.ops.release = [](QdcState&, char) { return std::uint16_t(0); };
    qdc_linkof(*s).line.handle = peer.fd();
    qdc_linkof(*s).line.is_serial = true;

    QdcJob job;
    job.cmd = 'W';
    job.set_pfeld("0123;4711");
    job.dial = job.P_Feld.data();
    const std::uint16_t dial = sgm_w(*s, job);
    if (dial > 6 || dial != job._E_level || !known(job._E_Status)) std::abort();
    QdcJob hang;
    hang.cmd = 'T';
    const std::uint16_t level = sgm_t(*s, hang);
    if (level > 6 || !known(hang._E_Status)) std::abort();
    qdc_linkof(*s).line.handle = 0;
  }
  return 0;
}
