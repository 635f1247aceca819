#include "peerowner.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace korcom {

namespace fs = std::filesystem;

namespace {

// The port of an address field "0100007F:1F90" (or 32 hex digits before ":").
std::optional<std::uint16_t> portOf(std::string_view field) {
  const auto colon = field.rfind(':');
  if (colon == std::string_view::npos || field.size() - colon - 1 != 4) return std::nullopt;
  unsigned v = 0;
  for (char c : field.substr(colon + 1)) {
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      v |= static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<unsigned>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
  }
  return static_cast<std::uint16_t>(v);
}

std::string readProcFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace

std::set<unsigned long> socketInodes(std::string_view table, std::uint16_t localPort,
                                     std::uint16_t remotePort) {
  std::set<unsigned long> inodes;
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
    std::istringstream f(line);
    std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode;
    if (!(f >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
    if (portOf(local) != localPort || portOf(remote) != remotePort) continue;
    char* end = nullptr;
    const unsigned long n = std::strtoul(inode.c_str(), &end, 10);
    if (end == inode.c_str() || *end != '\0' || n == 0) continue;
    inodes.insert(n);
  }
  return inodes;
}

std::optional<pid_t> loopbackPeerOwner(std::uint16_t ourPort, std::uint16_t peerPort,
                                       const std::vector<pid_t>& candidates) {
  // The peer's socket: its local port is the connection's peer port.
  std::set<unsigned long> inodes = socketInodes(readProcFile("/proc/net/tcp"), peerPort, ourPort);
  inodes.merge(socketInodes(readProcFile("/proc/net/tcp6"), peerPort, ourPort));
  if (inodes.empty()) return std::nullopt;
  for (pid_t pid : candidates) {
    std::error_code ec;
    fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "fd", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code e2;
      const std::string link = fs::read_symlink(it->path(), e2).string();
      if (e2 || link.rfind("socket:[", 0) != 0 || link.back() != ']') continue;
      const unsigned long n = std::strtoul(link.c_str() + 8, nullptr, 10);
      if (inodes.count(n)) return pid;
    }
  }
  return std::nullopt;
}

}  // namespace korcom
