// The whole chain on loopback: a program folder installed by korsetup, the
// driver korcom started on a delivery file, one zq_transfer per scale with
// the converter zqascii, the engine qdcwin and the zap tool, and two
// simulated scales. What the scales received is compared with the delivery.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QXmlStreamReader>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include "chain_support.h"

namespace {

using namespace testing_korcom;

TEST_F(Chain, DeliveryReachesBothScalesAndAFailedScaleGetsItsArticlesAgain) {
  startScales();
  fs::path input = delivery(4, 0);
  const auto want = readDelivery(input);
  ASSERT_EQ(want.size(), 4u);

  // 1. Both scales get the delivery; the answer lists both machines.
  ASSERT_EQ(korcom(input), 0);
  expectReceived(2, want);
  expectReceived(3, want);
  std::string ans = readFile(answer());
  EXPECT_NE(ans.find("<machine name=\"Vekt 1(" + net + ".2)\">"), std::string::npos) << ans;
  EXPECT_NE(ans.find("<machine name=\"Vekt 2(" + net + ".3)\">"), std::string::npos) << ans;
  EXPECT_EQ(ans.find("result="), std::string::npos) << "no failed table: " << ans;
  EXPECT_FALSE(fs::exists(input));
  EXPECT_TRUE(fs::exists(folder() / "XML_utlegg" / "ordre_20240101_120000.xml"));
  EXPECT_EQ(sqlKorCom("SELECT EnhetsTypeBetegnelse FROM tblEnheter WHERE EnhetsNavn='Vekt 1';"),
            "ZQ Sim 200");

  // 2. The same delivery again: nothing to send.
  input = delivery(4, 0);
  ASSERT_EQ(korcom(input), 0);
  EXPECT_NE(readFile(answer()).find("INGEN OPPDATERTE PRODUKTER"), std::string::npos);
  EXPECT_TRUE(fs::exists(input));

  // 3. New prices while scale 2 is switched off: its failure is reported.
  stopSim(3);
  startSim(2);
  input = delivery(4, 1);
  const auto changed = readDelivery(input);
  ASSERT_EQ(korcom(input), 0);
  expectReceived(2, changed);
  ans = readFile(answer());
  const auto vekt2 = ans.find("Vekt 2(" + net + ".3)");
  ASSERT_NE(vekt2, std::string::npos) << ans;
  EXPECT_NE(ans.find("result=\"Q", vekt2), std::string::npos) << ans;
  // The tables not tried after the scale was found down carry a code too.
  const auto codes = results();
  EXPECT_GE(codes.size(), 2u) << ans;
  for (const std::string& code : codes) EXPECT_TRUE(std::regex_match(code, std::regex("Q[0-9]{5}"))) << ans;
  EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "1");
  EXPECT_EQ(sqlKorCom("SELECT count(*) FROM tblArtikkelMaster WHERE TransferStatus=1;"), "4");

  // 4. With the scale back, the next run sends those articles again.
  startScales();
  input = delivery(4, 1);
  ASSERT_EQ(korcom(input), 0);
  expectReceived(3, changed);
  EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "0");
  EXPECT_EQ(readFile(answer()).find("result=\"Q"), std::string::npos) << readFile(answer());
}

// The run is cut off (power cut, out of memory) at several points: while
// the delivery is imported, while the tables are made, and while the scales
// are sent to. Each time the store system hands over the same delivery
// again, and that run brings every article to both scales.
TEST_F(Chain, ARunKilledAtAnyPointLeavesTheWholeDeliveryDueForTheNextRun) {
  struct Point {
    const char* what;
    std::function<bool()> reached;
  };
  const Point points[] = {
      {"import", [&] { return log().find("#09 Starter: hentProdukter_ADO") != std::string::npos; }},
      {"tables", [&] { return log().find("#10 Starter: genererData") != std::string::npos; }},
      {"sends", [&] { return fs::exists(root / "received2.json"); }},
  };
  // A first delivery, sent whole, so that the store's memory says "sent".
  startScales();
  ASSERT_EQ(korcom(delivery(3, 0)), 0);
  long long firstPlu = 2000;
  for (const Point& p : points) {
    SCOPED_TRACE(p.what);
    startScales();
    const fs::path input = delivery(40, 0, firstPlu);
    firstPlu += 1000;
    const auto want = readDelivery(input);
    fs::remove(answer());
    fs::remove(folder() / "korcom_always.log");
    ASSERT_TRUE(killedRun(input, p.reached)) << "the run ended before the cut";
    ASSERT_FALSE(fs::exists(answer()));
    ASSERT_TRUE(fs::exists(input));

    startScales();
    ASSERT_EQ(korcom(input), 0);
    expectReceived(2, want);
    expectReceived(3, want);
    EXPECT_EQ(readFile(answer()).find("result="), std::string::npos) << readFile(answer());
    EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "0");
    EXPECT_EQ(sqlKorCom("SELECT count(*) FROM tblArtikkelMaster WHERE TransferStatus=1;"), "0");
  }
}

