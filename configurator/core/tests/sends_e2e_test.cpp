// The display, storage, top/bottom and label-layout sends end to end: the
// real converter, engine and zap tool installed in a real program folder with
// the installed interface files, and a simulated scale on loopback.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <map>
#include <optional>

#include "KorAppDb.h"
#include "codepage.h"
#include "etikettsend.h"
#include "login.h"
#include "schema.h"
#include "support/child.h"
#include "support/forms.h"
#include "support/loopback.h"
#include "textsends.h"
#include "toppbunnsend.h"

namespace korvell::korapp {
namespace {

using testing::MessageRecorder;
using testing::TempProgramRoot;

const QString kSource = QStringLiteral(KORVELL_SOURCE_DIR);

class SendsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(db::setupProgramFolder(root.path().toStdString(), &error)) << error;
    root.layWorkFolders(kSource + "/tools/zqascii/install");
    for (const char* p : {ZQASCII_PROGRAM, QDCWIN_PROGRAM, QD_ZAP_PROGRAM})
      ASSERT_TRUE(QFile::link(p, root.file(QFileInfo(p).fileName())));
    // An address of its own: the scale's port is fixed.
    lease.emplace("127.24.", ".2", 1025);
    address = lease->address();
    ASSERT_FALSE(address.empty()) << "every address 127.24.N.2 is taken";
    s = makeState(root.path());
    s.messages.visMelding = messages.visMelding();
  }

