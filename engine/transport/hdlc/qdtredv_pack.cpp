// The framed channel: run-length packing, header byte order, and the
// channel's open, put and get over the HDLC/A link.
#include "transport/hdlc/qdtredv_pack.h"

#include <algorithm>
#include <cstring>

namespace korvell::hdlc {

// ---- run-length packing ------------------------------------------------------------------

u16 rle_pack(const u8* src, std::size_t n, u8* dst, std::size_t cap, std::size_t& used) {
  std::size_t w = used;
  std::size_t litStart = 0, lit = 0;
  auto flushLiterals = [&]() -> bool {
    if (lit == 0) return true;
    if (w + lit + 2 >= cap) return false;
    dst[w++] = static_cast<u8>(lit - 1);
    std::memcpy(dst + w, src + litStart, lit);
    w += lit;
    lit = 0;
    return true;
  };
  std::size_t pos = 0;
  while (pos < n) {
    // Positions from here that start three equal bytes, at most 127: a run
    // of count + 2 bytes. The last two bytes never start one.
    std::size_t count = 0;
    while (count < 127 && pos + count + 2 < n && src[pos + count] == src[pos] &&
           src[pos + count + 1] == src[pos] && src[pos + count + 2] == src[pos])
      ++count;
    if (count > 0) {
      if (!flushLiterals() || w + 2 >= cap) return QDC_H_NOFIT;
      dst[w++] = static_cast<u8>(-static_cast<int>(count + 1));
      dst[w++] = src[pos];
      pos += count + 2;
      continue;
    }
    if (lit == 0) litStart = pos;
    ++lit;
    ++pos;
    if (lit == 126 && !flushLiterals()) return QDC_H_NOFIT;
  }
  if (!flushLiterals()) return QDC_H_NOFIT;
  used = w;
  return 0;
}

u16 rle_unpack(const u8* src, std::size_t n, u8* dst, std::size_t cap, std::size_t& used) {
  std::size_t w = used;
  std::size_t r = 0;
  while (r < n) {
    const auto c = static_cast<std::int8_t>(src[r++]);
    if (c < 0) {
      const std::size_t run = static_cast<std::size_t>(1 - c);
      // A stream that ends inside an item is broken, not shorter.
      if (r >= n || w + run > cap) return QDC_H_NOFIT;
      std::memset(dst + w, src[r++], run);
      w += run;
    } else {
      const std::size_t k = static_cast<std::size_t>(c) + 1;
      if (k > n - r || w + k > cap) return QDC_H_NOFIT;
      std::memcpy(dst + w, src + r, k);
      r += k;
      w += k;
    }
  }
  used = w;
  return 0;
}

// ---- layout copy -------------------------------------------------------------------------

int EdvLayoutCopy(u8* dst, const u8* src, const char* layout) {
  int rc = 0;
  std::size_t at = 0;
  for (const char* p = layout; *p;) {
    int count = 0;
    bool counted = false;
    while (*p >= '0' && *p <= '9') {
      count = count * 10 + (*p++ - '0');
      counted = true;
    }
    if (!*p) break;
    const char letter = *p++;
    if (!counted) count = 1;
    for (int k = 0; k < count; ++k) {
      switch (letter) {
        case 'n':
          dst[at] = src[at];
          at += 1;
          break;
        case 'b':
          std::memmove(dst + at, src + at, 2);
          at += 2;
          break;
        case 's': {
          const u8 lo = src[at], hi = src[at + 1];
          dst[at] = hi;
          dst[at + 1] = lo;
          at += 2;
          break;
        }
        case 'l':
        case 'p':
          std::memmove(dst + at, src + at, 4);
          at += 4;
          break;
        case '_':
          break;
        default:
          rc = 1;
          break;
      }
    }
  }
  return rc;
}

// ---- the channel's operations --------------------------------------------------------------

namespace {
bool isHw(const u8* p, std::size_t n) {
  return n >= HW_LEN && p[0] == '@' && p[1] == 'H' && p[2] == 'W';
}
// The header every framed telegram of this channel carries: "@HW", version 1,
// flags, a reserved word and the check word 0, in host order.
void hwWrite(u8* p, u16 flags) {
  std::memset(p, 0, HW_LEN);
  p[0] = '@';
  p[1] = 'H';
  p[2] = 'W';
  p[3] = 1;
  std::memcpy(p + 4, &flags, 2);
}
u16 hwFlags(const u8* p) {
  u16 f;
  std::memcpy(&f, p + 4, 2);
  return f;
}
bool hwMatches(const u8* p) {
  u32 check;
  std::memcpy(&check, p + 8, 4);
  return p[3] == 1 && check == 0;
}
}  // namespace

class ChannelOps final : public PacketOps {
 public:
  ChannelOps(EdvLink& link, bool swap) : link_(link), swap_(swap) { packetSize = link.packing.packetSize; }
  u16 put(const u8* tel, std::size_t n, long timeout) override { return send(tel, n, timeout, 0); }
  u16 putHigh(const u8* tel, std::size_t n, long timeout) override { return send(tel, n, timeout, 1); }

