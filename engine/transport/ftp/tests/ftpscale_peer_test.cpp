// The exchange file between the engine's writer and reader and the device
// script's own parser and writer, through a real FTP server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ftp.h"
#include "support/ftpscale.h"
#include "support/waits.h"
#include "transport/ftp/ftp_xml.h"

namespace fs = std::filesystem;
using korvell::ftp::Client;
using korvell::test::FtpServer;

namespace {

// A field list as the script's JSON writes it (Python's json.dumps with
// ASCII output).
std::string json_records(const std::vector<std::vector<std::string>>& records) {
  std::string out = "\"records\": [";
  for (std::size_t r = 0; r < records.size(); ++r) {
    out += r ? ", [" : "[";
    for (std::size_t f = 0; f < records[r].size(); ++f) {
      out += f ? ", \"" : "\"";
      for (unsigned char c : records[r][f]) {
        char esc[8];
        if (c == '"' || c == '\\') {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7e) {
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
      }
      out += '"';
    }
    out += ']';
  }
  return out + "]";
}

// Waits (bounded) until the out-folder lists name.
bool await_answer(Client& c, const std::string& name) {
  return korvell::test::waitFor(
      [&] {
        std::string names;
        return c.setServerDir("/korvell/edv/out") == 0 && c.list(names) == 0 &&
               names.find(name + "\r\n") != std::string::npos;
      },
      std::chrono::milliseconds(20000), std::chrono::milliseconds(25));
}

}  // namespace

TEST(FtpScalePeer, ReadsOurRequestsAndWritesAnswersWeRead) {
  FtpServer server;
  ASSERT_TRUE(server.running());
  const fs::path out = server.scratch("peer") / "requests.jsonl";
  FtpScale scale(server, {"--out", out.string(), "--letter", "Z"});
  ASSERT_TRUE(scale.running());
  const fs::path local = server.scratch("local");

  // A send of three records: markup characters, ESC-ended fields, and the
  // scale's upper half (a-umlaut, euro, one-quarter).
  const std::vector<std::vector<std::string>> records = {
      {"PLNU1", "PLTEEpler & p\xe4rer <1 kg>"}, {"PLNU2", "PLTE\x93 2,50 \xb2"}, {"PLNU3", "PLTE\"'"}};
  ftp_xml msg;
  msg.dir = local;
  std::memcpy(msg.table, "PLST  ", 6);
  std::strcpy(msg.fname, "plst__01.S07");
  msg.cmd = 'S';
  msg.scale = 1;
  ASSERT_EQ(XMLWriteHeader(msg), XML_OK);
  ASSERT_EQ(XMLWriteData(msg, XML_D_OPEN), XML_OK);
  for (const auto& fields : records) {
    std::string text;
    for (const auto& f : fields) text += f + '\x1b';
    std::memcpy(msg.dbuf, text.data(), text.size());
    msg.dlen = static_cast<u16>(text.size());
    ASSERT_EQ(XMLWriteData(msg, XML_D_RECORD), XML_OK);
  }
  ASSERT_EQ(XMLWriteData(msg, XML_D_CLOSEDATA), XML_OK);
  ASSERT_EQ(XMLWriteData(msg, XML_D_END), XML_OK);

  Client c;
  c.setLocalDir(local);
  ASSERT_EQ(c.connect("127.0.0.1", server.port(), FtpServer::kUser, FtpServer::kPassword), 0);
  ASSERT_EQ(c.setServerDir("/korvell/edv/in"), 0);
  ASSERT_EQ(c.putFile("plst__01.S07"), 0);
  ASSERT_TRUE(await_answer(c, "plst__01.Z07"));
  ASSERT_EQ(c.getFile("plst__01.Z07"), 0);
  EXPECT_FALSE(fs::exists(server.root() / "korvell/edv/in/plst__01.S07"));  // the scale took it

  // The script's parser saw our records.
  std::ifstream in(out);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_NE(line.find("\"table\": \"PLST\", \"cmd\": \"S\", \"scale\": 1"), std::string::npos) << line;
  EXPECT_NE(line.find(json_records(records)), std::string::npos) << line << "\n" << json_records(records);

  // Our reader reads its answer.
  std::FILE* f = std::fopen((local / "plst__01.Z07").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  xml_doc doc;
  xml_docinit(doc, f, "answer", 0, true, 0, nullptr);
  ASSERT_EQ(xml_readhead(doc), XML_OK);
  unsigned char buf[FTP_BUFSIZE];
  xml_val v{sizeof buf, 0, buf};
  ASSERT_EQ(xml_element(doc, "zq_cmd", v), XML_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), v.len), "s");
  ASSERT_EQ(xml_element(doc, "zq_table", v), XML_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), v.len), "PLST");
  ASSERT_EQ(xml_readrec(doc, false, XML_REC_FIRST, v), XML_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), v.len), "QUIT0\x1b");
  EXPECT_EQ(xml_readrec(doc, false, XML_REC_NEXT, v), XML_EOF);
  std::fclose(f);
  c.close();
}
