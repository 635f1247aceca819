// The display-text and storage-text sends with stand-ins for the converter,
// the engine, the zap tool and the labeller tool, installed in a real program
// folder with real databases: what they were started with, where, and what
// the files hold.
#include "textsends.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <functional>
#include <map>
#include <vector>

#include "KorAppDb.h"
#include "KorAppState.h"
#include "SharedHelpers.h"
#include "etikettsend.h"
#include "schema.h"
#include "sendsteps.h"
#include "support/forms.h"
#include "toppbunnsend.h"

namespace korvell::korapp {
namespace {

using testing::MessageRecorder;
using testing::TempProgramRoot;

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class TextSends : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(db::setupProgramFolder(root.path().toStdString(), &error)) << error;
    for (const char* folder : {"DISPLAY", "OPPBEVARING", "TOPPBUNN", "ETIKETTER/ZQ"})
      QDir(root.path()).mkpath(folder);
    const QString src = QStringLiteral(KORVELL_SOURCE_DIR) + "/tools/standins/";
    for (const char* name : {"zqascii", "qdcwin", "QD_ZAP"}) install(src + "record.py", name);
    install(src + "UPvNet", "UPvNet");
    qputenv("STANDIN_LOG", root.file("runs.log").toUtf8());
    s = makeState(root.path());
    s.messages.visMelding = messages.visMelding();
  }
  void TearDown() override {
    for (const char* v : {"STANDIN_LOG", "STANDIN_CREATE_QDCWIN", "STANDIN_EXIT_QDCWIN", "UPVNET_DOWN"})
      qunsetenv(v);
  }
  void install(const QString& from, const QString& name) {
    ASSERT_TRUE(QFile::copy(from, root.file(name)));
    QFile::setPermissions(root.file(name), QFile::permissions(root.file(name)) | QFile::ExeOwner);
  }
  void devices(const std::string& values) {
    db::Connection c;
    ASSERT_TRUE(c.open(db::databasePath(root.path().toStdString(), db::Database::KorCom)));
    ASSERT_TRUE(c.executeScript(
        "INSERT INTO tblEnheter(EnhetsID, EnhetsNavn, EnhetsIP, EnhetsType, EnhetAktiv, EnhetIdent) VALUES " +
        values + ";"))
        << c.lastError().message;
  }
  // The runs as "program args" lines, each checked to have run in `folder`.
  // A stand-in records the name it was found under: the line's program is
  // compared without ".exe" and letter case, as the resolver finds it.
  std::string runs(const QString& folder) {
    QFile f(root.file("runs.log"));
    QStringList out;
    if (f.open(QIODevice::ReadOnly)) {
      for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
        QStringList p = line.split('\t');
        EXPECT_EQ(QFileInfo(p.value(1)).canonicalFilePath(), QFileInfo(root.file(folder)).canonicalFilePath())
            << line.toStdString();
        p.removeAt(1);
        p[0] = p[0].toLower();
        out << p.join(' ');
      }
      f.remove();
    }
    return out.join('\n').toStdString();
  }
  static std::string expected(const QStringList& lines) {
    QStringList out;
    for (QString l : lines) {
      const qsizetype blank = l.indexOf(' ');
      QString program = l.left(blank).toLower();
      if (program.endsWith(".exe")) program.chop(4);
      out << program + l.mid(blank);
    }
    return out.join('\n').toStdString();
  }

  TempProgramRoot root;
  KorAppState s;
  MessageRecorder messages;
};

TEST_F(TextSends, DisplaySendSavesWritesAndRunsItsThreeProgramsInDisplay) {
  int max = 0, steps = 0;
  ASSERT_TRUE(sendDisplay(s, {"7", "Vekt", "10.0.0.5", "ZQ"}, "Velkommen",
                          {[&](int m) { max = m; }, [&] { ++steps; }}));
  EXPECT_EQ(readAll(root.file("DISPLAY/LAST.TXT")), QByteArray("0\xA4"
                                                               "000001\xA4Velkommen"));
  EXPECT_EQ(readAll(root.file("DISPLAY/DEVTCP.TXT")), QByteArray("10.0.0.5"));
  EXPECT_EQ(runs("DISPLAY"), expected({"zqascii.exe /errZQASCII_ERR.txt /iLAST.TXT /oLAST.QD LAST.IF",
                                       "zqascii.exe /errZQASCII_ERR.txt /iDEVTCP.TXT /odevtcpdi DEVTCPDI.if",
                                       "qdcwin devtcpdi S LAST O LAST.QD"}));
  EXPECT_EQ(max, 5);
  EXPECT_EQ(steps, 5);
  EXPECT_EQ(lastDisplay_ADO(s.data, "7").value_or("<none>"), "Velkommen");
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(TextSends, DisplayFailureLogIsReportedAndRemovedAndAStaleOneIsNot) {
  // A log an earlier run left behind is not this send's failure.
  root.write("DISPLAY/ERR_LAST.LOG", "old");
  ASSERT_TRUE(sendDisplay(s, {"7", "Vekt", "10.0.0.5", "ZQ"}, "Hei"));
  EXPECT_TRUE(messages.messages.empty());
  EXPECT_FALSE(QFile::exists(root.file("DISPLAY/ERR_LAST.LOG")));

  qputenv("STANDIN_CREATE_QDCWIN", "ERR_LAST.LOG");
  EXPECT_FALSE(sendDisplay(s, {"7", "Vekt", "10.0.0.5", "ZQ"}, "Hei igjen"));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].title, "FEIL!");
  EXPECT_EQ(messages.messages[0].text, kDisplayFeilet);
  EXPECT_FALSE(QFile::exists(root.file("DISPLAY/ERR_LAST.LOG")));
  // Saved before it was sent.
  EXPECT_EQ(lastDisplay_ADO(s.data, "7").value_or("<none>"), "Hei igjen");
}

