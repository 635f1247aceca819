// The display and storage sends end to end: the real converter, engine and
// zap tool installed in a real program folder with the installed interface
// files, and a simulated scale on loopback.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "KorAppDb.h"
#include "schema.h"
#include "support/child.h"
#include "support/forms.h"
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
    address = "127.24." + std::to_string(::getpid() % 250) + ".2";
    s = makeState(root.path());
    s.messages.visMelding = messages.visMelding();
  }

  void startScale() {
    const std::string fx = (kSource + "/tools/scalesim/fixtures/").toStdString();
    ASSERT_TRUE(scale.start({"/usr/bin/python3", (kSource + "/tools/scalesim/scalesim.py").toStdString(),
                             "--host", address, "--port", "1025", "--table", "LAST=" + fx + "LAST.json",
                             "--table", "ATST=" + fx + "ATST.json", "--table", "ATSTZQ=" + fx + "ATST.json",
                             "--table", "STST=" + fx + "STST.json", "--table", "KFST=" + fx + "KFST.json",
                             "--out", root.file("received.json").toStdString()}));
  }
  // What the scale received, by table, once it has ended.
  QJsonObject received() {
    scale.stop();
    QFile f(root.file("received.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
  }

  TempProgramRoot root;
  KorAppState s;
  MessageRecorder messages;
  std::string address;
  korvell::test::Child scale;
};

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
  db::Connection c;
  ASSERT_TRUE(c.open(db::databasePath(root.path().toStdString(), db::Database::KorCom)));
  ASSERT_TRUE(
      c.executeScript("INSERT INTO tblEnheter(EnhetsID, EnhetsNavn, EnhetsIP, EnhetsType, EnhetAktiv) VALUES "
                      "(1, 'Vekt', '" +
                      address + "', 'ZQ', 1);"));
  s.data.g_Tekster[0] = {"Oppbevares kjølig", "1"};
  s.data.g_Tekster[1] = {"Best før", "2"};
  startScale();
  ASSERT_TRUE(sendOppbevaring(s)) << (messages.messages.empty() ? ""
                                                                : messages.messages[0].text.toStdString());
  const QJsonObject got = received();
  const QJsonArray atst = got["ATSTZQ"].toArray(), stst = got["STST  "].toArray();
  EXPECT_EQ(atst.size(), 19);
  ASSERT_EQ(stst.size(), 1);
  EXPECT_EQ(stst[0].toObject()["TEXT"].toString(), "Oppbevares kjølig");
  EXPECT_EQ(atst[0].toObject()["TEXT"].toString(), "Best før");
  // The templates fetched from the first scale stay for the next send.
  EXPECT_TRUE(QFile::exists(root.file("OPPBEVARING/ATST.QD")));
  EXPECT_TRUE(QFile::exists(root.file("OPPBEVARING/STST.QD")));

  // A scale that is off is named, and its log does not stay for the next send.
  EXPECT_FALSE(sendOppbevaring(s));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_TRUE(messages.messages[0].text.contains(QString::fromStdString(address)));
}

TEST_F(SendsEndToEnd, TopAndBottomTextsReachTheScaleAsKfst) {
  db::Connection c;
  ASSERT_TRUE(c.open(db::databasePath(root.path().toStdString(), db::Database::KorCom)));
  ASSERT_TRUE(c.executeScript(
      "INSERT INTO tblEnheter(EnhetsID, EnhetsNavn, EnhetsIP, EnhetsType, EnhetAktiv) VALUES (1, 'Vekt', '" +
      address + "', 'ZQ', 1);"));
  s.data.instillinger.EnhetFontFooterZQ = "^05;";
  s.data.instillinger.EnhetFontHeaderZQ = "^01;";
  startScale();
  ASSERT_TRUE(sendToppBunn(s, {"1", "Vekt", address, "ZQ"}, "Fisk & Vilt<LF>Storgata 1", ""))
      << (messages.messages.empty() ? "" : messages.messages[0].text.toStdString());
  const QJsonObject got = received();
  const QJsonArray kfst = got["KFST  "].toArray();
  ASSERT_EQ(kfst.size(), 2) << QJsonDocument(got).toJson().toStdString();
  EXPECT_EQ(kfst[0].toObject()["KTXT"].toString(), "^05;Fisk & Vilt<LF>Storgata 1");
  EXPECT_EQ(kfst[1].toObject()["KTXT"].toString(), "^01;");

  // The scale is stopped now: the message, and no log left for the next send.
  EXPECT_FALSE(sendToppBunn(s, {"1", "Vekt", address, "ZQ"}, "Ny", ""));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, kToppBunnFeilet);
  EXPECT_FALSE(QFile::exists(root.file("TOPPBUNN/ERR_TCP.LOG")));
}

}  // namespace
}  // namespace korvell::korapp
