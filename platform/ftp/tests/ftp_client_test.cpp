// The FTP client against a real FTP server (pyftpdlib on loopback), and
// against a small scripted server for the replies pyftpdlib never gives
// (LF-only listings, refusals in the middle of a listing, a silent greeting).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "ftp.h"
#include "support/files.h"
#include "support/ftpserver.h"
#include "support/loopback.h"

using namespace korvell::ftp;
using korvell::test::FtpServer;
using korvell::test::listenLoopback;
using korvell::test::readBytes;
using korvell::test::writeBytes;
namespace fs = std::filesystem;

namespace {

// One control connection, answered line by line: the greeting, a login, and
// for NLST the listing bytes and final reply the test gives. With greet
// false it accepts and stays silent.
class ScriptedServer {
 public:
  ScriptedServer(std::string listing, std::string nlstReply, std::string finalReply = "226 done",
                 bool greet = true)
      : listing_(std::move(listing)), nlstReply_(std::move(nlstReply)), final_(std::move(finalReply)) {
    listen_ = listenLoopback(port_);
    thread_ = std::thread([this, greet] { serve(greet); });
  }
  ~ScriptedServer() {
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  static void say(int fd, const std::string& line) {
    const std::string wire = line + "\r\n";
    (void)!::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
  }
  void serve(bool greet) {
    const int c = ::accept(listen_, nullptr, nullptr);
    if (c < 0) return;
    if (greet) say(c, "220-welcome\r\n220 ready");
    std::string buf;
    int dataListen = -1;
    char ch;
    while (::recv(c, &ch, 1, 0) == 1) {
      if (ch != '\n') {
        buf += ch;
        continue;
      }
      if (!buf.empty() && buf.back() == '\r') buf.pop_back();
      const std::string verb = buf.substr(0, 4);
      buf.clear();
      if (verb == "USER")
        say(c, "331 password");
      else if (verb == "PASS")
        say(c, "230 in");
      else if (verb == "TYPE")
        say(c, "200 binary");
      else if (verb == "PASV") {
        std::uint16_t p = 0;
        dataListen = listenLoopback(p);
        say(c, "227 Entering Passive Mode (127,0,0,1," + std::to_string(p / 256) + "," +
                   std::to_string(p % 256) + ")");
      } else if (verb == "NLST") {
        say(c, nlstReply_);
        const int d = ::accept(dataListen, nullptr, nullptr);
        const bool sends = nlstReply_.rfind("150", 0) == 0;
        if (sends) (void)!::send(d, listing_.data(), listing_.size(), MSG_NOSIGNAL);
        ::close(d);
        ::close(dataListen);
        if (sends && final_.empty()) break;  // gone without a final reply
        if (sends) say(c, final_);
      } else if (verb == "QUIT") {
        say(c, "221 bye");
        break;
      } else {
        say(c, "502 not here");
      }
    }
    ::close(c);
  }

  std::string listing_, nlstReply_, final_;
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

class FtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.log();
    fs::create_directories(server.root() / "korvell/edv/in");
    fs::create_directories(server.root() / "korvell/edv/out");
    local = server.scratch("local");
    client.setLocalDir(local);
    ASSERT_EQ(client.connect("127.0.0.1", server.port(), FtpServer::kUser, FtpServer::kPassword), kOk)
        << client.lastReply();
  }
  FtpServer server;
  Client client;
  fs::path local;
};

}  // namespace

TEST(FtpConnect, RefusedTimedOutAndWrongLogin) {
  FtpServer server;
  ASSERT_TRUE(server.running());
  Client c;
  EXPECT_EQ(c.connect("127.0.0.1", server.port(), FtpServer::kUser, "wrong"), kLoginRefused);
  EXPECT_FALSE(c.connected());
  EXPECT_EQ(c.connect("127.0.0.1", server.port(), FtpServer::kUser, FtpServer::kPassword), kOk);
  EXPECT_EQ(c.serverAddress(), "127.0.0.1");
  EXPECT_EQ(c.close(), kOk);
  std::string names;
  EXPECT_EQ(c.list(names), kNotConnected);  // every operation reports the missing connection

  // A stopped server refuses at once.
  const auto port = server.port();
  server.stop();
  EXPECT_EQ(c.connect("127.0.0.1", port, FtpServer::kUser, FtpServer::kPassword), kRefused);

  // A server that accepts but never greets is given up after the time-out.
  ScriptedServer silent("", "", "", false);
  Client quick(Options{200, 200});
  EXPECT_EQ(quick.connect("127.0.0.1", silent.port(), "u", "p"), kTimedOut);
  EXPECT_EQ(errorText(kRefused), "connection refused by the FTP server");
}

