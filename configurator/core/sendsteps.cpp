#include "sendsteps.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "codepage.h"
#include "paths.h"
#include "textsends.h"

namespace korvell::korapp {

QString workFolder(const KorAppState& s, const QString& name) {
  return QDir(s.programFolder).filePath(name);
}

bool writeBytes(const QString& path, const std::string& bytes, QString* why) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) ||
      f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
      !f.commit()) {
    if (why) *why = path + ": " + f.errorString();
    return false;
  }
  return true;
}

bool toDeviceText(const std::string& utf8, std::string& bytes, QString* why) {
  bool lossy = false;
  bytes = codepage::utf8ToCp1252(utf8, '?', &lossy);
  if (lossy && why)
    *why =
        QStringLiteral("Teksten \"%1\" har tegn som enheten ikke kan vise").arg(QString::fromStdString(utf8));
  return !lossy;
}

bool skrivDevTcp(const QString& folder, const std::string& address, QString* why) {
  return writeBytes(QDir(folder).filePath("DEVTCP.TXT"), address, why);
}

QStringList devTcpLine(const QString& deviceFile, const QString& interfaceFile) {
  return {"zqascii.exe", "/iDEVTCP.TXT", "/o" + deviceFile, interfaceFile};
}

std::vector<QStringList> displayLines() {
  return {{"zqascii.exe", "/iLAST.TXT", "/oLAST.QD", "LAST.IF"},
          devTcpLine("devtcpdi", "DEVTCPDI.if"),
          {"qdcwin", "devtcpdi", "S", "LAST", "O", "LAST.QD"}};
}

std::vector<QStringList> storageScaleLines(bool fetchAtst, bool fetchStst) {
  std::vector<QStringList> l{devTcpLine("devtcp", "DEVTCP.if")};
  if (fetchAtst) {
    l.push_back({"qdcwin", "devtcp", "H", "ATST", "O", "ATST.QD"});
    l.push_back({"QD_ZAP.EXE", "ATST.QD"});
  }
  l.push_back({"zqascii", "/iATST_ZQ.TXT", "/oATST.QD", "ATST.if"});
  l.push_back({"qdcwin", "devtcp", "S", "ATSTZQ", "O", "ATST.QD"});
  if (fetchStst) {
    l.push_back({"qdcwin", "devtcp", "H", "STST", "O", "STST.QD"});
    l.push_back({"QD_ZAP.EXE", "STST.QD"});
  }
  l.push_back({"zqascii", "/iSTST.TXT", "/oSTST.QD", "STST.if"});
  l.push_back({"qdcwin", "devtcp", "S", "STST", "O", "STST.QD"});
  return l;
}

QStringList upvnetLine(const QString& program, const std::string& address, const QString& errLog,
                       const QString& file) {
  // One argument per switch: a blank in the address stays inside "/host".
  return {program,    "/host" + QString::fromStdString(address), "/tid2", "/err" + errLog, "/logLOGG_GH.log",
          "/o" + file};
}

QStringList storagePvLine(const std::string& address) {
  return upvnetLine("UPvNet", address, "Error_GH_ATST_pv.log", "ATST_PV.txt");
}

SendRun::SendRun(KorAppState& s, QString folder, QStringList failureLogs, std::function<void()> afterStep)
    : s_(s), folder_(std::move(folder)), logs_(std::move(failureLogs)), afterStep_(std::move(afterStep)) {
  removeLogs();
}

namespace {
std::optional<QString> foundLog(const QString& folder, const QString& name) {
  auto p = paths::findExisting(std::filesystem::path(folder.toStdString()) / name.toStdString());
  if (!p) return std::nullopt;
  return QString::fromStdString(p->string());
}
}  // namespace

bool SendRun::run(const QStringList& argv) {
  const int rc = s_.runAndWait(argv, folder_);
  step();
  // Exit codes are never negative; the run-and-wait helper's start errors are.
  if (rc < 0) {
    if (notStarted_.isEmpty()) notStarted_ = argv.value(0);
    return false;
  }
  return true;
}

bool SendRun::failed() const {
  if (couldNotStart()) return true;
  for (const QString& log : logs_)
    if (foundLog(folder_, log)) return true;
  return false;
}

QString SendRun::startFailure() const {
  return couldNotStart() ? notStarted_ + QStringLiteral(" kan ikke startes.") : QString();
}

bool SendRun::reportFailure(const QString& failedText) const {
  if (!failed()) return false;
  showSendError(s_, couldNotStart() ? failedText + "\n" + startFailure() : failedText);
  removeLogs();
  return true;
}

void SendRun::removeLogs() const {
  for (const QString& log : logs_)
    while (auto p = foundLog(folder_, log))
      if (!QFile::remove(*p)) break;
}

void SendRun::step() const {
  if (afterStep_) afterStep_();
}

}  // namespace korvell::korapp
