// The TCP telegram transport on a connected socket pair: telegrams built byte
// for byte, answers assembled from any split of the stream, and hostile input.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/qdciop.h"
#include "tests/tcp_support.h"
#include "transport/tcp/qdcedv.h"
#include "transport/tcp/qdtrtcp.h"

namespace {

std::string E(const std::string& s) {
  return s + "\x1b";
}

// A link whose line is one end of a socket pair; the test plays the device.
struct Pair : ::testing::Test {
  std::unique_ptr<qdc_link> lk = std::make_unique<qdc_link>();
  std::unique_ptr<tcp_tel> tel = std::make_unique<tcp_tel>();
  std::vector<int> kinds;
  std::vector<std::string> traces;  // filled once a test traces into it
  int dev = -1;
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    tcp_test_hooks(*lk, &kinds, nullptr, nullptr);
    lk->line.handle = sv[0];
    dev = sv[1];
  }
  void TearDown() override {
    if (lk->line.handle > 0) close(lk->line.handle);
    if (dev >= 0) close(dev);
  }
  void name(const char* six) { std::memcpy(lk->tel._D_Name, six, 6); }
  std::string sent() {
    std::string out;
    char buf[8192];
    for (;;) {
      const ssize_t n = recv(dev, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  void device(const std::string& bytes) {
    ASSERT_EQ(write(dev, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  std::string field(int i) {
    const unsigned char* f;
    int len;
    if (!tcp_field(*tel, i, f, len)) return "<none>";
    return std::string(reinterpret_cast<const char*>(f), static_cast<std::size_t>(len));
  }
};

TEST_F(Pair, RequestTelegramsByteForByte) {
  lk->par.eng_date = 1234567;
  lk->tel._AktIdent = 'N';
  lk->tel._tid = 3;
  name("PROG  ");
  lk->par.blockcheck = 2;
  EXPECT_EQ(TCPPut(*lk, *tel), 0);
  EXPECT_EQ(sent(), E("PROG  ") + E("N03") + E("HOVE9") + E("HORE16") + E("HODA1234567") + E("BLKI1") +
                        E("BLKS1") + E("BLK "));
  lk->par.blockcheck = 0;
  TCPPut(*lk, *tel);
  EXPECT_EQ(sent().find("BLKS1"), std::string::npos);

  // TIME carries its three values only with exactly 6 bytes of request data;
  // they are read in the device's byte order and printed signed.
  name("TIME  ");
  lk->tel._tid = 1;
  lk->tel._P_len = 5;
  TCPPut(*lk, *tel);
  EXPECT_EQ(sent(), E("TIME  ") + E("N01"));
  const unsigned char time_be[6] = {0x00, 0x0A, 0xFF, 0xFE, 0x01, 0x00};
  std::memcpy(lk->tel._P_Feld, time_be, 6);
  lk->tel._P_len = 6;
  lk->par.INMO = 1;
  lk->dev.FLAG = 0x40;
  TCPPut(*lk, *tel);
  EXPECT_EQ(sent(), E("TIME  ") + E("N01") + E("TIOU10") + E("MEZE-2") + E("WDOG256") + E("BLK "));

  name("UHR   ");
  const u32 clock = 1700000000;
  std::memcpy(lk->tel._P_Feld, &clock, 4);
  TCPPut(*lk, *tel);
  EXPECT_EQ(sent(), E("UHR   ") + E("N01") + E("UUHR1700000000") + E("BLK "));

  // PARA: the table field is the first 6 bytes of the request data, and the
  // PARA field is left out when the data names ANTW.
  name("PARA  ");
  std::strcpy(lk->tel._P_Feld, "KFST  ANTW");
  lk->tel._P_len = 10;
  TCPPut(*lk, *tel);
  EXPECT_EQ(sent(), E("KFST  ") + E("N01") + E("BLK "));
  std::strcpy(lk->tel._P_Feld, "KFST  XY");
  lk->tel._P_len = 8;
  lk->dev.FLAG = 0;
  TCPPut(*lk, *tel);
  EXPECT_EQ(sent(), E("KFST  ") + E("N01") + E("PARA"));
}

TEST_F(Pair, DataTelegramsAndAcknowledgements) {
  name("PLST  ");
  lk->tel._tid = 1;
  tel->tel_kind = 9;
  const std::string data = E("PLST  ") + E("S01") + E("PLNU12");
  std::memcpy(tel->TCPMSG.s_buff, data.data(), data.size());
  tel->TCPMSG.s_widx = static_cast<u16>(data.size());
  EXPECT_EQ(TCPPut(*lk, *tel), 0);
  EXPECT_EQ(sent(), data);
  lk->dev.FLAG = 0x40;
  tel->TCPMSG.s_widx = static_cast<u16>(data.size());
  TCPPut(*lk, *tel);
  EXPECT_EQ(sent(), data + E("BLK "));

  lk->tel._TCP_Blknr = 12;
  EXPECT_EQ(TCPRecvQuit(*lk, *tel), 0);
  EXPECT_EQ(sent(), E("PLST  ") + E("S01") + E("ACK 12") + E("BLK "));
  tel->tel_kind = 0;
  TCPRecvQuit(*lk, *tel);
  EXPECT_EQ(sent(), E("PLST  ") + std::string(1, '\0') + E("01") + E("ACK 12") + E("BLK "));

  tel->tel_kind = 10;
  EXPECT_EQ(TCPPut(*lk, *tel), QDC_E_LETTER);
  EXPECT_EQ(lk->tel._E_level, 6);
  EXPECT_EQ(sent(), "");

  // A device that is gone: the write fails with the transport's code, no signal.
  close(dev);
  dev = -1;
  tel->tel_kind = 2;
  EXPECT_EQ(TCPPut(*lk, *tel), QDC_Q_PARTWRITE);
  EXPECT_EQ(lk->tel._E_level, 2);
}

TEST_F(Pair, AnswerAssembledFromEverySplit) {
  const std::string answer = E("PLST  ") + E("s01") + E("QUIT0") + E("BLK 7");
  for (std::size_t cut = 1; cut < answer.size(); ++cut) {
    tcp_reset_recv(*tel);
    tel->tel_kind = 9;
    std::thread writer([&] {
      device(answer.substr(0, cut));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      device(answer.substr(cut));
    });
    EXPECT_EQ(TCPCheckGet(*lk, *tel, 0), 0) << cut;
    writer.join();
    EXPECT_EQ(lk->tel._AktIdent, 's');
    EXPECT_EQ(lk->tel._tid, 1);
    EXPECT_EQ(lk->tel._TCP_Blknr, 7u);
    EXPECT_EQ(tel->TCPMSG.r_bstat, TCP_BUF_COMPL);
  }
}

// A device slow to answer: once a read has found nothing, the link says it
// waits (the logs let their lines out then), once per answer; an answer that
// is there at once costs no such call.
TEST_F(Pair, SlowAnswerTellsTheLinkItWaits) {
  int waits = 0;
  lk->hooks.waiting = [&] { ++waits; };
  const std::string answer = E("PLST  ") + E("s01") + E("QUIT0") + E("BLK 7");
  tel->tel_kind = 9;
  device(answer);
  EXPECT_EQ(TCPCheckGet(*lk, *tel, 0), 0);
  EXPECT_EQ(waits, 0);
  tcp_reset_recv(*tel);
  // The device answers only once the link has found nothing and said so.
  lk->hooks.waiting = [&] {
    ++waits;
    device(answer);
  };
  EXPECT_EQ(TCPCheckGet(*lk, *tel, 0), 0);
  EXPECT_EQ(waits, 1);
}

TEST_F(Pair, MergedAnswersJudgedOneAfterTheOther) {
  tel->tel_kind = 9;
  device(E("PLST  ") + E("s01") + E("QUIT25055") + E("BLK ") + E("PLST  ") + E("r01") + E("QUIT0") +
         E("ETEXok") + E("BLK 4") + E("PLST  "));
  EXPECT_EQ(TCPCheckGet(*lk, *tel, 0), 25055);
  EXPECT_EQ(lk->tel._AktIdent, 's');
  EXPECT_EQ(TCPCheckGet(*lk, *tel, 0), 0);
  EXPECT_EQ(lk->tel._AktIdent, 'r');
  EXPECT_EQ(lk->tel._TCP_Blknr, 4u);
  EXPECT_STREQ(lk->tel._E_Text, "ok");
  // The start of a third answer stays for the read that completes it.
  device(E("s01") + E("QUIT7") + E("BLK "));
  EXPECT_EQ(TCPCheckGet(*lk, *tel, 0), 7);
  EXPECT_EQ(lk->tel._AktIdent, 's');
}

TEST_F(Pair, KeywordFieldsOfQuitAnswers) {
  struct Case {
    std::string fields;
    char letter;
    u16 code, level;
    const char* text;
  } cases[] = {
      {E("QUIT0") + E("ELEV5"), 's', 0, 0, ""},
      {E("QUIT0") + E("ELEV25 zu warm"), 's', 0, 2, "zu warm"},
      {E("QUIT0") + E("ELEV300"), 's', 0, 4, ""},
      {E("QUIT0") + E("ETEX"), 's', 0, 0, ""},
      {E("QUIT52050") + E("ELEV31 Satz") + E("ETEXabgelehnt"), 's', 52050, 3, "Satz abgelehnt"},
      {E("QUIT-1"), 's', 65535, 0, ""},
  };
  for (const Case& c : cases) {
    tcp_reset_recv(*tel);
    tel->tel_kind = 9;
    lk->tel._AktIdent = 'S';
    device(E("PLST  ") + E(std::string(1, c.letter) + "01") + c.fields + E("BLK "));
    EXPECT_EQ(TCPCheckGet(*lk, *tel, 0), c.code) << c.fields;
    EXPECT_EQ(lk->tel._E_level, c.level) << c.fields;
    EXPECT_STREQ(lk->tel._E_Text, c.text) << c.fields;
  }
  // For a fetch ("h") a level of 2 counts as 3 and is the read's own result.
  tcp_reset_recv(*tel);
  tel->tel_kind = 5;
  lk->tel._AktIdent = 'h';
  device(E("PLST  ") + E("h01") + E("QUIT17") + E("ELEV20") + E("BLK "));
  EXPECT_EQ(TCPRead(*lk, *tel, 0, 100), 3);
  EXPECT_EQ(lk->tel._Q_Nummer, 17);
}

TEST_F(Pair, MalformedAnswers) {
  qdc_tcp_silence(*lk, 5);
  // An answer that starts with an end field has no table field.
  tel->tel_kind = 2;
  device(E("BLK ") + E("x") + E("BLK "));
  EXPECT_EQ(TCPCheckGet(*lk, *tel, 0), QDC_E_NOTABLE);
  EXPECT_EQ(lk->tel._E_level, 5);

  // An end field at position 0 completes nothing; a silent device then ends the wait.
  tcp_reset_recv(*tel);
  device(E("BLK 3"));
  EXPECT_EQ(TCPCheckGet(*lk, *tel, 0), QDC_Q_NOANSWER);
  EXPECT_EQ(lk->tel._E_level, 4);

  // Over-long texts are cut at the message text's size.
  tcp_reset_recv(*tel);
  device(E("PLST  ") + E("s01") + E("QUIT0") + E("ELEV10 " + std::string(500, 'x')) +
         E("ETEX" + std::string(300, 'y')) + E("BLK "));
  TCPCheckGet(*lk, *tel, 0);
  EXPECT_EQ(std::strlen(lk->tel._E_Text), sizeof lk->tel._E_Text - 1);

  // A flood of lone ESC bytes fills the field table, never past it.
  tcp_reset_recv(*tel);
  tel->tel_kind = 5;
  device(std::string(2000, '\x1b'));
  EXPECT_EQ(TCPRead(*lk, *tel, 0, 100), 0);
  EXPECT_LT(tel->TCPMSG.fidx, TCP_MAXFIELDS);
  EXPECT_EQ(tel->TCPMSG.r_bstat, TCP_BUF_OVERF);
  char rest[4096];
  while (recv(lk->line.handle, rest, sizeof rest, MSG_DONTWAIT) > 0) {
  }

  // A ring filled without an end field: a data answer is drained and read
  // again; a quit answer is no answer. The writer may be slow to start: the
  // first read waits for it as for any answer.
  tcp_reset_recv(*tel);
  std::string big;
  while (big.size() < 7000) big += E("PLTE" + std::string(50, 'a'));
  qdc_tcp_silence(*lk, tcp_answer_silence());
  std::thread writer([&] { device(big); });
  EXPECT_EQ(TCPRead(*lk, *tel, 0, 100), 0);
  EXPECT_EQ(tel->TCPMSG.r_bstat, TCP_BUF_OVERF);
  writer.join();
  qdc_tcp_silence(*lk, 5);
  tcp_reset_recv(*tel);
  tel->tel_kind = 9;
  EXPECT_EQ(TCPCheckGet(*lk, *tel, 0), QDC_Q_NOANSWER);
}

TEST_F(Pair, ClosedPeerIsSeenAtOnce) {
  tel->tel_kind = 9;
  qdc_tcp_silence(*lk, 2000);  // the full 200 s would show if the close were missed
  device(E("PLST  ") + E("s01"));
  close(dev);
  dev = -1;
  lk->hooks.trace = [this](int, const char* text) { traces.emplace_back(text); };
  EXPECT_EQ(TCPCheckGet(*lk, *tel, 0), QDC_Q_NOANSWER);
  EXPECT_EQ(lk->tel._E_level, 4);
  // Counted in the link's own reads: the close is seen at the first empty one.
  const long reads = tcp_empty_reads(traces);
  EXPECT_GE(reads, 0) << "no answer read was traced";
  EXPECT_LE(reads, 1);
}

TEST_F(Pair, DataBlocksFramedOneAfterAnother) {
  tel->tel_kind = 5;
  lk->tel._AktIdent = 'h';
  const std::string blocks = E("PLST  ") + E("h01") + E("PLNU1") + E("PLTEEpler") + E("BLK 1") + E("PLST  ") +
                             E("h01") + E("PLTEGulrot") + E("PLNU2") + E("BLK 2");
  device(blocks);
  EXPECT_EQ(TCPCheckGet(*lk, *tel, 0), 0);
  EXPECT_EQ(lk->tel._TCP_Blknr, 2u);
  EXPECT_EQ(field(tel->TCPMSG.recsidx), "PLNU1");
  EXPECT_EQ(tel->TCPMSG.receidx, 3);
  edv_fbl fbl{};
  fbl.count = 3;
  std::memcpy(fbl.e[0].sym, "PLNU", 4);
  std::memcpy(fbl.e[1].sym, "PLTE", 4);
  std::memcpy(fbl.e[2].sym, "MHDT", 4);
  EXPECT_EQ(TCPReadData(*lk, *tel, fbl), 0);
  auto value = [&](const edv_fblentry& e) {
    return std::string(reinterpret_cast<const char*>(tel->TCPMSG.r_buff + e.offs), e.len);
  };
  EXPECT_EQ(value(fbl.e[0]), "1");
  EXPECT_EQ(value(fbl.e[1]), "Epler");
  EXPECT_EQ(fbl.e[2].valid, 0);
  TCPReadBlock(*lk, *tel);
  EXPECT_EQ(tel->TCPMSG.r_bstat, TCP_BUF_COMPL);
  TCPReadData(*lk, *tel, fbl);
  EXPECT_EQ(value(fbl.e[0]), "2");
  EXPECT_EQ(value(fbl.e[1]), "Gulrot");
  // A block without any listed field.
  std::memcpy(fbl.e[0].sym, "XXXX", 4);
  std::memcpy(fbl.e[1].sym, "YYYY", 4);
  EXPECT_EQ(TCPReadData(*lk, *tel, fbl), 1);
  EXPECT_EQ(lk->tel._Q_Nummer, QDC_E_NOFIELD);
}

TEST_F(Pair, AttributeAnswers) {
  auto answer = [&](int n) {
    std::string a = E("PLST  ") + E("k01");
    for (int i = 0; i < n; ++i) a += E("F" + std::to_string(100 + i).substr(0, 3) + " 6;-5;9999999999;6;1;0");
    return a + E("QUIT0") + E("BLK ");
  };
  tel->tel_kind = 7;
  device(answer(3));
  ASSERT_EQ(TCPCheckGet(*lk, *tel, 0), 0);
  EXPECT_EQ(TCPReadAtt(*lk, *tel), 0);
  EXPECT_EQ(lk->tel._Q_Feldanz, 3);
  const edv_fdesc& d = lk->tel._Q_Feld[2];
  EXPECT_EQ(std::string(d.sym, 4), "F102");
  EXPECT_EQ(d.len, 6);
  EXPECT_EQ(qdc_lim(d.min), -5);
  EXPECT_EQ(qdc_lim(d.max), 9999999999LL);
  EXPECT_EQ(d.typ, 6);
  EXPECT_EQ(d.key, 1);
  tcp_reset_recv(*tel);
  device(answer(150));
  ASSERT_EQ(TCPCheckGet(*lk, *tel, 0), 0);
  EXPECT_EQ(TCPReadAtt(*lk, *tel), 4);
  EXPECT_EQ(lk->tel._Q_Nummer, QDC_E_FIELDS);
  EXPECT_EQ(lk->tel._Q_Feldanz, EDV_MAXFIELDS);
}

TEST_F(Pair, DummyFramesSkipped) {
  tel->tel_kind = 5;
  device(E("PLST  ") + E("l01") + E("DUMMY") + E("BLK ") + E("PLST  ") + E("l01") + E("DUMMY") + E("BLK ") +
         E("PLST  ") + E("l01") + E("PLNU4") + E("BLK 1"));
  ASSERT_EQ(TCPCheckGet(*lk, *tel, 0), 0);
  tel->TCPMSG.r_ridx = 0;
  tel->TCPMSG.r_bstat = TCP_BUF_COMPL;
  EXPECT_EQ(TPCReadDummy(*lk, *tel), 0);
  EXPECT_EQ(lk->tel._dummies, 2);
  EXPECT_EQ(field(tel->TCPMSG.recsidx), "PLNU4");
}

TEST_F(Pair, RequestExchangeOverTcp) {
  lk->dev.FLAG = 0x40;
  lk->tel._tid = 1;
  // An answer for another table is passed over; the matching one is taken.
  name("PARA  ");
  std::strcpy(lk->tel._P_Feld, "KFST  ");
  lk->tel._P_len = 6;
  lk->tel._AktIdent = 'N';
  tel->tel_kind = 2;
  device(E("XXXX  ") + E("n01") + E("QUIT0") + E("BLK "));
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    device(E("KFST  ") + E("n01") + E("QUIT0") + E("BLK "));
  });
  EXPECT_EQ(edv_req(*lk, *tel), 0);
  later.join();
  EXPECT_EQ(lk->tel._Q_Nummer, 0);
  EXPECT_EQ(sent(), E("KFST  ") + E("N01") + E("PARA") + E("BLK "));

  // An answer letter that is neither the expected one nor anything else known.
  name("UHR   ");
  lk->tel._AktIdent = 'N';
  lk->tel._errcnt = 0;
  device(E("UHR   ") + E("q01") + E("QUIT0") + E("BLK "));
  EXPECT_EQ(edv_req(*lk, *tel), 5);
  EXPECT_EQ(lk->tel._Q_Nummer, QDC_E_ACTION);
  EXPECT_EQ(lk->tel._errcnt, 1);
  sent();

  // A fetch request and an L request read nothing here: the transfer loop does.
  name("PLST  ");
  lk->tel._AktIdent = 'H';
  tel->tel_kind = 5;
  EXPECT_EQ(edv_req(*lk, *tel), 0);
  EXPECT_EQ(lk->tel._AktIdent, 'h');
  EXPECT_EQ(lk->tel._FolgKenn, 1);
  EXPECT_EQ(sent(), E("PLST  ") + E("H01") + E("BLK "));
  lk->tel._AktIdent = 'L';
  tel->tel_kind = 1;
  EXPECT_EQ(edv_req(*lk, *tel), 0);
  EXPECT_EQ(lk->tel._AktIdent, 'l');
  EXPECT_EQ(sent(), E("PLST  ") + E("L01") + E("BLK "));
}

TEST_F(Pair, TelegramLogHoldsSentAndReceivedTelegrams) {
  lk->trcfile = std::tmpfile();
  ASSERT_NE(lk->trcfile, nullptr);
  lk->par.trcm = 3;
  lk->dev.FLAG = 0x40;
  lk->tel._tid = 1;
  lk->tel._AktIdent = 'N';
  name("UHR   ");
  tel->tel_kind = 2;
  TCPPut(*lk, *tel);
  device(E("UHR   ") + E("n01") + E("QUIT0") + E("BLK "));
  tcp_reset_recv(*tel);
  EXPECT_EQ(TCPCheckGet(*lk, *tel, 0), 0);
  std::rewind(lk->trcfile);
  std::vector<std::string> lines;
  char line[256];
  while (std::fgets(line, sizeof line, lk->trcfile)) lines.emplace_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(20), E("UHR   ") + E("N01") + E("UUHR0") + E("BLK ") + "\n");
  EXPECT_EQ(lines[1].substr(20), E("UHR   ") + E("n01") + E("QUIT0") + E("BLK ") + "\n");
  std::fclose(lk->trcfile);
  lk->trcfile = nullptr;
}

TEST(TcpHelpers, EndFieldsVisibleTextAndTrimmedLength) {
  u32 blk = 99;
  auto check = [&](const std::string& s) {
    return TCPCheckBLK(reinterpret_cast<const unsigned char*>(s.data()), s.size(), blk);
  };
  EXPECT_EQ(check("BLK \x1b"), 0);
  EXPECT_EQ(blk, 0u);
  EXPECT_EQ(check("BLK 7\x1b"), 0);
  EXPECT_EQ(blk, 7u);
  EXPECT_EQ(check("BLK 7"), QDC_E_NOREPLY);  // no ESC within the bytes given
  EXPECT_EQ(check("BLX \x1b"), QDC_E_NOREPLY);
  EXPECT_EQ(check("BL"), QDC_E_NOREPLY);

  const std::string t = std::string(30, '\x1b');
  int pos = 0;
  char line[61];
  std::memset(line, '#', sizeof line);
  esc_visible(reinterpret_cast<const unsigned char*>(t.data()), int(t.size()), pos, line, 60);
  EXPECT_EQ(std::strlen(line), 55u);  // eleven " ESC " and the NUL within 60 bytes
  EXPECT_EQ(line[60], '#');
  EXPECT_EQ(pos, 11);

  EXPECT_EQ(str_rtrimlen("A   ", 4), 1u);
  EXPECT_EQ(str_rtrimlen("    ", 4), 0u);
  EXPECT_EQ(str_rtrimlen("ab c\0xy", 5), 4u);

  edv_tel g{};
  std::strcpy(g._P_Feld, "PLNU,PLTE;");
  g._P_len = 10;
  edv_fbl fbl{};
  fbl.count = 2;
  std::memcpy(fbl.e[0].sym, "PLTE", 4);
  std::memcpy(fbl.e[1].sym, "MHDT", 4);
  fbl.e[0].opt = fbl.e[1].opt = 1;
  qdc_markfields(g, fbl);
  EXPECT_EQ(fbl.e[0].opt, 1);
  EXPECT_EQ(fbl.e[1].opt, 0);
}

TEST(TcpTellog, OneLinePerTelegramWithRawBytes) {
  auto lk = std::make_unique<qdc_link>();
  const unsigned char tgm[] = "PLST  \x1bS01\x1b";
  EXPECT_EQ(tcp_tellog(*lk, tgm, 11, 0), QDC_E_FWRITE);
  lk->trcfile = std::tmpfile();
  ASSERT_NE(lk->trcfile, nullptr);
  EXPECT_EQ(tcp_tellog(*lk, tgm, 11, 0), 0);
  std::rewind(lk->trcfile);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, lk->trcfile), nullptr);
  const std::string s(line);
  EXPECT_EQ(s.substr(2, 1), ".");
  EXPECT_EQ(s.substr(17, 3), " | ");
  EXPECT_EQ(s.substr(20), std::string("PLST  \x1bS01\x1b\n"));
  std::fclose(lk->trcfile);
}

}  // namespace

// A request on a transport that this engine does not carry must fail, never
// come back as an answered request.
TEST(EdvRequest, OtherTransportsFail) {
  for (u16 prot : {2, 4, 5}) {
    auto lk = std::make_unique<qdc_link>();
    auto tel = std::make_unique<tcp_tel>();
    tcp_test_hooks(*lk, nullptr, nullptr, nullptr);
    lk->par._prot = prot;
    EXPECT_EQ(edv_req(*lk, *tel), 6) << prot;
    EXPECT_EQ(lk->tel._Q_Nummer, QDC_E_PARAM) << prot;
    EXPECT_EQ(lk->tel._E_level, 6) << prot;
  }
}
