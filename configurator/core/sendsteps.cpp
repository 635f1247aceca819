#include "sendsteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "InterfaceFields.h"
#include "codepage.h"
#include "paths.h"
#include "textsends.h"
#include "wholefile.h"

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
  if (lossy && why) {
    // Named, so that staff find it in a long text, where it may look like
    // any other (a minus sign, a look-alike letter).
    *why = QStringLiteral("Teksten \"%1\" har tegnet \"%2\", som enheten ikke kan vise")
               .arg(QString::fromStdString(utf8), QString::fromStdString(codepage::firstUnmappable(utf8)));
  }
  return !lossy;
}

QString unknownTypeText(const std::string& type, const QString& notSent) {
  return QStringLiteral("Ukjent enhetstype \"%1\": %2 ble ikke sendt.")
      .arg(QString::fromStdString(type), notSent);
}

bool skrivDevTcp(const QString& folder, const std::string& address, QString* why) {
  return writeBytes(QDir(folder).filePath("DEVTCP.TXT"), address, why);
}

QStringList converterLine(const QString& program, const QString& input, const QString& output,
                          const QString& interfaceFile) {
  return {program, "/err" + kConverterErrors, "/i" + input, "/o" + output, interfaceFile};
}

namespace {

bool starts(const QStringList& argv, QLatin1String program) {
  QString name = QFileInfo(argv.value(0)).fileName();
  if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) name.chop(4);
  return name.compare(program, Qt::CaseInsensitive) == 0;
}

}  // namespace

bool isConverter(const QStringList& argv) {
  return starts(argv, QLatin1String("zqascii"));
}

bool isEngine(const QStringList& argv) {
  return starts(argv, QLatin1String("qdcwin"));
}

namespace {

std::optional<QString> foundFile(const QString& folder, const QString& name) {
  auto p = paths::findExisting(std::filesystem::path(folder.toStdString()) / name.toStdString());
  if (!p) return std::nullopt;
  return QString::fromStdString(p->string());
}

// A small text file the programs of a work folder share, as UTF-8. Only a
// regular file is opened: a named pipe put there would block the send.
std::optional<QString> readShared(const QString& folder, const QString& name) {
  const std::optional<QString> path = foundFile(folder, name);
  if (!path) return std::nullopt;
  // Checked and read on one descriptor: a pipe put at the name between a
  // check and an open would still block.
  std::string bytes;
  if (wholefile::readRegular(path->toStdString(), bytes, wholefile::Links::Follow) != 0) return std::nullopt;
  return QString::fromStdString(codepage::cp1252ToUtf8(bytes));
}

}  // namespace

std::optional<int> interfaceFieldWidth(const QString& folder, const QString& interfaceFile,
                                       const QString& field) {
  // Read as the converter reads it, Windows-1252 bytes and all.
  const auto fields = korvell::shared::readQuelleFields(std::filesystem::path(folder.toStdString()) /
                                                        interfaceFile.toStdString());
  if (!fields) return std::nullopt;
  for (const korvell::shared::SourceField& f : *fields) {
    if (QString::fromStdString(codepage::cp1252ToUtf8(f.name)).compare(field, Qt::CaseInsensitive) == 0)
      return f.width;
  }
  return std::nullopt;
}

