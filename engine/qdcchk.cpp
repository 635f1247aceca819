// Link result checks: the carrier check (the other checks are templates in
// qdcchk.h).
#include "qdcchk.h"

#include <sys/ioctl.h>

qdc_modemstatus qdc_ttymodemstatus(int fd) {
  qdc_modemstatus s;
  int bits = 0;
  if (fd >= 0 && ::ioctl(fd, TIOCMGET, &bits) == 0) {
    s.ok = true;
    s.carrier = (bits & TIOCM_CD) != 0;
  }
  return s;
}

uint16_t qdc_chkmo(qdc_logstate& log, int handle, int modart, int prot, const qdc_modemquery& query) {
  // A socket has no status lines to ask.
  if (modart == 3 && prot != 2) return 0;
  qdc_modemstatus s = query ? query(handle) : qdc_ttymodemstatus(handle);
  if (s.ok && !s.carrier) {
    qdc_logtrace(log, 5, "qdc_chkmo: err = %hd\n", static_cast<short>(QDC_Q_NOCARRIER));
    return QDC_Q_NOCARRIER;
  }
  return 0;
}
