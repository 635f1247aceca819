// What every send to a device shares: the work folders below the program
// folder, the address file DEVTCP.TXT, the command lines of the converter,
// the engine, the zap tool and the labeller tool, and one send's run of them
// with its failure log.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ConverterResult.h"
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

// The refusal of a send to a device whose stored type is neither "ZQ" nor
// "PV" (only a database edited outside korapp, or one an older version left,
// holds another): `notSent` names what was not sent.
QString unknownTypeText(const std::string& type, const QString& notSent);

// DEVTCP.TXT in `folder`: exactly the address, no line end.
bool skrivDevTcp(const QString& folder, const std::string& address, QString* why);

// The converter's error file in the work folder: one line per refusal, in
// Norwegian, the reason a send that it refused tells.
inline const QString kConverterErrors = QStringLiteral("ZQASCII_ERR.txt");

// The converter's command line: `input` into `output` by `interfaceFile`,
// its reasons to the error file.
QStringList converterLine(const QString& program, const QString& input, const QString& output,
                          const QString& interfaceFile);
// True when argv starts the converter, or the engine (with or without a
// folder or ".exe").
bool isConverter(const QStringList& argv);
bool isEngine(const QStringList& argv);

// The most characters field `field` of the interface file `interfaceFile`
// in `folder` takes (its width in $QUELLE). Nothing when the file cannot be
// read, is one the converter refuses, or names no such field.
std::optional<int> interfaceFieldWidth(const QString& folder, const QString& interfaceFile,
                                       const QString& field);
// The smaller of two widths, either of which may be unknown.
std::optional<int> narrower(std::optional<int> a, std::optional<int> b);
// The maxLength of a text box for a field of `width`: the width, or the
// length of a longer `text` already in the box, which is thereby never cut
// unseen (its send refuses it with the converter's reason instead). With no
// width, a text box's own limit.
inline constexpr int kTextBoxOwnLimit = 32767;
int textBoxLimit(std::optional<int> width, const QString& text);

// Command lines, in the order a send starts them.
QStringList devTcpLine(const QString& deviceFile, const QString& interfaceFile);
std::vector<QStringList> displayLines();
// One table of a scale's storage send ("ATST", sent as ATSTZQ, or "STST"):
// the fetch and zap of its template when its table file is not there yet,
// the conversion into it, and the send.
struct StorageTableLines {
  QString templateFile;
  std::vector<QStringList> fetch;
  QStringList convert, send;
};
StorageTableLines storageTableLines(const QString& table);
QStringList upvnetLine(const QString& program, const std::string& address, const QString& errLog,
                       const QString& file);
QStringList storagePvLine(const std::string& address);

// One send's runs in one work folder. Its failure log is removed before the
// first run, so that a log left by an earlier run is never taken for this
// send's failure; after the runs, a log that is there, a program that could
// not be started, a conversion the converter refused, or an engine that
// ended with a code other than 0 means the send failed. The engine ends so
// whenever its job failed, also where it could not write its error messages
// file (a device file it could not use, a crash, a kill); a device's answer
// that it only warns of ends it with 0.
class SendRun {
 public:
  SendRun(KorAppState& s, QString folder, QStringList failureLogs, std::function<void()> afterStep = {});

  // Starts argv in the work folder and waits. False when it could not start,
  // when it was the converter and it refused (any exit code but 0: its
  // output file is then as an earlier send left it), or when it was the
  // engine and it ended with a code other than 0; then the send has failed
  // and later steps should not run.
  bool run(const QStringList& argv);
  // Converts into a template table file that an earlier send left in the
  // folder. One the converter cannot use (cut or emptied by a power cut, or
  // no regular file) would fail every later send: it is removed, `fetch`
  // fetches it again (false when it could not), and the conversion runs
  // once more. False when the conversion failed at last.
  bool convertIntoTemplate(const QStringList& convert, const QString& templateFile,
                           const std::function<bool()>& fetch);
  bool couldNotStart() const { return !notStarted_.isEmpty(); }
  bool refused() const { return !refusal_.isEmpty(); }
  // A failure log is there, a program could not be started, the converter
  // refused, or the engine ended with a code other than 0.
  bool failed() const;
  // What staff are told of a step that failed on this computer: the program
  // that could not be started, or the converter's reason in its own words.
  // Empty when neither happened.
  QString reason() const;
  // What staff are told beside a failed send: the reason, or else how the
  // engine ended when no failure log is there to tell why. Empty when there
  // is nothing to add to the send's own failure text.
  QString detail() const;
  // Ends the runs of a send. When it failed, shows `failedText` (followed by
  // the detail, when there is one) and removes the failure logs: a failure
  // is told once, and the next send starts without it. True when the send
  // failed.
  bool reportFailure(const QString& failedText) const;
  // Removes the failure logs (after the failure has been reported).
  void removeLogs() const;
  // Removes the file `name` of the work folder, whatever its letter case.
  // False when it is there and cannot be removed.
  bool removeFile(const QString& name) const;
  // Counts one step without a program (the progress of a save, a file).
  void step() const;
  const QString& folder() const { return folder_; }

 private:
  KorAppState& s_;
  QString folder_;
  QStringList logs_;
  std::function<void()> afterStep_;
  QString notStarted_;
  QString refusal_;
  int refusalCode_ = 0;
  // The first code other than 0 that the engine ended with.
  int engineCode_ = 0;
  bool logThere() const;
};

}  // namespace korvell::korapp
