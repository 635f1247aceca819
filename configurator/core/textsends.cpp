#include "textsends.h"

#include <QDir>
#include <QFile>

#include "KorAppDb.h"
#include "paths.h"
#include "sendsteps.h"

namespace korvell::korapp {

namespace {

void feil(KorAppState& s, const QString& text) {
  showSendError(s, text);
}

std::string recordNumber(int i) {
  std::string n = std::to_string(i);
  return std::string(6 - n.size(), '0') + n;
}

bool writeDeviceFile(const QString& path, const std::string& utf8, QString* why) {
  std::string bytes;
  return toDeviceText(utf8, bytes, why) && writeBytes(path, bytes, why);
}

}  // namespace

void showSendError(KorAppState& s, const QString& text) {
  if (s.messages.visMelding)
    s.messages.visMelding(kFeilTittel, text, QStringLiteral("OK"), QStringLiteral(" "));
}

bool holdsAny(const std::string& text, std::initializer_list<std::string_view> marks) {
  for (std::string_view m : marks)
    if (text.find(m) != std::string::npos) return true;
  return false;
}

std::string lastTxt(const std::string& tekst) {
  return "0\u00A4" + recordNumber(1) + "\u00A4" + tekst;
}

StorageSendFiles buildStorageFiles(const std::array<TextSlot, kAntTekster>& tekster,
                                   const std::string& pvFont) {
  StorageSendFiles f;
  std::string pvLagring = "!DV05|DW01|GL2F|GT00|LX02\r\n", pvDato = "!DV05|DW01|GL52|GT10|LX02\r\n";
  // Every slot goes into both tables of a scale and both groups of a
  // labeller, with an empty text where its type does not put it: a device
  // keeps a record until it gets another under its number, so a slot whose
  // type moved it would leave its old text there (a date text that labels
  // still print).
  const auto where = [](bool here, const std::string& tekst) { return here ? tekst : std::string(); };
  for (int i = 1; i <= kAntTekster; ++i) {
    const TextSlot& t = tekster[static_cast<std::size_t>(i - 1)];
    const std::string nummer = recordNumber(i);
    f.stst += "0;" + nummer + ";" + where(t.type == "1", t.tekst) + "\r\n";
    f.atstZq += "0;" + nummer + ";" + where(t.type != "1", t.tekst) + "\r\n";
    // The font code stays in front of an empty text, as in the driver's
    // texts that the article leaves empty.
    pvLagring +=
        "1|" + std::to_string(i) + "|" + pvFont + where(t.type == "1" || t.type == "3", t.tekst) + "\r\n";
    pvDato += "7|" + std::to_string(i) + "|" + where(t.type == "2", t.tekst) + "\r\n";
  }
  f.atstPv = pvLagring + pvDato;
  return f;
}

bool sendDisplay(KorAppState& s, const SelectedDevice& enhet, const std::string& tekst,
                 const SendProgress& progress) {
  if (tekst.empty()) return false;
  if (holdsAny(tekst, {"\u00A4", "\r", "\n"})) {
    feil(s, QStringLiteral("Displayteksten kan ikke ha tegnet ¤ eller linjeskift."));
    return false;
  }
  // Refused before the save: a text the device can't show is not kept either.
  // The typed text is tried first, so that the refusal quotes it rather than
  // the record around it.
  std::string bytes;
  QString why;
  if (!toDeviceText(tekst, bytes, &why) || !toDeviceText(lastTxt(tekst), bytes, &why)) {
    feil(s, why);
    return false;
  }
  if (progress.begin) progress.begin(kDisplaySteg);
  const QString folder = workFolder(s, kMappeDisplay);
  SendRun run(s, folder, {QStringLiteral("ERR_LAST.LOG")}, progress.step);
  // Saved before it is sent: a failed send keeps the new text.
  if (!lagreDisplay_ADO(s.data, enhet.id, tekst))
    feil(s, QStringLiteral("Displayteksten ble ikke lagret: %1").arg(QString::fromStdString(s.data.dbFeil)));
  run.step();
  bool ok =
      writeBytes(QDir(folder).filePath("LAST.TXT"), bytes, &why) && skrivDevTcp(folder, enhet.adresse, &why);
  run.step();
  if (!ok) {
    feil(s, kDisplayFeilet + "\n" + why);
    return false;
  }
  for (const QStringList& line : displayLines())
    if (!run.run(line)) break;
  return !run.reportFailure(kDisplayFeilet);
}

namespace {

// What one device's send came to: the steps that could not be done here (a
// program that could not be started, a file that could not be written, a
// conversion the converter refused: `why` says which), and whether the
// device failed (its log is there, or the engine ended with a code).
struct Outcome {
  QStringList why;
  bool deviceFailed = false;
};

// A reason is told once, however many steps or devices it stopped.
void addReasons(QStringList& to, const QStringList& reasons) {
  for (const QString& w : reasons)
    if (!to.contains(w)) to << w;
}

Outcome outcomeOf(const SendRun& run) {
  if (!run.reason().isEmpty()) return {{run.reason()}, false};
  return {{}, run.failed()};
}

// One table on one scale: its template fetched and emptied first when the
// folder has none, the texts converted into it and sent. The first step
// that fails ends the table's send, so that the scale never gets a table
// file this send did not make; the run's reason or the scale's log tells
// which.
void sendStorageTable(SendRun& run, const QString& folder, const StorageTableLines& t) {
  const auto fetch = [&] {
    for (const QStringList& line : t.fetch) {
      if (run.run(line) && !run.failed()) continue;
      // What a fetch that failed left is no template of this scale's table:
      // the next send fetches it again.
      run.removeFile(t.templateFile);
      return false;
    }
    return true;
  };
  if (!paths::findExisting(QDir(folder).filePath(t.templateFile).toStdString())) {
    if (!fetch() || !run.run(t.convert)) return;
  } else if (!run.convertIntoTemplate(t.convert, t.templateFile, fetch)) {
    return;
  }
  run.run(t.send);
}

// One scale: device file, then ATST and STST, each table a send of its own
// (its own failure log): a table that failed leaves the other to go. Without
// this scale's device file nothing goes: the engine would reach the scale of
// an earlier send.
Outcome sendOppbevaringZQ(KorAppState& s, const QString& folder, const std::string& adresse) {
  QString why;
  if (!skrivDevTcp(folder, adresse, &why)) return {{why}, false};
  SendRun device(s, folder, {kOppbevaringLogg});
  if (!device.run(devTcpLine("devtcp", "DEVTCP.if"))) return outcomeOf(device);
  Outcome u;
  for (const char* table : {"ATST", "STST"}) {
    SendRun run(s, folder, {kOppbevaringLogg});
    sendStorageTable(run, folder, storageTableLines(table));
    const Outcome t = outcomeOf(run);
    addReasons(u.why, t.why);
    u.deviceFailed = u.deviceFailed || t.deviceFailed;
  }
  return u;
}

Outcome sendOppbevaringPV(KorAppState& s, const QString& folder, const std::string& adresse) {
  SendRun run(s, folder, {QStringLiteral("Error_GH_ATST_pv.log")});
  run.run(storagePvLine(adresse));
  return outcomeOf(run);
}

}  // namespace

std::optional<int> storageTextWidth(const KorAppState& s) {
  // A text goes into ATST or STST by its type, which may change after it
  // is typed.
  const QString folder = workFolder(s, kMappeOppbevaring);
  return narrower(interfaceFieldWidth(folder, "ATST.if", "TEKST"),
                  interfaceFieldWidth(folder, "STST.if", "TEKST"));
}

std::string storageTextMark(const std::string& tekst) {
  const std::size_t at = tekst.find_first_of(";|\r\n");
  return at == std::string::npos ? std::string() : tekst.substr(at, 1);
}

std::optional<int> displayTextWidth(const KorAppState& s) {
  return interfaceFieldWidth(workFolder(s, kMappeDisplay), "LAST.IF", "TEKST");
}

bool sendStorageTexts(KorAppState& s, const SendProgress& progress) {
  lastEnheter_ADO(s.data, true);
  if (s.data.g_AntEnheter < 1) {
    feil(s, kIngenEnheter);
    return false;
  }
  std::vector<int> bad;
  for (int i = 0; i < kAntTekster; ++i)
    if (!storageTextMark(s.data.g_Tekster[static_cast<std::size_t>(i)].tekst).empty()) bad.push_back(i + 1);
  if (!bad.empty()) {
    QStringList nummer;
    for (int i : bad) nummer << QString::number(i);
    feil(s,
         QStringLiteral("Tekst %1 kan ikke ha tegnene ; eller | eller linjeskift.").arg(nummer.join(", ")));
    return false;
  }
  if (progress.begin) progress.begin(s.data.g_AntEnheter);
  const QString folder = workFolder(s, kMappeOppbevaring);
  const StorageSendFiles f = buildStorageFiles(s.data.g_Tekster, s.data.instillinger.EnhetFontOppbevaringPV);
  QString why;
  // Each typed text is tried on its own first, so that a refusal quotes the
  // text staff wrote rather than the whole file around it.
  std::string bytes;
  for (int i = 0; i < kAntTekster; ++i) {
    if (!toDeviceText(s.data.g_Tekster[static_cast<std::size_t>(i)].tekst, bytes, &why)) {
      feil(s, QStringLiteral("Tekst %1: %2").arg(i + 1).arg(why));
      return false;
    }
  }
  const QDir dir(folder);
  if (!writeDeviceFile(dir.filePath("ATST_ZQ.TXT"), f.atstZq, &why) ||
      !writeDeviceFile(dir.filePath("STST.TXT"), f.stst, &why) ||
      !writeDeviceFile(dir.filePath("ATST_PV.TXT"), f.atstPv, &why)) {
    feil(s, why);
    return false;
  }
  // The scales that failed are named as before; a step that could not be
  // done on this computer is told as such, not blamed on the scales.
  QStringList failed, lokalt;
  for (int r = 0; r < s.data.g_AntEnheter; ++r) {
    const DeviceEntry& e = s.data.g_Enheter[static_cast<std::size_t>(r)];
    const Outcome u = e[kEnhetsType] == "PV" ? sendOppbevaringPV(s, folder, e[kEnhetsIP])
                                             : sendOppbevaringZQ(s, folder, e[kEnhetsIP]);
    const QString navn = QString::fromStdString(e[kEnhetsNavn] + " (" + e[kEnhetsIP] + ")");
    addReasons(lokalt, u.why);
    if (u.deviceFailed) failed << navn;
    if (progress.step) progress.step();
  }
  QStringList tekst;
  if (!lokalt.isEmpty()) tekst << QStringLiteral("Overføring av tekster feilet: %1").arg(lokalt.join(' '));
  if (!failed.isEmpty())
    tekst << QStringLiteral("Overføring av tekster feilet til %1, sjekk at enhetene er på og prøv igjen!")
                 .arg(failed.join(", "));
  if (!tekst.isEmpty()) {
    feil(s, tekst.join('\n'));
    return false;
  }
  return true;
}

}  // namespace korvell::korapp
