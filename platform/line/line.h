// The engine's line layer: TCP sockets, serial ports with their modem-status
// lines, and outside diagnosis programs (ping, traceroute) started without a
// shell. Everything here is plain POSIX; the engine's result codes, levels and
// texts are made one layer up, in the engine itself.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvell::line {

// ---- sockets ----------------------------------------------------------------

// Looks up an IPv4 address for a host text. A dotted address is taken as it
// stands; with byName false a name is not looked up at all. Returns 0 and the
// address in network order, or the getaddrinfo error (EAI_*).
int resolveIPv4(const std::string& host, bool byName, std::uint32_t& addrOut);

// "a.b.c.d" of an address in network order.
std::string dottedAddress(std::uint32_t addr);

// A new stream socket (close-on-exec), or -1 with errno set.
int openStreamSocket();

struct ConnectOutcome {
  bool connected = false;
  int error = 0;   // errno of the failed connect (SO_ERROR or connect's own)
  long steps = 0;  // wait steps used
  bool timedOut = false;
};

// Connects without blocking and waits in steps of stepMs, at most maxSteps
// steps. The outcome is decided by SO_ERROR once the socket turns writable,
// not by how many sets a readiness check reports. The socket is left
// non-blocking; the caller switches it back with setBlocking.
ConnectOutcome connectWithin(int fd, std::uint32_t addr, std::uint16_t port, int stepMs, long maxSteps);

// Switches O_NONBLOCK; false with errno set when that fails.
bool setBlocking(int fd, bool blocking);

enum class ReadStatus { Data, Timeout, Closed, Error };

// Waits up to timeoutMs for data, then receives once (at most n bytes).
// Returns the bytes received (> 0) with Data; 0 with Timeout or Closed (the
// peer ended the connection: recv gave 0); -1 with Error (errno kept in err).
long recvWait(int fd, void* buf, std::size_t n, int timeoutMs, ReadStatus& status, int& err);

// Makes every receive on a blocking socket wait at most timeoutMs
// (SO_RCVTIMEO); false with errno set when the option cannot be set.
bool setReceiveTimeout(int fd, int timeoutMs);

// Sends each write at once (TCP_NODELAY): a line that paces its own pieces
// must not have them held back and merged while an acknowledgement is due.
bool setNoDelay(int fd);

// Receives once on a socket whose receive time-out is set: the same results
// as recvWait, with one system call where recvWait needs two.
long recvTimed(int fd, void* buf, std::size_t n, ReadStatus& status, int& err);

// Sends all n bytes, going on after partial sends and interruptions, never
// raising SIGPIPE, and waiting at most timeoutMs in all for a peer that does
// not take them (one that stops reading must not hold the caller for ever).
// Returns the bytes sent; fewer than n means a failure whose errno is in err
// (ETIMEDOUT when the time ran out).
long sendAll(int fd, const void* data, std::size_t n, int timeoutMs, int& err);

// The device's answer time in milliseconds: the engine's execution time-out
// (`_tmo_exec`, units of 10 ms, counted as the job driver counts it: one more
// than the value). The engine's writes and FTP exchanges are bounded by it.
inline int answerTimeMs(long long units) {
  if (units < 0) units = 0;
  if (units > 10000000) units = 10000000;  // a day is far beyond any device
  return static_cast<int>((units + 1) * 10);
}

// One send call (no SIGPIPE); returns what send returned, errno in err.
long sendOnce(int fd, const void* data, std::size_t n, int& err);

// Shuts the socket down both ways, then closes it. Returns 0, or -1 with the
// errno of the first failing call in err (closing is done in any case).
int shutdownAndClose(int fd, int& err);

// ---- serial ports -------------------------------------------------------------

// Port names of old device files ("COM1") become /dev/ttyS0; a name that is a
// path is taken as it stands.
std::string serialPath(const std::string& name);

// Opens a serial port for exclusive reading and writing, without becoming its
// controlling terminal. Returns the descriptor or -1 with errno in err.
int openSerial(const std::string& path, int& err);

struct SerialSettings {
  long baudrate = 9600;
  char parity = 'n';  // 'e', 'n', 'o'; anything else counts as none
  int databits = 8;   // 5..8
  int stopbits = 1;   // 2 for two, anything else one
  int flow = 0;       // 2 and above: hardware flow control
};

bool saveSerial(int fd, termios& saved);
bool restoreSerial(int fd, const termios& saved);

// Raw mode with the given settings; false with errno set (EINVAL for a baud
// rate the system does not know).
bool configureSerial(int fd, const SerialSettings& s);

// Reads what arrives within timeoutMs (at most n bytes); 0 when nothing came,
// -1 on failure.
long readSerial(int fd, void* buf, std::size_t n, int timeoutMs);

// Writes all bytes; returns the count written, -1 when nothing could be.
long writeSerial(int fd, const void* data, std::size_t n);

// Modem-status lines of a port (TIOCMGET bits). False when the query fails,
// as it does on sockets and pseudo-terminals.
bool modemStatus(int fd, int& bits);

// Carrier of a modem line: 1 on, 0 off, -1 when the status cannot be asked.
int carrierDetect(int fd);

// ---- outside programs -----------------------------------------------------------

// Runs a program by argument vector (searched on PATH, never through a shell)
// with standard output and error going to outFile (created or truncated), and
// waits for it. Returns its exit status, or -1 when it could not be started.
int runToFile(const std::vector<std::string>& argv, const std::string& outFile);

// Argument vectors of the two diagnosis programs; the host is always a single
// argument after "--", so no host text can be taken as an option or a command.
std::vector<std::string> pingArgs(const std::string& host, int packetSize);
std::vector<std::string> tracerouteArgs(const std::string& host, int hops, int waitMs);

}  // namespace korvell::line
