// The send job of 2,000 PLST records over a pty pair to the HDLC/A simulator,
// and over a loopback socket to it, with packing off and with packing and
// splitting on: what the framed job
// protocol puts on the line for the records it carries, in both directions.
// socat sits between the two pty ends and dumps every transfer with its
// direction and length; from that come the line bytes per payload byte (the
// records' bytes in the table file), and the turnarounds (changes of
// direction) per record. The wall time of the run is set against the waits
// the link prescribes on a clean line: none, since every wait of the link is
// a time-out that only a silent or faulty peer runs into, so the figure is
// the time per record the protocol's turnarounds cost on a pty.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"
#include "support/programs.h"
#include "tests/road_devfields.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 2000;

// Runs argv in dir with its output to out; the exit code, or -1.
int run(const fs::path& dir, std::vector<std::string> argv, const fs::path& out) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int helper(const fs::path& dir, std::vector<std::string> args) {
  std::vector<std::string> argv = {KORVELL_PYTHON, korvell::test::sourceFile("engine/tests/road_helper.py")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(dir, argv, dir / "helper.out");
}

int qdcwin(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), korvell::test::builtProgram("engine/qdcwin").string());
  return run(dir, args, dir / "qdcwin.out");
}

// socat between the two pty ends, dumping every transfer to `dump`.
pid_t start_socat(const fs::path& dir) {
  std::vector<std::string> argv = {"/usr/bin/socat", "-x", "pty,raw,echo=0,link=" + (dir / "qa").string(),
                                   "pty,raw,echo=0,link=" + (dir / "qb").string()};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, (dir / "dump.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  for (int i = 0; i < 100 && !(fs::exists(dir / "qa") && fs::exists(dir / "qb")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return pid;
}

struct LineCount {
  long toDevice = 0, toEngine = 0, turnarounds = 0;
};

// The dump's transfer heads: "> date time length=N from=.. to=.." (engine
// to device) and "< ..." (device to engine).
LineCount count_dump(const fs::path& dump) {
  std::ifstream in(dump);
  LineCount c;
  char last = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || (line[0] != '>' && line[0] != '<')) continue;
    const auto at = line.find("length=");
    if (at == std::string::npos) continue;
    const long n = std::stol(line.substr(at + 7));
    (line[0] == '>' ? c.toDevice : c.toEngine) += n;
    if (last != 0 && last != line[0]) ++c.turnarounds;
    last = line[0];
  }
  return c;
}

// The table, the device file and the simulator's arguments of one send run:
// over the pty pair (MOST 1) or over a socket to the simulator as to a
// serial-line converter (MOST 4, port 0 until the simulator listens).
struct SendRun {
  fs::path dir;
  double payload = 0;
  std::vector<std::string> dev;
  std::vector<std::string> sim;
};

