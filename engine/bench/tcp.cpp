// 10,000 PLST records through the TCP transport (data telegram out, quit
// answer back, as a send job does) against a local answering peer over
// loopback, beside a bare socket loop that exchanges the same bytes in the
// same request-answer rhythm. MOST 4: no pacing.
//
// BM_SendJob runs the whole send job of the engine in this process (device
// file, .QD table read, record conversion, logs, telegrams) against the
// protocol-1 simulator, beside the transport alone sending the very telegrams
// the job put on the wire to the same simulator. The simulator runs as a
// child process, so the CPU time of both arms is the engine's side only.
//
// BM_SendJobProcess runs the same job as the program qdcwin, a child process
// of its own, beside a bare client in this process that replays the job's
// whole conversation (every telegram the engine wrote, each answer read whole
// before the next) to the same simulator. Its CPU time is the child's. The
// program's wall time leaves out the fixed pause the transport keeps after
// closing each connection (the client replays bytes, not the protocol's
// timing), as the whole-delivery benchmark leaves out its fixed waits.
//
// BM_FetchJobProcess runs a fetch of kFetchRecords records as the program
// qdcwin against the simulator, beside a bare client in this process that
// sends what the job sent, receives the device's bytes with the engine's
// read size (TCP_PIECE) and writes the same table file the same way: the
// header first, then, whenever the last field a read closed is an end field
// (or the engine's ring would be full), the records completed so far, the
// block's acknowledgement and the record count rewritten in the header. The
// client takes the records from the file the program wrote; it does not
// convert, so the ratio holds the conversion too, and the program's start.
// CPU time is the program's (its rusage) against the client's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/qdcman.h"
#include "core/qdcstate.h"
#include "link/qdciop.h"
#include "report/qdcchk.h"
#include "run/qdcrun.h"
#include "support/bench_ratio.h"
#include "support/child.h"
#include "support/files.h"
#include "support/loopback.h"
#include "support/programs.h"
#include "tests/road_devfields.h"
#include "transport/tcp/qdcedv.h"
#include "transport/tcp/qdtrtcp.h"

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

// A device that answers every telegram ending with an end field at once, on
// every connection it is given.
struct Peer {
  korvell::test::LoopbackListener server;
  int listener = server.fd;
  int port = server.port;
  std::thread worker;
  std::vector<std::thread> conns;
  Peer() {
    worker = std::thread([this] {
      for (;;) {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) return;
        conns.emplace_back([c] { answer(c); });
      }
    });
  }
  static void answer(int c) {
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
  ~Peer() {
    ::shutdown(listener, SHUT_RDWR);
    worker.join();
    for (auto& t : conns) t.join();
  }
};

std::vector<std::string> records() {
  std::vector<std::string> r;
  for (int i = 0; i < kRecords; ++i) r.push_back(record(i + 1));
  return r;
}

// The engine's TCP transport on its own: a link opened to a port, data
// telegrams sent and their answers checked as the send job does.
struct Transport {
  std::unique_ptr<qdc_link> lk = std::make_unique<qdc_link>();
  std::unique_ptr<tcp_tel> tel = std::make_unique<tcp_tel>();
  qdc_logstate log;
  qdc_chklink cl;
  bool opened = false;

  // flag: the device's FLAG (0x40: the transport ends each telegram with
  // its end field; 0: the telegrams carry it).
  bool open(int port, const char* table, int flag) {
    lk->hooks.recv_check = [this](qdc_link& l, short& mode, const std::function<u16(int32_t)>& get,
                                  int16_t r_tstat) {
      qdc_chkout o{log, nullptr};
      int16_t m = mode;
      const bool ok = TCP_recv_check(o, cl, l.tel, m, get, r_tstat);
      mode = m;
      return ok;
    };
    lk->hooks.conn_check = [this](qdc_link& l) {
      qdc_chkout o{log, nullptr};
      return edv_conn_check(o, cl, l.tel);
    };
    lk->par._prot = 1;
    lk->par._modart = 4;
    lk->par.ddId = "127.0.0.1";
    lk->par.PortAddr = port;
    lk->dev.FLAG = static_cast<decltype(lk->dev.FLAG)>(flag);
    if (qdc_open(*lk) != 0) return false;
    opened = true;
    std::memcpy(lk->tel._D_Name, table, 6);
    lk->tel._tid = 1;
    tel->tel_kind = 9;
    return true;
  }
  bool send(const std::string& r) {
    std::memcpy(tel->TCPMSG.s_buff, r.data(), r.size());
    tel->TCPMSG.s_widx = static_cast<u16>(r.size());
    lk->tel._AktIdent = 'S';
    return edv_se_data(*lk, *tel) == 0;
  }
  ~Transport() {
    if (opened) qdc_release(*lk, 0);
  }
};

