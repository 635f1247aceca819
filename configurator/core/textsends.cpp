#include "textsends.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "KorAppDb.h"
#include "codepage.h"
#include "paths.h"
#include "sendsteps.h"
#include "wholefile.h"

namespace korvell::korapp {

namespace {

namespace fs = std::filesystem;

void feil(KorAppState& s, const QString& text) {
  showSendError(s, text);
}

constexpr std::string_view kPvLagringHode = "!DV05|DW01|GL2F|GT00|LX02";
constexpr std::string_view kPvDatoHode = "!DV05|DW01|GL52|GT10|LX02";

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

std::set<int> firstGroupSlots(const std::array<TextSlot, kAntTekster>& tekster) {
  std::set<int> numbers;
  for (int i = 1; i <= kAntTekster; ++i) {
    const std::string& type = tekster[static_cast<std::size_t>(i - 1)].type;
    if (type == "1" || type == "3") numbers.insert(i);
  }
  return numbers;
}

StorageSendFiles buildStorageFiles(const std::array<TextSlot, kAntTekster>& tekster,
                                   const std::string& pvFont, const std::set<int>& held) {
  StorageSendFiles f;
  std::string pvLagring = std::string(kPvLagringHode) + "\r\n", pvDato = std::string(kPvDatoHode) + "\r\n";
  // A device keeps a record until it gets another under its number, so a
  // slot whose type moved it would leave its old text in the table or group
  // it left (a date text that labels still print): the scale tables and the
  // date group get every slot, empty where its type does not put it.
  const auto where = [](bool here, const std::string& tekst) { return here ? tekst : std::string(); };
  const std::set<int> texts = firstGroupSlots(tekster);
  for (int i = 1; i <= kAntTekster; ++i) {
    const TextSlot& t = tekster[static_cast<std::size_t>(i - 1)];
    const std::string nummer = recordNumber(i);
    f.stst += "0;" + nummer + ";" + where(t.type == "1", t.tekst) + "\r\n";
    f.atstZq += "0;" + nummer + ";" + where(t.type != "1", t.tekst) + "\r\n";
    // The first group's numbers are also the top and bottom texts' (20, 21)
    // and the articles' label texts': an empty record there would blank one
    // of them. It goes only where this system's own old text still stands,
    // with the font code in front, as the driver's empty texts have it.
    const bool text = texts.contains(i);
    if (text || held.contains(i))
      pvLagring += "1|" + std::to_string(i) + "|" + pvFont + where(text, t.tekst) + "\r\n";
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

// What each labeller holds in its first group of this system's storage
// texts (the slots that went there as texts of type "1" or "3"), by the key
// of its device row; kept in the record beside ATST_PV.TXT.
const QString kLabellerRecord = QStringLiteral("ATST_PV_SENT.TXT");
using HeldTexts = std::map<std::string, std::set<int>>;

// The lines of a file, without their line ends.
std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

// A slot number 1 to 20 written in decimal, or nothing.
std::optional<int> slotNumber(std::string_view text) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > kAntTekster) return std::nullopt;
  return n;
}

// The record's lines: a labeller's EnhetsID, "|" and the slots it holds,
// separated by "," ("4|1,2,3"; "4|" for none). Keyed by EnhetsID, which the
// database never gives to another row: a labeller's position moves when a
// row before it is deleted, and its address may be corrected or be a name.
std::string formatHeld(const HeldTexts& held) {
  std::string out;
  for (const auto& [id, numbers] : held) {
    out += id + "|";
    for (int i : numbers) out += std::to_string(i) + (i == *numbers.rbegin() ? "" : ",");
    out += "\r\n";
  }
  return out;
}

// "1,2,3" as its slots ("" as none), or nothing when an item is no slot.
std::optional<std::set<int>> slotList(std::string_view list) {
  std::set<int> numbers;
  if (list.empty()) return numbers;
  for (std::size_t at = 0;;) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const std::optional<int> slot = slotNumber(list.substr(at, comma - at));
    if (!slot) return std::nullopt;
    numbers.insert(*slot);
    if (comma == list.size()) return numbers;
    at = comma + 1;
  }
}

std::optional<HeldTexts> parseHeld(const std::string& text, QString* why) {
  HeldTexts held;
  const std::vector<std::string> lines = textLines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::size_t bar = line.find('|');
    const std::string id = line.substr(0, bar);
    std::optional<std::set<int>> numbers;
    if (bar != std::string::npos && !id.empty() && id.find_first_not_of("0123456789") == std::string::npos &&
        !held.contains(id))
      numbers = slotList(std::string_view(line).substr(bar + 1));
    if (!numbers) {
      *why = QStringLiteral("linje %1 kan ikke leses").arg(n + 1);
      return std::nullopt;
    }
    held[id] = std::move(*numbers);
  }
  return held;
}

