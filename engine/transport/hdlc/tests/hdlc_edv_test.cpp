// The EDV job protocol over the framed channel: the telegram codec on its
// own, and requests, data blocks and error telegrams against the simulator,
// which plays the device's answers as given.
#include <cstring>

#include "link/qdciop.h"
#include "transport/hdlc/hdlc_transport.h"
#include "transport/hdlc/qdcedv_framed.h"
#include "transport/hdlc/tests/hdlc_util.h"

namespace korvell::hdlc::test {
namespace {

void name6(char* out, const char* name) {
  std::memset(out, ' ', 6);
  std::memcpy(out, name, std::min<std::size_t>(6, std::strlen(name)));
}

// An answer or device telegram as a device sends it (little-endian numbers
// unless swap).
Bytes answer(u16 blk, u16 handle, char letter, u8 flag, u16 scale, const char* table, u16 code = 0,
             const Bytes& data = {}, bool swap = false) {
  Bytes t(16, 0);
  edv_put16(t.data(), blk, swap);
  edv_put16(t.data() + 2, handle, swap);
  t[4] = static_cast<u8>(letter);
  t[5] = flag;
  edv_put16(t.data() + 6, scale, swap);
  name6(reinterpret_cast<char*>(t.data() + 8), table);
  edv_put16(t.data() + 14, code, swap);
  t.insert(t.end(), data.begin(), data.end());
  return t;
}

// The link record of a protocol-2 device aimed at the simulator, with a job
// letter, table and scale in the telegram state.
struct EdvRun {
  qdc_link lk;
  std::vector<u32> sleeps;
  explicit EdvRun(const Sim& sim) {
    lk.par._prot = 2;
    lk.par.pfTimer = static_cast<std::int32_t>(simPasses());
    lk.par.retryLimit = 3;
    lk.par.blockcheck = 1;
    lk.par._tmo_exec = simTmoExec();
    lk.par._modart = 1;
    lk.par.ddId = sim.ttyA();
    lk.par.STYP = 'S';
    lk.par.devversion = 250;
    lk.hooks.sleep_ms = [this](u32 ms) { sleeps.push_back(ms); };
    EXPECT_EQ(qdc_open(lk), 0);
  }
  ~EdvRun() { qdc_release(lk, 0); }
  // Sends block 1 of a send job on handle 3: its last block, of `recs`
  // records of 10 bytes.
  u16 sendLastBlock(int recs) {
    edv_tel& g = lk.tel;
    g._ablk = 1;
    g._IntAktHan = 3;
    g._AktIdent = 'S';
    g._FolgKenn = 0;
    g._blkrecs = static_cast<decltype(g._blkrecs)>(recs);
    g.arec = g.maxrec = static_cast<decltype(g.arec)>(recs);
    g._Blklen = static_cast<decltype(g._Blklen)>(10 * recs);
    u8 blk[QDC_BLKDATA] = {};
    qdc_telout_of(lk, blk);
    return qdc_send_block(lk);
  }
  u16 request(char letter, const char* table, u16 scale, const std::string& pfeld = "") {
    edv_tel& g = lk.tel;
    g._AktIdent = letter;
    g._FolgKenn = 0;
    g._tid = scale;
    name6(g._D_Name, table);
    std::memcpy(g._P_Feld, pfeld.data(), pfeld.size());
    g._P_len = static_cast<u32>(pfeld.size());
    return qdc_request(lk);
  }
};

// The telegrams the simulator kept, in hex.
std::vector<std::string> kept(const Sim& sim) {
  std::vector<std::string> out;
  for (const auto& l : sim.lines())
    if (l.rfind("TEL ", 0) == 0) out.push_back(l.substr(4));
  return out;
}

TEST(EdvCodec, RequestCarriesTheJobInTheDevicesByteOrder) {
  qdc_link lk;
  lk.par.INMO = 1;
  lk.par.eng_version = 9;
  lk.par.eng_date = 0x01020304;
  edv_tel& g = lk.tel;
  g._AktIdent = 'N';
  g._tid = 5;
  name6(g._D_Name, "UHR");
  std::memcpy(g._P_Feld, "\x11\x22\x33\x44", 4);
  g._P_len = 4;
  EXPECT_EQ(tohex(edv_request_tel(lk)),
            "00010000"
            "4e00"
            "0005" +
                tohex(hex("554852202020")) + "11223344");

  // The password job: 8 bytes of the engine's identification, then the
  // password and its terminating zero.
  g._AktIdent = 'P';
  g._tid = 0;
  name6(g._D_Name, "PASSW");
  std::memset(g._P_Feld, 0, sizeof g._P_Feld);
  std::memcpy(g._P_Feld + 8, "ABCDEFGHIJKLMNOPQRST", 20);
  g._P_len = 29;
  const Bytes p = edv_request_tel(lk);
  ASSERT_EQ(p.size(), 14u + 29u);
  EXPECT_EQ(tohex(p.data() + 14, 8), "0009000001020304");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data() + 22), 20), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(p.back(), 0);

