// Record conversion speed: 10,000 PLST-like records through PCread (TCP text
// form) and back through the engine's receive path: each device block put in
// the TCP transport's ring as a read leaves it, framed by TCPCheckGet and
// written by PCwrite_text over the transport's block source.
// Run: build/bench/bench_conversion
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conv/qdcpcread.h"
#include "conv/qdcpcwrite.h"
#include "transport/tcp/qdtrtcp.h"
#include "transport/tcp/tcp_blocks.h"

namespace {

constexpr int kRecords = 10000;

// The table and the fetched file live in memory where the system has a
// memory file system: what a disk file system costs to write back is no part
// of converting records, and it swings with every other writer on the disk.
std::filesystem::path folder() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

struct Slot {
  const char* sym;
  int16_t len;
  uint8_t typ;
  uint8_t key;
};

// A PLST-like article table.
const Slot kPlst[] = {
    {"ABNU", 6, QDT_INTEGER, 1}, {"STYP", 2, QDT_INTEGER, 0}, {"PREI", 7, QDT_GELD, 0},
    {"TARA", 5, QDT_INTEGER, 0}, {"HALT", 4, QDT_INTEGER, 0}, {"EANC", 13, QDT_INTEGER, 0},
    {"DATE", 8, QDT_DATUM, 0},   {"HGNR", 4, QDT_INTBFHX, 0}, {"ETIK", 3, QDT_INTBFEX, 0},
    {"NAME", 40, QDT_STRING, 0}, {"NAM2", 40, QDT_STRING, 0}, {"ZUTA", 200, QDT_STRING, 0},
};
constexpr int kFields = sizeof kPlst / sizeof kPlst[0];

struct Fixture {
  std::vector<uint8_t> head;
  std::string table;  // file name
  uint16_t blklen = 0;

  Fixture() {
    head.assign(2946, 0);
    head[0] = 2946 & 0xFF;
    head[1] = 2946 >> 8;
    std::memcpy(&head[2], "ARTI  ", 6);
    head[338] = static_cast<uint8_t>(kFields * 26);
    head[339] = static_cast<uint8_t>((kFields * 26) >> 8);
    for (int i = 0; i < kFields; i++) {
      uint8_t* p = &head[340 + i * 26];
      std::memcpy(p, kPlst[i].sym, 4);
      p[4] = static_cast<uint8_t>(kPlst[i].len);
      p[22] = kPlst[i].typ;
      p[23] = kPlst[i].key;
      p[24] = 1;
      blklen += qdc_istext(kPlst[i].typ) ? kPlst[i].len : qdc_numsize(kPlst[i].typ, kPlst[i].len);
    }
    head[2940] = static_cast<uint8_t>(blklen);
    head[2941] = static_cast<uint8_t>(blklen >> 8);
    table = (folder() / "bench_conversion_PLST.QD").string();
    FILE* f = std::fopen(table.c_str(), "wb");
    std::fwrite(head.data(), 1, head.size(), f);
    std::vector<uint8_t> rec(2 + blklen);
    for (int r = 0; r < kRecords; r++) {
      std::fill(rec.begin(), rec.end(), 0);
      rec[0] = static_cast<uint8_t>(rec.size());
      rec[1] = static_cast<uint8_t>(rec.size() >> 8);
      size_t at = 2;
      for (int i = 0; i < kFields; i++) {
        if (qdc_istext(kPlst[i].typ)) {
          const std::string t =
              "Vare nr " + std::to_string(r) + (i == 11 ? " med ingredienser: hvetemel, vann" : "");
          std::memcpy(&rec[at], t.data(), std::min<size_t>(t.size(), kPlst[i].len));
          at += kPlst[i].len;
        } else {
          const uint16_t s = qdc_numsize(kPlst[i].typ, kPlst[i].len);
          const uint64_t v = static_cast<uint64_t>(r) * 7919 + i;
          std::memcpy(&rec[at], &v, s);
          at += s;
        }
      }
      std::fwrite(rec.data(), 1, rec.size(), f);
    }
    std::fclose(f);
  }

