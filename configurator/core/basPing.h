// The online test's echo: one ICMP echo request ("Echo This") to a device's
// address, answered or not within a time-out.
//
// The echo goes out through the first kind of socket the system lets this
// process open: an unprivileged ICMP socket (where net.ipv4.ping_group_range
// holds the process's group), a raw ICMP socket (root or CAP_NET_RAW), or the
// system's ping program. A device counts as online only when an echo reply
// from its address came back; a failed send is never taken for an answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvell::korapp {

enum class EchoKind { None, IcmpSocket, RawSocket, SystemPing };
const char* echoKindName(EchoKind kind);

// Which kind of echo this process can send now (None when it can send none).
EchoKind availableEchoKind();

// A dotted IPv4 address of exactly four decimal parts, each 0 to 255, as a
// value in network byte order (the first part in the lowest byte); nothing
// for anything else (three or five parts, a part that is no number or above
// 255).
std::optional<std::uint32_t> adresseTilLong(const std::string& host);

// True for a text a device can be reached at: a dotted IPv4 address as
// adresseTilLong takes it, or a host name of labels of letters, digits and
// hyphens (1 to 63 characters each, no hyphen at either end, 253 in all)
// separated by single dots. A text that starts like an address is held to
// the address form (127.0.0.300 is no name), and no blank is allowed
// anywhere: the address goes into files and command lines as it stands.
bool validDeviceAddress(const std::string& host);

// The IPv4 addresses of a host name in dotted form, in the resolver's order;
// empty when the name cannot be resolved.
std::vector<std::string> hentIPFraNavn(const std::string& name);

struct EchoResult {
  bool answered = false;
  EchoKind kind = EchoKind::None;  // how the echo went out; None when nothing was sent
  std::string why;                 // when nothing was sent: why
};

// Sends one echo to the numeric address and waits up to timeoutMs for its
// reply; `pump` runs about every 20 ms meanwhile, so a window stays live.
// The first kind that can send is used.
EchoResult pingHost(std::uint32_t address, int timeoutMs, const std::function<void()>& pump = {});
// The same through one given kind; nothing is sent when that kind cannot be
// used here (the result's kind is then None).
EchoResult pingHostBy(EchoKind kind, std::uint32_t address, int timeoutMs,
                      const std::function<void()>& pump = {});

// True when the host answered one echo within timeoutMs. An empty host, a
// text that starts like a dotted address but is not a valid one, and a name
// that does not resolve are not online, and nothing is sent for them. A name
// (with or without dots) is resolved and its first address tried. `result`,
// when given, receives what pingHost reported.
bool erEnhetOnline(const std::string& host, int timeoutMs, const std::function<void()>& pump = {},
                   EchoResult* result = nullptr);

}  // namespace korvell::korapp