std::optional<int> narrower(std::optional<int> a, std::optional<int> b) {
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

int textBoxLimit(std::optional<int> width, const QString& text) {
  return width ? std::max(*width, static_cast<int>(text.size())) : kTextBoxOwnLimit;
}

QStringList devTcpLine(const QString& deviceFile, const QString& interfaceFile) {
  return converterLine("zqascii.exe", "DEVTCP.TXT", deviceFile, interfaceFile);
}

std::vector<QStringList> displayLines() {
  return {converterLine("zqascii.exe", "LAST.TXT", "LAST.QD", "LAST.IF"),
          devTcpLine("devtcpdi", "DEVTCPDI.if"),
          {"qdcwin", "devtcpdi", "S", "LAST", "O", "LAST.QD"}};
}

StorageTableLines storageTableLines(const QString& table) {
  const bool atst = table == QLatin1String("ATST");
  const QString qd = table + ".QD";
  return {qd,
          {{"qdcwin", "devtcp", "H", table, "O", qd}, {"QD_ZAP.EXE", qd}},
          converterLine("zqascii", atst ? "ATST_ZQ.TXT" : "STST.TXT", qd, table + ".if"),
          {"qdcwin", "devtcp", "S", atst ? "ATSTZQ" : table, "O", qd}};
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

void removeAll(const QString& folder, const QString& name) {
  while (auto p = foundFile(folder, name))
    if (!QFile::remove(*p)) break;
}

// How a program ended that ended with `rc` (not 0).
QString endedWith(int rc) {
  // A child ended by a signal reports 128 + the signal (the runner's rule).
  if (rc > 128) return QStringLiteral("avbrutt (signal %1)").arg(rc - 128);
  return QStringLiteral("endte med kode %1").arg(rc);
}

// What the converter said of the run just ended: the lines of its error
// file (one per refusal), or its exit code when it wrote none.
QString converterReason(const QString& folder, int rc) {
  QStringList lines;
  if (const std::optional<QString> text = readShared(folder, kConverterErrors))
    for (const QString& line : text->split(QLatin1Char('\n')))
      if (!line.trimmed().isEmpty()) lines << line.trimmed();
  if (!lines.isEmpty()) return lines.join(QLatin1Char('\n'));
  return endedWith(rc);
}

QString outputOf(const QStringList& argv) {
  for (const QString& a : argv.mid(1))
    if (a.startsWith(QLatin1String("/o"), Qt::CaseInsensitive)) return a.mid(2);
  return QStringLiteral("filen");
}

}  // namespace

bool SendRun::run(const QStringList& argv) {
  const bool converter = isConverter(argv);
  // The error file is appended to: only this run's lines may stay in it.
  if (converter) removeAll(folder_, kConverterErrors);
  const int rc = s_.runAndWait(argv, folder_);
  step();
  // Exit codes are never negative; the run-and-wait helper's start errors are.
  if (rc < 0) {
    if (notStarted_.isEmpty()) notStarted_ = argv.value(0);
    return false;
  }
  // A refused conversion leaves its output as an earlier send left it: that
  // file must not go to the device as this send's.
  if (converter && rc != 0) {
    refusalCode_ = rc;
    refusal_ =
        QStringLiteral("zqascii kunne ikke lage %1: %2").arg(outputOf(argv), converterReason(folder_, rc));
    return false;
  }
  if (isEngine(argv) && rc != 0) {
    if (engineCode_ == 0) engineCode_ = rc;
    return false;
  }
  return true;
}

bool SendRun::convertIntoTemplate(const QStringList& convert, const QString& templateFile,
                                  const std::function<bool()>& fetch) {
  if (run(convert)) return true;
  if (refusalCode_ != korvell::converter::kTemplateUnusable) return false;
  if (!removeFile(templateFile)) {
    refusal_ += QStringLiteral("\n%1 kan ikke fjernes.").arg(templateFile);
    return false;
  }
  refusal_.clear();
  refusalCode_ = 0;
  return fetch() && run(convert);
}

bool SendRun::logThere() const {
  for (const QString& log : logs_)
    if (foundFile(folder_, log)) return true;
  return false;
}

bool SendRun::failed() const {
  return couldNotStart() || refused() || engineCode_ != 0 || logThere();
}

QString SendRun::reason() const {
  if (couldNotStart()) return notStarted_ + QStringLiteral(" kan ikke startes.");
  return refusal_;
}

QString SendRun::detail() const {
  const QString why = reason();
  // Where the engine wrote its error messages file, the failure is told as
  // one the device gave; without it, how the engine ended is all there is.
  if (why.isEmpty() && engineCode_ != 0 && !logThere())
    return QStringLiteral("qdcwin ") + endedWith(engineCode_);
  return why;
}

bool SendRun::reportFailure(const QString& failedText) const {
  if (!failed()) return false;
  const QString why = detail();
  showSendError(s_, why.isEmpty() ? failedText : failedText + "\n" + why);
  removeLogs();
  return true;
}

void SendRun::removeLogs() const {
  for (const QString& log : logs_) removeAll(folder_, log);
}

bool SendRun::removeFile(const QString& name) const {
  removeAll(folder_, name);
  return !foundFile(folder_, name);
}

void SendRun::step() const {
  if (afterStep_) afterStep_();
}

}  // namespace korvell::korapp