  // A password request without data carries no identification; FILTER asks for PARA.
  g._P_len = 0;
  EXPECT_EQ(edv_request_tel(lk).size(), 14u);
  g._AktIdent = 'N';
  name6(g._D_Name, "FILTER");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(edv_request_tel(lk).data() + 8), 6), "PARA  ");
}

TEST(EdvCodec, DescriptorFormFollowsDeviceTypeAndVersion) {
  struct Case {
    char styp;
    u16 version;
    std::size_t bytes;
    u16 count, code, level;
  };
  const Case cases[] = {
      {'S', 249, 30, 3, 0, 0},     {'S', 250, 52, 2, 0, 0},
      {'S', 149, 30, 0, 0, 0},     {'A', 280, 30, 3, 0, 0},
      {'A', 281, 52, 2, 0, 0},     {'A', 205, 30, 0, 0, 0},
      {'S', 200, 1000, 100, 0, 0}, {'S', 200, 1010, 100, QDC_E_FIELDS, 4},
  };
  for (const Case& c : cases) {
    qdc_link lk;
    lk.par.STYP = c.styp;
    lk.par.devversion = c.version;
    Bytes d(c.bytes, 0);
    for (std::size_t i = 0; i + 10 <= d.size(); i += 10) std::memcpy(d.data() + i, "ABCD", 4);
    if (c.bytes == 52) {
      // Long form: length 7, minimum 0, maximum 99, type 6 at byte 22.
      d.assign(52, 0);
      for (int i = 0; i < 2; ++i) {
        u8* p = d.data() + i * 26;
        std::memcpy(p, i ? "PRIS" : "PLUN", 4);
        p[4] = 7;
        p[18] = 99;  // maximum: high half, then low half
        p[22] = 6;
        p[23] = i == 0;
      }
    }
    edv_take_descriptors(lk, 's', d.data(), d.size());
    SCOPED_TRACE(std::string(1, c.styp) + std::to_string(c.version) + "/" + std::to_string(c.bytes));
    EXPECT_EQ(lk.tel._Q_Feldanz, c.count);
    EXPECT_EQ(lk.tel._Q_Nummer, c.code);
    EXPECT_EQ(lk.tel._E_level, c.level);
    if (c.bytes == 52) {
      EXPECT_EQ(std::string(lk.tel._Q_Feld[1].sym, 4), "PRIS");
      EXPECT_EQ(lk.tel._Q_Feld[0].len, 7);
      EXPECT_EQ(lk.tel._Q_Feld[0].typ, 6);
      EXPECT_EQ(lk.tel._Q_Feld[0].key, 1);
      EXPECT_EQ(qdc_lim(lk.tel._Q_Feld[0].max), 99);
    }
  }
  // An h answer without descriptors while none are known.
  qdc_link lk;
  edv_take_descriptors(lk, 'h', nullptr, 0);
  EXPECT_EQ(lk.tel._Q_Nummer, QDC_E_NODESC);
  EXPECT_EQ(lk.tel._E_level, 4);
}

