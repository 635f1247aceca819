#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "paths.h"

extern char** environ;

namespace korvell::process {
namespace {

bool isSep(char c) {
  return c == ' ' || c == '\t';
}

bool endsWithExe(std::string_view s) {
  if (s.size() < 4) return false;
  std::string_view tail = s.substr(s.size() - 4);
  return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'e' &&
         std::tolower(static_cast<unsigned char>(tail[2])) == 'x' &&
         std::tolower(static_cast<unsigned char>(tail[3])) == 'e';
}

std::string_view withoutExe(std::string_view s) {
  return endsWithExe(s) ? s.substr(0, s.size() - 4) : s;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool isProgramFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<fs::path> findIn(const fs::path& dir, std::string_view name) {
  if (dir.empty()) return std::nullopt;
  if (auto found = paths::findExisting(dir / std::string(name)); found && isProgramFile(*found)) return found;
  return std::nullopt;
}

// Reads a small file of /proc; a process that ends meanwhile gives "".
std::string readFile(const fs::path& p) {
  std::string out;
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return n < 0 ? std::string() : out;
}

std::string_view lastPart(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n && isSep(line[i])) ++i;
  if (i >= n) return args;

  // The program: quotes toggle, backslashes are literal.
  {
    std::string prog;
    bool quoted = false;
    while (i < n && (quoted || !isSep(line[i]))) {
      if (line[i] == '"') {
        quoted = !quoted;
      } else {
        prog.push_back(line[i]);
      }
      ++i;
    }
    args.push_back(std::move(prog));
  }

  for (;;) {
    while (i < n && isSep(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    for (;;) {
      size_t slashes = 0;
      while (i < n && line[i] == '\\') {
        ++slashes;
        ++i;
      }
      bool copy = true;
      if (i < n && line[i] == '"') {
        if (slashes % 2 == 0) {
          if (quoted && i + 1 < n && line[i + 1] == '"') {
            ++i;  // "" inside a quoted part: one literal quote
          } else {
            copy = false;
            quoted = !quoted;
          }
        }
        slashes /= 2;
      }
      arg.append(slashes, '\\');
      if (i >= n || (!quoted && isSep(line[i]))) break;
      if (copy) arg.push_back(line[i]);
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::optional<fs::path> findProgram(std::string_view program) {
  if (program.empty()) return std::nullopt;
  std::vector<std::string_view> names{program};
  if (endsWithExe(program)) names.push_back(withoutExe(program));

  const bool isPath =
      program.find_first_of("/\\") != std::string_view::npos ||
      (program.size() >= 2 && std::isalpha(static_cast<unsigned char>(program[0])) && program[1] == ':');
  if (isPath) {
    for (std::string_view name : names) {
      if (auto found = paths::findExisting(paths::fromWindows(name)); found && isProgramFile(*found)) {
        return found;
      }
    }
    return std::nullopt;
  }

  std::vector<fs::path> dirs;
  std::error_code ec;
  if (fs::path self = fs::read_symlink("/proc/self/exe", ec); !ec) dirs.push_back(self.parent_path());
  if (fs::path cwd = fs::current_path(ec); !ec) dirs.push_back(cwd);
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      if (!dir.empty()) dirs.emplace_back(std::string(dir));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const fs::path& dir : dirs) {
    for (std::string_view name : names) {
      if (auto found = findIn(dir, name)) return found;
    }
  }
  return std::nullopt;
}

StartResult start(std::string_view commandLine, int windowStyle) {
  if (commandLine.size() > kMaxCommandLine) return {-1, E2BIG};
  std::vector<std::string> args = splitCommandLine(commandLine);
  if (args.empty() || args[0].empty()) return {-1, EINVAL};
  const std::optional<fs::path> program = findProgram(args[0]);
  if (!program) return {-1, ENOENT};
  args[0] = program->string();

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (windowStyle == kHide) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // The child starts with default signal handling, whatever the caller set up
  // for itself (an ignored SIGPIPE, blocked signals of its event loop).
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program->c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return {-1, rc};
  return {pid, 0};
}

std::optional<int> pollExit(pid_t pid, int* error) {
  if (error) *error = 0;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return std::nullopt;
  if (r < 0) {
    if (error) *error = errno;
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void sleepPump(std::chrono::milliseconds interval) {
  std::this_thread::sleep_for(interval);
}

int waitForExit(pid_t pid, const EventPump& pump, std::chrono::milliseconds interval) {
  for (;;) {
    const std::optional<int> code = pollExit(pid);
    // The pass that saw the exit still lets the caller's pending events run,
    // but does not wait out the interval: the child is done.
    const std::chrono::milliseconds wait = code ? std::chrono::milliseconds(0) : interval;
    if (pump) {
      pump(wait);
    } else {
      sleepPump(wait);
    }
    if (code) return *code;
  }
}

std::vector<ProcessInfo> listProcesses() {
  std::vector<ProcessInfo> list;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string dir = it->path().filename().string();
    if (dir.empty() || dir.find_first_not_of("0123456789") != std::string::npos) continue;
    // The process may end while we look: whatever can't be read is skipped.
    const std::string stat = readFile(it->path() / "stat");
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat.size()) {
      continue;
    }
    const char state = stat[close + 2];
    if (state == 'Z' || state == 'X' || state == 'x') continue;
    ProcessInfo info;
    info.pid = static_cast<pid_t>(std::strtol(dir.c_str(), nullptr, 10));
    info.comm = stat.substr(open + 1, close - open - 1);
    const std::string cmdline = readFile(it->path() / "cmdline");
    const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    info.name = argv0.empty() ? info.comm : std::string(lastPart(argv0));
    list.push_back(std::move(info));
  }
  return list;
}

int countProcesses(std::string_view name) {
  const std::string_view wanted = withoutExe(name);
  if (wanted.empty()) return 0;
  const std::string_view wantedComm = wanted.substr(0, 15);
  int count = 0;
  for (const ProcessInfo& p : listProcesses()) {
    if (equalNoCase(withoutExe(p.name), wanted) || equalNoCase(withoutExe(p.comm), wantedComm)) ++count;
  }
  return count;
}

}  // namespace korvell::process