// A PLU the scales cannot key (12 digits, or none) is refused alone at the
// import; the other 38 articles reach both scales and the answer names both.
TEST_F(Chain, ArticlesWithATooLongOrEmptyPluAreRefusedAloneAndTheRestIsSent) {
  startScales();
  const fs::path input = delivery(40, 0);
  std::string xml = readFile(input);
  const auto setPlu = [&](const std::string& from, const std::string& to) {
    const auto at = xml.find("<norPLU>" + from + "</norPLU>");
    ASSERT_NE(at, std::string::npos) << from;
    xml.replace(at, from.size() + 17, "<norPLU>" + to + "</norPLU>");
  };
  setPlu("1003", "123456789012");
  setPlu("1017", "");
  writeFile(input, xml);
  auto want = readDelivery(input);
  want.erase("123456789012");
  want.erase("");
  ASSERT_EQ(want.size(), 38u);

  ASSERT_EQ(korcom(input), 0);
  expectReceived(2, want);
  expectReceived(3, want);
  const std::string ans = readFile(answer());
  EXPECT_NE(ans.find("<product number=\"PLST\" result=\"Q29002\">PLU 123456789012 er avvist: norPLU "
                     "&quot;123456789012&quot; har 12 sifre, vektene tar høyst 6</product>"),
            std::string::npos)
      << ans;
  EXPECT_NE(ans.find("result=\"Q29002\">Vare nr. 18 uten PLU er avvist: norPLU mangler"), std::string::npos)
      << ans;
  EXPECT_EQ(results(), (std::vector<std::string>{"Q29002", "Q29002"})) << ans;
  const std::string l = log();
  EXPECT_NE(l.find("vare nr. 4 med PLU 123456789012 er avvist"), std::string::npos);
  EXPECT_NE(l.find("vare nr. 18 uten PLU er avvist"), std::string::npos);
  EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "0");
}

// A negative price goes to scales whose price fields take a sign negative,
// zero-padded after its sign; a price of 25 digits, which no field of the
// scale's article table holds, is refused alone at the import, and the
// other 39 articles reach both scales.
TEST_F(Chain, ANegativePriceArrivesNegativeAndAPriceNoFieldHoldsIsRefusedAlone) {
  std::string layout = readFile(source("tools/zqascii/sim/PLST.json"));
  for (const std::string sym : {"GPR1", "EXPR"}) {
    const std::string from = "\"sym\": \"" + sym + "\", \"len\": 9, \"min\": 0,";
    const auto at = layout.find(from);
    ASSERT_NE(at, std::string::npos) << sym;
    layout.replace(at, from.size(), "\"sym\": \"" + sym + "\", \"len\": 9, \"min\": -99999999,");
  }
  const fs::path signedPrices = root / "PLST-signed.json";
  writeFile(signedPrices, layout);
  startScales({signedPrices}, {signedPrices});
  const fs::path input = delivery(40, 0);
  std::string xml = readFile(input);
  const auto setPrice = [&](const std::string& plu, const std::string& price) {
    const auto at = xml.find("<norPLU>" + plu + "</norPLU>");
    ASSERT_NE(at, std::string::npos) << plu;
    const auto from = xml.find("<value>", at) + 7;
    xml.replace(from, xml.find("</value>", from) - from, price);
  };
  setPrice("1005", "-34.50");
  writeFile(input, xml);
  auto want = readDelivery(input);
  ASSERT_EQ(want.at("1005").price, -3450);
  want.erase("1011");
  setPrice("1011", "1234567890123456789012345");
  writeFile(input, xml);

  ASSERT_EQ(korcom(input), 0);
  expectReceived(2, want);
  expectReceived(3, want);
  const std::string ans = readFile(answer());
  EXPECT_NE(ans.find("<product number=\"PLST\" result=\"Q29002\">PLU 1011 er avvist: tradeItemPrice "
                     "&quot;1234567890123456789012345&quot; har mer enn 15 sifre</product>"),
            std::string::npos)
      << ans;
  EXPECT_EQ(results(), (std::vector<std::string>{"Q29002"})) << ans;
  EXPECT_NE(log().find("vare nr. 12 med PLU 1011 er avvist: tradeItemPrice \"1234567890123456789012345\" har "
                       "mer enn 15 sifre"),
            std::string::npos);
}