TEST(EdvCodec, ProgramIdentificationAndWareValues) {
  qdc_link lk;
  Bytes id(20, 0);
  id[1] = 2;
  id[2] = 50;
  std::memcpy(id.data() + 8, "SCALEPROGRAM", 12);
  edv_take_prog(lk, id.data(), id.size());
  EXPECT_EQ(lk.par.devversion, 250);
  EXPECT_EQ(std::string(lk.dev.PROG.data(), 12), "SCALEPROGRAM");
  EXPECT_EQ(lk.dev.KUND[0], 0);
  EXPECT_EQ(lk.tel._E_level, 0);

  id[0] = 0x40;  // a flag the device file does not allow
  id[1] = 1;     // and a program too old for a type S device
  edv_take_prog(lk, id.data(), id.size());
  EXPECT_EQ(lk.tel._Q_Nummer, QDC_E_VERS);
  EXPECT_EQ(lk.tel._E_level, 3);
  lk.tel = edv_tel{};
  id[1] = 2;
  edv_take_prog(lk, id.data(), id.size());
  EXPECT_EQ(lk.tel._Q_Nummer, QDC_E_FLAG);
  EXPECT_EQ(lk.tel._E_level, 6);
  EXPECT_EQ(lk.dev.VERS, 2);  // taken all the same

  Bytes ware = {1, 0, 0, 0, 2, 0, 0, 0};
  edv_take_ware(lk, ware.data(), ware.size());
  EXPECT_EQ(lk.tel.ware.WRSO, 1u);
  EXPECT_EQ(lk.tel.ware.WRIS, 2u);
  EXPECT_EQ(lk.tel._tid, 32);
  // A text length beyond the text's room is cut to it.
  Bytes big(138, 'w');
  edv_put16(big.data() + 8, 500, false);
  edv_take_ware(lk, big.data(), big.size());
  EXPECT_EQ(lk.tel.ware.WLIS_len, 128);
}

// The answer to a request, played by the simulator, against what the
// request step makes of it.
struct AnswerCase {
  const char* what;
  char letter;
  const char* table;
  u16 scale;
  Bytes answer;
  u16 code, level;
  char after;  // the letter the telegram state holds afterwards
};

class EdvAnswers : public testing::TestWithParam<AnswerCase> {};

TEST_P(EdvAnswers, RequestJudgesTheAnswer) {
  const AnswerCase& c = GetParam();
  Sim sim(Sim::Line::Pty, {"--tell", tohex(c.answer)});
  EdvRun run(sim);
  run.request(c.letter, c.table, c.scale);
  EXPECT_EQ(run.lk.tel._Q_Nummer, c.code);
  EXPECT_EQ(run.lk.tel._E_level, c.level);
  EXPECT_EQ(run.lk.tel._AktIdent, c.after);
  ASSERT_GE(sim.countSoon("TEL ", 1), 1);
  const std::string req = kept(sim).front();
  EXPECT_EQ(req.substr(8, 2), tohex(Bytes{static_cast<u8>(c.letter)}));
}