// The slots that the ATST_PV.TXT of an earlier version holds as texts in its
// first group: what the labellers hold before there is a record. That
// version wrote every slot there, a slot of another type with the font code
// alone, so a record is a text only where it holds more than a font code:
// today's, or the one that file was written with, which begins every record
// of the group (taken where two records or more hold it alone: a single one
// could be a text that every other begins with).
std::set<int> textsInEarlierPvFile(const std::string& bytes, const std::string& fontBytes) {
  std::map<int, std::string> group;
  bool first = false;
  for (const std::string& line : textLines(bytes)) {
    if (line.starts_with('!')) first = line == kPvLagringHode;
    const std::size_t bar = line.find('|', 2);
    if (!first || !line.starts_with("1|") || bar == std::string::npos) continue;
    if (const std::optional<int> n = slotNumber(std::string_view(line).substr(2, bar - 2)))
      group[*n] = line.substr(bar + 1);
  }
  std::string common = group.empty() ? std::string() : group.begin()->second;
  for (const auto& [n, rest] : group) {
    const auto differs = std::mismatch(common.begin(), common.end(), rest.begin(), rest.end()).first;
    common.erase(differs, common.end());
  }
  const auto alone =
      std::count_if(group.begin(), group.end(), [&](const auto& r) { return r.second == common; });
  std::set<int> texts;
  for (const auto& [n, rest] : group)
    if (!rest.empty() && rest != fontBytes && !(alone >= 2 && rest == common)) texts.insert(n);
  return texts;
}

// The bytes of the file `name` in `folder`, whatever its letter case, or
// nothing when it is not there. False, with the reason, when it is there
// and cannot be read. Only a regular file is read: a named pipe put at the
// name would otherwise hold the send.
bool readIfThere(const QString& folder, const QString& name, std::optional<std::string>& bytes,
                 QString* why) {
  bytes.reset();
  const std::optional<fs::path> found = paths::findExisting(QDir(folder).filePath(name).toStdString());
  if (!found) return true;
  std::string content;
  if (const int rc = wholefile::readRegular(found->string(), content, wholefile::Links::Follow); rc != 0) {
    *why = QString::fromStdString(found->string()) + ": " + QString::fromLocal8Bit(std::strerror(rc));
    return false;
  }
  bytes = std::move(content);
  return true;
}

// What each labeller of `labellers` holds now, from the record. With no
// record yet, the ATST_PV.TXT an earlier version left stands for every
// labeller. A labeller the record does not name holds nothing of ours; a
// row no longer in the list is dropped (its key never comes back).
std::optional<HeldTexts> loadHeld(const QString& folder, const std::vector<std::string>& labellers,
                                  const std::string& pvFont, QString* why) {
  std::optional<std::string> record, earlier;
  if (!readIfThere(folder, kLabellerRecord, record, why)) return std::nullopt;
  HeldTexts held;
  if (record) {
    std::optional<HeldTexts> parsed = parseHeld(*record, why);
    if (!parsed) {
      *why = QDir(folder).filePath(kLabellerRecord) + ": " + *why;
      return std::nullopt;
    }
    held = std::move(*parsed);
  } else {
    if (!readIfThere(folder, QStringLiteral("ATST_PV.TXT"), earlier, why)) return std::nullopt;
    const std::set<int> texts =
        earlier ? textsInEarlierPvFile(*earlier, codepage::utf8ToCp1252(pvFont)) : std::set<int>();
    for (const std::string& id : labellers) held[id] = texts;
  }
  HeldTexts now;
  for (const std::string& id : labellers) now[id] = held[id];
  return now;
}