TEST_F(TextSends, AProgramThatCannotStartIsAFailedSend) {
  QFile::remove(root.file("qdcwin"));
  EXPECT_FALSE(sendDisplay(s, {"7", "Vekt", "10.0.0.5", "ZQ"}, "Hei"));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_TRUE(messages.messages[0].text.startsWith(kDisplayFeilet));
  EXPECT_TRUE(messages.messages[0].text.contains("qdcwin"));
}

// An engine that ends with a code other than 0 has failed its send, also
// where it wrote no error messages file (a device file it could not use, a
// crash, a kill): every send tells it as its failure, with how the engine
// ended; where the engine wrote its file, as the device's failure alone.
TEST_F(TextSends, AnEngineEndingWithACodeFailsEverySend) {
  devices("(7,'Vekt','10.0.0.5','ZQ',1,'7')");
  s.data.g_Kjedenavn = "Kjede";
  for (const char* t : kEtikettTabeller) root.write(QString("ETIKETTER/ZQ/%1_Kjede").arg(t), t);
  for (const char* t : {"ATST.QD", "STST.QD"}) root.write(QString("OPPBEVARING/") + t, "x");
  const SelectedDevice vekt{"7", "Vekt", "10.0.0.5", "ZQ"};
  const QString ended = "\nqdcwin endte med kode 3";
  const struct {
    const char* name;
    std::function<bool()> send;
    const char* log;  // the engine's error messages file, when it writes one
    QString message;
  } cases[] = {
      {"display", [&] { return sendDisplay(s, vekt, "Hei"); }, "", kDisplayFeilet + ended},
      {"display, file written", [&] { return sendDisplay(s, vekt, "Hei"); }, "ERR_LAST.LOG", kDisplayFeilet},
      {"top and bottom", [&] { return sendTopBottom(s, vekt, "Butikk", ""); }, "", kToppBunnFeilet + ended},
      {"label layouts", [&] { return sendLabelLayouts(s, vekt); }, "",
       "Overføring av COST feilet, sjekk at enheten er på og prøv igjen!" + ended},
      {"storage texts", [&] { return sendStorageTexts(s); }, "",
       "Overføring av tekster feilet til Vekt (10.0.0.5), sjekk at enhetene er på og prøv igjen!"},
  };
  qputenv("STANDIN_EXIT_QDCWIN", "3");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.messages.clear();
    qputenv("STANDIN_CREATE_QDCWIN", c.log);
    EXPECT_FALSE(c.send());
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text, c.message);
    QFile::remove(root.file("runs.log"));
  }
  // Only the first layout table was tried.
  qunsetenv("STANDIN_CREATE_QDCWIN");
  EXPECT_FALSE(sendLabelLayouts(s, vekt));
  EXPECT_EQ(runs("ETIKETTER"), expected({"zqascii.exe /errZQASCII_ERR.txt /iDEVTCP.TXT /otcpip tcpip.if",
                                         "qdcwin.exe tcpip S COST 0 ZQ/COST_Kjede"}));
}

TEST_F(TextSends, RefusedTextsReachNeitherTheDatabaseNorTheDevice) {
  for (const std::string& text :
       {std::string("a\u00A4b"), std::string("a\nb"), std::string("\u20ACuro\u0394")}) {
    EXPECT_FALSE(sendDisplay(s, {"7", "Vekt", "10.0.0.5", "ZQ"}, text));
  }
  EXPECT_EQ(messages.messages.size(), 3u);
  EXPECT_FALSE(lastDisplay_ADO(s.data, "7"));
  EXPECT_EQ(runs("DISPLAY"), "");
}

// A refusal of a character the device cannot show quotes what staff typed,
// never the record or the file the send builds around it.
TEST_F(TextSends, ACharacterTheDeviceCannotShowIsRefusedQuotingTheTypedText) {
  devices("(7,'Vekt','10.0.0.5','ZQ',1,'7')");
  const SelectedDevice vekt{"7", "Vekt", "10.0.0.5", "ZQ"};
  s.data.instillinger.EnhetFontHeaderZQ = "^01;";
  s.data.instillinger.EnhetFontFooterZQ = "^02;";
  const std::string arrow = "Pris \u2192 ned";
  const std::string refused = "Teksten \"" + arrow + "\" har tegnet \"\u2192\", som enheten ikke kan vise";
  const struct Case {
    const char* what;
    std::function<bool()> send;
    std::string text;
  } cases[] = {
      {"display", [&] { return sendDisplay(s, vekt, arrow); }, refused},
      {"top", [&] { return sendTopBottom(s, vekt, arrow, "Takk"); }, refused},
      {"bottom", [&] { return sendTopBottom(s, vekt, "Velkommen", arrow); }, refused},
      // A character that looks like one the device has: the minus sign.
      {"top, dash", [&] { return sendTopBottom(s, vekt, "Kj\u00F8tt \u2212 fisk", "Takk"); },
       "Teksten \"Kj\u00F8tt \u2212 fisk\" har tegnet \"\u2212\", som enheten ikke kan vise"},
      {"top, beyond the first plane", [&] { return sendTopBottom(s, vekt, "Hei \U0001F600", ""); },
       "Teksten \"Hei \U0001F600\" har tegnet \"\U0001F600\", som enheten ikke kan vise"},
      // The storage send names the slot too.
      {"storage",
       [&] {
         s.data.g_Tekster[0] = {"Oppbevares kj\u00F8lig", "1"};
         s.data.g_Tekster[3] = {arrow, "3"};
         return sendStorageTexts(s, {});
       },
       "Tekst 4: " + refused},
  };
  for (const Case& c : cases) {
    messages.messages.clear();
    EXPECT_FALSE(c.send()) << c.what;
    ASSERT_EQ(messages.messages.size(), 1u) << c.what;
    EXPECT_EQ(messages.messages[0].text, QString::fromStdString(c.text)) << c.what;
  }
  EXPECT_EQ(runs("DISPLAY") + runs("TOPPBUNN") + runs("OPPBEVARING"), "");
}