  // The scale with every table the sends use, but `without`.
  void startScale(const std::string& without = {}) {
    const std::string fx = (kSource + "/tools/scalesim/fixtures/").toStdString();
    // Table and the fixture of its layout.
    static const std::pair<std::string, std::string> kTables[] = {
        {"LAST", "LAST"}, {"ATST", "ATST"}, {"ATSTZQ", "ATST"}, {"STST", "STST"}, {"KFST", "KFST"}};
    std::vector<std::string> argv{"/usr/bin/python3",
                                  (kSource + "/tools/scalesim/scalesim.py").toStdString()};
    argv.insert(argv.end(), {"--host", address, "--port", "1025"});
    for (const auto& [table, layout] : kTables)
      if (table != without) argv.insert(argv.end(), {"--table", table + "=" + fx + layout + ".json"});
    argv.insert(argv.end(), {"--out", root.file("received.json").toStdString()});
    ASSERT_TRUE(scale.start(argv));
  }
  // What the scale received, by table, once it has ended.
  QJsonObject received() {
    scale.stop();
    QFile f(root.file("received.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
  }

  // The scale as a row of the database, which the storage send reads.
  void addScale() {
    db::Connection c;
    ASSERT_TRUE(c.open(db::databasePath(root.path().toStdString(), db::Database::KorCom)));
    ASSERT_TRUE(
        c.executeScript("INSERT INTO tblEnheter(EnhetsID, EnhetsNavn, EnhetsIP, EnhetsType, EnhetAktiv) "
                        "VALUES (1, 'Vekt', '" +
                        address + "', 'ZQ', 1);"));
  }
  std::string firstMessage() const {
    return messages.messages.empty() ? "" : messages.messages[0].text.toStdString();
  }

  TempProgramRoot root;
  KorAppState s;
  MessageRecorder messages;
  std::string address;
  std::optional<korvell::test::LeasedAddress> lease;  // keeps `address` this test's own
  korvell::test::Child scale;
};

// Every send that converts: a good send leaves its table and device files in
// the work folder; then a send whose conversion the converter refuses fails
// with the converter's own reason, and the scale gets nothing of the refused
// table, neither the refused texts nor the file of the good send. Only the
// storage send's other table still goes.
TEST_F(SendsEndToEnd, ASendTheConverterRefusesFailsWithItsReasonAndTheScaleGetsNothingOfItsTable) {
  addScale();
  s.data.instillinger.EnhetFontFooterZQ = "^05;";
  s.data.instillinger.EnhetFontHeaderZQ = "^01;";
  const std::string tooLong(2001, 'x');  // the text fields hold 2,000
  const SelectedDevice vekt{"1", "Vekt", address, "ZQ"};
  // An address of 25 characters: the device file takes 20.
  const SelectedDevice farAway{"1", "Vekt", "vekt-" + std::string(20, 'a'), "ZQ"};
  struct Case {
    const char* name;
    std::function<bool()> good, refused;
    const char* reason;
    const char* stillGoes = "";  // the table the scale gets all the same
  };
  const Case cases[] = {
      {"display text", [&] { return sendDisplay(s, vekt, "Velkommen"); },
       [&] { return sendDisplay(s, vekt, tooLong); }, "LAST.QD: LAST.TXT"},
      {"display address", [&] { return sendDisplay(s, vekt, "Velkommen"); },
       [&] { return sendDisplay(s, farAway, "Hei"); }, "devtcpdi: DEVTCP.TXT"},
      // With the font code in front, 1,997 characters fill 2,001.
      {"top text", [&] { return sendTopBottom(s, vekt, "Butikken", ""); },
       [&] { return sendTopBottom(s, vekt, std::string(1997, 'x'), ""); }, "KFST.QD: KFST.txt"},
      {"storage text",
       [&] {
         s.data.g_Tekster[0] = {"Oppbevares kjølig", "1"};
         s.data.g_Tekster[1] = {"Best før", "2"};
         return sendStorageTexts(s);
       },
       [&] {
         s.data.g_Tekster[0] = {"Oppbevares tørt", "1"};
         s.data.g_Tekster[1] = {tooLong, "2"};
         return sendStorageTexts(s);
       },
       "ATST.QD: ATST_ZQ.TXT", "STST  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.messages.clear();
    startScale();
    ASSERT_TRUE(c.good()) << firstMessage();
    scale.stop();
    QFile::remove(root.file("received.json"));

    startScale();
    EXPECT_FALSE(c.refused());
    ASSERT_EQ(messages.messages.size(), 1u);
    const QString text = messages.messages[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("zqascii kunne ikke lage ") + c.reason)) << text.toStdString();
    EXPECT_TRUE(text.contains(" tegn")) << text.toStdString();
    const QJsonObject got = received();
    for (const QString& table : got.keys())
      EXPECT_TRUE(table == c.stillGoes || got[table].toArray().isEmpty()) << table.toStdString();
    if (*c.stillGoes) {
      const QJsonArray stst = got[c.stillGoes].toArray();
      ASSERT_EQ(stst.size(), 20);
      EXPECT_EQ(stst[0].toObject()["TEXT"].toString(), "Oppbevares tørt");
    }
  }
}

// A scale that lacks the table ATST is sent as, or does not give its ATST
// template: the send fails for ATST and names the scale, and STST reaches
// it all the same. What a failed fetch left is no template for the next send.
TEST_F(SendsEndToEnd, AStorageTableTheScaleFailsLeavesItsOtherTableToGo) {
  addScale();
  s.data.g_Tekster[0] = {"Oppbevares kjølig", "1"};
  s.data.g_Tekster[1] = {"Best før", "2"};
  for (const char* without : {"ATSTZQ", "ATST"}) {
    SCOPED_TRACE(without);
    messages.messages.clear();
    for (const char* f : {"OPPBEVARING/ATST.QD", "OPPBEVARING/STST.QD", "received.json"})
      QFile::remove(root.file(f));
    startScale(without);
    EXPECT_FALSE(sendStorageTexts(s));
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(
        messages.messages[0].text,
        QStringLiteral("Overføring av tekster feilet til Vekt (%1), sjekk at enhetene er på og prøv igjen!")
            .arg(QString::fromStdString(address)));
    const QJsonObject got = received();
    EXPECT_TRUE(got["ATSTZQ"].toArray().isEmpty());
    const QJsonArray stst = got["STST  "].toArray();
    ASSERT_EQ(stst.size(), 20);
    EXPECT_EQ(stst[0].toObject()["TEXT"].toString(), "Oppbevares kjølig");
    EXPECT_EQ(QFile::exists(root.file("OPPBEVARING/ATST.QD")), std::string(without) == "ATSTZQ");
  }
}

// A template that a power cut left zero-filled or cut is fetched from the
// scale again, and the send goes on.
TEST_F(SendsEndToEnd, AStorageTemplateTheConverterCannotUseIsFetchedAgain) {
  addScale();
  s.data.g_Tekster[0] = {"Oppbevares kjølig", "1"};
  s.data.g_Tekster[1] = {"Best før", "2"};
  root.write("OPPBEVARING/ATST.QD", QByteArray(4096, '\0'));
  root.write("OPPBEVARING/STST.QD", "QD");
  startScale();
  ASSERT_TRUE(sendStorageTexts(s)) << firstMessage();
  const QJsonObject got = received();
  const QJsonArray atst = got["ATSTZQ"].toArray(), stst = got["STST  "].toArray();
  ASSERT_EQ(atst.size(), 20);
  EXPECT_EQ(atst[1].toObject()["TEXT"].toString(), "Best før");
  ASSERT_EQ(stst.size(), 20);
  EXPECT_EQ(stst[0].toObject()["TEXT"].toString(), "Oppbevares kjølig");
  EXPECT_GT(QFileInfo(root.file("OPPBEVARING/STST.QD")).size(), 2);
}

TEST_F(SendsEndToEnd, DisplayTextReachesTheScaleAndAStoppedScaleGivesTheMessage) {
  startScale();
  ASSERT_TRUE(sendDisplay(s, {"1", "Vekt", address, "ZQ"}, "Velkommen"));
  EXPECT_TRUE(messages.messages.empty());
  const QJsonArray last = received()["LAST  "].toArray();
  ASSERT_EQ(last.size(), 1);
  EXPECT_EQ(last[0].toObject()["LTXT"].toString(), "Velkommen");
  EXPECT_EQ(last[0].toObject()["LNUM"].toVariant().toString(), "1");

  // No scale listens now: the engine leaves its error messages file.
  EXPECT_FALSE(sendDisplay(s, {"1", "Vekt", address, "ZQ"}, "Velkommen igjen"));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].title, "FEIL!");
  EXPECT_EQ(messages.messages[0].text, kDisplayFeilet);
  EXPECT_FALSE(QFile::exists(root.file("DISPLAY/ERR_LAST.LOG")));
}

