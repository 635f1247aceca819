// The transfer of one run: the engine parameter files, the converter runs
// that make the engine's device files, the template fetch, conversion and
// send of PLST and ATST, the DEVT fetch, and the clean-up of run files.
//
// A table judged only by the engine's error messages file would mislead: an
// engine or converter that is missing, crashes, or refuses its input leaves no
// such file, and the table would count as sent. Here every child's outcome is
// checked as well: a table whose step could not run is recorded in
// st.notCarried and counts as failed, and its send is skipped when its input
// could not be made (an unchanged table file would carry the last run's
// articles, or none).
#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "SharedHelpers.h"
#include "WholeFile.h"
#include "ZqTransfer.h"
#include "codepage.h"
#include "paths.h"

namespace korvell::zq {

namespace {

struct DeviceFile {
  const char* deviceFile;  // the engine's device file
  const char* ifFile;      // its parameter interface file
  const char* tabell;      // the table it serves
  const char* errorFile;   // the engine's error messages file it names
};

constexpr DeviceFile kDeviceFiles[3] = {
    {"devtcppl", "DEVTCPPL.if", "PLST", "ERR_PLST.LOG"},
    {"devtcpat", "DEVTCPAT.if", "ATST", "ERR_ATST.LOG"},
    {"devtcpdevt", "DEVTCPDEVT.if", "DEVT", "ERR_DEVT.LOG"},
};

void removeFile(const fs::path& p) {
  // A file that can't be deleted (still open elsewhere) is left for the next run.
  std::error_code ec;
  if (shared::filFinnes(p.string())) fs::remove(p, ec);
}

// Engine exit codes of a device file it could not use (the job never ran and
// the error messages file may not exist).
bool deviceFileRejected(std::int32_t rc) {
  return rc >= 2 && rc <= 7;
}

}  // namespace

// ---- Engine parameter files ----------------------------------------------------
// The device folder is shared: the files are written whole and renamed into
// place, never through a link placed at their names.

void ZqTransfer::writeDevtcpIf(int i, const std::string& enhet) {
  st.err.clear();
  const DeviceFile& e = kDeviceFiles[i];
  // The engine maps a drive-letter path below the root itself, so the field
  // holds the same short form it held on Windows whatever the root's length;
  // a folder outside the root keeps its Linux path.
  const fs::path errPath = opt_.programFolder / e.errorFile;
  const std::string elog = paths::toWindows(errPath).value_or(errPath.string());
  const std::string text = codepage::utf8ToCp1252(devtcpIfText(enhet, elog));
  if (const int rc = shared::writeWholeFile(opt_.programFolder / e.ifFile, text); rc != 0)
    st.err.set(75, std::string("Path/File access error: ") + e.ifFile + " (" + std::strerror(rc) + ")");
}

void ZqTransfer::skrivDevtcpTxt(const std::string& host) {
  st.err.clear();
  if (const int rc =
          shared::writeWholeFile(opt_.programFolder / "DEVTCP.TXT", codepage::utf8ToCp1252(host) + "\r\n");
      rc != 0)
    st.err.set(75, std::string("Path/File access error: DEVTCP.TXT (") + std::strerror(rc) + ")");
}

// ---- Child programs ---------------------------------------------------------------

ZqTransfer::ChildRun ZqTransfer::runChild(const std::string& command) {
  st.err.clear();
  std::int32_t style = st.g_VinduStil;
  ChildRun k;
  k.rc = shared::kjorOgVent(command, style, shared::qtEventPump);
  st.g_VinduStil = static_cast<std::int16_t>(style);
  if (k.rc < 0) st.err.set(53, "File not found: " + command.substr(0, command.find(' ')));
  return k;
}

void ZqTransfer::logCommand(const std::string& navn, const std::string& command) {
  // The command without the program's folder, so each path begins with "/".
  std::string shortened = command;
  const std::string folder = opt_.programFolder.string();
  for (std::size_t at = shortened.find(folder); !folder.empty() && at != std::string::npos;
       at = shortened.find(folder, at))
    shortened.erase(at, folder.size());
  skrivLogg(navn + " " + shortened);
}

namespace {

// The non-empty lines of a text, without their line ends.
std::vector<std::string_view> textLines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

// The key of the record on line `n` (from 1) of a text table as the
// converter counts its lines: the second field, without its leading zeros.
// Empty when there is no such line.
std::string keyOnLine(std::string_view table, std::size_t n) {
  for (std::size_t line = 1; !table.empty(); ++line) {
    const std::size_t end = std::min(table.find('\n'), table.size());
    if (line == n) {
      // The field separator "¤", one byte in Windows-1252.
      const std::string_view record = table.substr(0, end);
      const std::size_t from = record.find('\xA4');
      if (from == std::string_view::npos) return {};
      std::string_view key = record.substr(from + 1, record.find('\xA4', from + 1) - from - 1);
      while (key.size() > 1 && key.front() == '0') key.remove_prefix(1);
      return std::string(key);
    }
    table.remove_prefix(std::min(end + 1, table.size()));
  }
  return {};
}

}  // namespace

std::string ZqTransfer::converterError() const {
  // The converter appends one line per failure to its error file; the last
  // line is the failure of the run just ended.
  const std::string text = readRegularFile(inFolder("ZQASCII_ERR.txt")).value_or(std::string());
  const std::vector<std::string_view> lines = textLines(text);
  return lines.empty() ? std::string() : codepage::cp1252ToUtf8(lines.back());
}

std::uintmax_t ZqTransfer::converterErrorSize() const {
  std::error_code ec;
  const fs::path f = inFolder("ZQASCII_ERR.txt");
  if (!fs::is_regular_file(f, ec)) return 0;
  const std::uintmax_t size = fs::file_size(f, ec);
  return ec ? 0 : size;
}

void ZqTransfer::noteRefusedRows(int t, const std::string& input, std::uintmax_t from) {
  // The lines this conversion appended to the converter's error file, one
  // for each record it left out. The driver knows the table by its file
  // name, not by this folder's path.
  const std::string_view tabell = kTableNames[static_cast<std::size_t>(t)];
  std::vector<converter::RefusedRow>& rows = st.refusedRows[static_cast<std::size_t>(t)];
  const std::optional<std::string> bytes = readRegularFile(inFolder("ZQASCII_ERR.txt"));
  const std::size_t before = rows.size();
  if (bytes && from <= bytes->size()) {
    for (std::string_view line : textLines(std::string_view(*bytes).substr(from))) {
      if (auto row = converter::parseRefusalLine(line, input)) {
        row->input = std::string(tabell) + ".TXT";
        row->key = codepage::cp1252ToUtf8(row->key);
        row->reason = codepage::cp1252ToUtf8(row->reason);
        rows.push_back(std::move(*row));
      }
    }
  }
  if (rows.size() == before) {
    st.refusalsUnknown[static_cast<std::size_t>(t)] = true;
    skrivLogg(st.g_EnhetNavn + " : " + std::string(tabell) +
              ": noen poster er avvist, ZQASCII_ERR.txt kunne ikke leses");
  }
  // A text is named by its article's PLU, as the answer names it; the line
  // after it tells text 10 from text 1 where the number alone cannot.
  std::optional<std::string> table;
  for (std::size_t i = before; i < rows.size(); ++i) {
    std::string nextKey;
    if (rows[i].keySymbol == "TNUM") {
      if (!table) table = readRegularFile(inFolder(std::string(tabell) + ".TXT")).value_or(std::string());
      nextKey = keyOnLine(*table, rows[i].line + 1);
    }
    skrivLogg(st.g_EnhetNavn + " : " + std::string(tabell) + ": " + refusedRowText(rows[i], nextKey));
  }
}

std::string ZqTransfer::runFailure(std::string_view program, const ChildRun& k) const {
  const std::string p(program);
  if (!k.started()) return p + " kunne ikke startes";
  if (k.interrupted()) return p + " ble avbrutt (signal " + std::to_string(k.rc - 128) + ")";
  if (p == "zqascii") {
    const std::string failure = converterError();
    if (!failure.empty()) return "zqascii: " + failure;
  }
  return p + " endte med kode " + std::to_string(k.rc);
}

// ---- The steps -------------------------------------------------------------------

bool ZqTransfer::makeDeviceFile(int i, const std::string& P, const std::string& navn,
                                const std::string& inputUnwritten) {
  const DeviceFile& e = kDeviceFiles[i];
  // Last run's device file must not stand in for one that could not be made.
  removeFile(opt_.programFolder / e.deviceFile);
  std::string failure = inputUnwritten;
  if (failure.empty()) {
    const std::string cmd = P + "zqascii.exe /log" + P + "ZQASCII_LOG.txt /err" + P + "ZQASCII_ERR.txt /i" +
                            P + "DEVTCP.TXT /o" + P + e.deviceFile + " " + P + e.ifFile;
    const ChildRun k = runChild(cmd);
    logCommand(navn, cmd);
    if (k.rc == 0 && shared::filFinnes((opt_.programFolder / e.deviceFile).string())) return true;
    failure = runFailure("zqascii", k);
  }
  updateServer(navn + " : Feil ved generering av " + e.tabell + " DEVTCP");
  const std::string reason = "Enhetsfilen " + std::string(e.deviceFile) + " ble ikke laget: " + failure;
  skrivLogg(navn + " : FEIL: " + reason);
  if (i < 2) st.notCarried[static_cast<std::size_t>(i)] = reason;
  return false;
}

bool ZqTransfer::fetchTemplate(int t, const std::string& P, const std::string& navn,
                               const std::function<void(const std::string&)>& notSent) {
  const DeviceFile& e = kDeviceFiles[t];
  const std::string qd = std::string(e.tabell) + ".QD";
  updateServer(navn + " : Henter malfil " + qd);
  const std::string hent = P + "qdcwin " + P + e.deviceFile + " H " + e.tabell + " O " + P + qd;
  const ChildRun h = runChild(hent);
  logCommand(navn, hent);
  checkScaleAnswered(t);
  if (!h.started() || h.interrupted() || deviceFileRejected(h.rc)) {
    notSent("Malfil " + qd + " ble ikke hentet: " + runFailure("qdcwin", h));
    return false;
  }
  if (!shared::filFinnes(inFolder(qd).string())) {
    // The engine reported why in its error messages file.
    notSent("Malfil " + qd + " ble ikke hentet fra enheten");
    return false;
  }
  if (t == kPLST) st.scaleIdFetched = true;
  const std::string zap = P + "QD_ZAP.EXE " + P + qd;
  const ChildRun z = runChild(zap);
  logCommand(navn, zap);
  if (z.rc != 0) {
    notSent("Malfil " + qd + " ble ikke tømt: " + runFailure("qd_zap", z));
    return false;
  }
  return true;
}

void ZqTransfer::transferTable(int t, const std::string& P, const std::string& navn, bool deviceFileOk) {
  const DeviceFile& e = kDeviceFiles[t];
  const std::string T = e.tabell;
  const std::string qd = T + ".QD";
  auto notSent = [&](const std::string& reason) {
    // Where the engine wrote its error messages file, that file tells why.
    std::string& recorded = st.notCarried[static_cast<std::size_t>(t)];
    if (recorded.empty() && !shared::filFinnes(inFolder(e.errorFile).string())) recorded = reason;
    skrivLogg(navn + " : FEIL: " + reason);
    updateServer(navn + " : Feil ved sending " + qd + " til enhet");
  };
  if (!deviceFileOk) {
    // No device file: the engine would make a default one for a serial line.
    updateServer(navn + " : Feil ved sending " + qd + " til enhet");
    return;
  }
  if (st.scaleSilent) {
    // An earlier job found the scale silent or unreachable: another job
    // would only wait as long again.
    notSent(qd + " ble ikke sendt: enheten svarte ikke på forrige jobb");
    return;
  }
  // A template fetched in this run: one the converter still cannot use
  // fails the table.
  bool fetched = false;
  if (!shared::filFinnes(inFolder(qd).string())) {
    if (!fetchTemplate(t, P, navn, notSent)) return;
    fetched = true;
  } else {
    updateServer(navn + " : Malfil " + qd + " eksisterte");
  }

  const std::string input = P + T + ".TXT";
  const std::string convert = P + "zqascii.exe /log" + P + "ZQASCII_LOG.txt /err" + P + "ZQASCII_ERR.txt /i" +
                              input + " /o" + P + qd + " " + P + T + ".IF";
  std::uintmax_t errorsBefore = converterErrorSize();
  ChildRun k = runChild(convert);
  logCommand(navn, convert);
  if (k.rc == converter::kTemplateUnusable && !fetched) {
    // A template of an earlier run that a power cut left empty, cut or
    // zero-filled, or something that is no file at all, would fail this
    // table on every run: it goes, and the scale's is fetched again as for
    // a missing one.
    const std::string why = converterError();
    skrivLogg(navn + " : Malfil " + qd + " kan ikke brukes (" + why + "), hentes på nytt");
    const fs::path at = inFolder(qd);
    std::error_code ec;
    fs::remove(at, ec);
    if (fs::exists(fs::symlink_status(at, ec))) {
      // The engine would write the fetched template into whatever stands
      // there; the table fails, naming it.
      notSent("Malfil " + at.string() + " kan ikke brukes og kan ikke fjernes (" + why + ")");
      return;
    }
    if (!fetchTemplate(t, P, navn, notSent)) return;
    errorsBefore = converterErrorSize();
    k = runChild(convert);
    logCommand(navn, convert);
  }
  if (k.rc == converter::kRowsRefused) {
    // The table was made without the records this scale's template cannot
    // take: it is sent, and each record left out is reported alone.
    noteRefusedRows(t, input, errorsBefore);
    if (recordCount(inFolder(qd)) == 0u) {
      // Every record was left out: there is nothing to send, and the engine
      // would take an empty table for a failed job.
      updateServer(navn + " : " + qd + " er generert av " + T + ".TXT");
      skrivLogg(navn + " : " + qd + " har ingen poster igjen og sendes ikke");
      return;
    }
  } else if (k.rc != 0) {
    updateServer(navn + " : Feil ved generering av Korvell " + T + " fra " + T + ".TXT");
    notSent(qd + " ble ikke generert: " + runFailure("zqascii", k));
    return;
  }
  updateServer(navn + " : " + qd + " er generert av " + T + ".TXT");

  const std::string send = P + "qdcwin " + P + e.deviceFile + " S " + T + " O " + P + qd;
  const ChildRun s = runChild(send);
  logCommand(navn, send);
  checkScaleAnswered(t);
  if (!s.started() || s.interrupted() || deviceFileRejected(s.rc)) {
    notSent(qd + " ble ikke sendt: " + runFailure("qdcwin", s));
    return;
  }
  if (shared::filFinnes(inFolder(e.errorFile).string())) {
    updateServer(navn + " : Feil ved sending " + qd + " til enhet");
    return;
  }
  if (s.rc != 0) {
    // The engine ends with a code of its own whenever the job failed; one
    // that could not write its error messages file has failed all the same.
    notSent(qd + " ble ikke sendt: " + runFailure("qdcwin", s));
    return;
  }
  updateServer(navn + " : " + qd + " er sendt til enhet");
  const std::string stars(41, '*');
  skrivLogg(stars);
  skrivLogg(navn + " : " + qd + " er sendt til enhet");
  skrivLogg(stars);
}

void ZqTransfer::checkScaleAnswered(int t) {
  const std::string tekst = readRegularFile(inFolder(kDeviceFiles[t].errorFile)).value_or(std::string());
  if (const auto kode = noAnswerCode(tekst)) {
    st.scaleSilent = true;
    if (st.stopCode.empty()) st.stopCode = *kode;
  }
}

void ZqTransfer::hentDEVT(const std::string& P, const std::string& navn, bool deviceFileOk) {
  if (shared::filFinnes(inFolder("DEVT.QD").string())) return;
  if (st.scaleSilent) {
    updateServer(navn + " : Feil ved henting av Korvell DEVT");
    return;
  }
  updateServer(navn + " : Henter DEVT.QD");
  bool ok = false;
  if (deviceFileOk) {
    const ChildRun k = runChild(P + "qdcwin " + P + "devtcpdevt H DEVT 1 " + P + "DEVT.QD");
    ok = k.started() && !k.interrupted() && shared::filFinnes(inFolder("DEVT.QD").string());
  }
  if (!ok) updateServer(navn + " : Feil ved henting av Korvell DEVT");
}

void ZqTransfer::slettFeilLogger() {
  // Names compare without regard to case, as the engine writes ERR_PLST.LOG.
  for (const char* name : {"ERR_ATST.log", "ERR_PLST.log", "ERR_HKST.log", "ERR_HPST.log", "zqa_err.Err"}) {
    if (auto found = paths::findExisting(opt_.programFolder / name)) removeFile(*found);
  }
}

void ZqTransfer::slettKjorefiler() {
  std::vector<std::string> names = {"DEVTCP.IDX", "PROG", "PROG.1", "PROG.2", "PROG.3", "qdc_cmd.log"};
  for (int n = 1; n <= 13; ++n) names.push_back("qdc_cmd." + std::to_string(n));
  // The engine names its logs by the device number: take this run's too,
  // whatever the position.
  const std::string nr = std::to_string(std::atoi(st.g_Enhet.c_str()));
  for (const char* base : {"qdc_cmd.", "PROG."}) names.push_back(base + nr);
  for (const char* n : {"ZQASCII_LOG.txt", "SVAR_TMP.TXT", "ZQASCII_ERR.txt", "touchwrite.3336"})
    names.push_back(n);
  // c:\qdc_cmd.log and its kin in the drive's root are left alone: every
  // device folder shared them, and our children never write there.
  for (const std::string& name : names) {
    if (auto found = paths::findExisting(opt_.programFolder / name)) removeFile(*found);
  }
}

void ZqTransfer::overforEnhet() {
  slettFeilLogger();
  // A parameter file that could not be written leaves the last run's in the
  // folder, with the address the scale had then: a device file made from it
  // would send the tables there. Each device file is made only from this
  // run's files; why not, where one of them is missing.
  std::array<std::string, 3> unwritten;
  for (int i = 0; i < 3; ++i) {
    writeDevtcpIf(i, st.g_Enhet);
    if (st.err) unwritten[static_cast<std::size_t>(i)] = st.err.description;
  }
  skrivDevtcpTxt(st.g_Host);
  if (st.err) {
    for (std::string& u : unwritten)
      if (u.empty()) u = st.err.description;
  }
  st.g_Enhet = twoDigits(st.g_Enhet);
  const std::string P = opt_.programFolder.string() + "/";
  const std::string& navn = st.g_EnhetNavn;
  bool ok[3];
  for (int i = 0; i < 3; ++i) ok[i] = makeDeviceFile(i, P, navn, unwritten[static_cast<std::size_t>(i)]);
  transferTable(kPLST, P, navn, ok[0]);
  transferTable(kATST, P, navn, ok[1]);
  hentDEVT(P, navn, ok[2]);
  slettKjorefiler();
  QCoreApplication::processEvents();
}

}  // namespace korvell::zq