// The lines of a file whose every line ends with CR LF, the last one too.
std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    out.push_back(text.substr(at, end - at));
  EXPECT_EQ(at, text.size()) << "a last line without CR LF";
  return out;
}

// One record of a labeller's field file, with the header of its group.
struct PvRecord {
  std::string group;
  int number = 0;
  std::string text;
};
std::vector<PvRecord> pvRecords(const std::string& file) {
  std::vector<PvRecord> out;
  std::string group;
  for (const std::string& line : crlfLines(file)) {
    if (line.starts_with('!')) {
      group = line;
      continue;
    }
    const std::size_t first = line.find('|'), second = line.find('|', first + 1);
    EXPECT_NE(second, std::string::npos) << line;
    if (second != std::string::npos)
      out.push_back({group, std::stoi(line.substr(first + 1, second - first - 1)), line.substr(second + 1)});
  }
  return out;
}
const std::string kFirstGroup = "!DV05|DW01|GL2F|GT00|LX02", kDateGroup = "!DV05|DW01|GL52|GT10|LX02";
// The numbers a file writes into a group, in its order.
std::vector<int> numbersIn(const std::vector<PvRecord>& file, const std::string& group) {
  std::vector<int> out;
  for (const PvRecord& r : file)
    if (r.group == group) out.push_back(r.number);
  return out;
}

// The scale tables and the labeller's date group hold all twenty slots in
// slot order, a slot's text only where its type puts it and an empty text
// elsewhere: a slot whose type changed leaves nothing of its old text under
// its number. The labeller's first group, whose numbers its top and bottom
// texts and the articles' label texts share, holds the slots of type "1" or
// "3", and an empty record only for a slot it holds that left them.
TEST(StorageFiles, LinesTypesAndHeaders) {
  std::array<TextSlot, kAntTekster> t;
  for (auto& slot : t) slot = {"", "0"};
  t[2] = {"ABC", "2"};
  t[3] = {"DEF", "3"};
  t[4] = {"GHI", "4"};
  t[5] = {"JKL", "1"};
  t[9] = {"MNO", "1"};
  t[19] = {"PQR", "2"};
  const auto f = buildStorageFiles(t, "^6");
  const std::vector<std::string> stst = crlfLines(f.stst), atst = crlfLines(f.atstZq),
                                 pv = crlfLines(f.atstPv);
  ASSERT_EQ(stst.size(), 20u);
  ASSERT_EQ(atst.size(), 20u);
  const struct {
    int slot;
    const char *stst, *atst, *pvDato;
  } cases[] = {
      {1, "0;000001;", "0;000001;", "7|1|"},      {3, "0;000003;", "0;000003;ABC", "7|3|ABC"},
      {4, "0;000004;", "0;000004;DEF", "7|4|"},   {5, "0;000005;", "0;000005;GHI", "7|5|"},
      {6, "0;000006;JKL", "0;000006;", "7|6|"},   {9, "0;000009;", "0;000009;", "7|9|"},
      {10, "0;000010;MNO", "0;000010;", "7|10|"}, {20, "0;000020;", "0;000020;PQR", "7|20|PQR"},
  };
  ASSERT_EQ(pv.size(), 25u);
  EXPECT_EQ(std::vector<std::string>(pv.begin(), pv.begin() + 5),
            (std::vector<std::string>{kFirstGroup, "1|4|^6DEF", "1|6|^6JKL", "1|10|^6MNO", kDateGroup}));
  for (const auto& c : cases) {
    const auto i = static_cast<std::size_t>(c.slot);
    EXPECT_EQ(stst[i - 1], c.stst);
    EXPECT_EQ(atst[i - 1], c.atst);
    EXPECT_EQ(pv[4 + i], c.pvDato);
  }

  // A labeller that holds slots 1, 4, 5 and 20 as texts: those that left
  // the types "1" and "3" are emptied under their numbers, font code first;
  // the rest of the file is the same.
  const std::string held = buildStorageFiles(t, "^6", {1, 4, 5, 20}).atstPv;
  EXPECT_EQ(held, kFirstGroup +
                      "\r\n1|1|^6\r\n1|4|^6DEF\r\n1|5|^6\r\n1|6|^6JKL\r\n1|10|^6MNO\r\n1|20|^6\r\n" +
                      f.atstPv.substr(f.atstPv.find(kDateGroup)));
  EXPECT_EQ(buildStorageFiles(t, "^6", {1, 4, 5, 20}).stst, f.stst);
}

