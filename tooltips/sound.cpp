#include "sound.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace korvell::hoverly {

void PlayWavFile(const QString& file) {
  if (!QFileInfo(file).isFile()) {
    QApplication::beep();
    return;
  }
  const QString player = QStandardPaths::findExecutable(QStringLiteral("aplay"));
  if (player.isEmpty()) return;
  // "--" keeps a file name that starts with "-" from being read as an option.
  QProcess::startDetached(player, {QStringLiteral("-q"), QStringLiteral("--"), file});
}

}  // namespace korvell::hoverly
