#include "etikettsend.h"

#include <QDir>
#include <vector>

#include "paths.h"
#include "sendsteps.h"

namespace korvell::korapp {

std::string labelLayoutPv() {
  return "!EV00|EW0D|EL01|EL02|EL03|EL04|EL00|ET01|EV02|EL01|EL02|EL03|EL04|EW09|EW00|LX02|LX02\r\n"
         "3|0|0|640|480|32|Test layout PV|139|148|493|340|93|5\r\n";
}

QStringList labelPvLine(const std::string& address) {
  return upvnetLine("upvnet", address, "Error_GH_ETIKETT_pv.log", "PV/etikettlayoutPV.txt");
}

namespace {

bool sendEtikettZQ(KorAppState& s, const QString& folder, const std::string& adresse,
                   const std::function<void()>& step) {
  SendRun run(s, folder, {QStringLiteral("tcp_err.log")}, step);
  QString why;
  if (!skrivDevTcp(folder, adresse, &why)) {
    showSendError(s, why);
    return false;
  }
  run.step();
  // A device file that could not be made would leave an earlier one, which
  // may name another scale.
  if (!run.run(devTcpLine("tcpip", "tcpip.if"))) {
    showSendError(s, QStringLiteral("Overføring av Etikettlayout feilet: %1").arg(run.reason()));
    return false;
  }
  // Every file is checked before any table reaches the scale; the installed
  // names may differ from ours in letter case. The message names every file
  // that is missing by its place below the program folder, so that one look
  // tells what the chain still has to deliver.
  const std::filesystem::path base = folder.toStdString();
  const QString kjede = QString::fromStdString(s.data.g_Kjedenavn);
  std::vector<QString> filer;
  QStringList mangler;
  for (const char* t : kEtikettTabeller) {
    const QString name = QString(t) + "_" + kjede;
    const auto found = paths::findExisting(base / "ZQ" / name.toStdString());
    if (!found || !std::filesystem::is_regular_file(*found)) {
      mangler << kMappeEtiketter + "/ZQ/" + name;
      continue;
    }
    filer.push_back(QString::fromStdString(std::filesystem::relative(*found, base).generic_string()));
  }
  if (!mangler.isEmpty()) {
    // Nothing in the system writes these files, so staff must know where
    // they come from and where they belong.
    showSendError(s, "Overføring av Etikettlayout feilet, Sjekk at " + mangler.join(", ") + " eksisterer" +
                         QStringLiteral("\r\n\r\nEtikettlayoutene lages for kjeden og følger med "
                                        "installasjonen fra kjeden: legg dem i %1.")
                             .arg(QDir(folder).filePath(QStringLiteral("ZQ"))));
    return false;
  }
  for (std::size_t i = 0; i < kEtikettTabeller.size(); ++i) {
    const QString t = kEtikettTabeller[i];
    run.run({"qdcwin.exe", "tcpip", "S", t, "0", filer[i]});
    if (run.reportFailure(
            QStringLiteral("Overføring av %1 feilet, sjekk at enheten er på og prøv igjen!").arg(t)))
      return false;
  }
  return true;
}

bool sendEtikettPV(KorAppState& s, const QString& folder, const std::string& adresse,
                   const std::function<void()>& step) {
  SendRun run(s, folder, {QStringLiteral("Error_GH_ETIKETT_pv.log")}, step);
  QString why;
  QDir(folder).mkpath("PV");
  if (!writeBytes(QDir(folder).filePath("PV/etikettlayoutPV.txt"), labelLayoutPv(), &why)) {
    showSendError(s, kEtikettPvFeilet + "\n" + why);
    return false;
  }
  run.step();
  run.run(labelPvLine(adresse));
  return !run.reportFailure(kEtikettPvFeilet);
}

}  // namespace

bool sendLabelLayouts(KorAppState& s, const SelectedDevice& enhet, const SendProgress& progress,
                      const std::function<void(const QString&)>& tittel) {
  const bool zq = enhet.type == "ZQ", pv = enhet.type == "PV";
  if (!zq && !pv) {
    showSendError(s, unknownTypeText(enhet.type, QStringLiteral("etikettlayout")));
    return false;
  }
  if (progress.begin) progress.begin(zq ? kEtikettStegZQ : kEtikettStegPV);
  if (tittel) tittel(zq ? " (ZQ)" : " (PV)");
  const QString folder = workFolder(s, kMappeEtiketter);
  return zq ? sendEtikettZQ(s, folder, enhet.adresse, progress.step)
            : sendEtikettPV(s, folder, enhet.adresse, progress.step);
}

}  // namespace korvell::korapp
