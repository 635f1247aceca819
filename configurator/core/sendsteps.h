// What every send to a device shares: the work folders below the program
// folder, the address file DEVTCP.TXT, the command lines of the converter,
// the engine, the zap tool and the labeller tool, and one send's run of them
// with its failure log.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "KorAppState.h"

namespace korvell::korapp {

// The work folders, one per kind of send.
inline const QString kMappeOppbevaring = QStringLiteral("OPPBEVARING");
inline const QString kMappeDisplay = QStringLiteral("DISPLAY");
inline const QString kMappeToppBunn = QStringLiteral("TOPPBUNN");
inline const QString kMappeEtiketter = QStringLiteral("ETIKETTER");
inline const QString kMappeTastatur = QStringLiteral("TASTATUR");

QString workFolder(const KorAppState& s, const QString& name);

// Writes `bytes` as the whole file (an existing one is replaced). False, with
// the reason, when it cannot be written.
bool writeBytes(const QString& path, const std::string& bytes, QString* why);

// UTF-8 text as the Windows-1252 bytes the device programs read. False when a
// character has no byte there: a "?" in its place would reach the device.
bool toDeviceText(const std::string& utf8, std::string& bytes, QString* why);

// DEVTCP.TXT in `folder`: exactly the address, no line end.
bool skrivDevTcp(const QString& folder, const std::string& address, QString* why);

// Command lines, in the order a send starts them.
QStringList devTcpLine(const QString& deviceFile, const QString& interfaceFile);
std::vector<QStringList> displayLines();
// One scale's storage send; the fetch and zap of a table only when its
// table file is not there yet.
std::vector<QStringList> storageScaleLines(bool fetchAtst, bool fetchStst);
QStringList upvnetLine(const QString& program, const std::string& address, const QString& errLog,
                       const QString& file);
QStringList storagePvLine(const std::string& address);

// One send's runs in one work folder. Its failure log is removed before the
// first run, so that a log left by an earlier run is never taken for this
// send's failure; after the runs, a log that is there, or a program that
// could not be started, means the send failed.
class SendRun {
 public:
  SendRun(KorAppState& s, QString folder, QStringList failureLogs, std::function<void()> afterStep = {});

  // Starts argv in the work folder and waits. False when it could not start;
  // then the send has failed and later steps should not run.
  bool run(const QStringList& argv);
  bool couldNotStart() const { return !notStarted_.isEmpty(); }
  const QString& notStarted() const { return notStarted_; }
  // A failure log is there, or a program could not be started.
  bool failed() const;
  // What staff are told of the program that could not be started; empty
  // when every program started.
  QString startFailure() const;
  // Ends the runs of a send. When it failed, shows `failedText` (followed by
  // the program that could not be started, when that was why) and removes
  // the failure logs: a failure is told once, and the next send starts
  // without it. True when the send failed.
  bool reportFailure(const QString& failedText) const;
  // Removes the failure logs (after the failure has been reported).
  void removeLogs() const;
  // Counts one step without a program (the progress of a save, a file).
  void step() const;
  const QString& folder() const { return folder_; }

 private:
  KorAppState& s_;
  QString folder_;
  QStringList logs_;
  std::function<void()> afterStep_;
  QString notStarted_;
};

}  // namespace korvell::korapp
