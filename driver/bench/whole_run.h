// Whole korcom runs as child processes, for the benchmarks that measure a run
// from outside: a program folder set up by korsetup with two scales, the
// templates an earlier run fetched from two simulated scales, and a run whose
// every process (korcom and whatever it starts) is reaped by one process of
// its own, so that the kernel's figures cover the run's whole tree.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "delivery_generator.h"
#include "support/files.h"
#include "support/loopback.h"

namespace whole_run {

namespace fs = std::filesystem;
using korvell::test::readBytes;

inline std::string engine() {
  if (const char* e = std::getenv("KORVELL_TEST_QDCWIN"); e && *e) return e;
  return QDCWIN_PROGRAM;
}

// A program of the run: this build's, or with KORVELL_BENCH_PROGRAMS the
// one of that name in that folder (to measure another build the same way).
inline std::string program(const std::string& built) {
  const char* dir = std::getenv("KORVELL_BENCH_PROGRAMS");
  return dir && *dir ? (fs::path(dir) / fs::path(built).filename()).string() : built;
}

// Starts a program with its output into `out` (or /dev/null). A real fork:
// the child starts from the little this process holds.
inline pid_t spawn(const std::vector<std::string>& args, const fs::path& out = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

inline int waitFor(pid_t pid) {
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::string field(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  if (at == std::string::npos) return {};
  const auto end = text.find('\n', at);
  return text.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

// A file of /proc, or empty: a process may end while it is read, which
// fails the read (ESRCH) rather than ending it.
inline std::string procText(const fs::path& p) {
  std::string text;
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// The highest resident size each program of the tree below `root` has
// reached so far (VmHWM, in kB), by program name.
inline void pollTree(pid_t root, std::map<std::string, long>& peaks) {
  std::map<pid_t, pid_t> parent;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = procText(it->path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    pid_t ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2)
      parent[static_cast<pid_t>(std::stol(name))] = ppid;
  }
  for (const auto& [pid, ppid] : parent) {
    pid_t p = pid;
    for (int depth = 0; depth < 16 && p > 1 && p != root; ++depth) p = parent.count(p) ? parent[p] : 0;
    if (p != root || pid == root) continue;
    const std::string status = procText(fs::path("/proc") / std::to_string(pid) / "status");
    const std::string name = field(status, "Name:\t");
    const long hwm = std::atol(field(status, "VmHWM:").c_str());
    if (!name.empty() && hwm > peaks[name]) peaks[name] = hwm;
  }
}

// A program folder for whole runs below a fresh temporary folder: the
// programs copied in, korsetup run with two scales on loopback, and an
// earlier run of a small delivery to two simulated scales that answer, which
// leaves the templates in the device folders. The simulators are gone
// afterwards, so the scales of a later run refuse the connection: the
// converter makes each scale's article table and its send fails at once.
struct RunFolder {
  fs::path root;    // the temporary folder (KORVELL_ROOT)
  fs::path folder;  // the program folder
  fs::path korcom;  // the driver in it
  fs::path input;   // where a delivery goes: ordre_20240101_120000.xml
  fs::path answer;  // the answer file of that delivery
  // The scales' network and the driver's status port, this run's own while
  // it lives: a test's simulated scale must never take this run's tables.
  std::optional<korvell::test::LeasedScaleNet> netLease;
  std::optional<korvell::test::LeasedPort> portLease;

  // Why the folder could not be set up; empty when it could.
  std::string prepare(const std::vector<std::string>& settings) {
    const fs::path src = KORVELL_SOURCE_DIR;
    char tmpl[] = "/tmp/kmXXXXXX";  // short: the engine's error file path has 65 characters
    root = mkdtemp(tmpl);
    ::setenv("KORVELL_ROOT", root.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("KORCOM_WAIT_FACTOR", "0.01", 1);
    ::setenv("KORVELL_ZQ_START_WAIT", "0.2", 1);
    const fs::path progs = root / "programs";
    fs::create_directories(progs);
    for (const std::string& p : {std::string(ZQ_TRANSFER_PROGRAM), std::string(ZQASCII_PROGRAM),
                                 std::string(QD_ZAP_PROGRAM), std::string(KORCOM_PROGRAM), engine()}) {
      fs::copy_file(program(p), progs / fs::path(p).filename());
    }
    netLease.emplace();
    portLease.emplace(26000, 6000);
    const std::string net = netLease->net();
    if (net.empty() || portLease->port() <= 0) return "every loopback network or status port is taken";
    std::vector<std::string> setup = {program(KORSETUP_PROGRAM),
                                      "--programs",
                                      progs.string(),
                                      "--programs",
                                      (src / "tools/zqascii/install").string(),
                                      "--programs",
                                      (src / "transfer").string(),
                                      "--device",
                                      "Vekt 1|" + net + ".2|ZQ",
                                      "--device",
                                      "Vekt 2|" + net + ".3|ZQ",
                                      "--set",
                                      "serverport=" + std::to_string(portLease->port()),
                                      "--set",
                                      "maxtimeout=1"};
    for (const std::string& kv : settings) {
      setup.push_back("--set");
      setup.push_back(kv);
    }
    if (waitFor(spawn(setup)) != 0) return "korsetup failed";
    folder = root / "C" / "Programfiler" / "Korvell" / "KorApp";
    korcom = folder / "korcom";
    input = root / "ordre_20240101_120000.xml";
    answer = root / "C" / "VEKT" / "KORVELL" / "SVAR_0240101_120000.xml";

    std::vector<pid_t> sims;
    for (int n : {2, 3}) {
      const fs::path out = root / ("sim" + std::to_string(n) + ".out");
      const fs::path sd = src / "tools/zqascii/sim";
      sims.push_back(
          spawn({KORVELL_PYTHON, (src / "tools/scalesim/scalesim.py").string(), "--host",
                 net + "." + std::to_string(n), "--port", "1025", "--table",
                 "PLST=" + (sd / "PLST.json").string(), "--table", "ATST=" + (sd / "ATST.json").string(),
                 "--table", "DEVT=" + (sd / "DEVT.json").string()},
                out));
      for (int i = 0; i < 1000 && readBytes(out).rfind("PORT", 0) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    gendelivery::Options small;
    small.articles = 10;
    gendelivery::writeDelivery(input, small);
    waitFor(spawn({korcom.string(), input.string()}, root / "earlier.out"));
    for (pid_t p : sims) {
      ::kill(p, SIGTERM);
      waitFor(p);
    }
    if (!fs::exists(folder / "ENHET_01" / "PLST.QD") || !fs::exists(folder / "ENHET_02" / "PLST.QD"))
      return "the earlier run left no templates";
    fs::remove(answer);
    return {};
  }

  // A delivery of `articles` new articles (every one is sent) at `input`;
  // with `fullTexts` they carry every text at a store's lengths.
  void writeDelivery(long long articles, bool fullTexts = false) const {
    gendelivery::Options o;
    o.articles = articles;
    o.firstPlu = 100000;
    o.fullTexts = fullTexts;
    gendelivery::writeDelivery(input, o);
  }

  void remove() const { fs::remove_all(root); }
};

// What the kernel says of a whole run's tree.
struct TreeFigures {
  long largestKb = 0;                 // the peak resident size of its largest process
  double userSeconds = 0;             // CPU time of every process of the tree
  double systemSeconds = 0;           // (korcom and whatever it started)
  std::map<std::string, long> peaks;  // each program's peak, when polled
  double cpuSeconds() const { return userSeconds + systemSeconds; }
};

// Runs `args` (output into `out`) in a process of its own that adopts every
// process the run leaves behind, and waits until the last of them has ended.
// With `poll`, each program's peak resident size is looked at every 10 ms.
inline TreeFigures runTree(const std::vector<std::string>& args, const fs::path& out, bool poll) {
  TreeFigures f;
  int report[2];
  if (::pipe(report) != 0) return f;
  const pid_t runner = ::fork();
  if (runner == 0) {
    ::close(report[0]);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t run = spawn(args, out);
    std::map<std::string, long> seen;
    bool ended = false;
    while (true) {
      if (poll) pollTree(::getpid(), seen);
      int status = 0;
      pid_t p;
      while ((p = ::waitpid(-1, &status, poll ? WNOHANG : 0)) > 0) {
        if (p == run) ended = true;
      }
      if (ended && p < 0) break;  // korcom and every process it left have ended
      if (poll) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    rusage ru{};
    ::getrusage(RUSAGE_CHILDREN, &ru);
    std::string text = "largest " + std::to_string(ru.ru_maxrss) + "\n";
    text += "user_us " + std::to_string(ru.ru_utime.tv_sec * 1000000L + ru.ru_utime.tv_usec) + "\n";
    text += "sys_us " + std::to_string(ru.ru_stime.tv_sec * 1000000L + ru.ru_stime.tv_usec) + "\n";
    for (const auto& [name, kb] : seen) text += "peak:" + name + " " + std::to_string(kb) + "\n";
    if (::write(report[1], text.data(), text.size()) < 0) ::_exit(1);
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(report[0]);
  waitFor(runner);
  std::istringstream lines(text);
  std::string name;
  long value = 0;
  while (lines >> name >> value) {
    if (name == "largest")
      f.largestKb = value;
    else if (name == "user_us")
      f.userSeconds = static_cast<double>(value) * 1e-6;
    else if (name == "sys_us")
      f.systemSeconds = static_cast<double>(value) * 1e-6;
    else if (name.rfind("peak:", 0) == 0)
      f.peaks[name.substr(5)] = value;
  }
  return f;
}

}  // namespace whole_run