// A plain socket exchanging the same bytes: a telegram out, the answer in.
// It sends each write at once, as the engine's line does (TCP_NODELAY), so
// that both put the same segments on the wire.
struct Bare {
  int fd = -1;
  bool open(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    if (fd < 0 || ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  bool send(const std::string& r) {
    char buf[256];
    if (::send(fd, r.data(), r.size(), MSG_NOSIGNAL) < 0) return false;
    std::size_t got = 0;
    while (got < kAnswer.size()) {
      const ssize_t n = ::recv(fd, buf + got, sizeof buf - got, 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }
  ~Bare() {
    if (fd >= 0) ::close(fd);
  }
};

// The transport against the bare socket loop, same peer, same bytes.
void BM_EngineSend(benchmark::State& state) {
  Peer peer;
  const auto recs = records();
  Transport tr;
  Bare bare;
  if (!tr.open(peer.port, "PLST  ", 0) || !bare.open(peer.port)) {
    state.SkipWithError("no connection");
    return;
  }
  korvell::bench::Arms arms;
  bool ok = true;
  for (auto _ : state) {
    arms.baseline([&] {
      for (const std::string& r : recs) ok = ok && bare.send(r);
    });
    arms.work([&] {
      for (const std::string& r : recs) ok = ok && tr.send(r);
    });
    if (!ok) {
      state.SkipWithError("send failed");
      return;
    }
  }
  arms.report(state);
  state.counters["us/record"] = arms.workCpu() * 1e6 / (double(kRecords) * double(state.iterations()));
  state.counters["records/s"] =
      benchmark::Counter(double(kRecords) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// ---- the whole send job ------------------------------------------------------

namespace fs = std::filesystem;

constexpr int kJobRecords = 5000;

// Runs a program to its end (the fixture tools); its exit code, or -1.
int run_tool(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int helper(std::vector<std::string> args) {
  args.insert(args.begin(),
              {KORVELL_PYTHON, korvell::test::sourceFile("engine/tests/road_helper.py").string()});
  return run_tool(args);
}

// A device folder with a PLST table of kJobRecords records, its device file
// on the simulator's port, and the engine run inside this process.
// One job's conversation as the simulator logged it: per connection, each
// telegram the engine wrote (out) and each answer of the device, in order.
struct Step {
  bool out;
  std::string bytes;
};
using Conversation = std::vector<std::vector<Step>>;

Conversation read_conversation(const fs::path& log) {
  Conversation c;
  std::ifstream in(log, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("+ connection", 0) == 0) {
      c.emplace_back();
      continue;
    }
    if (line.size() < 2 || (line[0] != '<' && line[0] != '>') || c.empty()) continue;
    std::string bytes;
    for (std::size_t i = 2; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
        bytes += '\n';
        ++i;
      } else {
        bytes += line[i];
      }
    }
    c.back().push_back({line[0] == '<', bytes});
  }
  return c;
}

// The bare client: the conversation replayed on plain sockets, one send per
// telegram and the answer read whole before the next telegram.
bool replay(int port, const Conversation& c) {
  for (const auto& connection : c) {
    Bare b;
    if (!b.open(port)) return false;
    char buf[8192];
    for (const Step& st : connection) {
      if (st.out) {
        if (::send(b.fd, st.bytes.data(), st.bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(st.bytes.size()))
          return false;
        continue;
      }
      for (std::size_t got = 0; got < st.bytes.size();) {
        const ssize_t n = ::recv(b.fd, buf, std::min(sizeof buf, st.bytes.size() - got), 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
      }
    }
  }
  return true;
}

struct JobFolder {
  fs::path dir = korvell::test::makeTempDir("bench_sendjob.");
  Conversation conversation;
  fs::path old = fs::current_path();
  korvell::test::Child sim;
  int port = 0;
  std::FILE* out = std::fopen("/dev/null", "wb");
  std::string error;

  JobFolder() { fs::current_path(dir); }
  ~JobFolder() {
    sim.stop();
    fs::current_path(old);
    if (out) std::fclose(out);
    korvell::test::removeTree(dir);
  }

  bool start_sim(bool wirelog, const std::vector<std::string>& options = {}) {
    sim.stop();
    std::vector<std::string> argv = {
        KORVELL_PYTHON, korvell::test::sourceFile("tools/scalesim/scalesim.py").string(),
        "--port",       "0",
        "--table",      "PLST=" + (dir / "plst.json").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    if (wirelog) argv.insert(argv.end(), {"--log", (dir / "wire.log").string()});
    if (!sim.start(argv) || sim.greeting().rfind("PORT ", 0) != 0) return false;
    port = std::stoi(sim.greeting().substr(5));
    std::vector<std::string> args = {"devfile", "DEVTCP", std::to_string(port), "ELOG=ERR_PLST.LOG"};
    for (const char* f : road::kDeviceFields) args.push_back(f);
    return helper(args) == 0;
  }

  int qdcwin(std::vector<std::string> args) {
    QdcState s;
    s.out = out;
    s.own_signals = false;
    s.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    args.insert(args.begin(), "qdcwin");
    return qdc_main(s, args);
  }

  // Table, device file and template fetch; then one send job with the wire
  // logged, whose data telegrams the transport arm replays.
  bool setup(std::vector<std::string>& telegrams) {
    if (helper({"simtable", (dir / "plst.json").string(), std::to_string(kJobRecords), "1"}) != 0)
      return error = "simtable", false;
    qdcwin({"DEVTCP", "T"});  // writes the default device file
    if (!start_sim(true)) return error = "simulator", false;
    if (qdcwin({"DEVTCP", "H", "PLST", "O", "PLST.QD"}) != 0) return error = "template fetch", false;
    // The log keeps the send job's conversation alone.
    std::error_code ec;
    fs::resize_file(dir / "wire.log", 0, ec);
    if (qdcwin({"DEVTCP", "S", "PLST", "O", "PLST.QD"}) != 0) return error = "send", false;
    conversation = read_conversation(dir / "wire.log");
    if (!start_sim(false)) return error = "simulator", false;
    std::ifstream in(dir / "wire.log", std::ios::binary);
    std::string line;
    const std::string data = "< PLST  \x1bS";
    const std::string end = "BLK \x1b";
    while (std::getline(in, line)) {
      if (line.rfind(data, 0) != 0) continue;
      std::string t = line.substr(2);
      // The transport adds the end field itself (FLAG 0x40), as in the job.
      const std::size_t e = t.rfind(end);
      if (e != std::string::npos && e + end.size() == t.size()) t.erase(e);
      telegrams.push_back(t);
    }
    if (telegrams.size() != static_cast<std::size_t>(kJobRecords)) return error = "wire log", false;
    return true;
  }
};

void BM_SendJob(benchmark::State& state) {
  JobFolder folder;
  std::vector<std::string> telegrams;
  if (!folder.setup(telegrams)) {
    state.SkipWithError(("set-up failed: " + folder.error).c_str());
    return;
  }
  korvell::bench::Arms arms;
  for (auto _ : state) {
    bool ok = true;
    arms.baseline([&] {
      Transport tr;
      ok = tr.open(folder.port, "PLST  ", 0x40);
      for (const std::string& t : telegrams) ok = ok && tr.send(t);
    });
    int rc = 0;
    arms.work([&] { rc = folder.qdcwin({"DEVTCP", "S", "PLST", "O", "PLST.QD"}); });
    if (!ok || rc != 0) {
      state.SkipWithError(!ok ? "transport failed" : "send job failed");
      return;
    }
  }
  arms.report(state);
  const double n = double(kJobRecords) * double(state.iterations());
  state.counters["job_us/record"] = arms.workCpu() * 1e6 / n;
  state.counters["transport_us/record"] = arms.baselineCpu() * 1e6 / n;
}

// The read() calls a process has made so far (files; a socket's recv is not
// counted), from /proc/PID/io; -1 where the kernel does not say.
long read_calls(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/io");
  for (std::string key; in >> key;) {
    long v = 0;
    in >> v;
    if (key == "syscr:") return v;
  }
  return -1;
}

// Runs the program qdcwin in the current folder with its output to
// /dev/null; its exit code, and the CPU time it took added to `cpu` (and its
// read calls to `*reads`).
int qdcwin_process(const std::vector<std::string>& args, double& cpu, long* reads = nullptr,
                   double* sys = nullptr) {
  std::vector<std::string> argv = {QDCWIN_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> ptrs;
  for (auto& a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  pid_t pid = -1;
  const int sp = posix_spawn(&pid, ptrs[0], &fa, nullptr, ptrs.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (sp != 0) return -1;
  if (reads) {
    // Ended but not yet reaped, its counts are still there to read.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0)
      *reads += read_calls(std::to_string(pid));
  }
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  getrusage(RUSAGE_CHILDREN, &after);
  auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  cpu += secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
  if (sys) *sys += secs(after.ru_stime) - secs(before.ru_stime);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The program against the bare client: same simulator, same bytes. The
// ratios are the program's wall and CPU time over the client's.
void BM_SendJobProcess(benchmark::State& state) {
  JobFolder folder;
  std::vector<std::string> telegrams;
  if (!folder.setup(telegrams) || folder.conversation.empty()) {
    state.SkipWithError(("set-up failed: " + folder.error).c_str());
    return;
  }
  double work_wall = 0, work_cpu = 0, base_wall = 0, base_cpu = 0;
  using clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const double cpu0 = korvell::bench::Arms::cpuNow();
    const auto t0 = clock::now();
    const bool ok = replay(folder.port, folder.conversation);
    const auto t1 = clock::now();
    base_cpu += korvell::bench::Arms::cpuNow() - cpu0;
    base_wall += std::chrono::duration<double>(t1 - t0).count();
    const int rc = qdcwin_process({"DEVTCP", "S", "PLST", "O", "PLST.QD"}, work_cpu);
    work_wall += std::chrono::duration<double>(clock::now() - t1).count();
    if (!ok || rc != 0) {
      state.SkipWithError(!ok ? "replay failed" : "qdcwin failed");
      return;
    }
  }
  const double n = state.iterations() > 0 ? double(state.iterations()) : 1.0;
  const double pause = TCP_EXIT_PAUSE_MS * 1e-3 * double(folder.conversation.size()) * n;
  state.counters["work_ms"] = work_cpu * 1e3 / n;
  state.counters["baseline_ms"] = base_cpu * 1e3 / n;
  state.counters["pause_ms"] = pause * 1e3 / n;
  state.counters["ratio"] = base_cpu > 0 ? work_cpu / base_cpu : 0.0;
  state.counters["ratio_wall"] = base_wall > 0 ? (work_wall - pause) / base_wall : 0.0;
  state.counters["job_us/record"] = work_cpu * 1e6 / (double(kJobRecords) * n);
}

// ---- the fetch job ------------------------------------------------------------

constexpr int kFetchRecords = 20000;

std::uint16_t le16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    (static_cast<unsigned char>(p[1]) << 8));
}

// What the bare client needs: the job's request and the form of its
// acknowledgements (from the simulator's log of one fetch), and the table
// file the program wrote, cut into header and records.
struct FetchScript {
  std::string request;     // the request telegram
  std::string ack_prefix;  // an acknowledgement up to its block number
  std::string ack_suffix;  // and behind it
  std::string header;      // record count 0
  std::vector<std::string> records;
  std::string file;  // the whole table file as the program wrote it

  bool load(const fs::path& log, const fs::path& table) {
    const Conversation c = read_conversation(log);
    if (c.size() != 1) return false;
    for (const Step& st : c[0]) {
      if (!st.out) continue;
      const std::size_t at = st.bytes.find(
          "\x1b"
          "ACK ");
      if (at == std::string::npos) {
        if (request.empty()) request = st.bytes;
        continue;
      }
      if (!ack_prefix.empty()) continue;
      const std::size_t num = at + 5;
      const std::size_t end = st.bytes.find('\x1b', num);
      if (end == std::string::npos) return false;
      ack_prefix = st.bytes.substr(0, num);
      ack_suffix = st.bytes.substr(end);
    }
    if (request.empty() || ack_prefix.empty()) return false;
    file = korvell::test::readBytes(table);
    if (file.size() < 2) return false;
    const std::size_t hsize = le16(file.data());
    if (hsize != 1346 && hsize != 2946) return false;
    header = file.substr(0, hsize);
    std::memset(header.data() + hsize - 4, 0, 4);
    for (std::size_t pos = hsize; pos + 2 <= file.size();) {
      const std::size_t L = le16(file.data() + pos);
      if (L < 2 || pos + L > file.size()) return false;
      records.push_back(file.substr(pos, L));
      pos += L;
    }
    return records.size() == static_cast<std::size_t>(kFetchRecords);
  }
};

// The bare client: the request on a plain socket, the answer read TCP_PIECE
// bytes at a time into a ring cut into fields as they come, as the engine
// reads it. Whenever a read's last closed field is an end field (or the ring
// is full), the records completed so far go to the file, the last block is
// acknowledged and the header's count is rewritten, through stdio as the
// job does. True when the table came whole and every write succeeded.
bool bare_fetch(int port, const FetchScript& sc, const char* name) {
  std::FILE* f = std::fopen(name, "w+b");
  if (!f) return false;
  bool ok = std::fwrite(sc.header.data(), 1, sc.header.size(), f) == sc.header.size();
  const long count_at = static_cast<long>(sc.header.size()) - 4;
  Bare b;
  ok = ok && b.open(port) &&
       ::send(b.fd, sc.request.data(), sc.request.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(sc.request.size());
  char ring[TCP_BUFSIZE + TCP_PIECE];
  std::size_t fill = 0;      // bytes in the ring
  std::size_t field = 0;     // start of the open field
  std::size_t telegram = 0;  // start of the open telegram
  int fields = 0;            // closed fields of the open telegram
  bool quit = false;         // the open telegram ends the table
  bool done = false;
  bool ended = false;  // the last field closed is an end field
  unsigned long blk = 0;
  std::uint32_t count = 0, pending = 0;
  std::size_t rec = 0;
  while (ok && !done) {
    const ssize_t n = ::recv(b.fd, ring + fill, TCP_PIECE, 0);
    if (n <= 0) {
      ok = false;
      break;
    }
    const std::size_t from = fill;
    fill += static_cast<std::size_t>(n);
    for (const char* p = ring + from; (p = static_cast<const char*>(std::memchr(p, '\x1b', ring + fill - p)));
         ++p) {
      const std::size_t at = static_cast<std::size_t>(p - ring);
      const char* fd = ring + field;
      const std::size_t len = at - field;
      field = at + 1;
      ++fields;
      ended = false;
      if (fields == 3 && len >= 4 && std::memcmp(fd, "QUIT", 4) == 0) quit = true;
      if (fields > 1 && len >= 3 && std::memcmp(fd, "BLK", 3) == 0) {
        if (len > 4) blk = std::strtoul(std::string(fd + 4, len - 4).c_str(), nullptr, 10);
        if (quit)
          done = true;
        else if (fields > 3)
          ++pending;
        telegram = field;
        fields = 0;
        quit = false;
        ended = true;
      }
    }
    // As the engine's read, a block ends where a read leaves an end field
    // as the last field closed (the next telegram's first bytes may follow).
    if (!ended && fill < TCP_BUFSIZE - TCP_PIECE) continue;
    ended = false;
    if (pending == 0) continue;
    for (; pending > 0 && rec < sc.records.size(); --pending, ++count) {
      const std::string& r = sc.records[rec++];
      ok = ok && std::fwrite(r.data(), 1, r.size(), f) == r.size();
    }
    if (blk != 0) {
      const std::string ack = sc.ack_prefix + std::to_string(blk) + sc.ack_suffix;
      ok = ok && ::send(b.fd, ack.data(), ack.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ack.size());
    }
    unsigned char w[4];
    for (int i = 0; i < 4; ++i) w[i] = static_cast<unsigned char>(count >> (8 * i));
    ok = ok && std::fseek(f, count_at, SEEK_SET) == 0 && std::fwrite(w, 1, 4, f) == 4 &&
         std::fseek(f, 0, SEEK_END) == 0;
    // The open telegram moves to the front of the ring.
    const std::size_t rest = fill - telegram;
    std::memmove(ring, ring + telegram, rest);
    field -= telegram;
    fill = rest < TCP_BUFSIZE - TCP_PIECE ? rest : 0;
    if (fill == 0) field = 0;
    telegram = 0;
  }
  return std::fclose(f) == 0 && ok && rec == sc.records.size();
}

// The program's fetch against the bare client: same simulator, same bytes,
// same file. The ratios are the program's CPU and wall time over the client's.
// The simulator sends the whole table at once (--merge), so that both
// readers find their 100 bytes waiting at every read and cut the same blocks.
// Sent telegram by telegram, a reader keeping pace with the simulator reads
// part of a telegram at times, the faster one the more often, and ends more
// blocks: the bare client would do more work than the program.
void BM_FetchJobProcess(benchmark::State& state) {
  JobFolder folder;
  FetchScript script;
  const std::vector<std::string> options = {"--merge"};
  const auto setup = [&]() -> std::string {
    if (helper({"simtable", (folder.dir / "plst.json").string(), std::to_string(kFetchRecords), "1"}) != 0)
      return "simtable";
    folder.qdcwin({"DEVTCP", "T"});
    if (!folder.start_sim(true)) return "simulator";
    // The first fetch asks the table's layout; the measured ones find it in
    // the file, as a fetch into an existing table does.
    double cpu = 0;
    if (qdcwin_process({"DEVTCP", "H", "PLST", "O", "PLST.QD"}, cpu) != 0) return "first fetch";
    std::error_code ec;
    fs::resize_file(folder.dir / "wire.log", 0, ec);
    if (qdcwin_process({"DEVTCP", "H", "PLST", "O", "PLST.QD"}, cpu) != 0) return "fetch";
    if (!script.load(folder.dir / "wire.log", folder.dir / "PLST.QD")) return "wire log";
    if (!folder.start_sim(false, options)) return "simulator";
    if (!bare_fetch(folder.port, script, "BARE.QD")) return "bare client";
    if (korvell::test::readBytes(folder.dir / "BARE.QD") != script.file) return "bare client's file differs";
    return "";
  };
  if (const std::string e = setup(); !e.empty()) {
    state.SkipWithError(("set-up failed: " + e).c_str());
    return;
  }
  double work_wall = 0, work_cpu = 0, work_sys = 0, base_wall = 0, base_cpu = 0, base_sys = 0;
  long work_reads = 0, base_reads = 0;
  using clock = std::chrono::steady_clock;
  const auto sys_now = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) * 1e-6;
  };
  for (auto _ : state) {
    const double cpu0 = korvell::bench::Arms::cpuNow();
    const double sys0 = sys_now();
    const long reads0 = read_calls("self");
    const auto t0 = clock::now();
    const bool ok = bare_fetch(folder.port, script, "BARE.QD");
    const auto t1 = clock::now();
    base_cpu += korvell::bench::Arms::cpuNow() - cpu0;
    base_sys += sys_now() - sys0;
    base_reads += read_calls("self") - reads0;
    base_wall += std::chrono::duration<double>(t1 - t0).count();
    const int rc = qdcwin_process({"DEVTCP", "H", "PLST", "O", "PLST.QD"}, work_cpu, &work_reads, &work_sys);
    work_wall += std::chrono::duration<double>(clock::now() - t1).count();
    if (!ok || rc != 0) {
      state.SkipWithError(!ok ? "bare client failed" : "qdcwin failed");
      return;
    }
  }
  const double n = state.iterations() > 0 ? double(state.iterations()) : 1.0;
  const double pause = TCP_EXIT_PAUSE_MS * 1e-3 * n;  // one connection
  state.counters["work_ms"] = work_cpu * 1e3 / n;
  state.counters["baseline_ms"] = base_cpu * 1e3 / n;
  // Of which in the kernel (the same system calls in both arms).
  state.counters["work_sys_ms"] = work_sys * 1e3 / n;
  state.counters["baseline_sys_ms"] = base_sys * 1e3 / n;
  state.counters["ratio"] = base_cpu > 0 ? work_cpu / base_cpu : 0.0;
  state.counters["ratio_wall"] = base_wall > 0 ? (work_wall - pause) / base_wall : 0.0;
  const double records = double(kFetchRecords) * n;
  state.counters["job_us/record"] = work_cpu * 1e6 / records;
  // File reads a record in each arm, two for every block (the rewrite of the
  // header's count reads back around it): where they differ, the arms did
  // not cut the same blocks.
  state.counters["job_file_reads/record"] = double(work_reads) / records;
  state.counters["bare_file_reads/record"] = double(base_reads) / records;
}

}  // namespace

BENCHMARK(BM_EngineSend)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SendJob)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();
BENCHMARK(BM_SendJobProcess)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();
BENCHMARK(BM_FetchJobProcess)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();
