#include "runner.h"

#include <QFile>
#include <QTimer>

#include "KorAppState.h"
#include "SharedHelpers.h"
#include "support/forms.h"

using korvell::korapp::findChildProgram;
using korvell::korapp::makeState;
using korvell::testing::TempProgramRoot;

namespace {

void writeScript(const TempProgramRoot& root, const QString& relative, const QByteArray& body) {
  root.write(relative, "#!/bin/sh\n" + body);
  QFile::setPermissions(root.file(relative), QFile::permissions(root.file(relative)) | QFile::ExeOwner);
}

TEST(KorappRunner, RunsInTheWorkFolderAndReturnsTheExitCode) {
  TempProgramRoot root;
  root.write("DISPLAY/.keep", "");
  writeScript(root, "ZqAscii", "sleep 0.3\npwd > ran_in.txt\necho \"$@\" > args.txt\nexit 3\n");
  auto state = makeState(root.path());
  // The caller's timers go on while it waits.
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(20);
  const int code =
      state.runAndWait({"zqascii.exe", "/iLAST.TXT", "/oLAST.QD", "LAST.IF"}, root.file("DISPLAY"));
  EXPECT_EQ(code, 3);
  QFile where(root.file("DISPLAY/ran_in.txt")), args(root.file("DISPLAY/args.txt"));
  ASSERT_TRUE(where.open(QIODevice::ReadOnly));
  ASSERT_TRUE(args.open(QIODevice::ReadOnly));
  EXPECT_EQ(where.readAll().trimmed(), QFileInfo(root.file("DISPLAY")).canonicalFilePath().toUtf8());
  EXPECT_EQ(args.readAll().trimmed(), "/iLAST.TXT /oLAST.QD LAST.IF");
  EXPECT_GT(ticks, 3);
}

TEST(KorappRunner, FindsProgramsInTheProgramFolderThenTheWorkFolderThenPath) {
  TempProgramRoot root;
  writeScript(root, "qdcwin", "exit 0\n");
  writeScript(root, "TOPPBUNN/qd_zap", "exit 0\n");
  EXPECT_EQ(findChildProgram("QDCWIN.EXE", root.file("TOPPBUNN"), root.path()), root.file("qdcwin"));
  EXPECT_EQ(findChildProgram("qd_zap", root.file("TOPPBUNN"), root.path()), root.file("TOPPBUNN/qd_zap"));
  EXPECT_EQ(findChildProgram("sh", root.file("TOPPBUNN"), root.path()).value_or("").endsWith("/sh"), true);
  EXPECT_FALSE(findChildProgram("UPvNet", root.file("TOPPBUNN"), root.path()));
}

TEST(KorappRunner, AProgramThatCannotStartGivesTheStartError) {
  TempProgramRoot root;
  auto state = makeState(root.path());
  EXPECT_EQ(state.runAndWait({"UPvNet", "/host10.0.0.1"}, root.path()),
            korvell::shared::kjorOgVentStartError(korvell::shared::kErrFileNotFound));
  EXPECT_EQ(state.runAndWait({}, root.path()),
            korvell::shared::kjorOgVentStartError(korvell::shared::kErrFileNotFound));
}

}  // namespace
