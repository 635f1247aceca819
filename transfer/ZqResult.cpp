// The end of a run: the judgement from the engine's error messages files, the
// answer fragment SVAR_TMP.TXT, the error and status databases, and the
// scale's model and program version in its device row.
#include <istream>
#include <sstream>
#include <vector>

#include "SharedHelpers.h"
#include "WholeFile.h"
#include "XmlText.h"
#include "ZqTransfer.h"
#include "codepage.h"
#include "db.h"
#include "paths.h"
#include "schema.h"
#include "wholefile.h"

namespace korvell::zq {

namespace {

constexpr std::array<std::string_view, 4> kFailureMarks = {" PLST feilet!", " ATST feilet!", " HKST feilet!",
                                                           " HPST feilet!"};

// The fragment is embedded in the driver's XML answer file: a name such as
// "Frukt & grønt" must not break it. A TAB or line break would be read as a
// blank, or end the line the driver reads the machine from: they are carried
// as references.
std::string answerXml(std::string_view s) {
  return shared::xmlText(s, shared::XmlLineEnds::AsReferences);
}

std::optional<std::uint16_t> statusNumber(std::string_view tall) {
  std::size_t i = 0;
  while (i < tall.size() && tall[i] == ' ') ++i;
  if (i == tall.size()) return std::nullopt;
  unsigned long v = 0;
  for (; i < tall.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(tall[i]))) return std::nullopt;
    v = v * 10 + static_cast<unsigned long>(tall[i] - '0');
    if (v > 65535) return std::nullopt;  // the engine's codes are unsigned 16-bit
  }
  return static_cast<std::uint16_t>(v);
}

std::string trimmed(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return std::string(s.substr(a, b - a));
}

// One entry of an engine error messages file: the code of its head line and
// the text lines that follow it, without their time stamps, joined.
struct ErrorEntry {
  std::string kode, tekst;
};

std::vector<ErrorEntry> readErrorEntries(std::istream& in) {
  std::vector<ErrorEntry> out;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string tekst = codepage::cp1252ToUtf8(line);
    // Codes come only from the head lines of error entries: the header block
    // ("error file ZQCom") and the error texts hold upper-case Qs of their own.
    if (const std::optional<std::string> k = entryCode(tekst)) {
      out.push_back({*k, {}});
      continue;
    }
    if (out.empty()) continue;  // the header block
    // "dd.mm.yy hh:mm:ss | text", padded with blanks to the line width.
    const auto bar = tekst.find(" | ");
    std::string part = trimmed(bar == std::string::npos ? tekst : tekst.substr(bar + 3));
    if (part.empty()) continue;
    if (!out.back().tekst.empty()) out.back().tekst += ' ';
    out.back().tekst += part;
  }
  return out;
}

}  // namespace

// ---- Answer fragment -----------------------------------------------------------

void ZqTransfer::startSvarXml(const std::string& navn, const std::string& host) {
  st.g_Svar.Add("<machine name=\"" + answerXml(navn) + "(" + answerXml(host) + ")\">\r\n");
  st.g_Svar.Add("<products>\r\n");
}

void ZqTransfer::sluttSvarXml() {
  st.g_Svar.Add("</products>\r\n");
  st.g_Svar.Add("</machine>\r\n");
}

void ZqTransfer::addProduct(std::string_view tabell, std::string_view kode, std::string_view tekst) {
  st.g_Svar.Add("<product number=\"" + std::string(tabell) + "\" result=\"" + answerXml(kode) + "\">" +
                answerXml(tekst) + "</product>");
}

void ZqTransfer::skrivSvarfil() {
  st.err.clear();
  sluttSvarXml();
  // Behind the machine element, for the driver alone: each record the
  // converter left out, in the converter's own line, so that the driver
  // names the article it wrote on that line and keeps it due. The answer
  // file does not carry these lines.
  for (const auto& rows : st.refusedRows)
    for (const converter::RefusedRow& row : rows) st.g_Svar.Add(converter::refusalLine(row) + "\r\n");
  // Written whole and renamed into place: the driver never reads half a
  // fragment, and a link placed at the name is not written through.
  if (shared::writeWholeFile(inFolder("SVAR_TMP.TXT"), codepage::utf8ToCp1252(st.g_Svar.GetContent())) != 0)
    st.err.set(75, "Path/File access error: SVAR_TMP.TXT");
}

// ---- Judging the run ----------------------------------------------------------------

