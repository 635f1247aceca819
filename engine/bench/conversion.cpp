// Record conversion speed: 10,000 PLST-like records through PCread (TCP text
// form) and back through PCwrite. Run: build/bench/bench_conversion
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/conv_standins.cpp"
#include "qdcpcread.h"
#include "qdcpcwrite.h"

namespace {

constexpr int kRecords = 10000;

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
    table = (std::filesystem::temp_directory_path() / "bench_conversion_PLST.QD").string();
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
  return (std::filesystem::temp_directory_path() / "bench_conversion_FETCH.QD").string();
}

const Fixture& fixture() {
  static Fixture f;
  return f;
}

// The telegrams of every record, as a device would answer a fetch with them.
const std::vector<std::string>& telegrams() {
  static std::vector<std::string> all = [] {
    std::vector<std::string> v;
    static qdc_conv cv;
    static standin_telrec tel;
    qdc_fbl fbl{};
    fixture().setup(cv, fbl);
    cv.tel._AktIdent = 'S';
    qdc_telout out{tel.blk, tel.TCPMSG.s_buff, &tel.TCPMSG.s_widx, tel.TCPMSG.s_D_Name,
                   &tel.TCPMSG.s_AktIdent};
    FILE* f = std::fopen(fixture().table.c_str(), "rb");
    std::fseek(f, 2946, SEEK_SET);
    for (int r = 0; r < kRecords; r++) {
      PCread(cv, f, cv.tel._Blklen, out, fbl, 0, 250, QDC_FS_SEND, QDF_NONE);
      std::string t(tel.TCPMSG.s_buff, tel.TCPMSG.s_widx);
      t[7] = 'h';
      v.push_back(t + "BLK " + std::to_string(r + 1) + "\x1b");
    }
    if (f) std::fclose(f);
    return v;
  }();
  return all;
}

void BM_PCread_text(benchmark::State& state) {
  static qdc_conv cv;
  static standin_telrec tel;
  qdc_fbl fbl{};
  fixture().setup(cv, fbl);
  cv.tel._AktIdent = 'S';
  qdc_telout out{tel.blk, tel.TCPMSG.s_buff, &tel.TCPMSG.s_widx, tel.TCPMSG.s_D_Name, &tel.TCPMSG.s_AktIdent};
  for (auto _ : state) {
    FILE* f = std::fopen(fixture().table.c_str(), "rb");
    std::fseek(f, 2946, SEEK_SET);
    for (int r = 0; r < kRecords; r++) {
      cv.tel._ablk = static_cast<uint16_t>(r);
      if (PCread(cv, f, cv.tel._Blklen, out, fbl, 0, 250, QDC_FS_SEND, QDF_NONE) != 0)
        state.SkipWithError("PCread");
      benchmark::DoNotOptimize(tel.TCPMSG.s_widx);
    }
    if (f) std::fclose(f);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PCread_text)->Unit(benchmark::kMillisecond);

void BM_PCwrite_text(benchmark::State& state) {
  const auto& tg = telegrams();
  static qdc_conv cv;
  static standin_telrec tel;
  qdc_fbl fbl{};
  fixture().setup(cv, fbl);
  cv.tel._AktIdent = 'h';
  tel.cv = &cv;
  for (auto _ : state) {
    FILE* out = std::fopen(fetched().c_str(), "wb");
    std::fwrite(fixture().head.data(), 1, fixture().head.size(), out);
    for (const std::string& t : tg) {
      standin_receive(tel, t, "ARTI  ", 'h');
      standin_ops ops{tel};
      if (PCwrite_text(cv, out, fixture().blklen, tel, fbl, 250, ops) != 0) state.SkipWithError("PCwrite");
    }
    if (out) std::fclose(out);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PCwrite_text)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