TEST_F(TextSends, StorageSendGoesToEveryDeviceByItsType) {
  devices(
      "(1,'A','127.0.0.2','ZQ',1,'1'),(2,'B','127.0.0.9','PV',0,'2'),(3,'C','127.0.0.3','pv',1,'3'),"
      "(4,'D','127.0.0.8','PV',1,'4')");
  s.data.g_Tekster[0] = {"Oppbevares kjølig", "1"};
  s.data.g_Tekster[1] = {"Best før", "2"};
  s.data.instillinger.EnhetFontOppbevaringPV = "^6";
  int steps = 0;
  ASSERT_TRUE(sendStorageTexts(s, {[](int m) { EXPECT_EQ(m, 4); }, [&] { ++steps; }}));
  EXPECT_EQ(steps, 4);
  const QStringList scale{
      "zqascii.exe /errZQASCII_ERR.txt /iDEVTCP.TXT /odevtcp DEVTCP.if",
      "zqascii /errZQASCII_ERR.txt /iATST_ZQ.TXT /oATST.QD ATST.if", "qdcwin devtcp S ATSTZQ O ATST.QD",
      "zqascii /errZQASCII_ERR.txt /iSTST.TXT /oSTST.QD STST.if", "qdcwin devtcp S STST O STST.QD"};
  const auto pv = [](const char* host) {
    return QString("UPvNet /host%1 /tid2 /errError_GH_ATST_pv.log /logLOGG_GH.log /oATST_PV.txt").arg(host);
  };
  // The fetch and zap come only while the folder has no table file; the
  // stand-ins make none, so every scale here fetches.
  QStringList first{scale[0], "qdcwin devtcp H ATST O ATST.QD", "QD_ZAP.EXE ATST.QD", scale[1],
                    scale[2], "qdcwin devtcp H STST O STST.QD", "QD_ZAP.EXE STST.QD", scale[3],
                    scale[4]};
  EXPECT_EQ(runs("OPPBEVARING"),
            expected(first + QStringList{pv("127.0.0.9")} + first + QStringList{pv("127.0.0.8")}));
  // Every slot in the scale table and the labeller's date group, its text
  // only where its type puts it; the labeller's first group only the slot
  // of type "1": its other numbers are the top text's and label texts'.
  QByteArray stst, storage = "!DV05|DW01|GL2F|GT00|LX02\r\n1|1|^6Oppbevares kj\xF8lig\r\n",
                   dates = "!DV05|DW01|GL52|GT10|LX02\r\n";
  for (int k = 1; k <= 20; ++k) {
    const QByteArray n = QByteArray::number(k);
    stst += "0;" + n.rightJustified(6, '0') + ";" + (k == 1 ? "Oppbevares kj\xF8lig" : "") + "\r\n";
    dates += "7|" + n + "|" + (k == 2 ? "Best f\xF8r" : "") + "\r\n";
  }
  EXPECT_EQ(readAll(root.file("OPPBEVARING/STST.TXT")), stst);
  for (const char* host : {"127.0.0.8", "127.0.0.9"})
    EXPECT_EQ(readAll(root.file(QString("OPPBEVARING/received/%1/ATST_PV.TXT").arg(host))), storage + dates)
        << host;
  EXPECT_EQ(readAll(root.file("OPPBEVARING/DEVTCP.TXT")), QByteArray("127.0.0.3"));
  // The record of what each labeller holds there, by its EnhetsID.
  EXPECT_EQ(readAll(root.file("OPPBEVARING/ATST_PV_SENT.TXT")), "2|1\r\n4|1\r\n");

  // With the table files there, no fetch; a labeller that is down is named.
  root.write("OPPBEVARING/ATST.QD", "x");
  root.write("OPPBEVARING/STST.QD", "x");
  qputenv("UPVNET_DOWN", "127.0.0.8");
  EXPECT_FALSE(sendStorageTexts(s));
  EXPECT_EQ(runs("OPPBEVARING"),
            expected(scale + QStringList{pv("127.0.0.9")} + scale + QStringList{pv("127.0.0.8")}));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_TRUE(messages.messages[0].text.contains("D (127.0.0.8)"));
  EXPECT_FALSE(messages.messages[0].text.contains("127.0.0.9"));
}

// Labellers for the storage sends: what each holds, as the records it got
// merged by group and number (the stand-in keeps only the last file of each
// name it received).
class StorageToLabellers : public TextSends {
 protected:
  using Holds = std::map<std::pair<std::string, int>, std::string>;
  void SetUp() override {
    TextSends::SetUp();
    devices("(8,'L1','127.0.0.8','PV',1,'8'),(9,'L2','127.0.0.9','PV',1,'9')");
    s.data.instillinger.EnhetFontOppbevaringPV = "^6;";
    s.data.instillinger.EnhetFontHeaderPV = "^4;";
    s.data.instillinger.EnhetFontFooterPV = "^2;";
    // The slots as korsetup leaves them: none of any type.
    ASSERT_TRUE(lastTekster_ADO(s.data));
    for (const TextSlot& t : s.data.g_Tekster) ASSERT_EQ(t.tekst + "/" + t.type, "/0");
  }
  // The file the labeller at `host` got from the work folder `folder`
  // (empty when none), taken into what it holds and removed.
  std::vector<PvRecord> got(const QString& host, const QString& folder, const QString& name) {
    QFile f(root.file(folder + "/received/" + host + "/" + name));
    if (!f.exists()) return {};
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const std::vector<PvRecord> file = pvRecords(f.readAll().toStdString());
    f.remove();
    for (const PvRecord& r : file) holds[host][{r.group, r.number}] = r.text;
    return file;
  }
  std::vector<PvRecord> storage(const QString& host) { return got(host, "OPPBEVARING", "ATST_PV.TXT"); }
  std::string held(const QString& host, const std::string& group, int number) {
    const auto at = holds[host].find({group, number});
    return at == holds[host].end() ? "<nothing>" : at->second;
  }

  std::string firstMessage() const {
    return messages.messages.empty() ? "" : messages.messages[0].text.toStdString();
  }

  std::map<QString, Holds> holds;
  const QString l1 = "127.0.0.8", l2 = "127.0.0.9";
};