Bytes level_err(u16 code, u8 level, const std::string& text, u8 flag = 0) {
  Bytes t = answer(1, 7, 'E', flag, 1, "PLST", code);
  t.push_back(level);
  t.insert(t.end(), text.begin(), text.end());
  return t;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EdvAnswers,
    testing::Values(
        AnswerCase{"good", 'N', "UHR", 1, answer(1, 3, 'n', 0, 1, "UHR"), 0, 0, 'n'},
        AnswerCase{"otherletter", 'N', "UHR", 1, answer(1, 3, 'x', 0, 1, "UHR"), QDC_E_ACTION, 5, 'x'},
        AnswerCase{"blocknumber", 'N', "UHR", 1, answer(2, 3, 'n', 0, 1, "UHR"), QDC_E_BLKNR, 3, 'n'},
        AnswerCase{"flag", 'S', "PLST", 1, answer(1, 3, 's', 1, 1, "PLST"), QDC_E_FOLGKENN, 3, 's'},
        AnswerCase{"table", 'N', "UHR", 1, answer(1, 3, 'n', 0, 1, "PLST"), QDC_E_TABLE, 3, 'n'},
        AnswerCase{"scale", 'S', "PLST", 1, answer(1, 3, 's', 0, 2, "PLST"), QDC_E_SCALEID, 4, 's'},
        AnswerCase{"progscale", 'N', "PROG", 1, answer(1, 3, 'n', 0, 2, "PROG"), 0, 0, 'n'},
        AnswerCase{"filter", 'N', "FILTER", 1, answer(1, 3, 'n', 0, 1, "PARA"), 0, 0, 'n'},
        AnswerCase{"short", 'N', "UHR", 1, Bytes(10, 'n'), QDC_E_TELLEN, 3, 'n'},
        AnswerCase{"error9", 'S', "PLST", 1, level_err(52050, 9, "full"), 52050, 9, 'e'},
        AnswerCase{"errorflag", 'S', "PLST", 1, level_err(4711, 2, "x", 1), QDC_E_FOLGKENN, 3, 'E'}),
    [](const testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.what); });

TEST(EdvErrors, DeviceErrorIsAcknowledgedWithItsHandle) {
  Sim sim(Sim::Line::Pty, {"--tell", tohex(level_err(52050, 9, "memory full"))});
  EdvRun run(sim);
  run.request('S', "PLST", 1);
  EXPECT_EQ(run.lk.rejected_block, 1);
  ASSERT_GE(sim.countSoon("TEL ", 2), 2);
  const Bytes ack = hex(kept(sim)[1]);
  ASSERT_EQ(ack.size(), 16u);
  EXPECT_EQ(ack[4], 'e');
  EXPECT_EQ(edv_get16(ack.data() + 2, false), 7);
  EXPECT_EQ(edv_get16(ack.data() + 14, false), 52050);
}

TEST(EdvErrors, SevereDeviceErrorIsAnsweredWithAnErrorTelegram) {
  // The device answers the engine's error telegram with its acknowledgement.
  Sim sim(Sim::Line::Pty,
          {"--tell", tohex(level_err(4711, 10, "bad")), "--tell", tohex(answer(1, 7, 'e', 0, 1, "PLST"))});
  EdvRun run(sim);
  run.request('S', "PLST", 1);
  EXPECT_EQ(run.lk.tel._Q_Nummer, QDC_E_ERRLEVEL);
  EXPECT_EQ(run.lk.tel._E_level, 3);
  ASSERT_GE(sim.countSoon("TEL ", 2), 2);
  const Bytes err = hex(kept(sim)[1]);
  ASSERT_EQ(err.size(), 17u);
  EXPECT_EQ(err[4], 'E');
  EXPECT_EQ(edv_get16(err.data() + 14, false), QDC_E_ERRLEVEL);
  EXPECT_EQ(err[16], 3);
}

TEST(EdvBlocks, SentBlockCollectsItsDummyFramesAndTheFinalReply) {
  // A last block of 3 records: two dummy frames, then the final reply.
  Sim sim(Sim::Line::Pty, {"--tell", "010003007301", "--tell", "010003007301", "--tell",
                           tohex(answer(1, 3, 's', 0, 1, "PLST"))});
  EdvRun run(sim);
  edv_tel& g = run.lk.tel;
  EXPECT_EQ(run.sendLastBlock(3), 0);
  EXPECT_EQ(g._E_level, 0);
  EXPECT_EQ(g._AktIdent, 's');
  ASSERT_GE(sim.countSoon("TEL ", 1), 1);
  const Bytes sent = hex(kept(sim)[0]);
  EXPECT_EQ(sent.size(), 36u);
  EXPECT_EQ(tohex(sent.data(), 6), "010003005300");
}