  u16 getHead(EdvBuf& out, long timeout) override {
    const u16 rc = link_.EdvCheckGet(0, out, timeout);
    if (rc != 0) {
      out.bufAddr = nullptr;
      return rc;
    }
    u8 hw[HW_LEN];
    if (!isHw(out.bufAddr, out.usedSize)) return QDC_H_PLAIN;
    if (swap_)
      EdvLayoutCopy(hw, out.bufAddr, HW_LAYOUT);
    else
      std::memcpy(hw, out.bufAddr, HW_LEN);
    // A header without its packet header is as broken as a foreign one.
    if (!hwMatches(hw) || out.usedSize < PAK_HEAD) {
      link_.EdvFreeBuf(out);
      out.bufAddr = nullptr;
      return QDC_H_BADHEAD;
    }
    if (swap_) EdvLayoutCopy(out.bufAddr, out.bufAddr, PAK_LAYOUT);
    return 0;
  }

  u16 get(EdvBuf& out, long timeout) override {
    const u16 rc = link_.EdvCheckGet(1, out, timeout);
    if (rc == 0 && swap_ && out.usedSize >= PAK_HEAD) EdvLayoutCopy(out.bufAddr, out.bufAddr, PAK_LAYOUT);
    return rc;
  }

  u16 free(const EdvBuf& buf) override { return link_.EdvFreeBuf(buf); }

