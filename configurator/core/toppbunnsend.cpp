#include "toppbunnsend.h"

#include <QDir>
#include <algorithm>

#include "KorAppDb.h"
#include "sendsteps.h"

namespace korvell::korapp {

namespace {
void feil(KorAppState& s, const QString& text) {
  showSendError(s, text);
}
}  // namespace

std::string kfstTxt(const std::string& fontFooterZQ, const std::string& fontHeaderZQ, const std::string& topp,
                    const std::string& bunn) {
  return "0\u00A4000001\u00A4" + fontFooterZQ + topp + "\r\n" + "0\u00A4000002\u00A4" + fontHeaderZQ + bunn +
         "\r\n";
}

std::string topBottomPvTxt(const std::string& fontHeaderPV, const std::string& fontFooterPV,
                           const std::string& topp, const std::string& bunn) {
  return "!DV05|DW01|GL2F|GT00|LX02\r\n1|20|" + fontHeaderPV + topp + "\r\n1|21|" + fontFooterPV + bunn +
         "\r\n";
}

std::vector<QStringList> topBottomScaleLines() {
  return {devTcpLine("devtcp", "DEVTCP.if"),
          converterLine("zqascii.exe", "KFST.txt", "KFST.QD", "KFST.if"),
          // The device file by the name the converter gave it: the engine
          // matches names exactly, and under another case it would make a
          // default file of its own and send nowhere, leaving no failure log.
          {"qdcwin", "devtcp", "S", "KFST", "O", "KFST.QD"}};
}

std::optional<int> topBottomWidth(const KorAppState& s, const SelectedDevice& enhet, bool top) {
  // A labeller's texts go through its tool, which converts nothing.
  if (enhet.type != "ZQ") return std::nullopt;
  const std::optional<int> field = interfaceFieldWidth(workFolder(s, kMappeToppBunn), "KFST.if", "TEKST");
  if (!field) return std::nullopt;
  // The scale's font code goes in front of the text, in the same field.
  const shared::GlobalSettings& f = s.data.instillinger;
  const QString code = QString::fromStdString(top ? f.EnhetFontFooterZQ : f.EnhetFontHeaderZQ);
  return std::max(0, *field - static_cast<int>(code.size()));
}

QStringList topBottomPvLine(const std::string& address) {
  return upvnetLine("upvnet", address, "Error_GH_TOPPOGBUNN_pv.log", "TOPPOGBUNN_PV.TXT");
}

bool sendTopBottom(KorAppState& s, const SelectedDevice& enhet, const std::string& topp,
                   const std::string& bunn, const SendProgress& progress) {
  const bool zq = enhet.type == "ZQ", pv = enhet.type == "PV";
  if (enhet.id.empty()) return false;
  if (!zq && !pv) {
    feil(s, unknownTypeText(enhet.type, QStringLiteral("topp og bunntekst")));
    return false;
  }
  const std::string_view sep = zq ? "\u00A4" : "|";
  if (holdsAny(topp, {sep, "\r", "\n"}) || holdsAny(bunn, {sep, "\r", "\n"})) {
    feil(s, QStringLiteral("Topp- og bunnteksten kan ikke ha tegnet %1 eller linjeskift.")
                .arg(QString::fromUtf8(sep.data(), static_cast<qsizetype>(sep.size()))));
    return false;
  }
  const shared::GlobalSettings& f = s.data.instillinger;
  const std::string utf8 = zq ? kfstTxt(f.EnhetFontFooterZQ, f.EnhetFontHeaderZQ, topp, bunn)
                              : topBottomPvTxt(f.EnhetFontHeaderPV, f.EnhetFontFooterPV, topp, bunn);
  // Refused before the save: texts the device can't show are not kept either.
  // The typed texts are tried first, so that the refusal quotes them rather
  // than the record around them.
  std::string bytes;
  QString why;
  if (!toDeviceText(topp, bytes, &why) || !toDeviceText(bunn, bytes, &why) ||
      !toDeviceText(utf8, bytes, &why)) {
    feil(s, why);
    return false;
  }
  if (progress.begin) progress.begin(zq ? kToppBunnStegZQ : kToppBunnStegPV);
  const QString folder = workFolder(s, kMappeToppBunn);
  SendRun run(s, folder, {zq ? QStringLiteral("ERR_TCP.LOG") : QStringLiteral("Error_GH_TOPPOGBUNN_pv.log")},
              progress.step);
  // Saved before it is sent: a failed send keeps the new texts.
  if (!lagreToppBunn_ADO(s.data, enhet.id, topp, bunn))
    feil(s,
         QStringLiteral("Topp og bunntekst ble ikke lagret: %1").arg(QString::fromStdString(s.data.dbFeil)));
  run.step();
  const QDir dir(folder);
  bool ok = writeBytes(dir.filePath(zq ? "KFST.TXT" : "TOPPOGBUNN_PV.TXT"), bytes, &why) &&
            (!zq || skrivDevTcp(folder, enhet.adresse, &why));
  run.step();
  if (!ok) {
    feil(s, kToppBunnFeilet + "\n" + why);
    return false;
  }
  if (zq) {
    for (const QStringList& line : topBottomScaleLines())
      if (!run.run(line)) break;
  } else {
    run.run(topBottomPvLine(enhet.adresse));
  }
  return !run.reportFailure(kToppBunnFeilet);
}

}  // namespace korvell::korapp