  void setup(qdc_conv& cv, qdc_fbl& fbl) const {
    cv.dev.styp = 'S';
    cv.dev.version = 250;
    std::memcpy(cv.tel._D_Name, "ARTI  ", 6);
    cv.tel._tid = 1;
    cv.tel._options = 1;
    uint16_t rc = 0;
    PCfbl(cv, fbl, head.data(), head.size(), rc);
    cv.tel._options = 0;
    uint16_t reclen = 0;
    PCgetlen(cv, reclen, 0);
    cv.tel._Blklen = reclen;
  }
};

std::string fetched() {
  return (folder() / "bench_conversion_FETCH.QD").string();
}

const Fixture& fixture() {
  static Fixture f;
  return f;
}

// The send side of the transport's telegram record, as PCread fills it.
struct Sender {
  std::unique_ptr<tcp_tel> tel = std::make_unique<tcp_tel>();
  std::vector<uint8_t> blk = std::vector<uint8_t>(QDC_BLKDATA);
  qdc_telout out() {
    qdc_telout o;
    o.blk = blk.data();
    o.s_buff = reinterpret_cast<char*>(tel->TCPMSG.s_buff);
    o.s_widx = &tel->TCPMSG.s_widx;
    o.s_D_Name = tel->TCPMSG.s_D_Name;
    o.s_AktIdent = &tel->TCPMSG.s_AktIdent;
    return o;
  }
};

// The blocks of every record, as a device answers a fetch with them: table
// name, action letter, the fields, an end field with the block number. They
// lie back to back in one buffer, as the device's byte stream does; each
// block is where it starts in it.
struct Stream {
  std::string bytes;
  std::vector<std::size_t> starts;  // one per block, and the end behind the last
  std::string_view block(std::size_t r) const {
    return std::string_view(bytes).substr(starts[r], starts[r + 1] - starts[r]);
  }
};

const Stream& telegrams() {
  static Stream all = [] {
    Stream v;
    auto cv = std::make_unique<qdc_conv>();
    Sender tx;
    qdc_fbl fbl{};
    fixture().setup(*cv, fbl);
    cv->tel._AktIdent = 'S';
    qdc_telout out = tx.out();
    FILE* f = std::fopen(fixture().table.c_str(), "rb");
    std::fseek(f, 2946, SEEK_SET);
    for (int r = 0; r < kRecords; r++) {
      PCread(*cv, f, cv->tel._Blklen, out, fbl, 0, 250, QDC_FS_SEND, QDF_NONE);
      std::string t(reinterpret_cast<const char*>(tx.tel->TCPMSG.s_buff), tx.tel->TCPMSG.s_widx);
      t[7] = 'h';
      v.starts.push_back(v.bytes.size());
      v.bytes += t + "BLK " + std::to_string(r + 1) + "\x1b";
    }
    v.starts.push_back(v.bytes.size());
    if (f) std::fclose(f);
    return v;
  }();
  return all;
}

void BM_PCread_text(benchmark::State& state) {
  auto cv = std::make_unique<qdc_conv>();
  Sender tx;
  qdc_fbl fbl{};
  fixture().setup(*cv, fbl);
  cv->tel._AktIdent = 'S';
  qdc_telout out = tx.out();
  for (auto _ : state) {
    FILE* f = std::fopen(fixture().table.c_str(), "rb");
    std::fseek(f, 2946, SEEK_SET);
    for (int r = 0; r < kRecords; r++) {
      cv->tel._ablk = static_cast<uint16_t>(r);
      if (PCread(*cv, f, cv->tel._Blklen, out, fbl, 0, 250, QDC_FS_SEND, QDF_NONE) != 0)
        state.SkipWithError("PCread");
      benchmark::DoNotOptimize(tx.tel->TCPMSG.s_widx);
    }
    if (f) std::fclose(f);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PCread_text)->Unit(benchmark::kMillisecond);

// The transport's receiving steps as its block source calls them during a
// fetch; the acknowledgement, which would go out on the line, is counted.
struct RingOps {
  qdc_link* lk;
  tcp_tel* tel;
  int acks = 0;
  u16 TCPReadData(qdc_fbl& copy) { return ::TCPReadData(*lk, *tel, copy); }
  void TCPReadBlock() { ::TCPReadBlock(*lk, *tel); }
  u16 TCPCheckBLK(const unsigned char* text, std::size_t avail, u32& blknr) {
    return ::TCPCheckBLK(text, avail, blknr);
  }
  void ack() { acks++; }
};

// The receive side of a fetch without the line: each block lands in the ring
// as a socket read would put it there, behind whatever the last block left
// (its end field stays until the next read), and the transport's reader then
// moves that rest to the front and frames the block. Because the block ends
// with its end field the reader never touches the line; should it ever try
// (a malformed block), the link has no socket and gives up after one empty
// read instead of waiting out a device's silence.
struct Receiver {
  std::unique_ptr<qdc_conv> cv = std::make_unique<qdc_conv>();
  std::unique_ptr<qdc_link> lk = std::make_unique<qdc_link>(cv->tel);
  std::unique_ptr<tcp_tel> tel = std::make_unique<tcp_tel>();
  RingOps ops{lk.get(), tel.get()};
  qdc_fbl fbl{};

  Receiver() {
    fixture().setup(*cv, fbl);
    lk->par._prot = 1;
    lk->par._modart = 4;
    qdc_tcp_silence(*lk, 1);
    lk->line.handle = -1;
    tel->tel_kind = 5;
  }

  // One device block into the ring; false when the reader could not frame a
  // record block of it.
  bool arrive(std::string_view block) {
    tcp_msg& m = tel->TCPMSG;
    if (m.r_bstat == TCP_BUF_EMPTY) {
      // An emptied ring is read from its start.
      m.r_ridx = m.r_widx = 0;
      m.r_bstat = TCP_BUF_DATMI;
    }
    if (m.r_widx + block.size() > sizeof m.r_buff) return false;
    std::memcpy(m.r_buff + m.r_widx, block.data(), block.size());
    m.r_widx = static_cast<u16>(m.r_widx + block.size());
    if (m.r_widx > m.r_dirty) m.r_dirty = m.r_widx;
    cv->tel._AktIdent = 'h';
    TCPCheckGet(*lk, *tel, 0);
    return m.r_bstat == TCP_BUF_COMPL;
  }
};

void BM_PCwrite_text(benchmark::State& state) {
  const auto& tg = telegrams();
  Receiver rx;
  for (auto _ : state) {
    FILE* out = std::fopen(fetched().c_str(), "wb");
    std::fwrite(fixture().head.data(), 1, fixture().head.size(), out);
    tcp_reset_recv(*rx.tel);
    rx.cv->tel.arec = 0;
    for (int r = 0; r < kRecords; r++) {
      if (!rx.arrive(tg.block(r))) {
        state.SkipWithError("block not framed");
        break;
      }
      if (PCwrite_text(*rx.cv, out, fixture().blklen, *rx.tel, rx.fbl, 250, rx.ops) != 0) {
        state.SkipWithError("PCwrite");
        break;
      }
    }
    if (out) std::fclose(out);
    if (rx.cv->tel.arec != static_cast<uint32_t>(kRecords)) state.SkipWithError("records lost");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PCwrite_text)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