TEST_F(SendsEndToEnd, StorageTextsReachTheScaleAsTheirTwoTables) {
  addScale();
  s.data.g_Tekster[0] = {"Oppbevares kjølig", "1"};
  s.data.g_Tekster[1] = {"Best før", "2"};
  startScale();
  ASSERT_TRUE(sendStorageTexts(s)) << firstMessage();
  const QJsonObject got = received();
  const QJsonArray atst = got["ATSTZQ"].toArray(), stst = got["STST  "].toArray();
  ASSERT_EQ(atst.size(), 20);
  ASSERT_EQ(stst.size(), 20);
  EXPECT_EQ(stst[0].toObject()["TEXT"].toString(), "Oppbevares kjølig");
  EXPECT_EQ(atst[1].toObject()["TEXT"].toString(), "Best før");
  // The templates fetched from the first scale stay for the next send.
  EXPECT_TRUE(QFile::exists(root.file("OPPBEVARING/ATST.QD")));
  EXPECT_TRUE(QFile::exists(root.file("OPPBEVARING/STST.QD")));

  // A scale that is off is named, and its log does not stay for the next send.
  EXPECT_FALSE(sendStorageTexts(s));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_TRUE(messages.messages[0].text.contains(QString::fromStdString(address)));
}

// A slot moved from the date texts to the storage texts: after the next
// send the scale holds its new text under its number in STST, and nothing
// under that number in ATSTZQ, where a label referring to date text 5 would
// print the old one. A scale keeps a record until it gets another under its
// number, so what it holds is the last record it got for each number; the
// first send gives STST twenty empty texts, which the chain takes whole.
TEST_F(SendsEndToEnd, AStorageSlotMovedBetweenTheTablesLeavesNoOldTextUnderItsNumber) {
  addScale();
  s.data.g_Tekster[0] = {"Best før", "2"};
  s.data.g_Tekster[4] = {"GAMMEL DATO", "2"};
  startScale();
  ASSERT_TRUE(sendStorageTexts(s)) << firstMessage();
  s.data.g_Tekster[4] = {"Oppbevares kjølig", "1"};
  ASSERT_TRUE(sendStorageTexts(s)) << firstMessage();
  const QJsonObject got = received();
  // Number to text, as the scale holds them after both sends.
  const auto holds = [&](const char* table) {
    std::map<int, QString> texts;
    for (const QJsonValue& r : got[table].toArray())
      texts[r.toObject()["TNUM"].toVariant().toString().toInt()] =
          r.toObject()["TEXT"].toString(QStringLiteral("<no TEXT field>"));
    return texts;
  };
  const std::map<int, QString> atst = holds("ATSTZQ"), stst = holds("STST  ");
  ASSERT_EQ(got["STST  "].toArray().size(), 40);
  ASSERT_EQ(atst.size(), 20u);
  ASSERT_EQ(stst.size(), 20u);
  EXPECT_EQ(atst.at(1), "Best før");
  EXPECT_EQ(atst.at(5), "");
  EXPECT_EQ(stst.at(5), "Oppbevares kjølig");
  EXPECT_EQ(stst.at(1), "");
}

