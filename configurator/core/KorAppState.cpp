#include "KorAppState.h"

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
  return s;
}

}  // namespace korvell::korapp
