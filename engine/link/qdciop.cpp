// Connection open, release and close through the link's transport.
#include "link/qdciop.h"

#include "link/transport.h"

namespace {

void lock_release(qdc_link& lk) {
  if (lk.hooks.unlock) lk.hooks.unlock();
}

u16 lock_take(qdc_link& lk) {
  return lk.hooks.lock ? lk.hooks.lock() : 0;
}

u16 baud_factor(long baud) {
  switch (baud) {
    case 1200:
      return 1;
    case 2400:
      return 2;
    case 4800:
      return 5;
    case 9600:
      return 10;
    case 19200:
      return 20;
    case 38400:
      return 30;
    case 57600:
      return 40;
    case 115200:
      return 50;
    default:
      return 1;
  }
}

}  // namespace

u16 qdc_open(qdc_link& lk) {
  qdc_ltrace(lk, 9, "qdciop: start of qdc_open\n");
  const u16 lrc = lock_take(lk);
  if (lrc != 0) return lrc;
  u16 rc = QDC_E_PARAM;
  qdc_ltrace(lk, 9, "qdciop: qdc_open before EdvInit\n");
  const qdc_transport& tr = lk.transport();
  if (qdc_tr_known(tr)) {
    lk.line.wait_factor = tr.wait_factor;
    if (tr.open) rc = tr.open(lk);
    lk.line.baud_factor = tr.baud_factor != 0 ? tr.baud_factor : baud_factor(lk.par.baudrate);
  }
  if (rc != 0) qdc_ltrace(lk, 9, "qdciop: error = %hu\n", rc);
  qdc_ltrace(lk, 9, "qdciop: end of qdc_open\n");
  lock_release(lk);
  return rc;
}

u16 qdc_release(qdc_link& lk, char disconnect) {
  const u16 lrc = lock_take(lk);
  if (lrc != 0) return lrc;
  const qdc_transport& tr = lk.transport();
  const u16 rc = tr.release ? tr.release(lk, disconnect) : 0;
  if (lk.hooks.screen_on && lk.hooks.show) lk.hooks.show("");
  lock_release(lk);
  return rc;
}

u16 qdc_close(qdc_link& lk) {
  const u16 lrc = lock_take(lk);
  if (lrc != 0) return lrc;
  const qdc_transport& tr = lk.transport();
  const u16 rc = tr.close ? tr.close(lk) : 0;
  lock_release(lk);
  return rc;
}