 private:
  // The headers are converted in a copy: a repeated write must not turn
  // them back.
  u16 send(const u8* tel, std::size_t n, long timeout, int priority) {
    std::array<u8, PAK_HEAD + PACK_DATA> out;
    if (n > out.size()) return QDC_H_TOOLONG;
    std::memcpy(out.data(), tel, n);
    if (swap_ && n >= PAK_HEAD) EdvLayoutCopy(out.data(), out.data(), PAK_LAYOUT);
    const EdvBuf b{static_cast<u16>(out.size()), static_cast<u16>(n), out.data()};
    return link_.EdvPut(b, timeout, priority);
  }
  EdvLink& link_;
  bool swap_;
};

// ---- open, put, get ------------------------------------------------------------------------

u16 EdvPack::EdvPackInit(EdvChan& chan, const QdcLinkAddr& addr, EdvConf& conf, QdcConf& qconf) {
  lent_ = false;
  const u16 rc = link_.EdvInit(chan, addr, conf, qconf);
  if (rc != 0) return rc;
  link_.packing.mode = conf.edvCtrl.kennung;
  link_.packing.headerFlags = conf.edvCtrl.kennung;
  link_.packing.threshold = conf.edvCtrl.size;
  link_.packing.packetSize = conf.edvCtrl.paketSize;
  return 0;
}

u16 EdvPack::EdvPackPut(const EdvBuf& buf, long timeout, int priority) {
  if (buf.usedSize > 0 && !buf.bufAddr) return QDC_H_TOOLONG;
  if (link_.packFlags() != 0 && link_.ready(1)) {
    // A late answer still waiting in the UI queue belongs to no telegram of
    // this send: dropped unread. The look waits for nothing: with nothing
    // there, a read would only wait out the line's read time.
    EdvBuf waiting;
    if (link_.EdvCheckGet(1, waiting, 0) == 0) link_.EdvFreeBuf(waiting);
  }
  const PackingSettings& ps = link_.packing;
  std::size_t len = buf.usedSize;
  u16 flags = 0;
  int mode = 0;
  if (ps.mode != 0) {
    // The channel's buffer holds 1900 bytes of data; more is refused rather
    // than written past its end.
    if (len > PACK_DATA) {
      link_.trace(2, "EdvPackPut    : Fehler=%d: telegram over %zu bytes\n", QDC_H_TOOLONG, PACK_DATA);
      return QDC_H_TOOLONG;
    }
    u8* data = send_.data() + PAK_HEAD;
    bool packed = false;
    if ((ps.mode & 2) && len > ps.threshold) {
      std::size_t used = 0;
      if (rle_pack(buf.bufAddr, len, data, len, used) == 0) {
        len = used;
        flags |= 2;
        mode = 1;
        packed = true;
      }
    }
    // A packet must leave room for data behind its 24 header bytes; with a
    // smaller packet size nothing is split.
    if ((ps.mode & 1) && ps.packetSize > PAK_HEAD && len > ps.packetSize) {
      flags |= 1;
      mode = 2;
      if (!packed) std::memcpy(data, buf.bufAddr, len);
    }
  }
  if (mode == 0) return link_.EdvPut(buf, timeout, priority);
  u8 hw[HW_LEN];
  hwWrite(hw, flags);
  ChannelOps ops(link_, link_.swapped());
  return pak_send(mode, ops, timeout, 2, send_.data() + PAK_HEAD, len, hw);
}

u16 EdvPack::EdvPackGet(EdvBuf& out, long timeout) {
  if (timeout == 0) timeout = 1;
  if (lent_) return 1;
  out.bufSize = static_cast<u16>(recv_.size());
  out.usedSize = 0;
  out.bufAddr = recv_.data();
  lent_ = true;
  ChannelOps ops(link_, link_.swapped());
  PakMessage msg;
  u16 rc = pak_recv(ops, timeout, 1, msg);
  std::size_t used = 0;
  if (rc == 0 && !msg.plain && isHw(msg.hw.data(), HW_LEN)) {
    // The header came through getHead: already in host order.
    const u8* hw = msg.hw.data();
    const u16 f = hwFlags(hw);
    if (!hwMatches(hw) || (f & 3) == 0)
      rc = QDC_H_BADHEAD;
    else if (f & 2)
      rc = rle_unpack(msg.data.data(), msg.data.size(), recv_.data(), recv_.size(), used);
    else if (msg.data.size() <= recv_.size())
      std::copy(msg.data.begin(), msg.data.end(), recv_.begin()), used = msg.data.size();
    else
      rc = QDC_H_TOOLONG;
  } else if (rc == 0) {
    if (msg.data.size() <= recv_.size())
      std::copy(msg.data.begin(), msg.data.end(), recv_.begin()), used = msg.data.size();
    else
      rc = QDC_H_TOOLONG;
  }
  if (rc != 0) {
    lent_ = false;
    return rc;
  }
  out.usedSize = static_cast<u16>(used);
  return 0;
}

u16 EdvPack::EdvPackSetBuf(const EdvBuf& buf) {
  // Only the channel's own buffer can come back.
  if (buf.bufAddr != recv_.data()) return QDC_E_PARAM;
  lent_ = false;
  return 0;
}

u16 EdvPack::EdvPackExit() {
  lent_ = false;
  return link_.EdvExit();
}

}  // namespace korvell::hdlc
