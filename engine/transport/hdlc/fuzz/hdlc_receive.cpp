// Arbitrary line bytes into the frame reader and the link's evaluation, as a
// receive wait, a telegram send waiting for its answer, or a telegram fetch.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "transport/hdlc/qdtredv.h"

using namespace korvell::hdlc;

namespace {

// The line: hands out the input in pieces whose sizes the input chooses, and
// takes every write.
class InputLine : public ByteStream {
 public:
  InputLine(const u8* d, std::size_t n) : d_(d), n_(n) {}
  long read(u8* buf, std::size_t n) override {
    if (pos_ >= n_) return 0;
    std::size_t k = 1 + d_[pos_] % 97;
    if (k > n) k = n;
    if (k > n_ - pos_) k = n_ - pos_;
    std::memcpy(buf, d_ + pos_, k);
    pos_ += k;
    return static_cast<long>(k);
  }
  long write(const u8*, std::size_t n) override { return static_cast<long>(n); }
  bool done() const { return pos_ >= n_; }

 private:
  const u8* d_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int mode = data[0] % 3;
  InputLine* line = nullptr;
  EdvLink lk;
  lk.hooks.sleep = [](u32) {};
  lk.hooks.open = [&](std::unique_ptr<ByteStream>& out) {
    auto l = std::make_unique<InputLine>(data + 1, size - 1);
    line = l.get();
    out = std::move(l);
    return u16(0);
  };
  EdvConf conf;
  conf.pfTimer = 2;
  conf.retryLimit = static_cast<u8>(data[1] % 4);
  conf.blockcheck = data[1] & 0x80 ? 1 : 2;
  QdcConf q;
  q._tmo_exec = 0;
  EdvChan chan;
  if (lk.EdvInit(chan, {}, conf, q) != 0) return 0;
  u8 text[3] = {0x10, 0x41, 0x10};
  for (std::size_t round = 0; round < size + 4 && !line->done(); ++round) {
    lk.receiveLock = false;
    EdvBuf b;
    switch (mode) {
      case 0:
        lk.lesen_waage(1);
        break;
      case 1:
        lk.EdvPut(EdvBuf{2000, 3, text}, 0, static_cast<int>(round & 1));
        break;
      default:
        if (lk.EdvCheckGet(static_cast<int>(round & 1), b, 1) == 0) {
          if (b.usedSize > 2000) __builtin_trap();
          lk.EdvFreeBuf(b);
        }
        break;
    }
  }
  return 0;
}