TEST_F(SendsEndToEnd, TopAndBottomTextsReachTheScaleAsKfst) {
  addScale();
  s.data.instillinger.EnhetFontFooterZQ = "^05;";
  s.data.instillinger.EnhetFontHeaderZQ = "^01;";
  startScale();
  ASSERT_TRUE(sendTopBottom(s, {"1", "Vekt", address, "ZQ"}, "Fisk & Vilt<LF>Storgata 1", ""))
      << firstMessage();
  const QJsonObject got = received();
  const QJsonArray kfst = got["KFST  "].toArray();
  ASSERT_EQ(kfst.size(), 2) << QJsonDocument(got).toJson().toStdString();
  EXPECT_EQ(kfst[0].toObject()["KTXT"].toString(), "^05;Fisk & Vilt<LF>Storgata 1");
  EXPECT_EQ(kfst[1].toObject()["KTXT"].toString(), "^01;");

  // The scale is stopped now: the message, and no log left for the next send.
  EXPECT_FALSE(sendTopBottom(s, {"1", "Vekt", address, "ZQ"}, "Ny", ""));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, kToppBunnFeilet);
  EXPECT_FALSE(QFile::exists(root.file("TOPPBUNN/ERR_TCP.LOG")));
}

#ifdef KORSETUP_PROGRAM
// The layouts as a demonstration has them: korsetup makes its samples for
// the chain of kjede.ini, and korapp sends them to the scale as they are.
class LabelLayoutsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = root.file("C/Programfiler/Korvell/KorApp");
    // A letter beyond ASCII (Windows-1252 on disk): korsetup and korapp
    // must make the same file name of it.
    root.write("C/Programfiler/Korvell/KorApp/kjede.ini", "[id]\r\nkjedenavn=N\xE6rbutikken\r\n");
    // korsetup wants the driver in place; the stand-in is only copied.
    root.write("programs/korcom", "#!/bin/sh\n");
    // An address of its own: the scale's port is fixed.
    lease.emplace("127.25.", ".2", 1025);
    address = lease->address();
    ASSERT_FALSE(address.empty()) << "every address 127.25.N.2 is taken";
  }

  QString korsetup() {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KORVELL_ROOT", root.path());
    p.setProcessEnvironment(env);
    p.start(KORSETUP_PROGRAM, {"--programs", root.file("programs"), "--programs",
                               kSource + "/tools/zqascii/install", "--sample-layouts"});
    if (!p.waitForFinished(korvell::test::patienceMs(60000)) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0)
      return "korsetup failed: " + QString::fromLocal8Bit(p.readAllStandardError());
    return QString::fromLocal8Bit(p.readAllStandardOutput());
  }

  // The records of a sample's text table (Windows-1252, "¤" between fields).
  static std::vector<QStringList> sampleRecords(const QString& table) {
    QFile f(kSource + "/tools/zqascii/install/etikettlayout/" + table + ".TXT");
    if (!f.open(QIODevice::ReadOnly)) return {};
    std::vector<QStringList> out;
    const QString text = QString::fromStdString(codepage::cp1252ToUtf8(f.readAll().toStdString()));
    for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts)) out.push_back(line.split(u'¤'));
    return out;
  }

  // The samples installed, korapp's programs beside them, and its state.
  void install() {
    const QString installed = korsetup();
    ASSERT_TRUE(installed.contains("8 made, 0 kept")) << installed.toStdString();
    for (const char* p : {ZQASCII_PROGRAM, QDCWIN_PROGRAM})
      ASSERT_TRUE(QFile::link(p, folder + "/" + QFileInfo(p).fileName()));
    s = makeState(folder);
    s.messages.visMelding = messages.visMelding();
    lesKjedeIni(s.data);
    ASSERT_EQ(s.data.g_Kjedenavn, "Nærbutikken");
  }
  void startScale() {
    const auto file = [&](const char* name) { return root.file(name).toStdString(); };
    std::vector<std::string> sim = {"/usr/bin/python3",
                                    (kSource + "/tools/scalesim/scalesim.py").toStdString()};
    sim.insert(sim.end(), {"--host", address, "--port", "1025", "--out", file("received.json"), "--log",
                           file("wire.log")});
    for (const char* t : kEtikettTabeller) {
      sim.push_back("--table");
      sim.push_back(std::string(t) + "=" + (kSource + "/tools/scalesim/fixtures/").toStdString() + t +
                    ".json");
    }
    ASSERT_TRUE(scale.start(sim));
  }

  TempProgramRoot root;
  QString folder;
  std::string address;
  std::optional<korvell::test::LeasedAddress> lease;  // keeps `address` this test's own
  korvell::test::Child scale;
  KorAppState s;
  MessageRecorder messages;
};

