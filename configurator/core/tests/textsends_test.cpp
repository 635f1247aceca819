// The display-text and storage-text sends with stand-ins for the converter,
// the engine, the zap tool and the labeller tool, installed in a real program
// folder with real databases: what they were started with, where, and what
// the files hold.
#include "textsends.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <functional>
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

// Each scale table and each labeller group holds all twenty slots in slot
// order, a slot's text only where its type puts it and an empty text
// elsewhere: a slot whose type changed leaves nothing of its old text under
// its number on a device.
TEST(StorageFiles, LinesTypesAndHeaders) {
  std::array<TextSlot, kAntTekster> t;
  for (auto& slot : t) slot = {"", "0"};
  t[2] = {"ABC", "2"};
  t[3] = {"DEF", "3"};
  t[4] = {"GHI", "4"};
  t[5] = {"JKL", "1"};
  t[9] = {"MNO", "1"};
  const auto f = buildStorageFiles(t, "^6");
  // The lines of a file whose every line ends with CR LF, the last one too.
  const auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
      out.push_back(text.substr(at, end - at));
    EXPECT_EQ(at, text.size()) << "a last line without CR LF";
    return out;
  };
  const std::vector<std::string> stst = lines(f.stst), atst = lines(f.atstZq), pv = lines(f.atstPv);
  ASSERT_EQ(stst.size(), 20u);
  ASSERT_EQ(atst.size(), 20u);
  const struct {
    int slot;
    const char *stst, *atst, *pvLagring, *pvDato;
  } cases[] = {
      {1, "0;000001;", "0;000001;", "1|1|^6", "7|1|"},
      {3, "0;000003;", "0;000003;ABC", "1|3|^6", "7|3|ABC"},
      {4, "0;000004;", "0;000004;DEF", "1|4|^6DEF", "7|4|"},
      {5, "0;000005;", "0;000005;GHI", "1|5|^6", "7|5|"},
      {6, "0;000006;JKL", "0;000006;", "1|6|^6JKL", "7|6|"},
      {9, "0;000009;", "0;000009;", "1|9|^6", "7|9|"},
      {10, "0;000010;MNO", "0;000010;", "1|10|^6MNO", "7|10|"},
      {20, "0;000020;", "0;000020;", "1|20|^6", "7|20|"},
  };
  ASSERT_EQ(pv.size(), 42u);
  EXPECT_EQ(pv[0], "!DV05|DW01|GL2F|GT00|LX02");
  EXPECT_EQ(pv[21], "!DV05|DW01|GL52|GT10|LX02");
  for (const auto& c : cases) {
    const auto i = static_cast<std::size_t>(c.slot);
    EXPECT_EQ(stst[i - 1], c.stst);
    EXPECT_EQ(atst[i - 1], c.atst);
    EXPECT_EQ(pv[i], c.pvLagring);
    EXPECT_EQ(pv[21 + i], c.pvDato);
  }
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
  // Every slot in each file, its text only where its type puts it.
  QByteArray stst, storage = "!DV05|DW01|GL2F|GT00|LX02\r\n", dates = "!DV05|DW01|GL52|GT10|LX02\r\n";
  for (int k = 1; k <= 20; ++k) {
    const QByteArray n = QByteArray::number(k);
    stst += "0;" + n.rightJustified(6, '0') + ";" + (k == 1 ? "Oppbevares kj\xF8lig" : "") + "\r\n";
    storage += "1|" + n + "|^6" + (k == 1 ? "Oppbevares kj\xF8lig" : "") + "\r\n";
    dates += "7|" + n + "|" + (k == 2 ? "Best f\xF8r" : "") + "\r\n";
  }
  EXPECT_EQ(readAll(root.file("OPPBEVARING/STST.TXT")), stst);
  EXPECT_EQ(readAll(root.file("OPPBEVARING/received/127.0.0.8/ATST_PV.TXT")), storage + dates);
  EXPECT_EQ(readAll(root.file("OPPBEVARING/DEVTCP.TXT")), QByteArray("127.0.0.3"));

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
