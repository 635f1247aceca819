#include "KorAppState.h"

#include <QProcess>

#include "runner.h"

namespace korvell::korapp {

KorAppState makeState(const QString& programFolder) {
  KorAppState s;
  s.programFolder = programFolder;
  s.data.programFolder = programFolder.toStdString();
  s.runAndWait = [programFolder](const QStringList& argv, const QString& workFolder) {
    return runProgram(argv, workFolder, programFolder);
  };
  s.now = [] { return QDateTime::currentDateTime(); };
  s.openDocument = [](const QString& path) {
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
  };
  return s;
}

}  // namespace korvell::korapp
