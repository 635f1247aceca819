// Which process holds the other end of a loopback TCP connection. TCP sockets
// carry no peer credentials, so the owner is found the way `ss -p` finds it:
// the client socket's inode from /proc/net/tcp (and tcp6) by the
// connection's two ports, then that inode among the /proc/<pid>/fd links of
// the processes in question.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace korcom {

// The socket inodes of the table text of /proc/net/tcp or /proc/net/tcp6
// whose local port is `localPort` and remote port `remotePort`. Lines that
// cannot be read are skipped; inode 0 (a socket no process holds) is left out.
std::set<unsigned long> socketInodes(std::string_view table, std::uint16_t localPort,
                                     std::uint16_t remotePort);

// The first of `candidates` holding a socket of the connection seen from our
// side as (ourPort, peerPort); nothing when none does (a process we did not
// start, or one that has gone).
std::optional<pid_t> loopbackPeerOwner(std::uint16_t ourPort, std::uint16_t peerPort,
                                       const std::vector<pid_t>& candidates);

}  // namespace korcom
