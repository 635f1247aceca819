// 10,000 PLST records through the TCP transport (data telegram out, quit
// answer back, as a send job does) against a local answering peer over
// loopback, beside a bare socket loop that exchanges the same bytes in the
// same request-answer rhythm. MOST 4: no pacing.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qdcchk.h"
#include "qdcedv.h"
#include "qdciop.h"
#include "qdtrtcp.h"
#include "support/loopback.h"

namespace {

constexpr int kRecords = 10000;
const std::string kAnswer =
    "PLST  \x1bs01\x1bQUIT0\x1b"
    "BLK \x1b";

std::string E(const std::string& s) {
  return s + "\x1b";
}

// The data telegram of record n, as the record converter builds it.
std::string record(int n) {
  std::string t =
      E("PLST  ") + E("S01") + E("PLNU" + std::to_string(n)) + E("PLTEArtikkel nummer " + std::to_string(n));
  t += E("GPR1" + std::to_string(1000 + n % 9000)) + E("MHDT14") + E("TARA25") + E("PLTYP0") + E("WGNU3");
  t += E("ETNU1") + E("ETN21") + E("ECNU4") + E("BAR1230000" + std::to_string(n % 10)) + E("LOGN1");
  t += E("PLT2Ekstra tekst for etiketten") + E("INGRIngredienser: vann, salt, sukker, mel, egg") + E("BLK ");
  return t;
}

// A device that answers every telegram ending with an end field at once.
struct Peer {
  korvell::test::LoopbackListener server;
  int listener = server.fd;
  int port = server.port;
  std::thread worker;
  Peer() {
    worker = std::thread([this] {
      for (;;) {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) return;
        std::string buf;
        char chunk[4096];
        for (;;) {
          const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
          if (n <= 0) break;
          buf.append(chunk, static_cast<std::size_t>(n));
          std::size_t end;
          while ((end = buf.find("\x1b"
                                 "BLK \x1b")) != std::string::npos) {
            buf.erase(0, end + 6);
            if (::send(c, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL) < 0) break;
          }
        }
        ::close(c);
      }
    });
  }
  ~Peer() {
    ::shutdown(listener, SHUT_RDWR);
    worker.join();
  }
};

std::vector<std::string> records() {
  std::vector<std::string> r;
  for (int i = 0; i < kRecords; ++i) r.push_back(record(i + 1));
  return r;
}

void BM_EngineSend(benchmark::State& state) {
  Peer peer;
  const auto recs = records();
  auto lk = std::make_unique<qdc_link>();
  auto tel = std::make_unique<tcp_tel>();
  qdc_logstate log;
  qdc_chklink cl;
  lk->hooks.TCP_recv_check = [&](qdc_link& l, short& mode, const std::function<u16(int32_t)>& get,
                                 int16_t r_tstat) {
    qdc_chkout o{log, nullptr};
    int16_t m = mode;
    const bool ok = TCP_recv_check(o, cl, l.tel, m, get, r_tstat);
    mode = m;
    return ok;
  };
  lk->hooks.edv_conn_check = [&](qdc_link& l) {
    qdc_chkout o{log, nullptr};
    return edv_conn_check(o, cl, l.tel);
  };
  lk->par._prot = 1;
  lk->par._modart = 4;
  lk->par.ddId = "127.0.0.1";
  lk->par.PortAddr = peer.port;
  lk->dev.FLAG = 0;  // the records carry their own end field
  if (qdc_open(*lk) != 0) {
    state.SkipWithError("no connection");
    return;
  }
  std::memcpy(lk->tel._D_Name, "PLST  ", 6);
  lk->tel._tid = 1;
  tel->tel_kind = 9;
  long bytes = 0;
  for (auto _ : state) {
    for (const std::string& r : recs) {
      std::memcpy(tel->TCPMSG.s_buff, r.data(), r.size());
      tel->TCPMSG.s_widx = static_cast<u16>(r.size());
      lk->tel._AktIdent = 'S';
      if (edv_se_data(*lk, *tel) != 0) {
        state.SkipWithError("send failed");
        return;
      }
      bytes += static_cast<long>(r.size());
    }
  }
  qdc_release(*lk, 0);
  state.counters["records/s"] =
      benchmark::Counter(double(kRecords) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(bytes);
}

void BM_BareSocket(benchmark::State& state) {
  Peer peer;
  const auto recs = records();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(peer.port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    state.SkipWithError("no connection");
    return;
  }
  long bytes = 0;
  char buf[256];
  for (auto _ : state) {
    for (const std::string& r : recs) {
      ::send(fd, r.data(), r.size(), MSG_NOSIGNAL);
      std::size_t got = 0;
      while (got < kAnswer.size()) {
        const ssize_t n = ::recv(fd, buf + got, sizeof buf - got, 0);
        if (n <= 0) {
          state.SkipWithError("peer gone");
          return;
        }
        got += static_cast<std::size_t>(n);
      }
      bytes += static_cast<long>(r.size());
    }
  }
  ::close(fd);
  state.counters["records/s"] =
      benchmark::Counter(double(kRecords) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(bytes);
}

}  // namespace

BENCHMARK(BM_BareSocket)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EngineSend)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
