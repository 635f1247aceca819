// Arbitrary bytes into the run-length unpacker and the packet layer: as a
// packed stream, as the telegrams of a received message, or as the
// missing-packet answers a sender reads.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "transport/hdlc/qdtredv_pack.h"

using namespace korvell::hdlc;

namespace {

// Hands out the input as telegrams, each led by a one-byte length (times 8,
// so that whole packets fit); takes every write.
class InputOps final : public PacketOps {
 public:
  InputOps(const u8* d, std::size_t n, u16 size) {
    packetSize = size;
    std::size_t pos = 0;
    while (pos < n) {
      std::size_t k = std::size_t{d[pos++]} * 8;
      if (k > n - pos) k = n - pos;
      tels_.emplace_back(d + pos, d + pos + k);
      pos += k;
    }
  }
  u16 put(const u8*, std::size_t, long) override { return 0; }
  u16 putHigh(const u8*, std::size_t, long) override { return 0; }
  u16 getHead(EdvBuf& out, long) override {
    if (!next(out)) return QDC_Q_BUSY;
    if (out.usedSize < 3 || std::memcmp(out.bufAddr, "@HW", 3) != 0) return QDC_H_PLAIN;
    if (out.usedSize < PAK_HEAD) return QDC_H_BADHEAD;
    return 0;
  }
  u16 get(EdvBuf& out, long) override { return next(out) ? 0 : QDC_Q_BUSY; }
  u16 free(const EdvBuf&) override { return 0; }

 private:
  bool next(EdvBuf& out) {
    if (tels_.empty()) return false;
    held_ = std::move(tels_.front());
    tels_.pop_front();
    // The link never hands out more than 2000 bytes.
    if (held_.size() > 2000) held_.resize(2000);
    out = {2000, static_cast<u16>(held_.size()), held_.data()};
    return true;
  }
  std::deque<std::vector<u8>> tels_;
  std::vector<u8> held_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int mode = data[0] % 3;
  const u16 packetSize = static_cast<u16>(data[1] * 8);
  data += 2;
  size -= 2;
  if (mode == 0) {
    std::vector<u8> out(packetSize);
    std::size_t used = 0;
    rle_unpack(data, size, out.data(), out.size(), used);
    if (used > out.size()) __builtin_trap();
  } else if (mode == 1) {
    InputOps ops(data, size, packetSize);
    PakMessage msg;
    if (pak_recv(ops, 1, 1, msg) == 0 && msg.data.size() > PAK_MAXTEL) __builtin_trap();
  } else {
    InputOps ops(data, size, packetSize);
    const std::vector<u8> message(1900, 0x5A);
    const u8 hw[HW_LEN] = {'@', 'H', 'W', 1, 1, 0, 0, 0, 0, 0, 0, 0};
    pak_send(2, ops, 1, 3, message.data(), message.size(), hw);
  }
  return 0;
}
