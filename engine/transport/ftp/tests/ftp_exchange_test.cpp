// Requests and answers through pyftpdlib with tools/ftpscale as the device,
// and answer files the device script would never write.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ftpscale.h"
#include "support/waits.h"
#include "transport/ftp/qdtrftp.h"

namespace fs = std::filesystem;
using korvell::ftp::Client;
using korvell::test::FtpServer;

namespace {

const char ESC = '\x1b';

std::size_t files_in(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class Exchange : public ::testing::Test {
 protected:
  void connect() {
    ASSERT_TRUE(server.running());
    for (const char* f : {"korvell/edv/in", "korvell/edv/out", "korvell/edv/work"})
      fs::create_directories(server.root() / f);
    local = server.scratch("local");
    ASSERT_EQ(client.connect("127.0.0.1", server.port(), FtpServer::kUser, FtpServer::kPassword), 0);
    ASSERT_EQ(ftp_readdirs(client, st), 0);
  }
  // A request file as the request step makes it: name, header, data part
  // opened.
  void request(const char* table, char cmd, u16 scale) {
    msg = std::make_unique<ftp_xml>();
    msg->dir = local;
    std::memcpy(msg->table, table, 6);
    msg->cmd = cmd;
    msg->scale = scale;
    char name[14] = {};
    for (int i = 0; i < 4; ++i)
      name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(table[i])));
    std::snprintf(name + 4, sizeof name - 4, "__%02d.%c", scale, cmd);
    ASSERT_EQ(FTPGetNextIdx(st, name, FTP_FOLDER_IN), 0);
    std::memcpy(msg->fname, name, 13);
    ASSERT_EQ(XMLWriteHeader(*msg), XML_OK);
    ASSERT_EQ(XMLWriteData(*msg, XML_D_OPEN), XML_OK);
  }
  // The device script with switches, the connection, and a send of table
  // PLST without records.
  void send_to(const std::vector<std::string>& switches) {
    scale = std::make_unique<FtpScale>(server, switches);
    ASSERT_TRUE(scale->running());
    connect();
    request("PLST  ", 'S', 1);
    ASSERT_EQ(FTPPut(
                  client, *msg, [](std::string&) { return 2; }, ""),
              0);
  }
  // Real waits: the device script needs real time to answer.
  u16 read_answer() {
    return FTPRead(client, *msg, *ans, 1,
                   [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
  }
  std::string field(int i) const {
    const auto& f = ans->pwtab[i];
    return std::string(reinterpret_cast<const char*>(ans->r_buff) + f.pwstx, f.pwesc - f.pwstx);
  }

  FtpServer server;
  std::unique_ptr<FtpScale> scale;
  Client client;
  ftp_state st;
  fs::path local;
  std::unique_ptr<ftp_xml> msg;
  std::unique_ptr<ftp_answer> ans = std::make_unique<ftp_answer>();
};

}  // namespace

TEST_F(Exchange, ParameterJobAndItsAnswer) {
  FtpScale scale(server, {});
  ASSERT_TRUE(scale.running());
  connect();
  const unsigned char clock[4] = {0x00, 0xF1, 0x53, 0x65};
  request("UHR   ", 'N', 5);
  EXPECT_STREQ(msg->fname, "uhr __05.N00");
  ASSERT_EQ(FTPPut(client, *msg, nullptr, ftp_param_text(msg->table, clock, 4, false, {})), 0);
  EXPECT_FALSE(fs::exists(local / "uhr __05.N00"));  // the local copy goes after the upload

  EXPECT_EQ(read_answer(), 0);
  EXPECT_EQ(ans->code, 0);
  EXPECT_EQ(std::string(ans->r_D_Name, 6), "UHR   ");
  EXPECT_EQ(ans->cmd, 'n');
  EXPECT_EQ(ans->scale, 5);
  EXPECT_EQ(ans->r_tstat, 3);
  ASSERT_EQ(ans->fidx, 1);
  EXPECT_EQ(field(0), "QUIT0");
  EXPECT_EQ(std::string(ans->entry, 14), "uhr __05.q00\r\n");

  EXPECT_EQ(ftp_remove_answer(client, *msg, *ans), 0);
  EXPECT_EQ(files_in(server.root() / "korvell/edv/out"), 0u);
  EXPECT_EQ(files_in(server.root() / "korvell/edv/in"), 0u);
  EXPECT_EQ(files_in(local), 0u);

  // The next request of the table takes the next index.
  request("UHR   ", 'N', 5);
  EXPECT_STREQ(msg->fname, "uhr __05.N01");
  XMLDiscard(*msg);
}

TEST_F(Exchange, RecordsReachTheDeviceWhole) {
  const fs::path out = server.scratch("peer") / "requests.jsonl";
  FtpScale scale(server, {"--out", out.string()});
  ASSERT_TRUE(scale.running());
  connect();
  request("PLST  ", 'S', 1);
  const std::vector<std::string> records = {std::string("PLNU1") + ESC + "PLTEEpler" + ESC,
                                            std::string("PLNU2") + ESC + "PLTEP\xe4rer & <druer>" + ESC};
  std::size_t next = 0;
  ASSERT_EQ(FTPPut(
                client, *msg,
                [&](std::string& text) {
                  if (next == records.size()) return 2;
                  text = records[next++];
                  return 0;
                },
                ""),
            0);
  EXPECT_EQ(read_answer(), 0);
  EXPECT_EQ(ftp_remove_answer(client, *msg, *ans), 0);
  std::ifstream in(out);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_NE(line.find(R"("records": [["PLNU1", "PLTEEpler"], ["PLNU2", "PLTEP\u00e4rer & <druer>"]])"),
            std::string::npos)
      << line;

  // A record that cannot be read stops the request: nothing is uploaded.
  request("PLST  ", 'S', 1);
  const std::string name = msg->fname;
  EXPECT_EQ(FTPPut(
                client, *msg, [](std::string&) { return 25135; }, ""),
            25135);
  EXPECT_FALSE(fs::exists(server.root() / "korvell/edv/in" / name));
  EXPECT_FALSE(fs::exists(local / name));
}

TEST_F(Exchange, DeviceErrorsComeWithLevelAndText) {
  // The answer in 16-bit characters, high byte first.
  send_to({"--quit", "52050", "--elev", "30", "--etex", "Satz fehlt", "--letter", "E", "--kind", "3"});
  EXPECT_EQ(read_answer(), 3);
  EXPECT_EQ(ans->code, 52050);
  EXPECT_EQ(ans->text, "Satz fehlt");
}

// An answer under the request's name but for another table is passed over;
// the wait ends after the searches with "no answer".
TEST_F(Exchange, AnswerForAnotherTableIsSkippedAndTheWaitEnds) {
  send_to({"--wrong-table", "ATST"});
  const fs::path answer = server.root() / "korvell/edv/out/plst__01.q00";
  ASSERT_TRUE(korvell::test::waitFor([&] { return fs::exists(answer); }, std::chrono::milliseconds(20000)));

  std::vector<std::uint32_t> waits;
  std::vector<std::string> traces;
  msg->trace = [&](int, const std::string& t) { traces.push_back(t); };
  EXPECT_EQ(FTPRead(client, *msg, *ans, 50, [&](std::uint32_t ms) { waits.push_back(ms); }), 4);
  EXPECT_EQ(ans->code, QDC_Q_NOANSWER);
  EXPECT_EQ(waits, std::vector<std::uint32_t>(FTP_SEARCHES, 500));  // 1000 looks, 0.5 s apart on a real clock
  EXPECT_EQ(traces.back(), "FTPRead : answer plst__01.q00 is for another table\n");
  EXPECT_FALSE(fs::exists(local / "plst__01.q00"));
  EXPECT_TRUE(fs::exists(answer));  // not ours to delete
}

TEST_F(Exchange, AnswerFilesTheDeviceShouldNotWrite) {
  connect();
  const std::string head =
      "<?xml version=\"1.0\"?>\n<zq_xmlfile>\n<zq_header>\n<zq_table>PLST</zq_table>\n<zq_cmd>s</zq_cmd>\n"
      "<zq_id>1</zq_id>\n</zq_header>\n<zq_data>\n";
  const std::string tail = "</zq_data>\n</zq_xmlfile>\n";
  std::string many;
  for (int i = 0; i < 1300; ++i) many += std::string("X") + ESC;
  struct Case {
    const char* what;
    std::string bytes;
    u16 level, code;
  };
  const Case cases[] = {
      {"QUIT alone", head + "<zq_r>QUIT0\x1b</zq_r>\n" + tail, 0, 0},
      {"a record over the buffer", head + "<zq_r>" + std::string(7000, 'x') + "</zq_r>\n" + tail, 5,
       QDC_E_ANSWERSIZE},
      {"records together over the buffer",
       head + "<zq_r>" + std::string(4000, 'x') + "</zq_r>\n<zq_r>" + std::string(4000, 'y') + "</zq_r>\n" +
           tail,
       5, QDC_E_ANSWERSIZE},
      {"more fields than the table holds", head + "<zq_r>" + many + "</zq_r>\n" + tail, 5, QDC_E_ANSWERSIZE},
      {"not an exchange file", "PK\x03\x04 no xml here", 5, QDC_E_FEMPTY},
      {"level and text bounded",
       head + "<zq_r>ELEV2550 " + std::string(400, 't') + "\x1bQUIT7\x1b</zq_r>\n" + tail, 6, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    request("PLST  ", 'S', 1);
    XMLDiscard(*msg);
    std::string answer = msg->fname;
    answer[9] = 'z';
    std::ofstream(server.root() / "korvell/edv/out" / answer, std::ios::binary) << c.bytes;
    std::vector<std::uint32_t> waits;
    EXPECT_EQ(FTPRead(client, *msg, *ans, 1, [&](std::uint32_t ms) { waits.push_back(ms); }), c.level);
    EXPECT_EQ(ans->code, c.code);
    EXPECT_LE(ans->text.size(), 228u);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(ftp_remove_answer(client, *msg, *ans), 0);
  }

  // The server gone: the failed listing is reported at once, not after the
  // searches as "no answer".
  request("PLST  ", 'S', 1);
  XMLDiscard(*msg);
  server.stop();
  std::vector<std::uint32_t> waits;
  EXPECT_EQ(FTPRead(client, *msg, *ans, 50, [&](std::uint32_t ms) { waits.push_back(ms); }), 5);
  EXPECT_NE(ans->code, QDC_Q_NOANSWER);
  EXPECT_TRUE(waits.empty());
}