TEST_F(LabelLayoutsEndToEnd, InstalledSamplesReachTheScaleInOrderAndAStoppedScaleStopsTheFirstTable) {
  ASSERT_NO_FATAL_FAILURE(install());
  ASSERT_NO_FATAL_FAILURE(startScale());
  ASSERT_TRUE(sendLabelLayouts(s, {"1", "Vekt", address, "ZQ"}))
      << (messages.messages.empty() ? "" : messages.messages[0].text.toStdString());
  EXPECT_TRUE(messages.messages.empty());
  scale.stop();

  // Each table asked for its layout once, in korapp's order.
  QFile wire(root.file("wire.log"));
  ASSERT_TRUE(wire.open(QIODevice::ReadOnly));
  QStringList asked;
  const QRegularExpression request("^< (\\w{4})  \x1bK");
  for (const QByteArray& line : wire.readAll().split('\n'))
    if (auto m = request.match(QString::fromLatin1(line)); m.hasMatch()) asked << m.captured(1);
  EXPECT_EQ(asked, (QStringList{"COST", "FTST", "HKST", "LWST", "ETST", "FOST", "LOST", "REST"}));

  // The scale holds every sample record, field by field.
  QFile out(root.file("received.json"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  const QJsonObject got = QJsonDocument::fromJson(out.readAll()).object();
  for (const char* t : kEtikettTabeller) {
    const QJsonArray records = got[QString(t) + "  "].toArray();
    const std::vector<QStringList> sample = sampleRecords(t);
    ASSERT_EQ(records.size(), static_cast<qsizetype>(sample.size())) << t;
    ASSERT_FALSE(sample.empty()) << t;
    for (std::size_t i = 0; i < sample.size(); ++i) {
      const QJsonObject r = records[static_cast<qsizetype>(i)].toObject();
      EXPECT_EQ((QStringList{r["STAT"].toString(), r["ENUM"].toString(), r["EDEF"].toString()}), sample[i])
          << t << " record " << i;
    }
  }

  // No scale listens now: the first table fails, and its log does not stay.
  EXPECT_FALSE(sendLabelLayouts(s, {"1", "Vekt", address, "ZQ"}));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].title, "FEIL!");
  EXPECT_EQ(messages.messages[0].text, "Overføring av COST feilet, sjekk at enheten er på og prøv igjen!");
  EXPECT_FALSE(QFile::exists(folder + "/ETIKETTER/tcp_err.log"));

  // Setting up again keeps what is there: the chain's own layout too.
  const QString own = folder + "/ETIKETTER/ZQ/REST_Nærbutikken";
  QFile ownFile(own);
  ASSERT_TRUE(ownFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ownFile.write("the chain's own");
  ownFile.close();
  const QString again = korsetup();
  ASSERT_TRUE(again.contains("0 made, 8 kept")) << again.toStdString();
  QFile kept(own);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("the chain's own"));
}

