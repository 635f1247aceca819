// The keyboard send end to end: the real converter and engine in a real
// program folder with the installed interface files, and a simulated scale
// on loopback that receives the keyboard table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

#include "KorAppDb.h"
#include "artwork.h"
#include "frmTastatur.h"
#include "schema.h"
#include "support/child.h"
#include "support/forms.h"
#include "support/loopback.h"
#include "tastaturark.h"
#include "tastatursend.h"

namespace korvell::korapp {
namespace {

const QString kSource = QStringLiteral(KORVELL_SOURCE_DIR);

class TastaturEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(db::setupProgramFolder(root.path().toStdString(), &error)) << error;
    root.layWorkFolders(kSource + "/tools/zqascii/install");
    QDir(root.path()).mkpath("pdf");
    // The sheet's pictures, as korsetup installs them: the sheet this test
    // leaves beside the form grabs is then the real one.
    QString why;
    ASSERT_TRUE(artwork::writeSheetPictures(root.file("img"), &why)) << why.toStdString();
    // The table-file run names the work folder's own converter.
    for (const char* p : {ZQASCII_PROGRAM, QDCWIN_PROGRAM})
      ASSERT_TRUE(QFile::link(p, root.file(QFileInfo(p).fileName())));
    ASSERT_TRUE(QFile::link(ZQASCII_PROGRAM, root.file("TASTATUR/zqascii")));
    // An address of its own: the scale's port is fixed.
    lease.emplace("127.26.", ".2", 1025);
    address = lease->address();
    ASSERT_FALSE(address.empty()) << "every address 127.26.N.2 is taken";
    state = makeState(root.path());
    state.messages.visMelding = messages.visMelding();
    state.openDocument = [](const QString&, std::function<void(bool)> opened) { opened(true); };
    state.data.g_Artikler = {{"300", "Laks", "0"}, {"12", "Melk", "0"}};
    state.data.g_AntArtikler = 2;
    DeviceEntry r;
    r[kEnhetsID] = "3";
    r[kEnhetsNavn] = "Fiskedisk";
    r[kEnhetsIP] = address;
    r[kEnhetIdent] = "3";
    r[kEnhetOpprinnelse] = "0";
    r[kEnhetOpprinnelseFisk] = "1";
    state.data.g_Enheter = {r};
    state.data.g_AntEnheter = 1;
  }

  void send(const QString& plu0) {
    frmTastatur f(state);
    f.buildActions(nullptr);
    f.fillArticleList();
    f.showKeys(keyboardDevice(state.data, 0));
    f.setKey(0, {QStringLiteral("Laks"), kFargeHvit, plu0});
    auto* bar = f.vbalExpl_Vareliste->Bars().Item(QStringLiteral("HANDLINGER"));
    f.vbalExpl_Vareliste_ItemClick(bar->Items().Item(QString(kHandlingLagreOgSend)));
  }
  void startScale() {
    ASSERT_TRUE(scale.start({"/usr/bin/python3", (kSource + "/tools/scalesim/scalesim.py").toStdString(),
                             "--host", address, "--port", "1025", "--table",
                             "FUCO=" + (kSource + "/tools/scalesim/fixtures/FUCO.json").toStdString(),
                             "--out", root.file("received.json").toStdString()}));
  }
  QJsonObject received() {
    scale.stop();
    QFile f(root.file("received.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
  }

  korvell::testing::TempProgramRoot root;
  KorAppState state;
  korvell::testing::MessageRecorder messages;
  std::string address;
  std::optional<korvell::test::LeasedAddress> lease;  // keeps `address` this test's own
  korvell::test::Child scale;
};

TEST_F(TastaturEndToEnd, TheScaleReceivesTheKeyboardTableAndAStoppedScaleGivesTheMessage) {
  ASSERT_NO_FATAL_FAILURE(startScale());
  send("300");
  for (const auto& m : messages.messages) ADD_FAILURE() << m.text.toStdString();
  korvell::testing::keepPdfBesideGrabs(keyboardSheetFile(root.path()), "keyboard-send-sheet.pdf", 3);
  EXPECT_TRUE(QFile::exists(root.file("TASTATUR/FUCO.W03")))
      << QDir(root.file("TASTATUR")).entryList().join(' ').toStdString();
  const QJsonObject got = received();
  QJsonArray fuco;
  for (auto it = got.begin(); it != got.end(); ++it)
    if (it.key().trimmed() == "FUCO") fuco = it.value().toArray();
  ASSERT_EQ(fuco.size(), 47) << QJsonDocument(got).toJson().toStdString();
  EXPECT_EQ(fuco[0].toObject()["FNUM"].toVariant().toString(), "0");
  EXPECT_EQ(fuco[0].toObject()["PNUM"].toVariant().toString(), "300");
  EXPECT_EQ(fuco[46].toObject()["FNUM"].toVariant().toString(), "46");

  // No scale listens now: the engine leaves its log, and the user is told.
  send("12");
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].title, "FEIL!");
  EXPECT_EQ(messages.messages[0].text, kKeyboardFailed);
}

// A PLU the keyboard table cannot hold, put on a key from outside the box:
// the send fails with the converter's reason, and the table of the last
// send does not go in its place.
TEST_F(TastaturEndToEnd, APluTheConverterRefusesFailsWithItsReasonAndTheScaleGetsNothing) {
  ASSERT_NO_FATAL_FAILURE(startScale());
  send("300");
  ASSERT_TRUE(messages.messages.empty()) << messages.messages[0].text.toStdString();
  scale.stop();
  QFile::remove(root.file("received.json"));

  ASSERT_NO_FATAL_FAILURE(startScale());
  send("123456789");
  ASSERT_EQ(messages.messages.size(), 1u);
  const QString text = messages.messages[0].text;
  EXPECT_TRUE(text.startsWith(kKeyboardFailed + "\nzqascii kunne ikke lage FUCO.W03: FUCO_TST.TXT"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("9 tegn")) << text.toStdString();
  scale.stop();
  EXPECT_FALSE(QFile::exists(root.file("received.json")));
}

}  // namespace
}  // namespace korvell::korapp