bool saveHeld(const QString& folder, const HeldTexts& held, QString* why) {
  return writeBytes(QDir(folder).filePath(kLabellerRecord), formatHeld(held), why);
}

// One labeller: its ATST_PV.TXT, built from what it holds, then the labeller
// tool. Once it took the send, it holds just this send's texts there; until
// then the record keeps what it may hold (written before the sends).
Outcome sendOppbevaringPV(KorAppState& s, const QString& folder, const DeviceEntry& e, HeldTexts& record) {
  std::set<int>& held = record[e[kEnhetsID]];
  const std::string pv =
      buildStorageFiles(s.data.g_Tekster, s.data.instillinger.EnhetFontOppbevaringPV, held).atstPv;
  QString why;
  if (!writeDeviceFile(QDir(folder).filePath("ATST_PV.TXT"), pv, &why)) return {{why}, false};
  SendRun run(s, folder, {QStringLiteral("Error_GH_ATST_pv.log")});
  run.run(storagePvLine(e[kEnhetsIP]));
  Outcome u = outcomeOf(run);
  if (!u.why.isEmpty() || u.deviceFailed) return u;
  held = firstGroupSlots(s.data.g_Tekster);
  if (!saveHeld(folder, record, &why)) u.why << why;
  return u;
}

// The texts staff typed, each on its own, and the labellers' font code: a
// refusal quotes the text staff wrote rather than the whole file around it.
bool textsForDevices(KorAppState& s) {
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
  std::string bytes;
  QString why;
  for (int i = 0; i < kAntTekster; ++i) {
    if (!toDeviceText(s.data.g_Tekster[static_cast<std::size_t>(i)].tekst, bytes, &why)) {
      feil(s, QStringLiteral("Tekst %1: %2").arg(i + 1).arg(why));
      return false;
    }
  }
  if (!toDeviceText(s.data.instillinger.EnhetFontOppbevaringPV, bytes, &why)) {
    feil(s, why);
    return false;
  }
  return true;
}

// The scale tables, and the record of what each labeller may hold once this
// send has gone: what it held and this send's texts. It is written before
// any device gets anything, so that a send cut off (a crash, a labeller that
// did not answer) leaves no text on a labeller that the record does not
// name. False, with the reason, when a file cannot be read or written.
bool prepareStorageFiles(KorAppState& s, const QString& folder, HeldTexts& record, QString* why) {
  const StorageSendFiles f = buildStorageFiles(s.data.g_Tekster, s.data.instillinger.EnhetFontOppbevaringPV);
  std::vector<std::string> labellers;
  for (int r = 0; r < s.data.g_AntEnheter; ++r) {
    const DeviceEntry& e = s.data.g_Enheter[static_cast<std::size_t>(r)];
    if (e[kEnhetsType] == "PV") labellers.push_back(e[kEnhetsID]);
  }
  std::optional<HeldTexts> held =
      loadHeld(folder, labellers, s.data.instillinger.EnhetFontOppbevaringPV, why);
  if (!held) return false;
  const std::set<int> texts = firstGroupSlots(s.data.g_Tekster);
  for (auto& [id, numbers] : *held) numbers.insert(texts.begin(), texts.end());
  record = std::move(*held);
  const QDir dir(folder);
  return writeDeviceFile(dir.filePath("ATST_ZQ.TXT"), f.atstZq, why) &&
         writeDeviceFile(dir.filePath("STST.TXT"), f.stst, why) && saveHeld(folder, record, why);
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
  if (!textsForDevices(s)) return false;
  if (progress.begin) progress.begin(s.data.g_AntEnheter);
  const QString folder = workFolder(s, kMappeOppbevaring);
  HeldTexts record;
  QString why;
  if (!prepareStorageFiles(s, folder, record, &why)) {
    feil(s, why);
    return false;
  }
  // The scales that failed are named as before; a step that could not be
  // done on this computer is told as such, not blamed on the scales.
  QStringList failed, lokalt;
  for (int r = 0; r < s.data.g_AntEnheter; ++r) {
    const DeviceEntry& e = s.data.g_Enheter[static_cast<std::size_t>(r)];
    const Outcome u = e[kEnhetsType] == "PV" ? sendOppbevaringPV(s, folder, e, record)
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
