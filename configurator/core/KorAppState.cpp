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
  // xdg-open ends once it has handed the file to a viewer, with a non-zero
  // exit when it found none or the viewer failed to start.
  s.openDocument = [](const QString& path, std::function<void(bool)> opened) {
    auto* opener = new QProcess;
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, opened](int code, QProcess::ExitStatus how) {
                       opened(how == QProcess::NormalExit && code == 0);
                       opener->deleteLater();
                     });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, opened](QProcess::ProcessError e) {
      if (e != QProcess::FailedToStart) return;
      opened(false);
      opener->deleteLater();
    });
    opener->start(QStringLiteral("xdg-open"), {path});
  };
  return s;
}

}  // namespace korvell::korapp
