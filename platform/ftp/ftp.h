// A small FTP client in place of the outside FTP library the engine used: one
// control connection per channel, passive data connections, binary transfers,
// and the few operations the engine's FTP transport calls. Results keep that
// library's rules: 0 or a positive count for success, a negative code for an
// error (the engine turns it into 25300 minus the code), the two refused
// codes of Winsock, and listings of names one per line ending CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace korvell::ftp {

// Negative results. The two connect codes are the Winsock numbers the engine
// tests for; -22 is the "connection lost" code that makes an upload reconnect.
inline constexpr int kOk = 0;
inline constexpr int kNotConnected = -1;     // no open connection on the channel
inline constexpr int kBadName = -2;          // a name or command with a line break or NUL
inline constexpr int kBadReply = -3;         // the server's reply cannot be read
inline constexpr int kLoginRefused = -4;     // user name or password refused
inline constexpr int kServerRefused = -5;    // the server refused the command
inline constexpr int kDataConnection = -6;   // the data connection could not be made
inline constexpr int kLocalFile = -7;        // the local file cannot be read or written
inline constexpr int kTooLarge = -8;         // a download is larger than the caller allows
inline constexpr int kConnectionLost = -22;  // the server ended the connection
inline constexpr int kTimedOut = -10060;     // no connection or no answer in time
inline constexpr int kReset = -10054;        // connection reset by the server
inline constexpr int kRefused = -10061;      // connection refused
inline constexpr int kHostNotFound = -11001;

// A short English text for a result code.
std::string errorText(int code);

// Server folders are written with "\" in old device set-ups; FTP servers on
// Unix take "\" as part of a name, so both separators become "/".
std::string serverPath(const std::string& folder);

// Transfers are always passive: the client opens every data connection, which
// is what firewalls and address translation in a store's network let through.
//
// Every wait has an end. A reply must be complete within the reply time,
// however slowly its bytes come. A transfer is given the reply time, and the
// reply time again for each kTransferStep bytes it has moved: a large file
// over a slow but steady line gets through, a server that drips or stalls
// does not hold its caller.
inline constexpr std::size_t kTransferStep = 64 * 1024;
inline constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};
struct Options {
  int connectTimeoutMs = 10000;  // TCP connect and the server's greeting
  int replyTimeoutMs = 30000;    // each reply; a transfer's time per kTransferStep bytes
};

class Client {
 public:
  explicit Client(Options options = {});
  void setOptions(const Options& options) { options_ = options; }
  const Options& options() const { return options_; }
  // Keeps a log of the dialogue with the server (commands, replies, the
  // transfers and their outcome) by appending to file; an empty name ends
  // it. A log that cannot be written is not an error of the transfers.
  void setLog(const std::filesystem::path& file);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connects to server (a dotted address or a name) on port, waits for the
  // greeting and logs in; binary transfers from then on.
  int connect(const std::string& server, std::uint16_t port, const std::string& user,
              const std::string& password);
  bool connected() const { return control_ >= 0; }
  // The dotted address of the connected server ("" when not connected).
  const std::string& serverAddress() const { return address_; }

  // The local folder files are uploaded from and downloaded into (the
  // process's working folder when empty).
  void setLocalDir(const std::filesystem::path& dir) { localDir_ = dir; }
  const std::filesystem::path& localDir() const { return localDir_; }

  int setServerDir(const std::string& folder);
  // Names in the current server folder, each followed by CR LF, whatever
  // line ends the server used; any length.
  int list(std::string& names);
  // Uploads the local file `name` into the current server folder.
  int putFile(const std::string& name);
  // Downloads `name` of the current server folder into the local folder. The
  // file appears only when it arrived whole; one longer than maxBytes is
  // given up (kTooLarge) and nothing of it stays.
  int getFile(const std::string& name, std::uint64_t maxBytes = kNoLimit);
  int deleteFile(const std::string& name);
  // Sends one command line as it stands; 0 when the server accepted it.
  int command(const std::string& text);
  // Says goodbye and closes the connection; 0, or the error of the goodbye
  // (the connection is closed in any case).
  int close();

  // The last reply line of the server, for traces.
  const std::string& lastReply() const { return lastReply_; }

 private:
  struct Reply {
    int code = 0;
    std::string text;
  };
  int readReply(Reply& reply, int timeoutMs);
  int sendCommand(const std::string& line);
  int exchange(const std::string& line, Reply& reply);
  int openPassive(int& dataFd);
  template <class Move>
  int transfer(const std::string& line, Move move, bool emptyMayFail = false);
  void dropControl();
  void note(const char* what, const std::string& text);
  int noted(const std::string& what, int rc);

  Options options_;
  int control_ = -1;
  std::string address_;
  std::string pending_;  // control bytes received but not yet taken as reply lines
  std::string lastReply_;
  std::filesystem::path localDir_;
  std::FILE* log_ = nullptr;
};

}  // namespace korvell::ftp
