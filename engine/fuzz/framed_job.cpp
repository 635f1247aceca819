// Arbitrary device telegrams into the job protocol over the framed channel:
// the answer (or error telegram) to a request, the blocks of a fetched table
// with their error telegrams, and the replies to a sent block. The telegrams
// arrive as I-frames of a scale played on the link's own line, which
// acknowledges every frame of the engine and sends its next telegram once
// the last one was acknowledged; they go through the framed channel (plain,
// packed or split behind an "@HW" header, as the bytes say) and the link.
//
// Input: a byte choosing the step, a byte of settings, then telegrams, each
// led by its length (16 bits, low byte first).
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "transport/hdlc/hdlc_transport.h"
#include "transport/hdlc/qdcedv_framed.h"
#include "transport/hdlc/qdtredv.h"

namespace hd = korvell::hdlc;

namespace {

constexpr u8 kScale = 3, kEngine = 1;
constexpr u8 DLE = 0x10, STX = 0x02, ETX = 0x03;

// The scale's end of the line, answering as the engine writes.
class Scale final : public hd::ByteStream {
 public:
  Scale(std::deque<std::vector<u8>> tels, bool sendFirst) : tels_(std::move(tels)) {
    if (sendFirst) next();
  }
  long read(u8* buf, std::size_t n) override {
    const std::size_t k = std::min(n, out_.size());
    std::copy(out_.begin(), out_.begin() + static_cast<long>(k), buf);
    out_.erase(out_.begin(), out_.begin() + static_cast<long>(k));
    return static_cast<long>(k);
  }
  long write(const u8* data, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) feed(data[i]);
    return static_cast<long>(n);
  }
  bool pending() override { return !out_.empty(); }

 private:
  void send(u8 address, u8 control, const std::vector<u8>& info = {}) {
    const std::vector<u8> f = hd::buildFrame(address, control, info.data(), info.size(), true);
    out_.insert(out_.end(), f.begin(), f.end());
  }
  void next() {
    if (outstanding_ || tels_.empty()) return;
    send(kEngine, static_cast<u8>(0x10 | (vs_ << 1) | (vr_ << 5)), tels_.front());
    tels_.pop_front();
    outstanding_ = true;
  }
  // Frames between DLE STX and DLE ETX, DLE doubled inside, two check bytes.
  void feed(u8 b) {
    switch (state_) {
      case 0:
        state_ = b == DLE ? 1 : 0;
        break;
      case 1:
        if (b == STX) {
          body_.clear();
          state_ = 2;
        } else {
          state_ = b == DLE ? 1 : 0;
        }
        break;
      case 2:
        if (b == DLE)
          state_ = 3;
        else
          body_.push_back(b);
        break;
      case 3:
        if (b == DLE) {
          body_.push_back(DLE);
          state_ = 2;
        } else {
          state_ = b == ETX ? 4 : 0;
          checks_ = 0;
        }
        break;
      default:
        if (++checks_ == 2) {
          state_ = 0;
          if (body_.size() >= 2) frame(body_[0], body_[1]);
        }
        break;
    }
  }
  void frame(u8 address, u8 control) {
    if (address == kScale) {
      if (control == 0x3F || control == 0x2F) {  // link set-up
        vs_ = vr_ = 0;
        outstanding_ = false;
        send(kScale, 0x73);
        next();
      } else if (control == 0x53 || control == 0x43) {  // disconnect
        send(kScale, 0x73);
      } else if ((control & 0xEF) == 0x03) {  // UI telegram
        send(kScale, 0x03);
        send(kScale, static_cast<u8>(0x11 | (vr_ << 5)));
      } else if ((control & 1) == 0) {  // I-frame: acknowledged, then our next telegram
        vr_ = static_cast<u8>((((control >> 1) & 7) + 1) % 8);
        send(kScale, static_cast<u8>(0x11 | (vr_ << 5)));
        next();
      }
    } else if (address == kEngine && (control & 0x0F) == 0x01 && outstanding_ &&
               (control >> 5) == (vs_ + 1) % 8) {
      vs_ = static_cast<u8>((vs_ + 1) % 8);
      outstanding_ = false;
      next();
    }
  }

  std::deque<std::vector<u8>> tels_;
  std::vector<u8> out_;
  std::vector<u8> body_;
  int state_ = 0, checks_ = 0;
  u8 vs_ = 0, vr_ = 0;
  bool outstanding_ = false;
};

void name6(char* out, const char* name) {
  std::memcpy(out, name, 6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 40000) return 0;
  const int step = data[0] % 3;
  const u8 settings = data[1];
  std::deque<std::vector<u8>> tels;
  for (std::size_t pos = 2; pos + 2 <= size && tels.size() < 64;) {
    std::size_t n = data[pos] | (std::size_t{data[pos + 1]} << 8);
    pos += 2;
    n = std::min({n, size - pos, hd::MAXINFO});
    tels.emplace_back(data + pos, data + pos + n);
    pos += n;
  }

  auto lk = std::make_unique<qdc_link>();
  qdc_linkpar& p = lk->par;
  p._prot = 2;
  p.pfTimer = 1;
  p.retryLimit = 1;
  p.blockcheck = 1;
  p._tmo_exec = 1;
  p.INMO = settings & 1;
  p.STYP = 'S';
  p.devversion = settings & 2 ? 281 : 200;
  p.dsta = kScale;
  p.srca = kEngine;
  lk->hooks.sleep_ms = [](u32) {};
  hd::EdvLink& edv = qdc_edv_of(*lk);
  edv.hooks.sleep = [](u32) {};
  edv.hooks.open = [&](std::unique_ptr<hd::ByteStream>& out) {
    out = std::make_unique<Scale>(tels, step == 1);
    return u16(0);
  };
  hd::EdvConf conf;
  conf.pfTimer = 1;
  conf.retryLimit = 1;
  conf.blockcheck = 1;
  hd::QdcConf q;
  q._tmo_exec = 1;
  hd::EdvChan chan;
  if (edv.EdvInit(chan, QdcLinkAddr{kScale, kEngine}, conf, q) != 0) return 0;
  // The link is up: the scale answered the set-up before.
  lk->line.connected = 1;

  edv_tel& g = lk->tel;
  static const char* const kTables[] = {"PLST  ", "PROG  ", "WARE  ", "PARA  ", "FILTER", "ATST  "};
  name6(g._D_Name, kTables[(settings >> 2) % 6]);
  g._tid = 1;
  std::vector<u8> buf(EDV_TELMAX, 0);
  switch (step) {
    case 0: {
      static const char kLetters[] = "NHSRPM";
      g._AktIdent = kLetters[(settings >> 5) % 6];
      edv_req_framed(*lk);
      break;
    }
    case 1:
      g._AktIdent = 'H';
      g._IntAktHan = 1;
      for (int k = 0; k < 64 && g._Q_Nummer == 0; ++k) {
        edv_re_data_framed(*lk, buf.data());
        if (g._AktIdent == 'h' && g._FolgKenn == 0) break;
      }
      break;
    default:
      g._ablk = 1;
      g._IntAktHan = 3;
      g._AktIdent = 'S';
      g._FolgKenn = 0;
      g._blkrecs = static_cast<u16>(1 + (settings >> 5) % 4);
      g.arec = g.maxrec = g._blkrecs;
      g._Blklen = static_cast<u16>(10 * g._blkrecs);
      edv_se_data_framed(*lk, buf.data());
      break;
  }
  return 0;
}