// Names with the status link's marks, a TAB, a quote, "~" and "%": the run
// goes well, the ESS flag stays off, and the answer names both whole.
TEST_F(Chain, DeviceNamesWithAnyCharacterArriveWholeAndChangeNoStatus) {
  const std::string one = "Vekt @1";
  const std::string two = "Vekt #2\t\"~%23%";
  sqlKorCom("UPDATE tblEnheter SET EnhetsNavn='" + one + "' WHERE EnhetsNavn='Vekt 1';");
  sqlKorCom("UPDATE tblEnheter SET EnhetsNavn='" + two + "' WHERE EnhetsNavn='Vekt 2';");
  startScales();
  const fs::path input = delivery(4, 0);
  const auto want = readDelivery(input);
  ASSERT_EQ(korcom(input), 0);
  expectReceived(2, want);
  expectReceived(3, want);
  EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "0");
  EXPECT_EQ(sqlKorCom("SELECT count(*) FROM tblArtikkelMaster WHERE TransferStatus=1;"), "0");
  EXPECT_EQ(answerValues("machine", "name"),
            (std::vector<std::string>{one + "(" + net + ".2)", two + "(" + net + ".3)"}))
      << readFile(answer());
  EXPECT_TRUE(results().empty()) << readFile(answer());
  // The log shows the TAB by its name: an entry holds no control character.
  const std::string l = korvell::codepage::cp1252ToUtf8(log());
  EXPECT_NE(l.find("Vekt #2<HT>\"~%23% (" + net + ".3)(ZQ): Overføring startet..."), std::string::npos) << l;
}

// A missing, binary or misplaced korcom.ini ends the run with an error exit
// and a message naming the file, on stderr and in the log; the store's
// file stays for the next run.
TEST_F(Chain, ABrokenSettingsFileEndsTheRunSayingWhy) {
  const fs::path ini = folder() / "korcom.ini";
  const std::string good = readFile(ini);
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* says;
  };
  const Case cases[] = {
      {"missing", [&] { fs::remove(ini); }, "filen finnes ikke"},
      {"binary",
       [&] {
         writeFile(ini, std::string("\x7f"
                                    "ELF\x02\x01\x01\0\0\0[initial]\r\n",
                                    20));
       },
       "er ikke en tekstfil"},
      {"a folder",
       [&] {
         fs::remove(ini);
         fs::create_directories(ini);
       },
       "er ikke en vanlig fil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(ini);
    writeFile(ini, good);
    c.make();
    fs::remove(folder() / "korcom_always.log");
    const fs::path input = delivery(3, 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QProcess p;
    p.start(QString::fromStdString((folder() / "korcom").string()), {QString::fromStdString(input.string())});
    ASSERT_TRUE(p.waitForFinished(patienceMs(60000)));
    EXPECT_NE(p.exitCode(), 0);
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_NE(err.find(ini.string() + ": " + c.says), std::string::npos) << err;
    const std::string l = korvell::codepage::cp1252ToUtf8(log());
    EXPECT_NE(l.find(ini.string() + ": " + c.says), std::string::npos) << l;
    EXPECT_TRUE(fs::exists(input));
    EXPECT_FALSE(fs::exists(answer()));
  }
  fs::remove_all(ini);
  writeFile(ini, good);
}

// The processes whose program lies in `folder` (a device folder's transfer
// program, converter and engine).
std::vector<pid_t> processesIn(const fs::path& folder) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const fs::path exe = fs::read_symlink(e.path() / "exe", ec);
    if (!ec && exe.parent_path() == folder) out.push_back(static_cast<pid_t>(std::stoi(pid)));
  }
  return out;
}