void ZqTransfer::sjekkResultat(const std::string& navn) {
  st.err.clear();
  for (int t = 0; t < 4; ++t) {
    const std::string errorFile = "ERR_" + std::string(kTableNames[static_cast<std::size_t>(t)]) + ".LOG";
    const bool hasFile = shared::filFinnes(inFolder(errorFile).string());
    const std::string& reason = st.notCarried[static_cast<std::size_t>(t)];
    if (hasFile || !reason.empty()) {
      st.g_FeiledeTabeller += kFailureMarks[static_cast<std::size_t>(t)];
      if (hasFile) lesFeilLogg(t);
      if (!reason.empty()) {
        // No engine result code: the table never reached the engine's send.
        // It carries the code of the job that found the scale silent, or the
        // code of a table not sent.
        const std::string kode = !st.stopCode.empty() ? st.stopCode : db::resultCode(db::kStatusIkkeSendt);
        addProduct(kTableNames[static_cast<std::size_t>(t)], kode, reason);
        LoggFeil_ADO(st.g_Host, kode.substr(1), reason, st.g_IdentAuth);
      }
    }
    // Records left out, and which ones can't be told: the driver counts the
    // run failed, so that every article goes again.
    if (st.refusalsUnknown[static_cast<std::size_t>(t)])
      addProduct(kTableNames[static_cast<std::size_t>(t)], db::resultCode(db::kStatusVareAvvist),
                 std::string(kTableNames[static_cast<std::size_t>(t)]) +
                     ": noen poster er avvist (ZQASCII_ERR.txt kunne ikke leses)");
  }
  if (st.g_FeiledeTabeller.empty()) {
    st.g_OverforingFeilet = false;
    updateServer(navn + " (ZQ): Overføring ferdig!");
  } else {
    st.g_OverforingFeilet = true;
    updateServer(navn + " (ZQ): Overføring feilet! (" + st.g_FeiledeTabeller + ")");
  }
  skrivSvarfil();
}

void ZqTransfer::lesFeilLogg(int t) {
  st.err.clear();
  const std::string_view tabell = kTableNames[static_cast<std::size_t>(t)];
  const std::string navn = "ERR_" + std::string(tabell) + ".LOG";
  const std::optional<std::string> bytes = readRegularFile(inFolder(navn));
  std::istringstream in(bytes.value_or(std::string()));
  std::string kode, tall, tekst, forrige;
  if (!bytes) {
    // The file is there but can't be read: the table has failed all the same.
    st.err.set(75, "Path/File access error: " + navn);
    tekst = navn + " kunne ikke leses";
    tall = std::to_string(db::kStatusIkkeSendt);
    addProduct(tabell, db::resultCode(db::kStatusIkkeSendt), tekst);
    skrivLogg(st.g_EnhetNavn + " : " + std::string(tabell) + " feilet: " + tekst);
  }
  for (const ErrorEntry& e : readErrorEntries(in)) {
    kode = e.kode;
    tall = kode.substr(1);
    if (auto n = statusNumber(tall)) tekst = hentStatusMelding_ADO(*n);
    if (tekst.empty()) tekst = tall;
    if (kode != forrige) {
      addProduct(tabell, kode, tekst);
      // The engine's own words beside ours: what a technician searches for.
      skrivLogg(st.g_EnhetNavn + " : " + std::string(tabell) + " feilet: " + kode + " " + tekst +
                " -- qdcwin: " + e.tekst);
    }
    forrige = kode;
  }
  if (bytes && forrige.empty()) {
    // An engine that ended between the file's header and its first entry:
    // the table has failed, and the answer must not read as if it went well.
    tall = std::to_string(db::kStatusIkkeSendt);
    tekst = navn + " har ingen feilkode";
    addProduct(tabell, db::resultCode(db::kStatusIkkeSendt), tekst);
    skrivLogg(st.g_EnhetNavn + " : " + std::string(tabell) + " feilet: " + navn + " har ingen feilkode");
  }
  LoggFeil_ADO(st.g_Host, tall, tekst, st.g_IdentAuth);
}

// ---- Databases -----------------------------------------------------------------------

bool ZqTransfer::openDatabase(db::Connection& c, db::Database which) const {
  c.setBusyTimeout(opt_.databaseWaitMs);
  return c.open(opt_.databaseFolder / std::string(db::fileName(which)));
}

