// The packet layer of the framed channel: a message as one packet or split
// into up to 100, reassembled by number, checked by an 8-bit sum and
// acknowledged with a missing-packet list that names the packets to repeat.
#include <algorithm>
#include <cstring>

#include "transport/hdlc/qdtredv_pack.h"

namespace korvell::hdlc {

void pakHeadWrite(u8* p, const PakHead& h) {
  std::memcpy(p, &h.number, 2);
  std::memcpy(p + 2, &h.size, 2);
  std::memcpy(p + 4, &h.count, 2);
  p[6] = h.mode;
  p[7] = h.sum;
  p[8] = h.type;
  p[9] = p[10] = p[11] = h.fill;
}

PakHead pakHeadRead(const u8* p) {
  PakHead h;
  std::memcpy(&h.number, p, 2);
  std::memcpy(&h.size, p + 2, 2);
  std::memcpy(&h.count, p + 4, 2);
  h.mode = p[6];
  h.sum = p[7];
  h.type = p[8];
  h.fill = p[9];
  return h;
}

namespace {

u8 sum8(const u8* p, std::size_t n) {
  u8 s = 0;
  for (std::size_t i = 0; i < n; ++i) s = static_cast<u8>(s + p[i]);
  return s;
}

// One telegram: the "@HW" header, a packet header and its data.
std::vector<u8> telegram(const u8* hw, const PakHead& h, const u8* data, std::size_t n) {
  std::vector<u8> t(PAK_HEAD + n);
  std::memcpy(t.data(), hw, HW_LEN);
  pakHeadWrite(t.data() + HW_LEN, h);
  if (n) std::memcpy(t.data() + PAK_HEAD, data, n);
  return t;
}

struct Split {
  std::size_t per = 0;  // data bytes per packet
  u16 count = 0;
  u8 sum = 0;
};

u16 pak_split(u16 packetSize, const u8* data, std::size_t len, Split& sp) {
  // A packet size without room for data behind the headers cannot split anything.
  if (packetSize <= PAK_HEAD) return QDC_H_TOOMANY;
  sp.per = packetSize - PAK_HEAD;
  const std::size_t count = (len + sp.per - 1) / sp.per;
  if (count > PAK_MAXCOUNT) return QDC_H_TOOMANY;
  sp.count = static_cast<u16>(count);
  sp.sum = sum8(data, len);
  return 0;
}

// Writes the packets of the list (all when empty); a failed write does not
// stop the others: the result is the last write's.
u16 pak_sendlist(PacketOps& ops, long timeout, const std::vector<u16>& list, const Split& sp, const u8* data,
                 std::size_t len, const u8* hw) {
  u16 rc = 0;
  auto one = [&](u16 k) {
    const std::size_t at = (k - 1) * sp.per;
    const std::size_t n = k == sp.count ? len - at : sp.per;
    const PakHead h{k, static_cast<u16>(sp.per + PAK_HEAD), sp.count, 2, sp.sum, PAK_PART, 0};
    const std::vector<u8> t = telegram(hw, h, data + at, n);
    rc = ops.put(t.data(), t.size(), timeout);
  };
  if (list.empty())
    for (u16 k = 1; k <= sp.count; ++k) one(k);
  else
    for (const u16 k : list) one(k);
  return rc;
}

u16 be16(const u8* p) {
  return static_cast<u16>((p[0] << 8) | p[1]);
}

u16 pak_resend(PacketOps& ops, long timeout, int repetitions, const Split& sp, const u8* data,
               std::size_t len, const u8* hw) {
  u16 result = 0;
  for (int r = 0; r < repetitions; ++r) {
    EdvBuf a;
    const u16 rc = ops.get(a, timeout);
    if (rc != 0) {
      result = rc;
      continue;
    }
    if (a.usedSize < PAK_HEAD + 2 || pakHeadRead(a.bufAddr + HW_LEN).type != PAK_ANSWER) {
      ops.free(a);
      return QDC_H_NOANSWER;
    }
    // The receiver's count, bounded by what the telegram holds and by the
    // packets there are.
    std::size_t n = be16(a.bufAddr + PAK_HEAD);
    n = std::min({n, (a.usedSize - PAK_HEAD - 2) / std::size_t{2}, PAK_MAXCOUNT});
    std::vector<u16> list;
    u16 last = 0;
    for (std::size_t k = 1; k <= n; ++k) {
      last = be16(a.bufAddr + PAK_HEAD + 2 * k);
      if (last != 0 && k <= sp.count) list.push_back(static_cast<u16>(k));
    }
    ops.free(a);
    if (n == 0 || list.empty()) return 0;
    // The receiver gave up: the message did not arrive, whatever was sent.
    if (last == QDC_H_MISSING) return QDC_H_MISSING;
    result = pak_sendlist(ops, timeout, list, sp, data, len, hw);
  }
  // Packets sent again that no answer confirmed have not arrived as far as
  // the sender knows.
  return result != 0 ? result : QDC_H_INCOMPLETE;
}

// What the receiver keeps of a message in several packets.
struct Collect {
  bool split = false;
  PakHead ref;
  std::size_t per = 0;
  std::vector<u8> store;  // data capacity
  std::size_t len = 0;
  u8 running = 0;
  u8 mode = 0;
  std::array<u16, PAK_MAXCOUNT + 1> flags{};
  bool inRange(u16 number) const { return number >= 1 && number <= ref.count; }
};

// Every packet but the last carries exactly the data its size gives, the
// last one at least a byte of it: otherwise packets would overlap or leave
// gaps, and the message's length would not be what was stored.
bool pak_fits(const Collect& c, u16 number, std::size_t n) {
  return n >= 1 && n <= c.per && (number == c.ref.count || n == c.per);
}

void pak_store(Collect& c, u16 number, const u8* data, std::size_t n) {
  // A packet already stored is not counted twice.
  if (c.flags[number] == 0) return;
  const std::size_t at = (number - 1) * c.per;
  if (at + n > c.store.size()) return;  // dropped: beyond the message
  std::memcpy(c.store.data() + at, data, n);
  c.len += n;
  c.running = static_cast<u8>(c.running + sum8(data, n));
  c.flags[number] = 0;
}

// One collecting pass: 0 (a message), QDC_H_INCOMPLETE or an error.
u16 pak_recvloop(PacketOps& ops, long timeout, int gets, int pass, Collect& c, PakMessage& msg) {
  std::vector<u16> wanted;
  if (pass == 1)
    for (u16 k = 1; k <= c.ref.count; ++k)
      if (c.flags[k] != 0) wanted.push_back(k);
  std::size_t expected = pass == 0 ? 1 : wanted.size();
  for (std::size_t idx = 0; idx < expected; ++idx) {
    EdvBuf b;
    u16 rc = 0;
    for (int g = 0; g < gets; ++g) {
      rc = ops.getHead(b, timeout);
      if (rc == 0 || rc == QDC_H_PLAIN) break;
    }
    if (rc == QDC_H_PLAIN && !c.split) {
      // A plain telegram is the message as it stands.
      u16 r = 0;
      if (b.usedSize > PAK_MAXDATA) {
        r = QDC_H_NOMEM;
      } else {
        msg.data.assign(b.bufAddr, b.bufAddr + b.usedSize);
        msg.hw.fill(0);
        // An empty telegram may come without a buffer at all.
        if (b.usedSize > 0) std::memcpy(msg.hw.data(), b.bufAddr, std::min<std::size_t>(HW_LEN, b.usedSize));
        msg.plain = true;
      }
      const u16 f = ops.free(b);
      return r != 0 ? r : f;
    }
    if (rc != 0) {
      if (rc == QDC_H_PLAIN) ops.free(b);  // no packet of this message
      if (!c.split) return rc;
      if (pass == 1) c.flags[wanted[idx]] = rc;
      continue;
    }
    std::memcpy(msg.hw.data(), b.bufAddr, HW_LEN);
    const PakHead h = pakHeadRead(b.bufAddr + HW_LEN);
    const u8* data = b.bufAddr + PAK_HEAD;
    const std::size_t n = b.usedSize - PAK_HEAD;
    u16 r = 0;
    if (h.type == PAK_PART) {
      if (!c.split) {
        // Numbers and sizes from the device decide where data goes: checked
        // before they are used.
        if (h.count < 1 || h.count > PAK_MAXCOUNT || h.size <= PAK_HEAD || h.number < 1 ||
            h.number > h.count) {
          ops.free(b);
          return QDC_H_PAKTYPE;
        }
        c.split = true;
        c.ref = h;
        c.per = h.size - PAK_HEAD;
        c.store.assign(std::min(std::size_t{h.count} * c.per, PAK_MAXDATA), 0);
        for (u16 k = 1; k <= h.count; ++k) c.flags[k] = QDC_H_MISSING;
        if (pass == 0) expected = h.count;
        gets = 1;
      }
      // A number outside the message names no packet of it.
      if (c.inRange(h.number)) {
        if (h.size != c.ref.size || h.count != c.ref.count || h.sum != c.ref.sum) {
          c.flags[h.number] = QDC_H_MISMATCH;
        } else if (!pak_fits(c, h.number, n)) {
          ops.free(b);
          return QDC_E_TELLEN;
        } else {
          pak_store(c, h.number, data, n);
        }
      }
      c.mode = h.mode;
    } else if (h.type == PAK_WHOLE && !c.split) {
      if (b.usedSize > PAK_MAXTEL) {
        r = QDC_H_NOMEM;
      } else {
        msg.data.assign(data, data + n);
        msg.mode = h.mode;
      }
      const u16 f = ops.free(b);
      return r != 0 ? r : f;
    } else if (h.type != PAK_WHOLE) {
      ops.free(b);
      return QDC_H_PAKTYPE;
    }
    if (const u16 f = ops.free(b); f != 0) return f;
  }
  if (!c.split) return QDC_H_INCOMPLETE;
  if (c.running != c.ref.sum) return QDC_H_INCOMPLETE;
  for (u16 k = 1; k <= c.ref.count; ++k)
    if (c.flags[k] != 0) return QDC_H_INCOMPLETE;
  msg.mode = c.mode;
  msg.data.assign(c.store.begin(), c.store.begin() + static_cast<std::ptrdiff_t>(c.len));
  return 0;
}

void le16(std::vector<u8>& out, u16 v) {
  out.push_back(static_cast<u8>(v & 0xFF));
  out.push_back(static_cast<u8>(v >> 8));
}

}  // namespace

u16 pak_send(int mode, PacketOps& ops, long timeout, int repetitions, const u8* data, std::size_t len,
             const u8* hw) {
  if (mode == 1) {
    const PakHead h{1, ops.packetSize, 1, 1, 0xFF, PAK_WHOLE, 0};
    const std::vector<u8> t = telegram(hw, h, data, len);
    u16 rc = 0;
    for (int k = 0; k <= repetitions; ++k)
      if ((rc = ops.put(t.data(), t.size(), timeout)) == 0) break;
    return rc;
  }
  Split sp;
  if (const u16 rc = pak_split(ops.packetSize, data, len, sp); rc != 0) return rc;
  const u16 rc = pak_sendlist(ops, timeout, {}, sp, data, len, hw);
  if (rc != 0) return rc;
  return pak_resend(ops, timeout, repetitions, sp, data, len, hw);
}

u16 pak_recv(PacketOps& ops, long timeout, int getsPerPacket, PakMessage& msg) {
  Collect c;
  u16 result = QDC_H_INCOMPLETE;
  u16 answered = 0;
  for (int pass = 0; pass < 2 && result == QDC_H_INCOMPLETE; ++pass) {
    result = pak_recvloop(ops, timeout, getsPerPacket, pass, c, msg);
    if (pass == 1 && result == QDC_H_INCOMPLETE) result = QDC_H_MISSING;
    if (!c.split) break;
    // The missing-packet answer: the sender repeats what it names. Its
    // numbers go out low byte first.
    std::vector<u8> a(msg.hw.begin(), msg.hw.end());
    a.resize(PAK_HEAD);
    pakHeadWrite(a.data() + HW_LEN, PakHead{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, PAK_ANSWER, 0xFF});
    if (result == 0) {
      le16(a, 0);
    } else if (result == QDC_H_MISSING || result == QDC_E_TELLEN) {
      // Repeating a packet of the wrong length would not mend it: the
      // sender is told that the receiver gave up.
      le16(a, 1);
      le16(a, QDC_H_MISSING);
    } else {
      le16(a, c.ref.count);
      for (u16 k = 1; k <= c.ref.count; ++k) le16(a, c.flags[k]);
    }
    answered = ops.putHigh(a.data(), a.size(), timeout);
    if (answered != 0) break;
  }
  if (result != 0 || answered != 0) {
    msg.data.clear();
    return answered != 0 ? answered : result;
  }
  return 0;
}

}  // namespace korvell::hdlc