// A scale whose transfer program leaves no result, because its device folder
// is missing (a folder rebuild cut short) or because the program is killed
// while the scale keeps it waiting, is named in the answer with each table it
// sends failed; the other scale gets the delivery, and the next run sends it
// all again.
TEST_F(Chain, AScaleWhoseTransferLeftNoResultIsAnsweredWithItsTablesFailed) {
  struct Case {
    const char* what;
    bool folderMissing;
  };
  for (const Case c : {Case{"no device folder", true}, Case{"transfer program killed", false}}) {
    SCOPED_TRACE(c.what);
    startSim(2);
    stopSim(3);
    // A scale that takes the connection and never answers: the transfer
    // program cannot end before it is killed.
    const fs::path sd = source("tools/zqascii/sim");
    QProcess silent;
    silent.setStandardOutputFile(QString::fromStdString((root / "silent.out").string()));
    silent.start(KORVELL_PYTHON, {QString::fromStdString(source("tools/scalesim/scalesim.py").string()),
                                  "--host", QString::fromStdString(net + ".3"), "--port", "1025", "--table",
                                  QString::fromStdString("PLST=" + (sd / "PLST.json").string()), "--silent"});
    ASSERT_TRUE(silent.waitForStarted(patienceMs(30000)));
    ASSERT_TRUE(listening(root / "silent.out", silent));
    const fs::path second = folder() / "ENHET_02";
    const fs::path kept = root / "ENHET_02.kept";
    if (c.folderMissing) fs::rename(second, kept);
    const fs::path input = delivery(4, c.folderMissing ? 0 : 1, 3000);
    const auto want = readDelivery(input);

    int code = -1;
    if (c.folderMissing) {
      code = korcom(input);
    } else {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      QProcess driver;
      startKorcom(driver, input);
      ASSERT_TRUE(driver.waitForStarted(patienceMs(30000)));
      bool killed = false;
      while (!driver.waitForFinished(5)) {
        // The scale's program and whatever it started end as by a power
        // failure of their own.
        for (pid_t pid : processesIn(second)) killed = ::kill(pid, SIGKILL) == 0 || killed;
      }
      for (pid_t pid : processesIn(second)) ::kill(pid, SIGKILL);
      EXPECT_TRUE(killed);
      code = driver.exitCode();
    }
    silent.terminate();
    silent.waitForFinished();
    EXPECT_EQ(code, 0);
    expectReceived(2, want);
    const auto machines = answeredMachines(answer());
    const std::map<std::string, std::vector<std::string>> expected = {
        {"Vekt 1(" + net + ".2)", {}}, {"Vekt 2(" + net + ".3)", {"PLST Q29001", "ATST Q29001"}}};
    EXPECT_EQ(machines, expected) << readFile(answer());
    EXPECT_NE(readFile(answer()).find("Tabellen ble ikke sendt til enheten"), std::string::npos);
    EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "1") << "sent again next time";
    if (c.folderMissing) {
      fs::remove_all(second);
      fs::rename(kept, second);
    }
  }
}

constexpr std::uintmax_t kTenMebibytes = 10u << 20;

// Both logs over 10 MiB are moved aside when a run starts, before any
// transfer program writes: the old text is whole in "<name>.1" (an older
// ".1" replaced), the run writes into fresh logs, and a later run leaves
// logs under the limit where they are.
TEST_F(Chain, LogsOverTenMebibytesAreMovedAsideWhenARunStarts) {
  startScales();
  const char* const logs[] = {"korcom_always.log", "korcom_ZQ.log"};
  std::map<std::string, std::string> old;
  for (const char* name : logs) {
    old[name] = std::string("GAMMEL ") + name + "\r\n" + std::string(20u << 20, 'x');
    writeFile(folder() / name, old[name]);
    writeFile(folder() / (std::string(name) + ".1"), "eldre");
  }
  fs::path input = delivery(4, 0);
  const auto want = readDelivery(input);
  ASSERT_EQ(korcom(input), 0);
  expectReceived(3, want);
  const std::string fresh[] = {"KORCOM.EXE STARTER", "Vekt 2"};
  for (int i = 0; i < 2; ++i) {
    const fs::path log = folder() / logs[i];
    EXPECT_LT(fs::file_size(log), kTenMebibytes) << logs[i];
    EXPECT_TRUE(readFile(fs::path(log) += ".1") == old[logs[i]]) << logs[i] << ": the old text is whole";
    const std::string now = korvell::codepage::cp1252ToUtf8(readFile(log));
    EXPECT_NE(now.find(fresh[i]), std::string::npos) << logs[i] << ": " << now.substr(0, 400);
  }

  // The same delivery again (nothing to send): small logs stay where they are.
  input = delivery(4, 0);
  ASSERT_EQ(korcom(input), 0);
  for (const char* name : logs) {
    EXPECT_TRUE(readFile(folder() / (std::string(name) + ".1")) == old[name]) << name;
    EXPECT_NE(readFile(folder() / name), "") << name;
  }
}

}  // namespace

