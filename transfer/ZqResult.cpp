// The end of a run: the judgement from the engine's error messages files, the
// answer fragment SVAR_TMP.TXT, the error and status databases, and the
// scale's model and program version in its device row.
#include <fstream>
#include <istream>
#include <vector>

#include "SharedHelpers.h"
#include "WholeFile.h"
#include "XmlText.h"
#include "ZqTransfer.h"
#include "codepage.h"
#include "db.h"
#include "paths.h"
#include "schema.h"

namespace korvell::zq {

namespace {

constexpr std::array<std::string_view, 4> kFeilord = {" PLST feilet!", " ATST feilet!", " HKST feilet!",
                                                      " HPST feilet!"};

// The fragment is embedded in the driver's XML answer file: a name such as
// "Frukt & grønt" must not break it. A TAB or line break would be read as a
// blank, or end the line the driver reads the machine from: they are carried
// as references.
std::string xmlTekst(std::string_view s) {
  return shared::xmlText(s, shared::XmlLineEnds::AsReferences);
}

std::optional<std::uint16_t> statusNummer(std::string_view tall) {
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

std::string trimmet(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return std::string(s.substr(a, b - a));
}

// One entry of an engine error messages file: the code of its head line and
// the text lines that follow it, without their time stamps, joined.
struct Feiloppforing {
  std::string kode, tekst;
};

std::vector<Feiloppforing> lesFeiloppforinger(std::istream& in) {
  std::vector<Feiloppforing> ut;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string tekst = codepage::cp1252ToUtf8(line);
    // Codes come only from the head lines of error entries: the header block
    // ("error file ZQCom") and the error texts hold upper-case Qs of their own.
    if (const std::optional<std::string> k = resultatKode(tekst)) {
      ut.push_back({*k, {}});
      continue;
    }
    if (ut.empty()) continue;  // the header block
    // "dd.mm.yy hh:mm:ss | text", padded with blanks to the line width.
    const auto bar = tekst.find(" | ");
    std::string del = trimmet(bar == std::string::npos ? tekst : tekst.substr(bar + 3));
    if (del.empty()) continue;
    if (!ut.back().tekst.empty()) ut.back().tekst += ' ';
    ut.back().tekst += del;
  }
  return ut;
}

}  // namespace

// ---- Answer fragment -----------------------------------------------------------

void ZqTransfer::startSvarXml(const std::string& navn, const std::string& host) {
  st.g_Svar.Add("<machine name=\"" + xmlTekst(navn) + "(" + xmlTekst(host) + ")\">\r\n");
  st.g_Svar.Add("<products>\r\n");
}

void ZqTransfer::sluttSvarXml() {
  st.g_Svar.Add("</products>\r\n");
  st.g_Svar.Add("</machine>\r\n");
}

void ZqTransfer::leggTilProdukt(std::string_view tabell, std::string_view kode, std::string_view tekst) {
  st.g_Svar.Add("<product number=\"" + std::string(tabell) + "\" result=\"" + xmlTekst(kode) + "\">" +
                xmlTekst(tekst) + "</product>");
}

void ZqTransfer::skrivSvarfil() {
  st.err.clear();
  sluttSvarXml();
  // Written whole and renamed into place: the driver never reads half a
  // fragment, and a link placed at the name is not written through.
  if (shared::writeWholeFile(iMappe("SVAR_TMP.TXT"), codepage::utf8ToCp1252(st.g_Svar.GetContent())) != 0)
    st.err.set(75, "Path/File access error: SVAR_TMP.TXT");
}

// ---- Judging the run ----------------------------------------------------------------

void ZqTransfer::sjekkResultat(const std::string& navn) {
  st.err.clear();
  for (int t = 0; t < 4; ++t) {
    const std::string errfil = "ERR_" + std::string(kTabellNavn[static_cast<std::size_t>(t)]) + ".LOG";
    const bool fil = shared::filFinnes(iMappe(errfil).string());
    const std::string& grunn = st.ikkeOverfort[static_cast<std::size_t>(t)];
    if (!fil && grunn.empty()) continue;
    st.g_FeiledeTabeller += kFeilord[static_cast<std::size_t>(t)];
    if (fil) lesFeilLogg(t);
    if (!grunn.empty()) {
      // No engine result code: the table never reached the engine's send.
      // It carries the code of the job that found the scale silent, or the
      // code of a table not sent.
      const std::string kode = !st.stoppKode.empty() ? st.stoppKode : db::resultCode(db::kStatusIkkeSendt);
      leggTilProdukt(kTabellNavn[static_cast<std::size_t>(t)], kode, grunn);
      LoggFeil_ADO(st.g_Host, kode.substr(1), grunn, st.g_IdentAuth);
    }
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
  const std::string_view tabell = kTabellNavn[static_cast<std::size_t>(t)];
  const std::string navn = "ERR_" + std::string(tabell) + ".LOG";
  std::ifstream in(iMappe(navn), std::ios::binary);
  std::string kode, tall, tekst, forrige;
  if (!in) {
    // The file is there but can't be read: the table has failed all the same.
    st.err.set(75, "Path/File access error: " + navn);
    tekst = navn + " kunne ikke leses";
    tall = std::to_string(db::kStatusIkkeSendt);
    leggTilProdukt(tabell, db::resultCode(db::kStatusIkkeSendt), tekst);
    skrivLogg(st.g_EnhetNavn + " : " + std::string(tabell) + " feilet: " + tekst);
  }
  for (const Feiloppforing& e : lesFeiloppforinger(in)) {
    kode = e.kode;
    tall = kode.substr(1);
    if (auto n = statusNummer(tall)) tekst = hentStatusMelding_ADO(*n);
    if (tekst.empty()) tekst = tall;
    if (kode != forrige) {
      leggTilProdukt(tabell, kode, tekst);
      // The engine's own words beside ours: what a technician searches for.
      skrivLogg(st.g_EnhetNavn + " : " + std::string(tabell) + " feilet: " + kode + " " + tekst +
                " -- qdcwin: " + e.tekst);
    }
    forrige = kode;
  }
  if (in.is_open() && forrige.empty()) {
    // An engine that ended between the file's header and its first entry:
    // the table has failed, and the answer must not read as if it went well.
    tall = std::to_string(db::kStatusIkkeSendt);
    tekst = navn + " har ingen feilkode";
    leggTilProdukt(tabell, db::resultCode(db::kStatusIkkeSendt), tekst);
    skrivLogg(st.g_EnhetNavn + " : " + std::string(tabell) + " feilet: " + navn + " har ingen feilkode");
  }
  LoggFeil_ADO(st.g_Host, tall, tekst, st.g_IdentAuth);
}

// ---- Databases -----------------------------------------------------------------------

std::string ZqTransfer::hentStatusMelding_ADO(std::uint16_t status) {
  st.err.clear();
  db::Connection c;
  if (!c.open(opt_.databaseFolder / std::string(db::fileName(db::Database::StatusMeldinger)))) {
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
  bool ok = c.open(opt_.databaseFolder / std::string(db::fileName(db::Database::FeilLogg)));
  if (ok) {
    const std::string id = trimmet(statusID);
    db::Param idParam = nullptr;
    if (auto n = statusNummer(id)) {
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
  const VektId id = lesVektId(iMappe("PLST.QD"));
  st.g_ProgramVersjon = id.versjon;
  st.g_TypeNr = id.typeNr;
  fs::path modeller = opt_.programFolder.parent_path() / "vektmodeller.txt";
  if (auto found = paths::findExisting(modeller)) modeller = *found;
  st.g_Modell = finnModell(modeller, st.g_TypeNr);
  const std::string& navn = st.g_EnhetNavn;
  updateServer(navn + " : Vekten er en Korvell " + st.g_Modell);
  updateServer(navn + " : Program versjon: " + st.g_ProgramVersjon);
  skrivLogg(navn + " : Vekten er en Korvell " + st.g_Modell);
  skrivLogg(navn + " : FW versjon : " + id.felt);
  skrivLogg(navn + " : Program versjon : " + st.g_ProgramVersjon);
  lagreTypeAndProgramVersion_ADO(st.g_Modell, st.g_ProgramVersjon, st.g_Host, navn);
}

void ZqTransfer::lagreTypeAndProgramVersion_ADO(const std::string& modell, const std::string& versjon,
                                                const std::string& host, const std::string& navn) {
  st.err.clear();
  db::Connection c;
  int nr = 0;
  std::string feil;
  if (!c.open(opt_.databaseFolder / std::string(db::fileName(db::Database::KorCom)))) {
    nr = c.lastError().code;
    feil = c.lastError().message;
  } else if (!c.execute("UPDATE tblEnheter SET EnhetsTypeBetegnelse=?, EnhetsProgramversjon=? WHERE rowid="
                        "(SELECT min(rowid) FROM tblEnheter WHERE EnhetsIP=?)",
                        {modell, versjon, host})) {
    nr = c.lastError().code;
    feil = c.lastError().message;
  } else if (c.changes() == 0) {
    nr = 3021;
    feil = "Ingen enhet med adressen " + host + " i tblEnheter";
  }
  if (nr == 0) {
    updateServer(navn + ": Lagret enhetsinfo i databasen...");
    return;
  }
  // The original showed a message box here and waited for a click that never
  // comes on an unattended store computer; the driver hears of it instead.
  updateServerFeilet(navn, ": FEIL: (" + std::to_string(nr) + ") " + feil);
  skrivLogg("FEIL: lagreTypeAndProgramVersion_ADOMSSQL (" + std::to_string(nr) + ") " + feil);
  st.err.clear();
}

}  // namespace korvell::zq
