// Arbitrary bytes from a device into the TCP receive path: the ring, the
// field table, quit and data answers, record blocks, attribute answers,
// keep-alive frames and the named fields of identification and WARE answers.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "link/qdciop.h"
#include "transport/tcp/qdcedv.h"
#include "transport/tcp/qdtrtcp.h"

namespace {

// Feeds the bytes through a socket pair whose far end then closes, so every
// read ends at once when the bytes run out.
void feed(qdc_link& lk, int& mine, const uint8_t* data, size_t size) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
  const ssize_t n = write(sv[1], data, size);
  (void)n;
  close(sv[1]);
  mine = sv[0];
  lk.line.handle = sv[0];
  lk.line.peer_closed = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 20000) return 0;
  static auto lk = std::make_unique<qdc_link>();
  static auto tel = std::make_unique<tcp_tel>();
  lk->par._prot = 1;
  lk->par._modart = 4;
  qdc_tcp_silence(*lk, 1);
  const uint8_t mode = data[0];
  lk->tel = qdc_tel{};
  lk->tel._AktIdent = (mode & 1) ? 'h' : 'S';
  tcp_reset_recv(*tel);
  tel->tel_kind = (mode & 2) ? 5 : 9;
  int fd = -1;
  feed(*lk, fd, data + 1, size - 1);
  if (fd < 0) return 0;

  qdc_fbl fbl{};
  fbl.count = 3;
  std::memcpy(fbl.e[0].sym, "PLNU", 4);
  std::memcpy(fbl.e[1].sym, "PLTE", 4);
  std::memcpy(fbl.e[2].sym, "QUIT", 4);
  for (int round = 0; round < 3; ++round) {
    TCPCheckGet(*lk, *tel, 0);
    if (tel->tel_kind == 5) {
      for (int blocks = 0; blocks < 200 && tel->TCPMSG.r_bstat == TCP_BUF_COMPL; ++blocks) {
        TCPReadData(*lk, *tel, fbl);
        for (int k = 0; k < fbl.count; ++k) {
          // Every located value lies inside the ring.
          if (fbl.e[k].valid && size_t(fbl.e[k].offs) + fbl.e[k].len > sizeof tel->TCPMSG.r_buff)
            __builtin_trap();
        }
        TCPReadBlock(*lk, *tel);
      }
      TPCReadDummy(*lk, *tel);
    } else {
      TCPReadAtt(*lk, *tel);
      edv_tcp_prog(*lk, *tel);
      edv_tcp_ware(*lk, *tel);
    }
    if (lk->tel._Q_Feldanz > QDC_MAXFLD) __builtin_trap();
    if (std::memchr(lk->tel._E_Text, 0, sizeof lk->tel._E_Text) == nullptr) __builtin_trap();
  }
  close(fd);
  lk->line.handle = 0;
  return 0;
}