// The first group's numbers are also the top and bottom texts (20, 21) and
// the articles' label texts (text 1 of PLU 0 to 9 is 10 to 19): a storage
// send writes there only its texts of type "1" or "3", and empties, once on
// each labeller, a slot that left them, also on a labeller that was down
// when it left.
TEST_F(StorageToLabellers, OnlyTheirOwnNumbersAndASlotThatLeftIsEmptiedOnceOnEach) {
  for (const auto& [id, host] : {std::pair{"8", l1}, std::pair{"9", l2}}) {
    ASSERT_TRUE(sendTopBottom(s, {id, "L", host.toStdString(), "PV"}, "Butikken", "Takk"));
    got(host, "TOPPBUNN", "TOPPOGBUNN_PV.TXT");
  }
  for (int i = 0; i < 4; ++i)
    s.data.g_Tekster[static_cast<std::size_t>(i)] = {"Tekst " + std::to_string(i + 1), "1"};
  s.data.g_Tekster[4] = {"Best for", "2"};
  ASSERT_TRUE(sendStorageTexts(s)) << firstMessage();
  for (const QString& host : {l1, l2}) {
    SCOPED_TRACE(host.toStdString());
    const std::vector<PvRecord> file = storage(host);
    EXPECT_EQ(numbersIn(file, kFirstGroup), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(numbersIn(file, kDateGroup).size(), 20u);
    EXPECT_EQ(held(host, kFirstGroup, 1), "^6;Tekst 1");
    EXPECT_EQ(held(host, kDateGroup, 5), "Best for");
    EXPECT_EQ(held(host, kFirstGroup, 20), "^4;Butikken");
    EXPECT_EQ(held(host, kFirstGroup, 21), "^2;Takk");
  }

  // Slot 1 moves to the date texts while L2 is down.
  s.data.g_Tekster[0] = {"Brukes innen", "2"};
  qputenv("UPVNET_DOWN", l2.toUtf8());
  EXPECT_FALSE(sendStorageTexts(s));
  EXPECT_EQ(numbersIn(storage(l1), kFirstGroup), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(storage(l2).empty());
  qunsetenv("UPVNET_DOWN");
  messages.messages.clear();
  ASSERT_TRUE(sendStorageTexts(s)) << firstMessage();
  EXPECT_EQ(numbersIn(storage(l1), kFirstGroup), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(numbersIn(storage(l2), kFirstGroup), (std::vector<int>{1, 2, 3, 4}));
  ASSERT_TRUE(sendStorageTexts(s));
  for (const QString& host : {l1, l2}) {
    SCOPED_TRACE(host.toStdString());
    EXPECT_EQ(numbersIn(storage(host), kFirstGroup), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(held(host, kFirstGroup, 1), "^6;");
    EXPECT_EQ(held(host, kDateGroup, 1), "Brukes innen");
    EXPECT_EQ(held(host, kFirstGroup, 2), "^6;Tekst 2");
    EXPECT_EQ(held(host, kFirstGroup, 20), "^4;Butikken");
    EXPECT_EQ(held(host, kFirstGroup, 21), "^2;Takk");
  }
  EXPECT_TRUE(messages.messages.empty());
}

// Before there is a record, the ATST_PV.TXT an earlier version left, with
// all twenty numbers in the first group and most of them empty, counts
// only its texts: the first send empties those that left the types "1" and
// "3", whatever font code that file was written with, and nothing else.
TEST_F(StorageToLabellers, TheFirstSendAfterAnEarlierVersionsFileEmptiesOnlyItsTexts) {
  const auto earlier = [](const std::string& font) {
    std::string file = kFirstGroup + "\r\n";
    for (int k = 1; k <= 20; ++k)
      file += "1|" + std::to_string(k) + "|" + font + (k == 3 ? "Ekstra" : "") + "\r\n";
    file += kDateGroup + "\r\n";
    for (int k = 1; k <= 20; ++k) file += "7|" + std::to_string(k) + "|\r\n";
    return QByteArray::fromStdString(file);
  };
  s.data.g_Tekster[5] = {"Kjolig", "1"};
  for (const char* font : {"^6;", "^5;"}) {
    SCOPED_TRACE(font);
    QFile::remove(root.file("OPPBEVARING/ATST_PV_SENT.TXT"));
    root.write("OPPBEVARING/ATST_PV.TXT", earlier(font));
    ASSERT_TRUE(sendStorageTexts(s)) << firstMessage();
    for (const QString& host : {l1, l2}) {
      const std::vector<PvRecord> file = storage(host);
      EXPECT_EQ(numbersIn(file, kFirstGroup), (std::vector<int>{3, 6})) << host.toStdString();
      EXPECT_EQ(held(host, kFirstGroup, 3), "^6;");
    }
    ASSERT_TRUE(sendStorageTexts(s));
    for (const QString& host : {l1, l2})
      EXPECT_EQ(numbersIn(storage(host), kFirstGroup), (std::vector<int>{6}));
  }
}

// The record is kept beside ATST_PV.TXT. One that cannot be read stops the
// send before any device gets anything; one that cannot be written after a
// labeller took the texts is told (the record then still names what the
// labeller may hold, so nothing of ours is left there unnamed).
TEST_F(StorageToLabellers, ARecordThatCannotBeReadOrWrittenIsTold) {
  const QString record = root.file("OPPBEVARING/ATST_PV_SENT.TXT");
  s.data.g_Tekster[0] = {"Kjolig", "1"};
  const struct {
    const char* what;
    QByteArray content;  // the record's, or a folder in its place
    QString message;
  } unreadable[] = {
      {"not a slot", "8|1,21\r\n", record + ": linje 1 kan ikke leses"},
      {"no key", "|1\r\n", record + ": linje 1 kan ikke leses"},
      {"twice", "8|1\r\n8|2\r\n", record + ": linje 2 kan ikke leses"},
      {"a folder", {}, record + ": "},
  };
  for (const auto& c : unreadable) {
    SCOPED_TRACE(c.what);
    messages.messages.clear();
    QFile::remove(record);
    QDir(record).removeRecursively();
    if (c.content.isNull()) {
      QDir().mkpath(record);
    } else {
      root.write("OPPBEVARING/ATST_PV_SENT.TXT", c.content);
    }
    EXPECT_FALSE(sendStorageTexts(s));
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_TRUE(messages.messages[0].text.startsWith(c.message)) << messages.messages[0].text.toStdString();
    EXPECT_EQ(runs("OPPBEVARING"), "");
    if (!c.content.isNull()) {
      EXPECT_EQ(readAll(record), c.content);
    }
  }
  QDir(record).removeRecursively();

  // The labeller tool runs, and the record can no longer be written.
  messages.messages.clear();
  s.runAndWait = [&](const QStringList& argv, const QString&) {
    if (argv.value(0) == "UPvNet" && QFileInfo(record).isFile()) {
      QFile::remove(record);
      QDir().mkpath(record);
    }
    return 0;
  };
  EXPECT_FALSE(sendStorageTexts(s));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_TRUE(messages.messages[0].text.startsWith("Overføring av tekster feilet: " + record + ": "))
      << messages.messages[0].text.toStdString();
}

// A template the converter cannot use (5) is removed and fetched again,
// once; a refusal ends that table's send before the engine sends a table
// file this send did not make, the scale's next table still goes, and the
// converter's reason is told.
TEST_F(TextSends, AnUnusableTemplateIsFetchedAgainOnceAndARefusalSkipsOnlyItsTable) {
  devices("(1,'A','127.0.0.2','ZQ',1,'1')");
  const QString devtcp = "zqascii.exe /errZQASCII_ERR.txt /iDEVTCP.TXT /odevtcp DEVTCP.if";
  const QString convert = "zqascii /errZQASCII_ERR.txt /iATST_ZQ.TXT /oATST.QD ATST.if";
  const QStringList stst{"zqascii /errZQASCII_ERR.txt /iSTST.TXT /oSTST.QD STST.if",
                         "qdcwin devtcp S STST O STST.QD"};
  const struct {
    int code;
    QStringList runs;
  } cases[] = {
      {5,
       QStringList{devtcp, convert, "qdcwin devtcp H ATST O ATST.QD", "QD_ZAP.EXE ATST.QD", convert} + stst},
      {3, QStringList{devtcp, convert} + stst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    messages.messages.clear();
    root.write("OPPBEVARING/ATST.QD", "old");
    root.write("OPPBEVARING/STST.QD", "old");
    // An earlier refusal's line must not be told again.
    root.write("OPPBEVARING/ZQASCII_ERR.txt", "tidligere feil\r\n");
    QStringList ran;
    s.runAndWait = [&](const QStringList& argv, const QString& folder) {
      ran << argv.join(' ');
      if (!argv.contains("/oATST.QD")) return 0;
      QFile err(QDir(folder).filePath("ZQASCII_ERR.txt"));
      EXPECT_TRUE(err.open(QIODevice::Append));
      err.write("ATST_ZQ.TXT linje 1: f\xF8rste feil\r\nATST_ZQ.TXT linje 2: andre feil\r\n");
      return c.code;
    };
    EXPECT_FALSE(sendStorageTexts(s));
    EXPECT_EQ(ran.join('\n').toStdString(), c.runs.join('\n').toStdString());
    EXPECT_EQ(QFile::exists(root.file("OPPBEVARING/ATST.QD")), c.code != 5);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text,
              "Overføring av tekster feilet: zqascii kunne ikke lage ATST.QD: ATST_ZQ.TXT linje 1: første "
              "feil\nATST_ZQ.TXT linje 2: andre feil");
  }
}

// A step that fails on one scale ends only its table's send there: the
// scale's other table and the next scale get theirs, and the failure is
// told as the step's own (the scale named for its log, the converter's
// reason for a refusal). A template whose fetch failed is not kept.
TEST_F(TextSends, AFailedStepEndsOnlyItsTableOnItsScale) {
  devices("(1,'A','127.0.0.2','ZQ',1,'1'),(2,'B','127.0.0.3','ZQ',1,'2')");
  const QString devtcp = "zqascii.exe /errZQASCII_ERR.txt /iDEVTCP.TXT /odevtcp DEVTCP.if";
  const QString fetchAtst = "qdcwin devtcp H ATST O ATST.QD", zapAtst = "QD_ZAP.EXE ATST.QD";
  const QStringList atst{"zqascii /errZQASCII_ERR.txt /iATST_ZQ.TXT /oATST.QD ATST.if",
                         "qdcwin devtcp S ATSTZQ O ATST.QD"};
  const QStringList stst{"zqascii /errZQASCII_ERR.txt /iSTST.TXT /oSTST.QD STST.if",
                         "qdcwin devtcp S STST O STST.QD"};
  const QStringList whole = QStringList{devtcp} + atst + stst;
  const QString scaleA =
      "Overføring av tekster feilet til A (127.0.0.2), sjekk at enhetene er på og prøv igjen!";
  const struct {
    const char* name;
    QString failing;  // the step that fails on scale A
    bool templateThere;
    QStringList onA, onB;
    QString message;
  } cases[] = {
      {"template not given", fetchAtst, false, QStringList{devtcp, fetchAtst} + stst,
       QStringList{devtcp, fetchAtst, zapAtst} + atst + stst, scaleA},
      {"ATSTZQ not taken", atst[1], true, whole, whole, scaleA},
      {"STST refused", stst[0], true, QStringList{devtcp} + atst + stst.mid(0, 1), whole,
       "Overføring av tekster feilet: zqascii kunne ikke lage STST.QD: STST.TXT linje 1: feil"},
      {"device file refused", devtcp, true, QStringList{devtcp}, whole,
       "Overføring av tekster feilet: zqascii kunne ikke lage devtcp: DEVTCP.TXT linje 1: feil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.messages.clear();
    QFile::remove(root.file("OPPBEVARING/ATST.QD"));
    if (c.templateThere) root.write("OPPBEVARING/ATST.QD", "old");
    root.write("OPPBEVARING/STST.QD", "old");
    QStringList ran;
    s.runAndWait = [&](const QStringList& argv, const QString& folder) {
      const QString line = argv.join(' ');
      ran << line;
      const QDir dir(folder);
      if (argv.value(3) == "ATST" && argv.value(2) == "H") root.write("OPPBEVARING/ATST.QD", "fetched");
      if (line != c.failing || readAll(dir.filePath("DEVTCP.TXT")) != "127.0.0.2") return 0;
      if (!isConverter(argv)) {
        root.write("OPPBEVARING/" + kOppbevaringLogg, "Q52001 L4\r\n");
        return 0;
      }
      const QString input = argv.value(2).mid(2);
      root.write("OPPBEVARING/ZQASCII_ERR.txt", (input + " linje 1: feil\r\n").toUtf8());
      return 3;
    };
    EXPECT_FALSE(sendStorageTexts(s));
    EXPECT_EQ(ran.join('\n').toStdString(), (c.onA + c.onB).join('\n').toStdString());
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text, c.message);
    // What A's failed fetch left was removed, and B fetched its own.
    EXPECT_EQ(readAll(root.file("OPPBEVARING/ATST.QD")), c.templateThere ? "old" : "fetched");
  }
}

TEST_F(TextSends, StorageSendWithoutDevicesStartsNothing) {
  EXPECT_FALSE(sendStorageTexts(s));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, kIngenEnheter);
  EXPECT_FALSE(QFile::exists(root.file("OPPBEVARING/ATST_ZQ.TXT")));
}

TEST(ToppBunnFiles, FontCodesAndLines) {
  EXPECT_EQ(kfstTxt("^05;", "^01;", "A", ""), "0\u00A4000001\u00A4^05;A\r\n0\u00A4000002\u00A4^01;\r\n");
  EXPECT_EQ(topBottomPvTxt("^4;", "^2;", "A", "B"),
            "!DV05|DW01|GL2F|GT00|LX02\r\n1|20|^4;A\r\n1|21|^2;B\r\n");
}

TEST_F(TextSends, ToppBunnToAScaleSavesWritesKfstAndRunsTheEngine) {
  s.data.instillinger.EnhetFontFooterZQ = "^05;";
  s.data.instillinger.EnhetFontHeaderZQ = "^01;";
  devices("(7,'Vekt','10.0.0.5','ZQ',1,'7')");
  int max = 0, steps = 0;
  ASSERT_TRUE(sendTopBottom(s, {"7", "Vekt", "10.0.0.5", "ZQ"}, "Fisk & Vilt<LF>Storgata 1", "Takk|for nå",
                            {[&](int m) { max = m; }, [&] { ++steps; }}));
  // "<LF>" goes as typed; "|" is no separator in the scale's table.
  EXPECT_EQ(readAll(root.file("TOPPBUNN/KFST.TXT")),
            QByteArray("0\xA4"
                       "000001\xA4^05;Fisk & Vilt<LF>Storgata 1\r\n0\xA4"
                       "000002\xA4^01;Takk|for n\xE5\r\n"));
  EXPECT_EQ(readAll(root.file("TOPPBUNN/DEVTCP.TXT")), QByteArray("10.0.0.5"));
  EXPECT_EQ(runs("TOPPBUNN"), expected({"zqascii.exe /errZQASCII_ERR.txt /iDEVTCP.TXT /odevtcp DEVTCP.if",
                                        "zqascii.exe /errZQASCII_ERR.txt /iKFST.txt /oKFST.QD KFST.if",
                                        "qdcwin devtcp S KFST O KFST.QD"}));
  EXPECT_EQ(max, kToppBunnStegZQ);
  EXPECT_EQ(steps, kToppBunnStegZQ);
  const auto saved = lastToppBunn_ADO(s.data, "7");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->topp, "Fisk & Vilt<LF>Storgata 1");
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(TextSends, ToppBunnToALabellerGoesThroughItsToolOnly) {
  s.data.instillinger.EnhetFontHeaderPV = "^4;";
  s.data.instillinger.EnhetFontFooterPV = "^2;";
  devices("(8,'Merker','127.0.0.8','PV',1,'8')");
  int steps = 0;
  ASSERT_TRUE(sendTopBottom(s, {"8", "Merker", "127.0.0.8", "PV"}, "A", "B",
                            {[](int m) { EXPECT_EQ(m, kToppBunnStegPV); }, [&] { ++steps; }}));
  EXPECT_EQ(steps, kToppBunnStegPV);
  EXPECT_EQ(runs("TOPPBUNN"), expected({"upvnet /host127.0.0.8 /tid2 /errError_GH_TOPPOGBUNN_pv.log "
                                        "/logLOGG_GH.log /oTOPPOGBUNN_PV.TXT"}));
  EXPECT_EQ(readAll(root.file("TOPPBUNN/received/127.0.0.8/TOPPOGBUNN_PV.TXT")),
            QByteArray("!DV05|DW01|GL2F|GT00|LX02\r\n1|20|^4;A\r\n1|21|^2;B\r\n"));
  EXPECT_FALSE(QFile::exists(root.file("TOPPBUNN/DEVTCP.TXT")));

  // A labeller that is down: the message, its log removed, the texts kept.
  qputenv("UPVNET_DOWN", "127.0.0.8");
  EXPECT_FALSE(sendTopBottom(s, {"8", "Merker", "127.0.0.8", "PV"}, "Ny", ""));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].title, "FEIL!");
  EXPECT_EQ(messages.messages[0].text, kToppBunnFeilet);
  EXPECT_FALSE(QFile::exists(root.file("TOPPBUNN/Error_GH_TOPPOGBUNN_pv.log")));
  EXPECT_EQ(lastToppBunn_ADO(s.data, "8").value_or(TopBottom{"<none>", ""}).topp, "Ny");
}

TEST_F(TextSends, ToppBunnScaleFailureIsReportedAndItsLogRemoved) {
  devices("(7,'Vekt','10.0.0.5','ZQ',1,'7')");
  qputenv("STANDIN_CREATE_QDCWIN", "ERR_TCP.LOG");
  EXPECT_FALSE(sendTopBottom(s, {"7", "Vekt", "10.0.0.5", "ZQ"}, "Butikk", ""));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, kToppBunnFeilet);
  EXPECT_FALSE(QFile::exists(root.file("TOPPBUNN/ERR_TCP.LOG")));
  EXPECT_EQ(lastToppBunn_ADO(s.data, "7").value_or(TopBottom{}).topp, "Butikk");
}

