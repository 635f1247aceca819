// Server folders, index tables, request names, the answer search and the
// connect attempts, against pyftpdlib.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/ftpserver.h"
#include "transport/ftp/qdtrftp.h"

namespace fs = std::filesystem;
using korvell::ftp::Client;
using korvell::test::FtpServer;

namespace {

std::string next_name(ftp_state& st, const char* prefix, u16& rc) {
  char name[14] = {};
  std::memcpy(name, prefix, 10);
  rc = FTPGetNextIdx(st, name, FTP_FOLDER_IN);
  return name;
}

void touch(const fs::path& p) {
  std::ofstream(p) << "x";
}

struct FtpFolders : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(server.running());
    for (const char* f : {"korvell/edv/in", "korvell/edv/out", "korvell/edv/work"})
      fs::create_directories(server.root() / f);
    ASSERT_EQ(client.connect("127.0.0.1", server.port(), FtpServer::kUser, FtpServer::kPassword), 0);
  }
  FtpServer server;
  Client client;
};

}  // namespace

TEST(FtpNames, NextIndexIsOneAboveTheHighest) {
  struct Case {
    const char* what;
    std::vector<const char*> listed;
    std::vector<std::string> next;  // names handed out one after the other
    u16 rc = 0;
  };
  std::vector<const char*> every;
  static char all[100][13];
  for (int i = 0; i < 100; ++i) {
    std::snprintf(all[i], sizeof all[i], "plst__01.S%02d", i);
    every.push_back(all[i]);
  }
  const Case cases[] = {
      {"unsorted listing", {"plst__01.S07", "plst__01.S05"}, {"plst__01.S08"}},
      {"sorted listing", {"plst__01.S05", "plst__01.S07"}, {"plst__01.S08", "plst__01.S09"}},
      {"decimal digits", {"plst__01.S08", "plst__01.S09"}, {"plst__01.S10"}},
      {"empty folder", {}, {"plst__01.S00", "plst__01.S01"}},
      {"another table only", {"atst__01.S05"}, {"plst__01.S00"}},
      {"index not digits", {"plst__01.Sxy"}, {"plst__01.S00"}},
      {"past 99 the lowest free",
       {"plst__01.S99", "plst__01.S00", "plst__01.S02"},
       {"plst__01.S01", "plst__01.S03"}},
      {"every index taken", every, {"plst__01.S"}, QDC_E_NOINDEX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ftp_state st;
    for (const char* l : c.listed) {
      char entry[14];
      std::memcpy(entry, l, 12);
      entry[12] = '\r';
      entry[13] = '\n';
      ftp_dirscan(st, entry, FTP_FOLDER_IN);
    }
    for (const auto& want : c.next) {
      u16 rc = 0;
      EXPECT_EQ(next_name(st, "plst__01.S", rc), want);
      EXPECT_EQ(rc, c.rc);
    }
  }
  ftp_state st;
  char name[14] = "plst__01.S";
  EXPECT_EQ(FTPGetNextIdx(st, name, 3), QDC_E_FOLDER);
}

TEST_F(FtpFolders, ListingsOfAnyLengthAndOtherFiles) {
  const fs::path in = server.root() / "korvell/edv/in";
  for (int i = 0; i < 150; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "t%03d__01.S%02d", i, (i * 37) % 100);
    touch(in / name);
  }
  for (const char* other :
       {"plst__01.S41", "plst__01.S40", ".plst__01.q40.part", "readme.txt", "a_longer_name.txt"})
    touch(in / other);
  ftp_state st;
  ASSERT_EQ(ftp_readdirs(client, st), 0);
  EXPECT_EQ(st.dir[FTP_FOLDER_IN].count, 151);
  u16 rc = 0;
  EXPECT_EQ(next_name(st, "plst__01.S", rc), "plst__01.S42");
  EXPECT_EQ(next_name(st, "t149__01.S", rc), "t149__01.S14");  // 149 x 37 % 100 = 13

  // The work folder is not needed; the in- and out-folders are.
  fs::remove(server.root() / "korvell/edv/work");
  EXPECT_EQ(ftp_readdirs(client, st), 0);
  fs::remove(server.root() / "korvell/edv/out");
  EXPECT_EQ(ftp_readdirs(client, st), FTPError(korvell::ftp::kServerRefused));
  EXPECT_EQ(FTPReadDirList(client, st, 3), QDC_E_FOLDER);
}

