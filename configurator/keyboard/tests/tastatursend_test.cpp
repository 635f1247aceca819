// The keyboard send's files and command lines.
#include "tastatursend.h"

#include <gtest/gtest.h>

#include <QFile>

#include "support/forms.h"

namespace korvell::korapp {
namespace {

TEST(TastaturSend, DeviceNumbersNameTheTableFileAndTheEngineRun) {
  EXPECT_EQ(tableNumber("7"), "07");
  EXPECT_EQ(tableNumber(" 12 "), "12");
  EXPECT_EQ(tableNumber("32"), "32");
  for (const char* bad : {"", "0", "33", "x", "-3"}) EXPECT_FALSE(tableNumber(bad)) << bad;
  EXPECT_EQ(fucoTableLine("/p/TASTATUR", "07"),
            QStringList({"/p/TASTATUR/zqascii", "/si", "/t", "/iFUCO_TST.TXT", "/oFUCO.W07", "FUCO.if"}));
  EXPECT_EQ(fucoSendLine("12"), QStringList({"qdcwin", "devtcp", "S", "FUCO", "1", "FUCO.W12"}));
}

TEST(TastaturSend, TheKeyboardTableReplacesAnEarlierOneAndAMissingFolderIsReported) {
  korvell::testing::TempProgramRoot root;
  root.write("TASTATUR/FUCO_TST.TXT", "old old old old old old old old\r\n");
  std::array<Tast, 47> keys;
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

}  // namespace
}  // namespace korvell::korapp
