#include "crashfilter.h"

#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crashreport.h"

extern char** environ;

namespace korvell::korapp {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The handler reaches nothing but this: a signal handler has no state object
// to be given, so what it needs lives here, made ready before it can run.
struct FilterData {
  bool installed = false;
  char helper[PATH_MAX] = {};
  char code[12] = {};
  char address[24] = {};
  char* argv[5] = {};
  void* altStack = nullptr;
};
FilterData g_filter;

// Async-signal-safe formatting into a fixed buffer.
void formatHex(std::uint32_t v, char* out) {
  static const char digits[] = "0123456789ABCDEF";
  for (int i = 7; i >= 0; --i) {
    out[i] = digits[v & 0xF];
    v >>= 4;
  }
  out[8] = '\0';
}

void formatSigned(std::int64_t v, char* out) {
  char tmp[24];
  int n = 0;
  // Work in unsigned so that the lowest value has its magnitude too.
  std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  do {
    tmp[n++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  int k = 0;
  if (v < 0) out[k++] = '-';
  while (n > 0) out[k++] = tmp[--n];
  out[k] = '\0';
}

void writeText(const char* text) {
  ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

void unntaksFilter(int signo, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  std::uintptr_t pc = 0;
  std::uintptr_t sp = 0;
#if defined(__x86_64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  pc = static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
  sp = static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
#else
  (void)context;
#endif
  const auto fault = reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr);
  formatHex(exceptionCode(signo, info ? info->si_code : 0, fault, sp), g_filter.code);
  formatSigned(static_cast<std::int64_t>(pc), g_filter.address);

  // _Fork runs no fork handlers, which is what makes it safe here.
  const pid_t child = _Fork();
  if (child == 0) {
    ::execve(g_filter.helper, g_filter.argv, environ);
    _exit(127);
  }
  int status = 0;
  bool shown = false;
  if (child > 0) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    shown = WIFEXITED(status) && WEXITSTATUS(status) != 127;
  }
  if (!shown) {
    writeText("korapp: unntaksfeil ");
    writeText(g_filter.code);
    writeText(", rapporten kunne ikke vises\n");
  }

  // End the program by this very signal: with its default action restored,
  // the signal (blocked while the handler runs) ends the program as the
  // handler returns, whether it came from a fault or was raised.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(signo, &dfl, nullptr);
  ::raise(signo);
  errno = savedErrno;
}

}  // namespace

void installerUnntakshandler(const std::string& helperProgram) {
  if (g_filter.installed) return;
  if (helperProgram.empty()) {
    const ssize_t n = ::readlink("/proc/self/exe", g_filter.helper, sizeof g_filter.helper - 1);
    g_filter.helper[n > 0 ? n : 0] = '\0';
  } else {
    std::strncpy(g_filter.helper, helperProgram.c_str(), sizeof g_filter.helper - 1);
  }
  g_filter.argv[0] = g_filter.helper;
  g_filter.argv[1] = const_cast<char*>(kCrashReportSwitch);
  g_filter.argv[2] = g_filter.code;
  g_filter.argv[3] = g_filter.address;
  g_filter.argv[4] = nullptr;

  // A stack of its own, so that a stack that ran out still gets its report.
  if (!g_filter.altStack) {
    const std::size_t size = 64 * 1024 + SIGSTKSZ;
    g_filter.altStack = std::malloc(size);
    if (g_filter.altStack) {
      stack_t ss{};
      ss.ss_sp = g_filter.altStack;
      ss.ss_size = size;
      ::sigaltstack(&ss, nullptr);
    }
  }
  struct sigaction sa {};
  sa.sa_sigaction = unntaksFilter;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int s : kFatalSignals) ::sigaction(s, &sa, nullptr);
  g_filter.installed = true;
}

void fjernUnntakshandler() {
  if (!g_filter.installed) return;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s : kFatalSignals) ::sigaction(s, &dfl, nullptr);
  g_filter.installed = false;
}

bool crashFilterInstalled() {
  return g_filter.installed;
}

}  // namespace korvell::korapp