TEST_F(FtpClientTest, FoldersUploadDownloadDeleteAndRawCommands) {
  EXPECT_EQ(client.setServerDir("\\korvell\\edv\\in"), kOk);  // old-style folder text
  EXPECT_EQ(client.setServerDir("/korvell/edv/nowhere"), kServerRefused);

  std::string every;
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  every += "\r\n\n\r" + every;
  writeBytes(local / "plst__01.S00", every);
  ASSERT_EQ(client.setServerDir("/korvell/edv/in"), kOk);
  ASSERT_EQ(client.putFile("plst__01.S00"), kOk);
  EXPECT_EQ(readBytes(server.root() / "korvell/edv/in/plst__01.S00"), every);  // binary, byte for byte

  fs::remove(local / "plst__01.S00");
  ASSERT_EQ(client.getFile("plst__01.S00"), kOk);
  EXPECT_EQ(readBytes(local / "plst__01.S00"), every);

  // A failed download leaves no file behind, not even a part of one.
  EXPECT_EQ(client.getFile("none__01.q00"), kServerRefused);
  EXPECT_EQ(std::distance(fs::directory_iterator(local), fs::directory_iterator()), 1);

  EXPECT_EQ(client.command("RNFR plst__01.S00"), kOk);
  EXPECT_EQ(client.command("RNTO plst__01.S01"), kOk);
  EXPECT_TRUE(fs::exists(server.root() / "korvell/edv/in/plst__01.S01"));
  EXPECT_EQ(client.deleteFile("plst__01.S01"), kOk);
  EXPECT_FALSE(fs::exists(server.root() / "korvell/edv/in/plst__01.S01"));
  EXPECT_EQ(client.deleteFile("plst__01.S01"), kServerRefused);

  // Names that would smuggle a command or leave the local folder.
  EXPECT_EQ(client.command("NOOP\r\nDELE x"), kBadName);
  EXPECT_EQ(client.getFile("../escape"), kBadName);
  EXPECT_EQ(client.putFile("missing.txt"), kLocalFile);
  EXPECT_EQ(client.command("NOOP"), kOk);  // the connection is still in step
  EXPECT_EQ(client.close(), kOk);
}

TEST_F(FtpClientTest, ListingsOfAnyLength) {
  ASSERT_EQ(client.setServerDir("/korvell/edv/out"), kOk);
  std::string names = "junk";
  EXPECT_EQ(client.list(names), kOk);
  EXPECT_EQ(names, "");

  // 150 names: far more than the 1024 bytes the old library's buffer held.
  std::string expected;
  for (int i = 0; i < 150; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "t%03d__01.q%02d", i, i % 100);
    writeBytes(server.root() / "korvell/edv/out" / name, "x");
    expected += std::string(name) + "\r\n";
  }
  ASSERT_EQ(client.list(names), kOk);
  EXPECT_EQ(names.size(), 150u * 14u);
  std::multiset<std::string> got, want;
  for (std::size_t p = 0; p < names.size(); p += 14) got.insert(names.substr(p, 14));
  for (std::size_t p = 0; p < expected.size(); p += 14) want.insert(expected.substr(p, 14));
  EXPECT_EQ(got, want);
}

TEST(FtpListing, LineEndsAndEveryFailureReported) {
  struct Case {
    const char* what;
    std::string listing, nlstReply, finalReply;
    int result;
    std::string names;
  };
  const Case cases[] = {
      {"LF only", "plst__01.S05\nplst__01.S07\n", "150 here", "226 done", kOk,
       "plst__01.S05\r\nplst__01.S07\r\n"},
      {"CR LF, last line unended", "plst__01.S05\r\nplst__01.S07", "150 here", "226 done", kOk,
       "plst__01.S05\r\nplst__01.S07\r\n"},
      {"empty folder said as 450", "", "450 No files found", "", kOk, ""},
      {"folder refused", "", "550 Permission denied", "", kServerRefused, ""},
      {"data connection refused", "", "425 Can't open data connection", "", kServerRefused, ""},
      {"transfer aborted after the data", "plst__01.S05\r\n", "150 here", "451 aborted", kServerRefused, ""},
      {"server gone after the data", "plst__01.S05\r\n", "150 here", "", kConnectionLost, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer s(c.listing, c.nlstReply, c.finalReply);
    Client client(Options{2000, 2000});
    ASSERT_EQ(client.connect("127.0.0.1", s.port(), "u", "p"), kOk);
    std::string names = "junk";
    EXPECT_EQ(client.list(names), c.result);
    if (c.result == kOk) {
      EXPECT_EQ(names, c.names);
    }
    client.close();
  }
}

// Downloads from a server that drips or never ends: the transfer is given up
// within its time or at the caller's size limit, and nothing of it stays.
TEST(FtpHostile, DripsAndEndlessDownloadsAreGivenUp) {
  struct Case {
    const char* mode;
    int result;
  };
  // A byte every 50 ms: no pause reaches the reply time of 200 ms, but the
  // whole file would take about 16 s.
  for (const Case c : {Case{"drip-answer", kTimedOut}, Case{"endless-answer", kTooLarge}}) {
    SCOPED_TRACE(c.mode);
    korvell::test::HostileFtpServer hostile(c.mode);
    ASSERT_TRUE(hostile.running());
    const fs::path local = fs::temp_directory_path() / ("ftp_hostile_" + std::to_string(getpid()));
    fs::create_directories(local);
    Client client(Options{2000, 200});
    client.setLocalDir(local);
    ASSERT_EQ(client.connect("127.0.0.1", hostile.port(), "u", "p"), kOk);
    EXPECT_EQ(client.getFile("uhr __05.q00", 100000), c.result);
    EXPECT_TRUE(fs::is_empty(local));
    fs::remove_all(local);
  }
}