// An address the device file cannot hold: the device file of the last send,
// which names another scale, is not used; the send fails with the reason.
TEST_F(LabelLayoutsEndToEnd, AnAddressTheConverterRefusesSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(install());
  ASSERT_NO_FATAL_FAILURE(startScale());
  ASSERT_TRUE(sendLabelLayouts(s, {"1", "Vekt", address, "ZQ"})) << messages.messages.size();
  scale.stop();
  QFile::remove(root.file("received.json"));

  ASSERT_NO_FATAL_FAILURE(startScale());
  EXPECT_FALSE(sendLabelLayouts(s, {"2", "Vekt 2", "vekt-" + std::string(20, 'a'), "ZQ"}));
  scale.stop();
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_TRUE(messages.messages[0].text.startsWith(
      "Overføring av Etikettlayout feilet: zqascii kunne ikke lage tcpip: DEVTCP.TXT"))
      << messages.messages[0].text.toStdString();
  EXPECT_FALSE(QFile::exists(root.file("received.json")));
}

TEST_F(LabelLayoutsEndToEnd, WithoutAChainNameTheNamesEndInTheUnderscoreAndASeparatorMakesNone) {
  QFile::remove(folder + "/kjede.ini");
  ASSERT_TRUE(korsetup().contains("8 made"));
  QStringList names = QDir(folder + "/ETIKETTER/ZQ").entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(names, (QStringList{"COST_", "ETST_", "FOST_", "FTST_", "HKST_", "LOST_", "LWST_", "REST_"}));

  for (const QString& n : names) QFile::remove(folder + "/ETIKETTER/ZQ/" + n);
  root.write("C/Programfiler/Korvell/KorApp/kjede.ini", "[id]\r\nkjedenavn=../ut\r\n");
  EXPECT_TRUE(korsetup().contains("holds a path separator"));
  EXPECT_EQ(QDir(folder + "/ETIKETTER/ZQ").entryList(QDir::Files).size(), 0);
  EXPECT_EQ(QDir(folder + "/ETIKETTER").entryList({"*ut*"}, QDir::AllEntries).size(), 0);
}
#endif

}  // namespace
}  // namespace korvell::korapp