namespace {

// A TCP connection from this test process to the driver's status port, made
// as soon as the driver listens; -1 when it never does within the time.
int connectWhenListening(int port, QProcess& driver) {
  int fd = -1;
  waitWhileRunning(
      driver,
      [&] {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
        ::close(fd);
        fd = -1;
        return false;
      },
      milliseconds(60000));
  return fd;
}

}  // namespace

// One scale refuses the connection (nothing listens), the other takes it and
// never answers. A local process holds a connection to the status port with
// a failure text, and a link in the answer folder names another file. The run
// ends after the silent scale's first answer wait, both scales reported
// failed, no further job on the silent one, the foreign connection ignored
// and the linked file untouched.
// The engine waits through its counting clock and the driver through its
// wait factor, so the answer wait passes in seconds.
struct SilentChain : Chain {
  std::string engineProgram() const override { return QDCWIN_COUNTED_PROGRAM; }
};

TEST_F(SilentChain, ARefusingAndASilentScaleEndTheRunAfterOneAnswerWait) {
  const fs::path sd = source("tools/zqascii/sim");
  QProcess silent;
  silent.setStandardOutputFile(QString::fromStdString((root / "sim3.out").string()));
  silent.start(KORVELL_PYTHON, {QString::fromStdString(source("tools/scalesim/scalesim.py").string()),
                                "--host", QString::fromStdString(net + ".3"), "--port", "1025", "--table",
                                QString::fromStdString("PLST=" + (sd / "PLST.json").string()), "--silent",
                                "--log", QString::fromStdString((root / "wire3.log").string())});
  ASSERT_TRUE(silent.waitForStarted(patienceMs(30000)));
  ASSERT_TRUE(listening(root / "sim3.out", silent));

  const fs::path other = root / "other.txt";
  writeFile(other, "someone else's");
  fs::create_directories(answer().parent_path());
  fs::create_symlink(other, answer());

  const fs::path input = delivery(3, 0);
  QProcess driver;
  startKorcom(driver, input);
  ASSERT_TRUE(driver.waitForStarted(patienceMs(30000)));
  const int foreign = connectWhenListening(port, driver);
  ASSERT_GE(foreign, 0);
  const std::string text = "Vekt 1@: Overføring feilet#";
  EXPECT_GT(::send(foreign, text.data(), text.size(), 0), 0);
  const bool ended = waitForEnd(driver, milliseconds(300 * 1000));
  ::close(foreign);
  silent.terminate();
  silent.waitForFinished();
  ASSERT_TRUE(ended) << "the run is held";
  EXPECT_EQ(driver.exitCode(), 0);

  EXPECT_EQ(readFile(other), "someone else's");
  ASSERT_FALSE(fs::is_symlink(answer()));
  const std::string ans = readFile(answer());
  for (const std::string& scale : {"Vekt 1(" + net + ".2)", "Vekt 2(" + net + ".3)"}) {
    const auto at = ans.find("<machine name=\"" + scale + "\">");
    ASSERT_NE(at, std::string::npos) << ans;
    EXPECT_NE(ans.find("<product number=\"PLST\" result=", at), std::string::npos) << scale << ans;
    EXPECT_NE(ans.find("<product number=\"ATST\" result=", at), std::string::npos) << scale << ans;
  }
  // The texts name both causes: nothing listening, and no answer in time.
  EXPECT_NE(ans.find("Enheten nekter forbindelse"), std::string::npos) << ans;
  EXPECT_NE(ans.find("Enheten svarer ikke"), std::string::npos) << ans;
  const std::string wire = readFile(root / "wire3.log");
  EXPECT_EQ(wire.find("+ connection"), wire.rfind("+ connection")) << "a second job on the silent scale";
  EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "1");
}