bool prepare(SendRun& r, bool packed, bool tcp) {
  // The device file holds the port name in 22 characters.
  char tmpl[] = "/tmp/hdr_XXXXXX";
  r.dir = mkdtemp(tmpl);
  const fs::path& dir = r.dir;
  if (helper(dir, {"simtable", "plst.json", std::to_string(kRecords), "1"}) != 0 ||
      qdcwin(dir, {"DEVTCP", "T"}) != 4)
    return false;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".log" || e.path().extension() == ".LOG") fs::remove(e.path());
  r.dev = {"devfile", "DEVTCP", "0", "ELOG=ERR.LOG"};
  for (const char* f : road::kDeviceFields) r.dev.push_back(f);
  for (const char* f : {"PROT=2", "BAUD=9600", "PARI=E", "DBIT=8", "STOP=2", "PFTI=5", "TOUT=300", "LOZE=0",
                        "BCHK=1", "RETR=3", "DSTA=3", "SRCA=1", "BLCK=1800"})
    r.dev.push_back(f);
  if (tcp)
    r.dev.insert(r.dev.end(), {"MOST=4", "TELN=127.0.0.1"});
  else
    r.dev.insert(r.dev.end(), {"MOST=1", "DEVI=" + (dir / "qa").string()});
  if (packed) r.dev.insert(r.dev.end(), {"KENN=3", "COMP=100", "PACK=524"});
  r.sim = {KORVELL_PYTHON, korvell::test::sourceFile("tools/hdlcsim/hdlcsim.py"),
           "--table",      "PLST=" + (dir / "plst.json").string(),
           "--out",        (dir / "received.json").string(),
           "--inmo",       "1",
           "--vers",       "4",
           "--rev",        "44"};
  if (packed) r.sim.insert(r.sim.end(), {"--kenn", "3", "--comp", "100", "--pack", "524"});
  if (tcp)
    r.sim.insert(r.sim.end(), {"--port", "0"});
  else
    r.sim.insert(r.sim.end(), {"--tty", (dir / "qb").string()});
  if ((!tcp && helper(dir, r.dev) != 0) || helper(dir, {"template", "PLST.QD", "PLST"}) != 0 ||
      helper(dir, {"fill", "PLST.QD", "PLST.QD", std::to_string(kRecords)}) != 0)
    return false;
  r.payload = static_cast<double>(fs::file_size(dir / "PLST.QD") - 2946);
  return true;
}

// One send job; its wall time in ms, or a negative value when the records
// did not arrive whole.
double send_once(SendRun& r, bool tcp) {
  korvell::test::Child sim;
  if (!sim.start(r.sim)) return -1;
  if (tcp) {
    // The device file names the port the simulator took.
    const std::string& hello = sim.greeting();
    if (hello.rfind("PORT ", 0) != 0) return -1;
    std::vector<std::string> dev = r.dev;
    dev.push_back("BASE=" + hello.substr(5));
    if (helper(r.dir, dev) != 0) return -1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = qdcwin(r.dir, {"DEVTCP", "S", "PLST", "O", "PLST.QD"});
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  sim.stop();
  if (rc != 0 || helper(r.dir, {"sent", "PLST.QD", "received.json", "PLST"}) != 0) return -1;
  return ms;
}

// Over the pty, socat counts what goes on the line. Over a loopback socket
// (MOST 4) the frames and turnarounds are the same, so its wall time set
// against the pty arm's shows what the socket itself costs (with Nagle's
// algorithm on, an acknowledgement followed by the next block may stall on
// the peer's delayed acknowledgement).
void BM_HdlcSend(benchmark::State& state) {
  const bool packed = state.range(0) != 0;
  const bool tcp = state.range(1) != 0;
  SendRun r;
  if (!prepare(r, packed, tcp)) {
    state.SkipWithError("set-up failed");
    return;
  }
  double wall_ms = 0;
  LineCount line;
  for (auto _ : state) {
    const pid_t socat = tcp ? -1 : start_socat(r.dir);
    wall_ms = send_once(r, tcp);
    if (socat > 0) {
      kill(socat, SIGTERM);
      waitpid(socat, nullptr, 0);
    }
    if (wall_ms < 0) {
      state.SkipWithError("the send did not arrive whole");
      break;
    }
    if (!tcp) line = count_dump(r.dir / "dump.txt");
  }
  if (!tcp) {
    state.counters["line_bytes_per_payload_byte"] =
        static_cast<double>(line.toDevice + line.toEngine) / r.payload;
    state.counters["to_device_per_payload_byte"] = static_cast<double>(line.toDevice) / r.payload;
    state.counters["to_engine_per_payload_byte"] = static_cast<double>(line.toEngine) / r.payload;
    state.counters["turnarounds_per_record"] = static_cast<double>(line.turnarounds) / kRecords;
  }
  state.counters["wall_ms"] = wall_ms;
  state.counters["prescribed_wait_ms"] = 0;
  fs::remove_all(r.dir);
}

}  // namespace

BENCHMARK(BM_HdlcSend)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"packed", "tcp"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_MAIN();