std::string ZqTransfer::hentStatusMelding_ADO(std::uint16_t status) {
  st.err.clear();
  db::Connection c;
  if (!openDatabase(c, db::Database::StatusMeldinger)) {
    st.err.set(c.lastError().code, c.lastError().message);
    return "Ukjent status";
  }
  auto rs =
      c.query("SELECT StatusMelding FROM tblStatusMeldinger WHERE StatusID=?", {static_cast<int>(status)});
  if (!rs) {
    st.err.set(c.lastError().code, c.lastError().message);
    return "Ukjent status";
  }
  if (rs->eof()) return "Ukjent status";
  return rs->text("StatusMelding");
}

void ZqTransfer::LoggFeil_ADO(const std::string& enhetsIP, const std::string& statusID,
                              const std::string& statusMelding, const std::string& identAuth) {
  st.err.clear();
  db::Connection c;
  bool ok = openDatabase(c, db::Database::FeilLogg);
  if (ok) {
    const std::string id = trimmed(statusID);
    db::Param idParam = nullptr;
    if (auto n = statusNumber(id)) {
      idParam = static_cast<int>(*n);
    } else if (!id.empty()) {
      idParam = id;
    }
    ok = c.execute(
        "INSERT INTO tblFeilMeldinger(EnhetsIP, StatusID, StatusMelding, IdentAuth) VALUES(?, ?, ?, ?)",
        {enhetsIP, idParam, statusMelding, identAuth});
  }
  if (!ok) {
    const db::Error e = c.lastError();
    updateServer(": Feil ved lagring av feilmelding: " + e.message);
    skrivLogg("FEIL: LoggFeil_ADO (" + std::to_string(e.code) + ") " + e.message);
    st.err.clear();
  }
}

// ---- Scale model and program version ------------------------------------------------

void ZqTransfer::lesVektInfo() {
  st.err.clear();
  // A template kept from an earlier run, or none (a scale that refused the
  // connection), tells nothing of the scale this run met: no model is
  // reported or stored from it.
  if (!st.scaleIdFetched) return;
  const ScaleId id = readScaleId(inFolder("PLST.QD"));
  st.g_ProgramVersjon = id.versjon;
  st.g_TypeNr = id.typeNumber;
  fs::path modelsFile = opt_.programFolder.parent_path() / "vektmodeller.txt";
  if (auto found = paths::findExisting(modelsFile)) modelsFile = *found;
  st.g_Modell = findModel(modelsFile, st.g_TypeNr);
  const std::string& navn = st.g_EnhetNavn;
  updateServer(navn + " : Vekten er en Korvell " + st.g_Modell);
  updateServer(navn + " : Program versjon: " + st.g_ProgramVersjon);
  skrivLogg(navn + " : Vekten er en Korvell " + st.g_Modell);
  skrivLogg(navn + " : FW versjon : " + id.programName);
  skrivLogg(navn + " : Program versjon : " + st.g_ProgramVersjon);
  lagreTypeAndProgramVersion_ADO(st.g_Modell, st.g_ProgramVersjon, st.g_Host, navn);
}

void ZqTransfer::lagreTypeAndProgramVersion_ADO(const std::string& modell, const std::string& versjon,
                                                const std::string& host, const std::string& navn) {
  st.err.clear();
  db::Connection c;
  int nr = 0;
  std::string failure;
  if (!openDatabase(c, db::Database::KorCom)) {
    nr = c.lastError().code;
    failure = c.lastError().message;
  } else if (!c.execute("UPDATE tblEnheter SET EnhetsTypeBetegnelse=?, EnhetsProgramversjon=? WHERE rowid="
                        "(SELECT min(rowid) FROM tblEnheter WHERE EnhetsIP=?)",
                        {modell, versjon, host})) {
    nr = c.lastError().code;
    failure = c.lastError().message;
  } else if (c.changes() == 0) {
    nr = 3021;
    failure = "Ingen enhet med adressen " + host + " i tblEnheter";
  }
  if (nr == 0) {
    updateServer(navn + ": Lagret enhetsinfo i databasen...");
    return;
  }
  // A message box here would wait for a click that never comes on an
  // unattended store computer; the driver hears of it instead. Only the
  // bookkeeping failed (the address changed in korapp meanwhile, the
  // database held past the wait): the scale got its tables, so the status
  // carries no failure mark, which would have every article sent again.
  updateServer(navn + ": FEIL: (" + std::to_string(nr) + ") " + failure);
  skrivLogg("FEIL: lagreTypeAndProgramVersion_ADOMSSQL (" + std::to_string(nr) + ") " + failure);
  st.err.clear();
}

}  // namespace korvell::zq