// A number that its field of the scale's article table cannot take, or a
// price that is no decimal number, refuses that article alone at the import:
// the other articles of 40 reach both scales (a shelf life written "0005"
// among them, sent as 5), and the answer and the log name each refused one.
TEST_F(Chain, ANumberNoFieldTakesRefusesItsArticleAlone) {
  struct Edit {
    int article;  // 0-based, in the delivery
    const char* element;
    const char* value;
    const char* reason;  // why it is refused; none when it is sent
  };
  struct Case {
    const char* what;
    long long firstPlu;
    std::vector<Edit> edits;
  };
  const std::string life = "minimumTradeItemLifespanFromTimeOfProduction";
  const Case cases[] = {
      {"origin and layout",
       1000,
       {{2, "norWeightOrigin", "12", "norWeightOrigin 12 ligger utenfor det vektene tar (0 til 9)"},
        {13, "norWeightOrigin", "x", "norWeightOrigin \"x\" er ikke et tall"},
        {21, "norWeightItemType", "1234567",
         "norWeightItemType 1234567 ligger utenfor det vektene tar (-99999 til 999999)"},
        {33, "norWeightItemType", "abc", "norWeightItemType \"abc\" er ikke et tall"},
        {9, life.c_str(), "0005", nullptr}}},
      {"price", 2000, {{7, "value", "12.50.1", "tradeItemPrice \"12.50.1\" er ikke et tall"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startScales();
    const fs::path input = delivery(40, 0, c.firstPlu);
    std::string xml = readFile(input);
    for (const Edit& e : c.edits) setValue(xml, std::to_string(c.firstPlu + e.article), e.element, e.value);
    writeFile(input, xml);
    auto want = readDelivery(input);
    std::vector<std::string> refused;
    for (const Edit& e : c.edits) {
      if (!e.reason) continue;
      want.erase(std::to_string(c.firstPlu + e.article));
      refused.push_back("Q29002");
    }
    ASSERT_EQ(want.size(), 40 - refused.size());

    ASSERT_EQ(korcom(input), 0);
    expectReceived(2, want);
    expectReceived(3, want);
    // The answer's quotes as a reader of the XML sees them.
    const std::string ans = std::regex_replace(readFile(answer()), std::regex("&quot;"), "\"");
    const std::string l = log();
    for (const Edit& e : c.edits) {
      const std::string plu = std::to_string(c.firstPlu + e.article);
      if (!e.reason) {
        // Sent as its plain number.
        for (int scale : {2, 3}) {
          int found = 0;
          for (const auto& v : received(scale)["PLST  "].toArray()) {
            const QJsonObject r = v.toObject();
            if (r["PNUM"].toString().toStdString() != plu) continue;
            ++found;
            EXPECT_EQ(r["HBA1"].toString().toStdString(), "5") << scale;
          }
          EXPECT_EQ(found, 1) << scale;
        }
        continue;
      }
      EXPECT_NE(ans.find("<product number=\"PLST\" result=\"Q29002\">PLU " + plu + " er avvist: " + e.reason),
                std::string::npos)
          << ans;
      EXPECT_NE(
          l.find("vare nr. " + std::to_string(e.article + 1) + " med PLU " + plu + " er avvist: " + e.reason),
          std::string::npos)
          << plu;
    }
    EXPECT_EQ(results(), refused) << ans;
  }
}

// One article priced below zero, to a scale whose template takes no sign and
// to one whose template does: the first gets the other 39 and the answer
// names the one it lacks, in the form of the articles the import refuses;
// the second gets all 40.
TEST_F(Chain, ANegativePriceStaysAwayAloneFromAScaleWhoseTemplateCannotTakeIt) {
  startScales({}, {source("tools/zqascii/sim-variants/PLST-signed.json")});
  const fs::path input = delivery(40, 0);
  setPrice(input, "1005", "-34.50");
  const auto want = readDelivery(input);
  ASSERT_EQ(want.at("1005").price, -3450);
  auto without = want;
  without.erase("1005");

  ASSERT_EQ(korcom(input), 0);
  expectReceived(2, without);
  expectReceived(3, want);
  const std::string ans = readFile(answer());
  const std::map<std::string, std::vector<std::string>> machines = {
      {"Vekt 1(" + net + ".2)", {"PLST Q29002"}}, {"Vekt 2(" + net + ".3)", {}}};
  EXPECT_EQ(answeredMachines(answer()), machines) << ans;
  EXPECT_NE(ans.find("<product number=\"PLST\" result=\"Q29002\">PLU 1005 er avvist: tradeItemPrice -34.50 "
                     "ligger utenfor det denne vekten tar (0.00 til 9999999.99 kroner)</product>"),
            std::string::npos)
      << ans;
  const std::string zqLog = korvell::codepage::cp1252ToUtf8(readFile(folder() / "korcom_ZQ.log"));
  EXPECT_NE(zqLog.find("Vekt 1 : PLST: PLU 1005 er avvist: GPR1: -03450"), std::string::npos) << zqLog;
  // The table was sent: the run counts as good, the next one sends changes only.
  EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "0");
}

// A template whose field takes no value at all (its smallest above its
// greatest) is no article's fault: fetched in the run, it fails the table
// naming the field; left from an earlier run, it is fetched again. Named
// pipes at a scale's templates hold nothing: they are fetched again too, the
// run ends and both scales get the delivery.
TEST_F(Chain, AnUnusableTemplateOrANamedPipeAtOneIsFetchedAgain) {
  const fs::path impossible = root / "PLST-impossible.json";
  const std::string layout = readFile(source("tools/zqascii/sim/PLST.json"));
  writeFile(impossible, withRange(layout, "ETLA", 2130706432, 0));
  ASSERT_NE(readFile(impossible), layout);
  startScales({impossible});
  const fs::path input = delivery(4, 0);
  const auto want = readDelivery(input);
  ASSERT_EQ(korcom(input), 0);
  expectReceived(3, want);
  std::string ans = readFile(answer());
  const std::map<std::string, std::vector<std::string>> firstRun = {
      {"Vekt 1(" + net + ".2)", {"PLST Q29001"}}, {"Vekt 2(" + net + ".3)", {}}};
  EXPECT_EQ(answeredMachines(answer()), firstRun) << ans;
  EXPECT_NE(ans.find("ETLA har grensene 2130706432 til 0"), std::string::npos) << ans;

  // The scale's template whole again, the other scale's templates made
  // named pipes: the same delivery, still due, reaches both.
  for (const char* f : {"PLST.QD", "ATST.QD"}) {
    const fs::path p = folder() / "ENHET_02" / f;
    fs::remove(p);
    ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << p;
  }
  startScales();
  const fs::path again = delivery(4, 0);
  ASSERT_EQ(korcom(again), 0) << "the run is held";
  expectReceived(2, want);
  expectReceived(3, want);
  ans = readFile(answer());
  EXPECT_TRUE(results().empty()) << ans;
  EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "0");
  const std::string zqLog = korvell::codepage::cp1252ToUtf8(readFile(folder() / "korcom_ZQ.log"));
  for (const std::string& why :
       {std::string("ETLA har grensene 2130706432 til 0)"), std::string("malfilen er ikke en vanlig fil")})
    EXPECT_NE(zqLog.find(why + "), hentes på nytt"), std::string::npos) << why << zqLog;
}

// A run whose answer cannot be written (the answer folder's place is taken)
// leaves both scales' fragments, each reporting success. In the next run the
// second scale's transfer program is missing: that scale's tables are
// answered failed, not with the earlier run's success, the delivery stays
// due, and the earlier fragments are kept under names of their own.
TEST_F(Chain, AnEarlierRunsFragmentIsNeverTakenForThisRunsResult) {
  startScales();
  const fs::path answers = answer().parent_path();
  fs::remove_all(answers);
  writeFile(answers, "x");
  ASSERT_EQ(korcom(delivery(4, 0)), 1) << "the answer could not be written";
  std::map<int, std::string> earlier;
  for (int n : {1, 2}) {
    const fs::path f = folder() / ("ENHET_0" + std::to_string(n)) / "SVAR_TMP.TXT";
    ASSERT_TRUE(fs::exists(f)) << "the fragment stays";
    earlier[n] = readFile(f);
    ASSERT_EQ(earlier[n].find("result="), std::string::npos) << earlier[n];
  }

  fs::remove(answers);
  fs::create_directories(answers);
  fs::remove(folder() / "ENHET_02" / "zq_transfer");
  startScales();
  const fs::path input = delivery(4, 1);
  const auto want = readDelivery(input);
  EXPECT_EQ(korcom(input), 0);
  expectReceived(2, want);
  EXPECT_FALSE(fs::exists(root / "received3.json")) << "the scale without a program got something";
  const std::map<std::string, std::vector<std::string>> expected = {
      {"Vekt 1(" + net + ".2)", {}}, {"Vekt 2(" + net + ".3)", {"PLST Q29001", "ATST Q29001"}}};
  EXPECT_EQ(answeredMachines(answer()), expected) << readFile(answer());
  EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "1") << "sent again next time";
  EXPECT_EQ(sqlKorCom("SELECT count(*) FROM tblArtikkelMaster WHERE TransferStatus=1;"), "4");
  // The earlier fragments are kept for a later look, this run's is read.
  for (int n : {1, 2}) {
    const fs::path dir = folder() / ("ENHET_0" + std::to_string(n));
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("SVAR_TMP_") && name.ends_with(".TXT")) kept.push_back(readFile(e.path()));
    }
    EXPECT_EQ(kept, std::vector<std::string>{earlier[n]}) << dir;
    EXPECT_FALSE(fs::exists(dir / "SVAR_TMP.TXT")) << dir;
  }
}