TEST(EdvBlocks, DeviceMessageIsWrittenAndTheTransferGoesOn) {
  Bytes q = answer(1, 3, 'Q', 1, 1, "PLST", 4711);
  q.push_back(9);
  const std::string text = "paper low";
  q.insert(q.end(), text.begin(), text.end());
  Sim sim(Sim::Line::Pty, {"--tell", tohex(q), "--tell", tohex(answer(1, 3, 's', 0, 1, "PLST"))});
  EdvRun run(sim);
  std::vector<int> kinds;
  run.lk.hooks.status = [&](const edv_tel& t, int kind) {
    kinds.push_back(kind);
    EXPECT_EQ(t._Q_Nummer, 4711);
    EXPECT_EQ(std::string(t._E_Text), text);
  };
  edv_tel& g = run.lk.tel;
  EXPECT_EQ(run.sendLastBlock(1), 0);
  EXPECT_EQ(g._E_level, 0);
  EXPECT_EQ(g._AktIdent, 's');
  EXPECT_EQ(kinds, std::vector<int>{3});  // a level of 9 is final
}

TEST(EdvErrors, ErrorTelegramAnswerWithAFlagFails) {
  // The engine's error telegram is answered with more blocks to follow, at
  // a level as severe as its own: the answer's fault stands.
  Bytes e = answer(1, 0, 'e', 1, 1, "ERROR");
  e.push_back(4);
  Sim sim(Sim::Line::Pty, {"--tell", tohex(e)});
  EdvRun run(sim);
  edv_tel& g = run.lk.tel;
  g._Q_Nummer = QDC_E_ACTION;
  g._E_level = 4;
  g._AktIdent = 'E';
  EXPECT_EQ(edv_err_framed(run.lk, 1), QDC_E_FOLGKENN);
  EXPECT_EQ(g._E_level, 4);
  ASSERT_GE(sim.countSoon("TEL ", 1), 1);
  const Bytes err = hex(kept(sim)[0]);
  ASSERT_EQ(err.size(), 17u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(err.data() + 8), 6), "ERROR ");
  EXPECT_EQ(edv_get16(err.data() + 14, false), QDC_E_ACTION);
  EXPECT_EQ(err[16], 4);
}

TEST(EdvBlocks, ReplyWithAnotherHandleFails) {
  Sim sim(Sim::Line::Pty, {"--tell", tohex(answer(1, 9, 's', 0, 1, "PLST"))});
  EdvRun run(sim);
  edv_tel& g = run.lk.tel;
  run.sendLastBlock(1);
  EXPECT_EQ(g._Q_Nummer, QDC_E_HANDLE);
  EXPECT_EQ(g._E_level, 3);
}

TEST(EdvBlocks, LastFetchedBlockIsAcknowledgedWithItsOwnBytes) {
  Bytes last = {0x05, 0x00, 0x0b, 0x00, 'h', 0x00};
  last.insert(last.end(), 20, 'r');
  Sim sim(Sim::Line::Pty, {"--tell", tohex(last)});
  EdvRun run(sim);
  edv_tel& g = run.lk.tel;
  name6(g._D_Name, "PLST");
  g._tid = 1;
  EXPECT_EQ(qdc_receive_block(run.lk), 0);
  EXPECT_EQ(g._Blklen, 20);
  EXPECT_EQ(g._FolgKenn, 0);
  EXPECT_EQ(std::memcmp(run.lk.session()->block_data(), last.data() + 6, 20), 0);
  ASSERT_GE(sim.countSoon("TEL ", 1), 1);
  const Bytes ack = hex(kept(sim)[0]);
  ASSERT_EQ(ack.size(), 16u);
  EXPECT_EQ(tohex(ack.data(), 6), "05000b004800");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ack.data() + 8), 6), "PLST  ");
}

}  // namespace
}  // namespace korvell::hdlc::test