TEST_F(TextSends, ToppBunnRefusesSeparatorsAndUnknownTypesBeforeSaving) {
  devices(
      "(7,'Vekt','10.0.0.5','ZQ',1,'7'),(8,'Merker','127.0.0.8','PV',1,'8'),(9,'X','127.0.0.9','zq',1,'9')");
  struct Case {
    SelectedDevice enhet;
    std::string topp, bunn;
  } cases[] = {{{"7", "Vekt", "10.0.0.5", "ZQ"}, "a\u00A4b", ""},
               {{"7", "Vekt", "10.0.0.5", "ZQ"}, "", "a\nb"},
               {{"7", "Vekt", "10.0.0.5", "ZQ"}, "\u0394", ""},
               {{"8", "Merker", "127.0.0.8", "PV"}, "", "a|b"},
               {{"9", "X", "127.0.0.9", "zq"}, "gyldig", ""}};
  for (const Case& c : cases) EXPECT_FALSE(sendTopBottom(s, c.enhet, c.topp, c.bunn)) << c.topp << c.bunn;
  EXPECT_EQ(messages.messages.size(), std::size(cases));
  for (const char* id : {"7", "8", "9"}) {
    const auto t = lastToppBunn_ADO(s.data, id);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->topp + t->bunn, "") << id;
  }
  EXPECT_EQ(runs("TOPPBUNN"), "");
}

