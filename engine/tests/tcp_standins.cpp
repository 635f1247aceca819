// Test support for the TCP road: a fresh link with collecting hooks, the
// protocol-1 simulator as a child process, and TEMPORARY STAND-INS for the
// link result checks (TCP_recv_check, edv_conn_check) until the reporting
// module provides them. The stand-ins keep the checks' outcome rules (device
// warnings count as success, busy answers are read again within the
// waiting-state limit, other codes fail) without status-record details.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "qdcedv.h"
#include "qdciop.h"
#include "qdtrtcp.h"

extern char** environ;

// ---- temporary stand-ins of the link result checks ---------------------------------

bool standin_TCP_recv_check(qdc_link& lk, tcp_tel& tel, short& mode) {
  edv_tel& g = lk.tel;
  g._Q_Nummer = 65535;
  g._waits2 = g._waits3 = 0;
  const u16 limit = ((g._AktIdent == 'H' || g._AktIdent == 'h') && g._ablk <= 1) ? (lk.par._wblk & 0xFF) : 2;
  for (;;) {
    g._Q_Nummer = TCPCheckGet(lk, tel, mode == -1 ? long(lk.par._tmo_exec) : 0);
    if (g._TCP_Level == 1 || g._TCP_Level == 2) {
      if (lk.hooks.status) lk.hooks.status(g, g._TCP_Level == 1 ? 1 : 3);
      g._statwritten = 1;
      g._Q_Nummer = 0;
      g._E_level = 0;
    }
    if (g._Q_Nummer == 0) {
      g._E_level = 0;
      return true;
    }
    const u16 q = g._Q_Nummer;
    if (q == 25055 || q == 25056 || q == 25057 || q == 25081) {
      if (mode == -1) {
        g._E_level = 1;
        if (q == 25055) {
          if (++g._waits3 >= limit) {
            ++g._errcnt;
            g._E_level = 4;
            qdc_settext(g, ">EDV_HDLC waiting state");
            return false;
          }
        } else {
          ++g._errcnt;
          g._E_level = 5;
          return false;
        }
        continue;
      }
      if (mode <= 0) return false;
      if (--mode == 0) return false;
      continue;
    }
    ++g._errcnt;
    if (g._errcnt > lk.par._wcmd) {
      g._E_level = 4;
      lk.par.retry_counter = lk.par._wcmd;
    }
    if (lk.hooks.status) lk.hooks.status(g, 3);
    g._statwritten = 1;
    return false;
  }
}

bool standin_edv_conn_check(qdc_link& lk) {
  edv_tel& g = lk.tel;
  if (g._Q_Nummer == 0) return true;
  if (g._Q_Nummer != 25068) g._E_level = 5;
  if (lk.hooks.status) lk.hooks.status(g, 3);
  g._statwritten = 1;
  return false;
}

// ---- a fresh link ---------------------------------------------------------------------------

// Hooks that collect status kinds and sleeps (and traces when asked) and
// never really sleep; a short silence limit for answers.
void tcp_test_hooks(qdc_link& lk, std::vector<int>* status_kinds, std::vector<u32>* sleeps,
                    std::vector<std::string>* traces) {
  if (traces) lk.hooks.trace = [traces](int, const char* text) { traces->emplace_back(text); };
  lk.hooks.status = [status_kinds](const edv_tel&, int kind) {
    if (status_kinds) status_kinds->push_back(kind);
  };
  lk.hooks.sleep_ms = [sleeps](u32 ms) {
    if (sleeps) sleeps->push_back(ms);
  };
  lk.hooks.TCP_recv_check = standin_TCP_recv_check;
  lk.hooks.edv_conn_check = standin_edv_conn_check;
  lk.par._prot = 1;
  lk.par._modart = 4;
  lk.par.tcp_maxempty = 20;  // 2 s of silence instead of 200 s
}

// ---- the simulator as a child process ----------------------------------------------------------

// Starts tools/scalesim with the arguments; returns its pid and port, or pid -1.
int tcp_sim_start(const std::vector<std::string>& extra, int& port) {
  port = 0;
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::vector<std::string> argv = {
      KORVELL_PYTHON, std::string(KORVELL_SOURCE_DIR) + "/tools/scalesim/scalesim.py", "--port", "0"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  if (line.rfind("PORT ", 0) != 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  port = std::stoi(line.substr(5));
  return pid;
}

void tcp_sim_stop(int pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}