TEST_F(FtpFolders, FindFileTriesEachLetter) {
  const fs::path out = server.root() / "korvell/edv/out";
  const char letters[10] = {'e', 'E', 'z', 'Z', 'q', 'Q'};
  char name[14] = "plst__01.S08";
  EXPECT_EQ(FTPFindFile(client, name, letters, FTP_FOLDER_OUT), QDC_E_NOTFOUND);  // empty folder
  for (const char* f : {"plst__01.E07", "plst__01.Q08", "plst__01.S08", "uhr __05.q08"}) touch(out / f);
  ASSERT_EQ(FTPFindFile(client, name, letters, FTP_FOLDER_OUT), 0);
  EXPECT_EQ(std::string(name, 14), "plst__01.Q08\r\n");  // the second listed line

  std::memcpy(name, "plst__01.S08", 12);
  const std::set<std::string> skip = {"plst__01.Q08"};
  EXPECT_EQ(FTPFindFile(client, name, letters, FTP_FOLDER_OUT, &skip), QDC_E_NOTFOUND);
  EXPECT_EQ(FTPFindFile(client, name, letters, 3), QDC_E_FOLDER);

  server.stop();  // a listing that fails is reported as such
  const u16 rc = FTPFindFile(client, name, letters, FTP_FOLDER_OUT);
  EXPECT_TRUE(rc == FTPError(korvell::ftp::kConnectionLost) || rc == FTPError(korvell::ftp::kReset)) << rc;
}

TEST(FtpChannel, ConnectAttemptsAndWaits) {
  FtpServer server;
  ASSERT_TRUE(server.running());
  const auto port = server.port();
  struct Case {
    const char* what;
    bool running;
    ftp_connect_par par;
    u16 rc;
    int attempts;
    std::vector<std::uint32_t> waits;
  };
  auto par = [&](int channel, int repetitions, int mtmo, const char* password) {
    ftp_connect_par p;
    p.channel = channel;
    p.server = "127.0.0.1";
    p.port = port;
    p.user = FtpServer::kUser;
    p.password = password;
    p.repetitions = repetitions;
    p.modem_tmo = mtmo;
    return p;
  };
  const Case cases[] = {
      {"connected", true, par(0, 2, 1, FtpServer::kPassword), 0, 1, {}},
      {"login refused ends at once", true, par(0, 2, 1, "wrong"), QDC_E_CONNECT, 1, {}},
      {"channel out of range", true, par(32, 2, 1, FtpServer::kPassword), QDC_E_FTPCHAN, 0, {}},
      {"stopped server, repetitions", false, par(31, 2, 1, FtpServer::kPassword), 35361, 3, {20000, 20000}},
      {"stopped server, no modem time-out", false, par(0, 5, 0, FtpServer::kPassword), 35361, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.running) server.stop();
    Client client;
    std::vector<std::uint32_t> waits;
    int attempts = -1;
    EXPECT_EQ(ftp_connect(
                  client, c.par, [&](std::uint32_t ms) { waits.push_back(ms); }, &attempts),
              c.rc);
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(waits, c.waits);
  }
}

TEST(FtpChannel, OpenConnectsAndListsTheFolders) {
  FtpServer server;
  ASSERT_TRUE(server.running());
  fs::create_directories(server.root() / "korvell/edv/in");
  touch(server.root() / "korvell/edv/in/uhr __05.N03");
  ftp_connect_par par;
  par.server = "127.0.0.1";
  par.port = server.port();
  par.user = FtpServer::kUser;
  par.password = FtpServer::kPassword;
  Client client;
  ftp_state st;
  // Without the out-folder the device cannot answer: the open fails.
  EXPECT_EQ(ftp_channel_open(client, st, par, nullptr), FTPError(korvell::ftp::kServerRefused));
  fs::create_directories(server.root() / "korvell/edv/out");
  ASSERT_EQ(ftp_channel_open(client, st, par, nullptr), 0);
  char name[14] = {};
  ASSERT_TRUE(ftp_request_name("UHR   ", 5, 'N', name));
  ASSERT_EQ(FTPGetNextIdx(st, name, FTP_FOLDER_IN), 0);
  EXPECT_STREQ(name, "uhr __05.N04");
  EXPECT_EQ(ftp_channel_close(client), 0);
  EXPECT_FALSE(client.connected());

  EXPECT_FALSE(ftp_request_name("PLST  ", 100, 'S', name));  // three digits would break the name
  EXPECT_STREQ(name, "uhr __05.N04");
}
