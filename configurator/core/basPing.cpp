#include "basPing.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "process.h"

extern char** environ;

namespace korvell::korapp {

namespace {

using Clock = std::chrono::steady_clock;

// The echo's data, as the devices have always been sent it: nine bytes, no
// terminating zero.
constexpr char kEchoData[] = "Echo This";
constexpr std::size_t kEchoDataSize = sizeof kEchoData - 1;
constexpr int kSlice = 20;  // ms between the caller's events while waiting

std::atomic<std::uint16_t> nextSequence{1};

bool isDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::uint16_t checksum(const unsigned char* data, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < n; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  if (n % 2) sum += static_cast<std::uint32_t>(data[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return htons(static_cast<std::uint16_t>(~sum));
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits for the reply on an ICMP socket. `rawHeader`: the socket hands over
// the IP header in front of the ICMP message (raw sockets do).
bool awaitReply(int fd, std::uint32_t address, std::uint16_t id, std::uint16_t sequence, bool rawHeader,
                bool checkId, int timeoutMs, const std::function<void()>& pump) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSlice)));
    if (ready > 0) {
      unsigned char buf[1500];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n;
      while ((n = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len)) >
             0) {
        std::size_t offset = 0;
        if (rawHeader) {
          offset = static_cast<std::size_t>(buf[0] & 0x0f) * 4;
        }
        if (static_cast<std::size_t>(n) < offset + sizeof(icmphdr)) continue;
        icmphdr h;
        std::memcpy(&h, buf + offset, sizeof h);
        // Only the reply to this very echo counts: on loopback a raw socket
        // also sees the request itself.
        if (h.type == ICMP_ECHOREPLY && from.sin_addr.s_addr == address &&
            ntohs(h.un.echo.sequence) == sequence && (!checkId || ntohs(h.un.echo.id) == id)) {
          return true;
        }
        len = sizeof from;
      }
    }
    if (pump) pump();
  }
}

EchoResult socketEcho(int fd, EchoKind kind, std::uint32_t address, int timeoutMs,
                      const std::function<void()>& pump) {
  EchoResult r;
  r.kind = kind;
  const std::uint16_t sequence = nextSequence++;
  const auto id = static_cast<std::uint16_t>(::getpid() ^ 0x4b56);
  unsigned char packet[sizeof(icmphdr) + kEchoDataSize] = {};
  icmphdr h{};
  h.type = ICMP_ECHO;
  h.un.echo.id = htons(id);
  h.un.echo.sequence = htons(sequence);
  std::memcpy(packet, &h, sizeof h);
  std::memcpy(packet + sizeof h, kEchoData, kEchoDataSize);
  const std::uint16_t sum = checksum(packet, sizeof packet);
  std::memcpy(packet + offsetof(icmphdr, checksum), &sum, sizeof sum);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  if (::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
    // Sent nothing: the device is not reached, and the reason is kept.
    r.why = std::string("sendto: ") + std::strerror(errno);
    return r;
  }
  // An unprivileged ICMP socket puts its own identifier into the echo and
  // hands it only the replies that carry it.
  const bool raw = kind == EchoKind::RawSocket;
  r.answered = awaitReply(fd, address, id, sequence, raw, raw, timeoutMs, pump);
  return r;
}

EchoResult systemPing(const std::string& program, std::uint32_t address, int timeoutMs,
                      const std::function<void()>& pump) {
  EchoResult r;
  r.kind = EchoKind::SystemPing;
  in_addr a{};
  a.s_addr = address;
  const std::string seconds = std::to_string(std::max(1, (timeoutMs + 999) / 1000));
  // The same nine bytes as our own sockets send, as a fill pattern.
  std::vector<std::string> args = {
      program, "-n", "-q", "-c", "1", "-s", "9", "-p", "4563686f2054686973", "-W", seconds, inet_ntoa(a)};
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    r.kind = EchoKind::None;
    r.why = program + ": " + std::strerror(rc);
    return r;
  }
  // ping keeps its own time-out; ours only guards against one that hangs.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs + 2000);
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return r;
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return r;
    }
    if (pump) pump();
    ::usleep(kSlice * 1000);
  }
  r.answered = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

