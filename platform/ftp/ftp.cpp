// The FTP client: control connection, replies, passive data connections.
#include "ftp.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include "line.h"
#include "wholefile.h"

namespace korvell::ftp {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A reply longer than this is not an FTP reply; a listing longer than this is
// an attack on our memory, not a folder of request files.
constexpr std::size_t kMaxReply = 64 * 1024;
constexpr std::size_t kMaxData = 64u * 1024 * 1024;
constexpr std::uintmax_t kMaxLog = 1024u * 1024;

int connectError(const line::ConnectOutcome& out) {
  if (out.error == ECONNREFUSED) return kRefused;
  if (out.error == ECONNRESET) return kReset;
  if (out.timedOut) return kTimedOut;
  return kNotConnected;
}

// Connects a fresh socket within timeoutMs; the socket is left blocking (its
// sends bound their own waits). Returns the socket or a negative code.
int connectSocket(std::uint32_t addr, std::uint16_t port, int timeoutMs, int& fd) {
  fd = line::openStreamSocket();
  if (fd < 0) return kNotConnected;
  const int step = timeoutMs < 100 ? (timeoutMs > 0 ? timeoutMs : 1) : 100;
  const auto out = line::connectWithin(fd, addr, port, step, (timeoutMs + step - 1) / step);
  if (!out.connected || !line::setBlocking(fd, true)) {
    int err = 0;
    line::shutdownAndClose(fd, err);
    fd = -1;
    return out.connected ? kNotConnected : connectError(out);
  }
  return kOk;
}

// Milliseconds left until deadline, at least 0.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The time of one transfer: the reply time, and the reply time again for
// each kTransferStep bytes moved so far.
class TransferClock {
 public:
  explicit TransferClock(int replyMs) : start_(Clock::now()), replyMs_(replyMs > 0 ? replyMs : 0) {}
  void moved(std::size_t n) { bytes_ += n; }
  int leftMs() const {
    const auto steps = static_cast<std::int64_t>(1 + bytes_ / kTransferStep);
    return remainingMs(start_ + std::chrono::milliseconds(steps * replyMs_));
  }

 private:
  Clock::time_point start_;
  std::int64_t replyMs_;
  std::uint64_t bytes_ = 0;
};

// Reads everything the data connection delivers into sink(bytes, n) within
// the transfer's time. Returns 0 or a negative code.
template <class Sink>
int receiveAll(int fd, int replyMs, Sink sink) {
  TransferClock clock(replyMs);
  char buf[16384];
  for (;;) {
    const int left = clock.leftMs();
    if (left <= 0) return kTimedOut;
    line::ReadStatus st;
    int err = 0;
    const long n = line::recvWait(fd, buf, sizeof buf, left, st, err);
    if (st == line::ReadStatus::Closed) return kOk;
    if (st == line::ReadStatus::Timeout) return kTimedOut;
    if (st == line::ReadStatus::Error) return err == ECONNRESET ? kReset : kDataConnection;
    const int rc = sink(buf, static_cast<std::size_t>(n));
    if (rc != kOk) return rc;
    clock.moved(static_cast<std::size_t>(n));
  }
}

// Sends n bytes on the data connection within the transfer's time.
int sendWithin(int fd, const char* data, std::size_t n, int replyMs) {
  TransferClock clock(replyMs);
  for (std::size_t done = 0; done < n;) {
    const std::size_t piece = std::min(n - done, kTransferStep);
    const int left = clock.leftMs();
    int err = 0;
    const long sent = left > 0 ? line::sendAll(fd, data + done, piece, left, err) : 0;
    if (sent != static_cast<long>(piece)) {
      if (left <= 0 || err == ETIMEDOUT) return kTimedOut;
      return err == ECONNRESET ? kReset : kDataConnection;
    }
    done += piece;
    clock.moved(piece);
  }
  return kOk;
}

bool safeLine(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// A name that stays inside the local folder.
bool safeFileName(const std::string& name) {
  return !name.empty() && safeLine(name) && name.find('/') == std::string::npos && name != "." &&
         name != "..";
}

bool positive(int code) {
  return code >= 100 && code < 400;
}

// Parses the six numbers of a 227 reply: "(h1,h2,h3,h4,p1,p2)".
bool passivePort(const std::string& text, std::uint16_t& port) {
  const auto open = text.find('(');
  std::size_t i = open == std::string::npos ? 4 : open + 1;
  long v[6];
  for (int k = 0; k < 6; ++k) {
    while (i < text.size() && !std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size()) return false;
    long n = 0;
    int digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 4) {
      n = n * 10 + (text[i++] - '0');
      ++digits;
    }
    if (n > 255) return false;
    v[k] = n;
  }
  port = static_cast<std::uint16_t>(v[4] * 256 + v[5]);
  return port != 0;
}

}  // namespace

