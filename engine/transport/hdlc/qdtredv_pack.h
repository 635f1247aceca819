// The framed channel over the HDLC/A link: telegrams go out plain, or behind
// a 12-byte "@HW" header run-length packed and/or split into packets that the
// receiver acknowledges with missing-packet lists. Received telegrams are
// recognised by that header, reassembled and unpacked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/hdlc/qdtredv.h"

namespace korvell::hdlc {

inline constexpr std::size_t HW_LEN = 12;       // "@HW" header
inline constexpr std::size_t PAK_HEAD = 24;     // "@HW" header and packet header
inline constexpr std::size_t PACK_DATA = 1900;  // data the channel's buffers hold
inline constexpr std::size_t PAK_MAXDATA = 1908;
inline constexpr std::size_t PAK_MAXTEL = 1932;
inline constexpr std::size_t PAK_MAXCOUNT = 100;

// Packet header types.
inline constexpr u8 PAK_PART = 2, PAK_WHOLE = 3, PAK_ANSWER = 8;

// ---- run-length packing ------------------------------------------------------------------

// Appends the packed form of src behind `used` in dst (capacity cap): 0, or
// QDC_H_NOFIT when it would not leave a byte of dst free (dst then holds junk).
u16 rle_pack(const u8* src, std::size_t n, u8* dst, std::size_t cap, std::size_t& used);
// Appends the unpacked form of src behind `used` in dst (capacity cap): 0,
// or QDC_H_NOFIT when the output would not fit or src ends inside an item.
u16 rle_unpack(const u8* src, std::size_t n, u8* dst, std::size_t cap, std::size_t& used);

// Copies src to dst (which may be the same place) item by item of a layout
// descriptor ("2bssl3s3b": b 2 bytes, n 1 byte, s 2 bytes swapped, l and p 4
// bytes, _ nothing, each with an optional count): 0, or 1 when it holds
// another letter (the other items are still copied).
int EdvLayoutCopy(u8* dst, const u8* src, const char* layout);
inline constexpr const char* HW_LAYOUT = "2bssl";
inline constexpr const char* PAK_LAYOUT = "2bssl3s3b";

// ---- packet layer ------------------------------------------------------------------------

// The packet header as the layer reads and writes it.
struct PakHead {
  u16 number = 0;
  u16 size = 0;
  u16 count = 0;
  u8 mode = 0;
  u8 sum = 0;
  u8 type = 0;
  u8 fill = 0;  // bytes 9-11
};
void pakHeadWrite(u8* p, const PakHead& h);
PakHead pakHeadRead(const u8* p);

// How the packet layer reaches the link (the channel's operations record).
class PacketOps {
 public:
  virtual ~PacketOps() = default;
  // A telegram of header and data as an I-frame (put) or a UI telegram (putHigh).
  virtual u16 put(const u8* tel, std::size_t n, long timeout) = 0;
  virtual u16 putHigh(const u8* tel, std::size_t n, long timeout) = 0;
  // The next I-frame telegram with its "@HW" header checked: 0 (its 24
  // header bytes readable in host order), QDC_H_PLAIN (no header; the telegram
  // is still handed out), or a failure (nothing handed out).
  virtual u16 getHead(EdvBuf& out, long timeout) = 0;
  // The next UI telegram, its 24 header bytes in host order.
  virtual u16 get(EdvBuf& out, long timeout) = 0;
  virtual u16 free(const EdvBuf& buf) = 0;
  u16 packetSize = 0;
};

// Sends one message (mode 1 one packet, 2 packets with missing-packet
// lists) behind the 12-byte "@HW" header hw: 0 or an error.
u16 pak_send(int mode, PacketOps& ops, long timeout, int repetitions, const u8* data, std::size_t len,
             const u8* hw);

// A received message: its data, the "@HW" header it came with (or the
// first 12 bytes of a plain telegram) and the send mode of its packets.
struct PakMessage {
  std::vector<u8> data;
  std::array<u8, HW_LEN> hw{};
  u8 mode = 0;
  bool plain = false;
};
// Receives one message: 0, QDC_H_INCOMPLETE, QDC_H_MISSING, QDC_E_TELLEN (a
// packet's data length does not fit its place) or another error.
u16 pak_recv(PacketOps& ops, long timeout, int getsPerPacket, PakMessage& msg);

// ---- the channel ---------------------------------------------------------------------------

class EdvPack {
 public:
  explicit EdvPack(EdvLink& link) : link_(link) {}
  // Opens the channel and the link (EdvInit); packing settings from conf.edvCtrl.
  u16 EdvPackInit(EdvChan& chan, const QdcLinkAddr& addr, EdvConf& conf, QdcConf& qconf);
  // Sends a telegram plain, packed or split as the settings ask: 0 or an error.
  u16 EdvPackPut(const EdvBuf& buf, long timeout, int priority);
  // Receives one telegram into the channel's receive buffer, lent to the
  // caller until EdvPackSetBuf: 0, 1 (the buffer is lent out) or an error.
  u16 EdvPackGet(EdvBuf& out, long timeout);
  u16 EdvPackSetBuf(const EdvBuf& buf);
  u16 EdvPackExit();
  bool lent() const { return lent_; }

 private:
  friend class ChannelOps;
  EdvLink& link_;
  std::array<u8, PAK_HEAD + PACK_DATA> send_{};
  std::array<u8, PACK_DATA> recv_{};
  bool lent_ = false;
};

}  // namespace korvell::hdlc