// A named pipe at a log's name, with nobody reading it: the driver's log, the
// transfer programs' log, and the engine's command log in a device folder. The
// run ends as usual, both scales get the delivery and the answer says so;
// a log of the run that is unusable is left as it is and named once on the
// error stream and once in the other log.
TEST_F(Chain, ANamedPipeAtALogHoldsNothingUp) {
  struct Case {
    const char* what;
    fs::path log;
    const char* otherLog;  // where it is told, or nullptr when it is not
  };
  const Case cases[] = {
      {"driver's log", folder() / "korcom_always.log", "korcom_ZQ.log"},
      {"transfer programs' log", folder() / "korcom_ZQ.log", "korcom_always.log"},
      {"engine's command log", folder() / "ENHET_01" / "qdc_cmd.1", nullptr},
  };
  long long firstPlu = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startScales();
    for (const char* name : {"korcom_always.log", "korcom_ZQ.log"}) fs::remove(folder() / name);
    fs::remove(c.log);
    ASSERT_EQ(::mkfifo(c.log.c_str(), 0644), 0);
    const fs::path input = delivery(4, 0, firstPlu);
    firstPlu += 1000;
    const auto want = readDelivery(input);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QProcess p;
    ::setenv("KORCOM_WAIT_FACTOR", "0.01", 1);
    ::setenv("KORVELL_ZQ_START_WAIT", "0.2", 1);
    p.start(QString::fromStdString((folder() / "korcom").string()), {QString::fromStdString(input.string())});
    const bool ended = p.waitForFinished(korvell::test::patienceMs(150 * 1000));
    if (!ended) {
      // Opens the pipe's other end, so that the held run can end.
      const int r = ::open(c.log.c_str(), O_RDWR | O_NONBLOCK);
      p.waitForFinished(korvell::test::patienceMs(60 * 1000));
      if (r >= 0) ::close(r);
    }
    if (!ended) {
      ADD_FAILURE() << "the run is held by the pipe";
      fs::remove(c.log);
      continue;
    }
    EXPECT_EQ(p.exitCode(), 0);
    expectReceived(2, want);
    expectReceived(3, want);
    const auto machines = answeredMachines(answer());
    const std::map<std::string, std::vector<std::string>> expected = {{"Vekt 1(" + net + ".2)", {}},
                                                                      {"Vekt 2(" + net + ".3)", {}}};
    EXPECT_EQ(machines, expected) << readFile(answer());
    if (c.otherLog) {
      // (The engine's command log goes with the run's other files.)
      struct stat st {};
      ASSERT_EQ(::lstat(c.log.c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is left as it is";
      const std::string told = c.log.string() + " er ikke en vanlig fil";
      const std::string err = p.readAllStandardError().toStdString();
      EXPECT_NE(err.find(told), std::string::npos) << err;
      EXPECT_EQ(err.find(told), err.rfind(told)) << "said more than once: " << err;
      const std::string other = korvell::codepage::cp1252ToUtf8(readFile(folder() / c.otherLog));
      EXPECT_NE(other.find(told), std::string::npos) << other.substr(0, 2000);
      EXPECT_EQ(other.find(told), other.rfind(told)) << other.substr(0, 2000);
    }
    fs::remove(c.log);
  }
}
