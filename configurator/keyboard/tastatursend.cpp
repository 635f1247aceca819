#include "tastatursend.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>

#include "KorAppDb.h"
#include "sendsteps.h"
#include "textsends.h"

namespace korvell::korapp {

KeyboardDevice keyboardDevice(const KorAppData& data, int d) {
  KeyboardDevice e;
  if (d < 0) d = 0;
  if (d >= static_cast<int>(data.g_Enheter.size())) return e;
  const DeviceEntry& rad = data.g_Enheter[static_cast<std::size_t>(d)];
  e.id = QString::fromStdString(rad[kEnhetsID]);
  e.navn = QString::fromStdString(rad[kEnhetsNavn]);
  e.adresse = QString::fromStdString(rad[kEnhetsIP]);
  e.ident = QString::fromStdString(rad[kEnhetIdent]);
  e.pluKeyCount = pluKeyCount(QString::fromStdString(rad[kEnhetOpprinnelse]),
                              QString::fromStdString(rad[kEnhetOpprinnelseFisk]));
  return e;
}

std::optional<QString> tableNumber(const QString& enhetIdent) {
  bool ok = false;
  const int n = enhetIdent.trimmed().toInt(&ok);
  if (!ok || n < 1 || n > 32) return std::nullopt;
  return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

bool writeFucoTst(const QString& folder, std::span<const SheetKey> pluTaster, QString* why) {
  // Written aside and renamed, so the converter never reads half a table.
  QSaveFile f(folder + QLatin1Char('/') + kFucoTst);
  if (!f.open(QIODevice::WriteOnly)) {
    if (why) *why = f.errorString();
    return false;
  }
  f.write(fucoTstText(pluTaster));
  if (!f.commit()) {
    if (why) *why = f.errorString();
    return false;
  }
  return true;
}

QStringList fucoTableLine(const QString& folder, const QString& nn) {
  QStringList line = converterLine(folder + QStringLiteral("/zqascii"), kFucoTst,
                                   QStringLiteral("FUCO.W") + nn, QStringLiteral("FUCO.if"));
  line.insert(1, QStringLiteral("/t"));
  line.insert(1, QStringLiteral("/si"));
  return line;
}

QStringList fucoSendLine(const QString& nn) {
  return {QStringLiteral("qdcwin"), QStringLiteral("devtcp"), QStringLiteral("S"),
          QStringLiteral("FUCO"),   QStringLiteral("1"),      QStringLiteral("FUCO.W") + nn};
}

std::optional<int> pluKeyWidth(const KorAppState& s) {
  return interfaceFieldWidth(workFolder(s, kMappeTastatur), QStringLiteral("FUCO.if"), QStringLiteral("PLU"));
}

bool saveKeyboardLayout(KorAppData& d, const KeyboardDevice& enhet,
                        const std::array<SheetKey, kArkTaster>& taster, QString* why) {
  std::array<KeyboardKey, kLagredeTaster> keys;
  for (std::size_t k = 0; k < keys.size(); ++k)
    keys[k] = {taster[k].plu.toStdString(), taster[k].tekst.toStdString(), taster[k].farge};
  if (lagreTastatur_ADO(d, enhet.id.toStdString(), keys, enhet.pluKeyCount)) return true;
  if (why) *why = QStringLiteral("Tastaturet ble ikke lagret: %1").arg(QString::fromStdString(d.dbFeil));
  return false;
}

bool sendKeyboard(KorAppState& s, const KeyboardDevice& enhet, const std::array<SheetKey, kArkTaster>& taster,
                  const KeyboardSendSteps& steps) {
  const auto status = [&](const QString& text) {
    if (steps.status) steps.status(text);
  };
  const QString folder = workFolder(s, kMappeTastatur);
  // Removes a log an earlier send left, so only this send's failure is told.
  SendRun run(s, folder, {kKeyboardLog}, steps.step);
  QStringList failures;
  QString why;

  if (steps.writeSheet && !steps.writeSheet(&why)) failures << why;
  run.step();
  why.clear();
  // The layout is kept even when the scale cannot be reached.
  if (!saveKeyboardLayout(s.data, enhet, taster, &why)) {
    status(why);
    failures << why;
  }
  run.step();

  // A step that cannot be done stops the send: a later run would work on
  // an earlier send's files and report that as this send.
  why.clear();
  bool goOn = skrivDevTcp(folder, enhet.adresse.toStdString(), &why);
  if (goOn) goOn = run.run(devTcpLine(QStringLiteral("devtcp"), QStringLiteral("DEVTCP.if")));
  status(QStringLiteral("generer FUCO_TST.txt"));
  if (goOn) {
    const int n = std::clamp(enhet.pluKeyCount, 0, kArkTaster);
    goOn = writeFucoTst(folder, std::span<const SheetKey>(taster.data(), static_cast<std::size_t>(n)), &why);
  }
  run.step();
  const std::optional<QString> nn = tableNumber(enhet.ident);
  if (goOn && !nn) {
    why = QStringLiteral("Enheten har ikke et enhetsnummer fra 1 til 32.");
    goOn = false;
  }
  if (goOn) goOn = run.run(fucoTableLine(folder, *nn));
  if (goOn) {
    status(QStringLiteral("Overfører FUCO.W%1 til enhet").arg(*nn));
    run.run(fucoSendLine(*nn));
  }
  if (!run.detail().isEmpty()) why = run.detail();
  if (!why.isEmpty() || run.failed())
    failures.prepend(why.isEmpty() ? kKeyboardFailed : kKeyboardFailed + "\n" + why);

  status(QStringLiteral("Tastaturmalen overført og skrevet ut!"));
  if (steps.finished) steps.finished();
  if (!failures.isEmpty()) showSendError(s, failures.join(QLatin1Char('\n')));
  // Reported once; the next send starts without it.
  run.removeLogs();
  return failures.isEmpty();
}

}  // namespace korvell::korapp
