// The keyboard send's files and command lines.
#include "tastatursend.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "KorAppDb.h"
#include "schema.h"
#include "sendsteps.h"
#include "support/forms.h"

namespace korvell::korapp {
namespace {

TEST(TastaturSend, DeviceNumbersNameTheTableFileAndTheEngineRun) {
  EXPECT_EQ(tableNumber("7"), "07");
  EXPECT_EQ(tableNumber(" 12 "), "12");
  EXPECT_EQ(tableNumber("32"), "32");
  for (const char* bad : {"", "0", "33", "x", "-3"}) EXPECT_FALSE(tableNumber(bad)) << bad;
  EXPECT_EQ(fucoTableLine("/p/TASTATUR", "07"),
            QStringList({"/p/TASTATUR/zqascii", "/si", "/t", "/errZQASCII_ERR.txt", "/iFUCO_TST.TXT",
                         "/oFUCO.W07", "FUCO.if"}));
  EXPECT_EQ(fucoSendLine("12"), QStringList({"qdcwin", "devtcp", "S", "FUCO", "1", "FUCO.W12"}));
}

TEST(TastaturSend, TheKeyboardTableReplacesAnEarlierOneAndAMissingFolderIsReported) {
  korvell::testing::TempProgramRoot root;
  root.write("TASTATUR/FUCO_TST.TXT", "old old old old old old old old\r\n");
  std::array<SheetKey, 47> keys;
  for (std::size_t k = 0; k < keys.size(); ++k) keys[k].plu = QString::number(k * 2);
  QString why;
  ASSERT_TRUE(writeFucoTst(root.file("TASTATUR"), keys, &why)) << why.toStdString();
  QFile f(root.file("TASTATUR/FUCO_TST.TXT"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("0;0\r\n1;2\r\n"));
  EXPECT_TRUE(bytes.endsWith("46;92\r\n"));
  EXPECT_FALSE(writeFucoTst(root.file("GONE"), keys, &why));
  EXPECT_FALSE(why.isEmpty());
}

// The send without a window: the editor only gives its steps. A device
// without a number still gets its layout saved, but no table is made or sent,
// and the one message comes after the editor has its controls back.
TEST(TastaturSend, ADeviceWithoutANumberKeepsItsLayoutAndGetsNoTable) {
  korvell::testing::TempProgramRoot root;
  KorAppState state = makeState(root.path());
  std::string error;
  ASSERT_TRUE(db::setupProgramFolder(state.data.programFolder, &error)) << error;
  QDir().mkpath(root.file("TASTATUR"));
  QStringList events;
  state.runAndWait = [&](const QStringList& argv, const QString&) {
    events << "run " + argv.join(' ');
    return 0;
  };
  state.messages.visMelding = [&](const QString&, const QString& text, const QString& b1, const QString&) {
    events << "message " + text;
    return b1;
  };
  KeyboardDevice device{"9", "Vekt", "127.0.0.1", "0", 47};
  std::array<SheetKey, kArkTaster> keys;
  keys[2].plu = "300";
  int steps = 0;
  KeyboardSendSteps hooks;
  hooks.step = [&] { ++steps; };
  hooks.writeSheet = [&](QString*) {
    events << "sheet";
    return true;
  };
  hooks.finished = [&] { events << "finished"; };
  EXPECT_FALSE(sendKeyboard(state, device, keys, hooks));
  EXPECT_EQ(events,
            QStringList({"sheet", "run " + devTcpLine("devtcp", "DEVTCP.if").join(' '), "finished",
                         "message " + kKeyboardFailed + "\nEnheten har ikke et enhetsnummer fra 1 til 32."}))
      << events.join(" | ").toStdString();
  EXPECT_EQ(steps, 4);
  std::array<KeyboardKey, kLagredeTaster> stored;
  EXPECT_EQ(lastTastatur_ADO(state.data, "9", 47, stored), KeyboardLoad::Loaded);
  EXPECT_EQ(stored[2].plu, "300");
}

}  // namespace
}  // namespace korvell::korapp