class LabelLayouts : public TextSends {
 protected:
  void SetUp() override {
    TextSends::SetUp();
    s.data.g_Kjedenavn = "Kjede";
    // One installed in other letter case: it is found all the same.
    for (const char* t : kEtikettTabeller)
      root.write(QString("ETIKETTER/ZQ/%1_Kjede").arg(t == std::string("FTST") ? "ftst" : t), t);
  }
  std::string sendsWithSteps(std::vector<int>* percents) {
    int max = 0, value = 0;
    sendLabelLayouts(
        s, {"5", "Vekt", "10.0.0.5", "ZQ"},
        {[&](int m) { max = m; }, [&] { percents->push_back(std::min(100, 100 * ++value / max)); }});
    return runs("ETIKETTER");
  }
  QStringList engine(int from, int to) {
    QStringList l;
    for (int i = from; i < to; ++i) {
      const QString t = kEtikettTabeller[static_cast<std::size_t>(i)];
      l << QString("qdcwin.exe tcpip S %1 0 ZQ/%2_Kjede").arg(t, t == "FTST" ? "ftst" : t);
    }
    return l;
  }
};

TEST_F(LabelLayouts, EightTablesInOrderWithTheirProgress) {
  std::vector<int> percents;
  EXPECT_EQ(
      sendsWithSteps(&percents),
      expected(QStringList{"zqascii.exe /errZQASCII_ERR.txt /iDEVTCP.TXT /otcpip tcpip.if"} + engine(0, 8)));
  EXPECT_EQ(percents, (std::vector<int>{16, 33, 50, 66, 83, 100, 100, 100, 100, 100}));
  EXPECT_EQ(readAll(root.file("ETIKETTER/DEVTCP.TXT")), QByteArray("10.0.0.5"));
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(LabelLayouts, AMissingFileStopsBeforeTheEngineAndAFailedTableStopsTheRest) {
  QFile::remove(root.file("ETIKETTER/ZQ/HKST_Kjede"));
  std::vector<int> percents;
  EXPECT_EQ(sendsWithSteps(&percents),
            expected({"zqascii.exe /errZQASCII_ERR.txt /iDEVTCP.TXT /otcpip tcpip.if"}));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text,
            "Overføring av Etikettlayout feilet, Sjekk at ETIKETTER/ZQ/HKST_Kjede eksisterer\r\n\r\n"
            "Etikettlayoutene lages for kjeden og følger med installasjonen fra kjeden: legg dem i " +
                root.file("ETIKETTER/ZQ") + ".");

  root.write("ETIKETTER/ZQ/HKST_Kjede", "HKST");
  qputenv("STANDIN_CREATE_QDCWIN", "tcp_err.log");
  EXPECT_FALSE(sendLabelLayouts(s, {"5", "Vekt", "10.0.0.5", "ZQ"}));
  EXPECT_EQ(
      runs("ETIKETTER"),
      expected(QStringList{"zqascii.exe /errZQASCII_ERR.txt /iDEVTCP.TXT /otcpip tcpip.if"} + engine(0, 1)));
  ASSERT_EQ(messages.messages.size(), 2u);
  EXPECT_EQ(messages.messages[1].text, "Overføring av COST feilet, sjekk at enheten er på og prøv igjen!");
  EXPECT_FALSE(QFile::exists(root.file("ETIKETTER/tcp_err.log")));
}