int openSocket(EchoKind& kind) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) {
    kind = EchoKind::IcmpSocket;
    return fd;
  }
  fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) {
    kind = EchoKind::RawSocket;
    return fd;
  }
  kind = EchoKind::None;
  return -1;
}

std::optional<std::string> pingProgram() {
  if (auto p = process::findProgram("ping")) return p->string();
  return std::nullopt;
}

}  // namespace

const char* echoKindName(EchoKind kind) {
  switch (kind) {
    case EchoKind::IcmpSocket:
      return "unprivileged ICMP socket";
    case EchoKind::RawSocket:
      return "raw ICMP socket";
    case EchoKind::SystemPing:
      return "system ping program";
    case EchoKind::None:
      break;
  }
  return "none";
}

EchoKind availableEchoKind() {
  EchoKind kind;
  Fd s{openSocket(kind)};
  if (kind == EchoKind::None && pingProgram()) kind = EchoKind::SystemPing;
  return kind;
}

std::optional<std::uint32_t> adresseTilLong(const std::string& host) {
  unsigned char bytes[4];
  std::size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    const std::size_t end = part < 3 ? host.find('.', start) : host.size();
    if (end == std::string::npos) return std::nullopt;
    const std::string p = host.substr(start, end - start);
    if (!isDigits(p) || p.size() > 3 || std::stoi(p) > 255) return std::nullopt;
    bytes[part] = static_cast<unsigned char>(std::stoi(p));
    start = end + 1;
  }
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

namespace {
// Whether a text is to be read as a dotted address rather than as a name.
bool startsLikeAnAddress(const std::string& h) {
  return isDigits(h.substr(0, h.find('.')));
}
}  // namespace

bool validDeviceAddress(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  if (startsLikeAnAddress(host)) return adresseTilLong(host).has_value();
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(host.find('.', start), host.size());
    const std::string label = host.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (const char c : label) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      if (!ok) return false;
    }
    if (end == host.size()) return true;
    start = end + 1;
  }
}

std::vector<std::string> hentIPFraNavn(const std::string& name) {
  std::vector<std::string> out;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  ::freeaddrinfo(list);
  return out;
}

EchoResult pingHost(std::uint32_t address, int timeoutMs, const std::function<void()>& pump) {
  EchoKind kind;
  Fd s{openSocket(kind)};
  if (s.fd >= 0) return socketEcho(s.fd, kind, address, timeoutMs, pump);
  if (auto program = pingProgram()) return systemPing(*program, address, timeoutMs, pump);
  EchoResult r;
  r.why =
      "no ICMP socket (net.ipv4.ping_group_range excludes this group), no raw socket (no CAP_NET_RAW) "
      "and no ping program";
  return r;
}

EchoResult pingHostBy(EchoKind kind, std::uint32_t address, int timeoutMs,
                      const std::function<void()>& pump) {
  EchoResult r;
  if (kind == EchoKind::SystemPing) {
    if (auto program = pingProgram()) return systemPing(*program, address, timeoutMs, pump);
    r.why = "no ping program";
    return r;
  }
  Fd s;
  if (kind == EchoKind::IcmpSocket) s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (kind == EchoKind::RawSocket) s.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (s.fd < 0) {
    r.why = std::string(echoKindName(kind)) + ": " + std::strerror(errno);
    return r;
  }
  return socketEcho(s.fd, kind, address, timeoutMs, pump);
}

bool erEnhetOnline(const std::string& host, int timeoutMs, const std::function<void()>& pump,
                   EchoResult* result) {
  EchoResult none;
  EchoResult& r = result ? *result : none;
  r = {};
  const std::string h = trimmed(host);
  if (h.empty()) return false;
  // A text that starts with a number is an address, never a name: a wrong
  // one is not guessed at (10.0.0 is not 10.0.0.0, 300 is not 44).
  std::optional<std::uint32_t> address;
  if (startsLikeAnAddress(h)) {
    address = adresseTilLong(h);
  } else {
    const std::vector<std::string> found = hentIPFraNavn(h);
    if (!found.empty()) address = adresseTilLong(found.front());
  }
  // 0.0.0.0 would reach this computer itself.
  if (!address || *address == 0) return false;
  r = pingHost(*address, timeoutMs, pump);
  return r.answered;
}

}  // namespace korvell::korapp
