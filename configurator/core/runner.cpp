#include "runner.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include "SharedHelpers.h"
#include "paths.h"

namespace korvell::korapp {

namespace {

std::optional<QString> existingFile(const std::filesystem::path& p) {
  auto found = paths::findExisting(p);
  if (!found || !std::filesystem::is_regular_file(*found)) return std::nullopt;
  return QString::fromStdString(found->string());
}

std::optional<QString> findOne(const QString& name, const QString& workFolder, const QString& programFolder) {
  const std::string n = name.toStdString();
  if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
      (name.size() > 1 && name[1] == QLatin1Char(':'))) {
    return existingFile(paths::fromWindows(n, workFolder.toStdString()));
  }
  for (const QString& folder : {programFolder, workFolder}) {
    if (folder.isEmpty()) continue;
    if (auto f = existingFile(std::filesystem::path(folder.toStdString()) / n)) return f;
  }
  const QString onPath = QStandardPaths::findExecutable(name);
  if (!onPath.isEmpty()) return onPath;
  return std::nullopt;
}

}  // namespace

std::optional<QString> findChildProgram(const QString& name, const QString& workFolder,
                                        const QString& programFolder) {
  if (name.isEmpty()) return std::nullopt;
  if (auto f = findOne(name, workFolder, programFolder)) return f;
  if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
    return findOne(name.chopped(4), workFolder, programFolder);
  return std::nullopt;
}

int runProgram(const QStringList& argv, const QString& workFolder, const QString& programFolder) {
  const std::optional<QString> program =
      argv.isEmpty() ? std::nullopt : findChildProgram(argv.front(), workFolder, programFolder);
  if (!program) return shared::kjorOgVentStartError(shared::kErrFileNotFound);
  QProcess p;
  p.setProgram(*program);
  p.setArguments(argv.mid(1));
  p.setWorkingDirectory(workFolder);
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start();
  if (!p.waitForStarted(-1)) {
    const bool denied = !QFileInfo(*program).isExecutable();
    return shared::kjorOgVentStartError(denied ? shared::kErrPermissionDenied : shared::kErrFileNotFound);
  }
  // Wait with the caller's events running, looking every 100 ms.
  while (p.state() != QProcess::NotRunning) {
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    if (p.state() != QProcess::NotRunning) loop.exec();
  }
  // A child ended by a signal reports 128 + the signal, as a shell does.
  if (p.exitStatus() == QProcess::CrashExit) return 128 + p.exitCode();
  return p.exitCode();
}

}  // namespace korvell::korapp
