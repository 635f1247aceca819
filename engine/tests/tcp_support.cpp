// Test support for the TCP road: a fresh link with the run's link result
// checks and collecting hooks, and the protocol-1 simulator as a child process.
#include "tests/tcp_support.h"

#include <poll.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/qdciop.h"
#include "report/qdcchk.h"
#include "support/child.h"
#include "support/waits.h"
#include "transport/tcp/qdcedv.h"
#include "transport/tcp/qdtrtcp.h"

// Empty reads of 0.1 s for a peer that answers: 30 s on a busy machine. The
// wait ends with the answer, so the time is only spent when none comes.
u16 tcp_answer_silence() {
  using std::chrono::milliseconds;
  return static_cast<u16>(korvell::test::patientCount(milliseconds(30000), milliseconds(100), 65535));
}

long tcp_empty_reads(const std::vector<std::string>& traces) {
  static const std::string mark = "wiederhol=";
  long n = -1;
  for (const std::string& t : traces)
    if (const auto at = t.find(mark); t.find("End of Read") != std::string::npos && at != std::string::npos)
      n = std::max(n, 0L) + std::stol(t.substr(at + mark.size()));
  return n;
}

long tcp_empty_reads_after_data(const std::vector<std::string>& traces) {
  // Each piece a read brought is traced with its count; the reads counted
  // are those after the end of the read that brought the last piece.
  std::size_t from = 0;
  for (std::size_t i = 0; i < traces.size(); ++i)
    if (traces[i].find("TCPRead : rcnt=") != std::string::npos) from = i + 1;
  while (from < traces.size() && traces[from].find("End of Read") == std::string::npos) ++from;
  if (from < traces.size()) ++from;
  return tcp_empty_reads({traces.begin() + static_cast<std::ptrdiff_t>(from), traces.end()});
}

bool tcp_peer_hung_up(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
}

// ---- a fresh link ---------------------------------------------------------------------------

// Hooks that collect status kinds and sleeps (and traces when asked) and
// never really sleep; a silence limit for answers long enough for a peer on
// a busy machine, far below the real one (a test of silence sets its own).
void tcp_test_hooks(qdc_link& lk, std::vector<int>* status_kinds, std::vector<u32>* sleeps,
                    std::vector<std::string>* traces) {
  // The run's link result checks, reporting into a log state of their own
  // (kept to the end of the test program: the hooks point at it).
  static std::vector<std::unique_ptr<qdc_logstate>> logs;
  logs.push_back(std::make_unique<qdc_logstate>());
  qdc_chk_install(lk, *logs.back(), nullptr);
  if (traces) lk.hooks.trace = [traces](int, const char* text) { traces->emplace_back(text); };
  lk.hooks.status = [status_kinds](const edv_tel&, int kind) {
    if (status_kinds) status_kinds->push_back(kind);
  };
  lk.hooks.sleep_ms = [sleeps](u32 ms) {
    if (sleeps) sleeps->push_back(ms);
  };
  lk.par._prot = 1;
  lk.par._modart = 4;
  qdc_tcp_silence(lk, tcp_answer_silence());
}

// ---- the simulator as a child process ----------------------------------------------------------

// The running simulators by pid; a test ends its own with tcp_sim_stop, and
// any it leaves are stopped when the test program ends.
static std::map<int, std::unique_ptr<korvell::test::Child>> running_sims;

// Starts tools/scalesim with the arguments; returns its pid and port, or pid -1.
int tcp_sim_start(const std::vector<std::string>& extra, int& port) {
  port = 0;
  std::vector<std::string> argv = {
      KORVELL_PYTHON, std::string(KORVELL_SOURCE_DIR) + "/tools/scalesim/scalesim.py", "--port", "0"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto sim = std::make_unique<korvell::test::Child>();
  if (!sim->start(argv) || sim->greeting().rfind("PORT ", 0) != 0) return -1;
  port = std::stoi(sim->greeting().substr(5));
  const int pid = sim->pid();
  running_sims[pid] = std::move(sim);
  return pid;
}

void tcp_sim_stop(int pid) {
  running_sims.erase(pid);
}