std::string errorText(int code) {
  switch (code) {
    case kOk:
      return "no error";
    case kNotConnected:
      return "no connection to the FTP server";
    case kBadName:
      return "name or command holds a line break or a NUL, or leaves the local folder";
    case kBadReply:
      return "the FTP server's reply cannot be read";
    case kLoginRefused:
      return "the FTP server refused the user name or the password";
    case kServerRefused:
      return "the FTP server refused the command";
    case kDataConnection:
      return "the data connection to the FTP server failed";
    case kLocalFile:
      return "the local file cannot be read or written";
    case kTooLarge:
      return "the file is larger than any the transfer may bring";
    case kConnectionLost:
      return "the FTP server ended the connection";
    case kTimedOut:
      return "the FTP server did not answer in time";
    case kReset:
      return "connection reset by the FTP server";
    case kRefused:
      return "connection refused by the FTP server";
    case kHostNotFound:
      return "FTP server not found";
    default:
      return "unknown FTP error " + std::to_string(code);
  }
}

std::string serverPath(const std::string& folder) {
  std::string out = folder;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

Client::Client(Options options) : options_(options) {}

Client::~Client() {
  dropControl();
  setLog({});
}

void Client::setLog(const std::filesystem::path& file) {
  if (log_) std::fclose(log_);
  log_ = nullptr;
  if (file.empty()) return;
  // A log that has grown large starts afresh, the former one kept beside it,
  // so that years of runs never fill the disk.
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (!ec && size > kMaxLog) fs::rename(file, file.string() + ".1", ec);
  // The log lies in a folder others can write: a link or a pipe at its name
  // is left alone (no log), never followed or waited on.
  log_ = wholefile::openNoFollow(file.string(), "a");
}

void Client::note(const char* what, const std::string& text) {
  if (!log_) return;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::fprintf(log_, "%s %s %s\n", stamp, what, text.c_str());
  std::fflush(log_);
}

int Client::noted(const std::string& what, int rc) {
  if (rc != kOk) note("!", what + ": error " + std::to_string(rc) + ": " + errorText(rc));
  return rc;
}

void Client::dropControl() {
  if (control_ >= 0) {
    int err = 0;
    line::shutdownAndClose(control_, err);
  }
  control_ = -1;
  address_.clear();
  pending_.clear();
}

int Client::connect(const std::string& server, std::uint16_t port, const std::string& user,
                    const std::string& password) {
  dropControl();
  if (!safeLine(user) || !safeLine(password)) return kBadName;
  note("-", "connect " + server + " port " + std::to_string(port));
  std::uint32_t addr = 0;
  if (line::resolveIPv4(server, true, addr) != 0) return noted("connect", kHostNotFound);
  const int rc = connectSocket(addr, port, options_.connectTimeoutMs, control_);
  if (rc != kOk) return noted("connect", rc);
  address_ = line::dottedAddress(addr);
  note("-", "connected to " + address_);

  // The greeting falls under the connect time-out: a server that accepts and
  // then says nothing is as good as none.
  Reply r;
  int result = readReply(r, options_.connectTimeoutMs);
  while (result == kOk && r.code == 120) result = readReply(r, options_.connectTimeoutMs);
  if (result == kOk && r.code != 220) result = kServerRefused;
  if (result == kOk) result = exchange("USER " + user, r);
  if (result == kOk && r.code == 331) result = exchange("PASS " + password, r);
  if (result == kOk && r.code != 230 && r.code != 202) result = kLoginRefused;
  if (result == kOk) result = exchange("TYPE I", r);
  if (result == kOk && !positive(r.code)) result = kServerRefused;
  if (result != kOk) dropControl();
  return noted("login", result);
}

int Client::sendCommand(const std::string& text) {
  if (control_ < 0) return kNotConnected;
  if (!safeLine(text)) return kBadName;
  note(">", text.rfind("PASS ", 0) == 0 ? std::string("PASS ****") : text);
  const std::string wire = text + "\r\n";
  int err = 0;
  if (line::sendAll(control_, wire.data(), wire.size(), options_.replyTimeoutMs, err) !=
      static_cast<long>(wire.size())) {
    dropControl();
    if (err == ETIMEDOUT) return kTimedOut;
    return err == ECONNRESET ? kReset : kConnectionLost;
  }
  return kOk;
}

// One reply: a line "nnn text", or lines from "nnn-" to "nnn text".
int Client::readReply(Reply& reply, int timeoutMs) {
  if (control_ < 0) return kNotConnected;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string first;
  bool multi = false;
  for (;;) {
    const auto eol = pending_.find('\n');
    if (eol != std::string::npos) {
      std::string text = pending_.substr(0, eol);
      pending_.erase(0, eol + 1);
      if (!text.empty() && text.back() == '\r') text.pop_back();
      const bool coded = text.size() >= 3 && std::isdigit(static_cast<unsigned char>(text[0])) &&
                         std::isdigit(static_cast<unsigned char>(text[1])) &&
                         std::isdigit(static_cast<unsigned char>(text[2]));
      if (first.empty()) {
        if (!coded || (text.size() > 3 && text[3] != ' ' && text[3] != '-')) {
          dropControl();
          return kBadReply;
        }
        first = text.substr(0, 3);
        multi = text.size() > 3 && text[3] == '-';
      }
      lastReply_ = text;
      note("<", text);
      if (!multi || (coded && text.compare(0, 3, first) == 0 && (text.size() == 3 || text[3] == ' '))) {
        reply.code = std::stoi(first);
        reply.text = text;
        if (reply.code == 421) dropControl();  // the server is closing the connection
        return kOk;
      }
      continue;
    }
    if (pending_.size() > kMaxReply) {
      dropControl();
      return kBadReply;
    }
    char buf[4096];
    line::ReadStatus st;
    int err = 0;
    const long n = line::recvWait(control_, buf, sizeof buf, remainingMs(deadline), st, err);
    if (st == line::ReadStatus::Data) {
      pending_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    dropControl();
    if (st == line::ReadStatus::Timeout) return noted("reply", kTimedOut);
    return noted("reply", err == ECONNRESET ? kReset : kConnectionLost);
  }
}

int Client::exchange(const std::string& text, Reply& reply) {
  const int rc = sendCommand(text);
  return rc != kOk ? rc : readReply(reply, options_.replyTimeoutMs);
}

int Client::openPassive(int& dataFd) {
  dataFd = -1;
  Reply r;
  const int rc = exchange("PASV", r);
  if (rc != kOk) return rc;
  std::uint16_t port = 0;
  if (r.code != 227) return kServerRefused;
  if (!passivePort(r.text, port)) return kBadReply;
  // The data connection goes to the address the control connection reached,
  // never to one the reply names: a reply must not send us elsewhere.
  std::uint32_t addr = 0;
  if (line::resolveIPv4(address_, false, addr) != 0) return kDataConnection;
  return connectSocket(addr, port, options_.connectTimeoutMs, dataFd) == kOk ? kOk : kDataConnection;
}

// Opens a data connection, sends the command, lets move(dataFd) carry the
// bytes, closes the data connection and reads the final reply. With
// emptyMayFail, a refusal saying "no files" counts as an empty transfer (some
// servers answer an empty folder's listing so).
template <class Move>
int Client::transfer(const std::string& text, Move move, bool emptyMayFail) {
  if (control_ < 0) return kNotConnected;
  int dataFd = -1;
  int rc = openPassive(dataFd);
  if (rc != kOk) return rc;
  auto closeData = [&dataFd] {
    int err = 0;
    const int closed = dataFd >= 0 ? line::shutdownAndClose(dataFd, err) : 0;
    dataFd = -1;
    return closed;
  };
  Reply r;
  rc = exchange(text, r);
  if (rc != kOk || (r.code != 125 && r.code != 150)) {
    closeData();
    if (rc != kOk) return rc;
    if (emptyMayFail && (r.code == 450 || r.code == 550)) {
      std::string lower;
      for (char c : r.text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.find("no files") != std::string::npos) return kOk;
    }
    return positive(r.code) ? kBadReply : kServerRefused;
  }
  const int moved = move(dataFd);
  const int closed = closeData();
  rc = readReply(r, options_.replyTimeoutMs);
  if (moved != kOk) return noted(text, moved);
  if (rc != kOk) return rc;
  if (closed != 0) return noted(text, kDataConnection);
  return r.code == 226 || r.code == 250 ? kOk : kServerRefused;
}

int Client::setServerDir(const std::string& folder) {
  if (folder.empty()) return kBadName;
  Reply r;
  const int rc = exchange("CWD " + serverPath(folder), r);
  if (rc != kOk) return rc;
  return positive(r.code) ? kOk : kServerRefused;
}

int Client::list(std::string& names) {
  names.clear();
  std::string raw;
  const int rc = transfer(
      "NLST",
      [&](int fd) {
        return receiveAll(fd, options_.replyTimeoutMs, [&](const char* p, std::size_t n) {
          if (raw.size() + n > kMaxData) return kBadReply;
          raw.append(p, n);
          return kOk;
        });
      },
      true);
  if (rc != kOk) return rc;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    auto eol = raw.find('\n', pos);
    if (eol == std::string::npos) eol = raw.size();
    std::size_t end = eol;
    if (end > pos && raw[end - 1] == '\r') --end;
    if (end > pos) {
      names.append(raw, pos, end - pos);
      names += "\r\n";
    }
    pos = eol + 1;
  }
  return kOk;
}

int Client::putFile(const std::string& name) {
  if (!safeFileName(name)) return kBadName;
  // The whole file is read first, so that a read failure can never leave a
  // cut file on the server looking like a complete one.
  std::ifstream in(localDir_ / name, std::ios::binary);
  if (!in) return kLocalFile;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return kLocalFile;
  const int rc = transfer("STOR " + name, [&](int fd) {
    return sendWithin(fd, bytes.data(), bytes.size(), options_.replyTimeoutMs);
  });
  if (rc == kOk) note("-", "sent " + std::to_string(bytes.size()) + " bytes");
  return rc;
}

int Client::getFile(const std::string& name, std::uint64_t maxBytes) {
  if (!safeFileName(name)) return kBadName;
  const fs::path target = localDir_ / name;
  const fs::path part = localDir_ / ("." + name + ".part");
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (!out) return kLocalFile;
  std::uint64_t got = 0;
  int rc = transfer("RETR " + name, [&](int fd) {
    return receiveAll(fd, options_.replyTimeoutMs, [&](const char* p, std::size_t n) {
      if (n > maxBytes - got) return kTooLarge;
      got += n;
      return std::fwrite(p, 1, n, out) == n ? kOk : kLocalFile;
    });
  });
  if (rc == kOk) note("-", "received " + std::to_string(got) + " bytes");
  if (std::fclose(out) != 0 && rc == kOk) rc = kLocalFile;
  std::error_code ec;
  if (rc == kOk) {
    fs::rename(part, target, ec);
    if (ec) rc = kLocalFile;
  }
  if (rc != kOk) fs::remove(part, ec);
  return rc;
}

int Client::deleteFile(const std::string& name) {
  if (!safeLine(name) || name.empty()) return kBadName;
  Reply r;
  const int rc = exchange("DELE " + name, r);
  if (rc != kOk) return rc;
  return positive(r.code) ? kOk : kServerRefused;
}

int Client::command(const std::string& text) {
  Reply r;
  const int rc = exchange(text, r);
  if (rc != kOk) return rc;
  return positive(r.code) ? kOk : kServerRefused;
}

int Client::close() {
  if (control_ < 0) return kOk;
  Reply r;
  int rc = exchange("QUIT", r);
  if (rc == kOk && !positive(r.code)) rc = kServerRefused;
  dropControl();
  return rc;
}

}  // namespace korvell::ftp