TEST_F(LabelLayouts, LabellerGetsTheTestLayoutThroughItsTool) {
  int steps = 0;
  ASSERT_TRUE(sendLabelLayouts(s, {"6", "Merker", "127.0.0.7", "PV"},
                               {[](int m) { EXPECT_EQ(m, 2); }, [&] { ++steps; }}));
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(runs("ETIKETTER"),
            expected({"upvnet /host127.0.0.7 /tid2 /errError_GH_ETIKETT_pv.log /logLOGG_GH.log "
                      "/oPV/etikettlayoutPV.txt"}));
  EXPECT_EQ(readAll(root.file("ETIKETTER/received/127.0.0.7/etikettlayoutPV.txt")),
            QByteArray::fromStdString(labelLayoutPv()));
  EXPECT_EQ(labelLayoutPv().substr(0, 9), "!EV00|EW0");
  qputenv("UPVNET_DOWN", "127.0.0.7");
  EXPECT_FALSE(sendLabelLayouts(s, {"6", "Merker", "127.0.0.7", "PV"}));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, kEtikettPvFeilet);
}

// A type other than "ZQ" or "PV" exactly (an older or hand-edited database)
// gets nothing, and staff are told why, as the top and bottom send tells it.
TEST_F(LabelLayouts, AnUnknownTypeSendsNothingAndIsTold) {
  for (const char* type : {"zq", "pv", ""}) {
    SCOPED_TRACE(type);
    messages.messages.clear();
    EXPECT_FALSE(sendLabelLayouts(s, {"6", "X", "127.0.0.7", type}));
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].title, "FEIL!");
    EXPECT_EQ(messages.messages[0].text,
              QStringLiteral("Ukjent enhetstype \"%1\": etikettlayout ble ikke sendt.").arg(type));
  }
  EXPECT_EQ(runs("ETIKETTER"), "");
}
}  // namespace
}  // namespace korvell::korapp
