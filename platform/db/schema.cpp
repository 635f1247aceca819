#include "schema.h"

#include <paths.h>

#include <system_error>

namespace korvell::db {

std::string_view fileName(Database d) {
  switch (d) {
    case Database::KorCom:
      return "KorCom.mdb";
    case Database::Globinst:
      return "globinst.mdb";
    case Database::FeilLogg:
      return "FeilLogg.mdb";
    case Database::StatusMeldinger:
      return "StatusMeldinger.mdb";
  }
  return "";
}

fs::path databaseFolder(const fs::path& programFolder) {
  const fs::path folder = programFolder / "database";
  if (auto found = paths::findExisting(folder)) return *found;
  return folder;
}

fs::path databasePath(const fs::path& programFolder, Database d) {
  const fs::path file = databaseFolder(programFolder) / std::string(fileName(d));
  if (auto found = paths::findExisting(file)) return *found;
  return file;
}

fs::path defaultProgramFolder() {
  return paths::resolve("C:\\Programfiler\\Korvell\\KorApp");
}

namespace {

std::string articleTableSql() {
  std::string sql = "CREATE TABLE IF NOT EXISTS tblArtikkelMaster (\n";
  for (std::string_view c : kArticleColumns) {
    sql += "  ";
    sql += c;
    // The PLU identifies the article, one row per number (articleKeyIndexSql).
    sql += c == "ArtikkelPLU" ? " TEXT NOT NULL,\n" : " TEXT,\n";
  }
  sql += "  TransferStatus BOOLEAN NOT NULL DEFAULT 0\n);\n";
  sql += articleKeyIndexSql() + ";\n";
  sql += "CREATE INDEX IF NOT EXISTS ixArtikkelTransfer ON tblArtikkelMaster(TransferStatus);\n";
  return sql;
}

// Digits beyond which a PLU is no longer read as a whole number: 18 digits
// always fit into 64 bits.
constexpr std::size_t kPluNumberDigits = 18;

constexpr std::string_view kKorComSql = R"sql(
CREATE TABLE IF NOT EXISTS tblEnheter (
  EnhetsID INTEGER PRIMARY KEY AUTOINCREMENT,
  EnhetsNavn TEXT,
  EnhetsIP TEXT,
  EnhetsType TEXT,
  EnhetAktiv BOOLEAN NOT NULL DEFAULT 0,
  EnhetIdent TEXT,
  EnhetOpprinnelse INTEGER DEFAULT 0,
  EnhetOpprinnelseFisk INTEGER DEFAULT 0,
  EnhetsTypeBetegnelse TEXT,
  EnhetsProgramversjon TEXT,
  EnhetsToppTekst TEXT,
  EnhetsBunnTekst TEXT,
  EnhetIdentAuth TEXT
);
CREATE TABLE IF NOT EXISTS tblTrykkbilder (
  trykkID INTEGER,
  trykkNavn TEXT,
  fkOppbevaringTekst INTEGER,
  fkDatotekst INTEGER,
  OpprLayout INTEGER
);
CREATE TABLE IF NOT EXISTS tblTastatur (
  TastaturFKEnhetsID INTEGER,
  TastaturPLU TEXT,
  TastaturPOS INTEGER,
  TastaturKnappTekst TEXT,
  TastaturKnappFarge INTEGER
);
CREATE INDEX IF NOT EXISTS ixTastaturEnhet ON tblTastatur(TastaturFKEnhetsID);
CREATE TABLE IF NOT EXISTS tblDisplay (
  EnhetID INTEGER,
  DisplayTekst TEXT
);
CREATE TABLE IF NOT EXISTS tblTekster (
  Slot INTEGER PRIMARY KEY,
  Tekst TEXT,
  TekstType INTEGER
);
CREATE TABLE IF NOT EXISTS tblBrukere (
  brukernavn TEXT COLLATE NOCASE,
  passord TEXT,
  secLevel INTEGER
);
)sql";

}  // namespace

// A key is the PLU's number, as the scales key an article (pluKeySql), with
// the text the row was stored under: the scale's text numbers are made from
// that text, so the deletion must carry it.
const std::string_view kSendRecordSql = R"sql(
CREATE TABLE IF NOT EXISTS tblDeletedArticles (
  ArtikkelPLU INTEGER NOT NULL,
  PluText TEXT NOT NULL,
  EnhetsID INTEGER NOT NULL,
  PRIMARY KEY (ArtikkelPLU, PluText, EnhetsID)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS tblSentSettings (
  Setting TEXT PRIMARY KEY,
  Value TEXT NOT NULL
);
)sql";

namespace {

constexpr std::string_view kGlobinstSql = R"sql(
CREATE TABLE IF NOT EXISTS tblGlobaleInstillinger (
  EnhetFontHeaderZQ TEXT,
  EnhetFontArtikkelZQ TEXT,
  EnhetFontDeklarasjonZQ TEXT,
  EnhetFontOppbevaringZQ TEXT,
  EnhetFontDatoZQ TEXT,
  EnhetFontFooterZQ TEXT,
  EnhetFontHeaderPV TEXT,
  EnhetFontArtikkelPV TEXT,
  EnhetFontDeklarasjonPV TEXT,
  EnhetFontOppbevaringPV TEXT,
  EnhetFontDatoPV TEXT,
  EnhetFontFooterPV TEXT,
  EnhetMaxTegnEtikett INTEGER,
  EnhetNy BOOLEAN NOT NULL DEFAULT 0,
  ESSdisable BOOLEAN NOT NULL DEFAULT 0
);
)sql";

constexpr std::string_view kFeilLoggSql = R"sql(
CREATE TABLE IF NOT EXISTS tblFeilMeldinger (
  EnhetsIP TEXT,
  StatusID INTEGER,
  StatusMelding TEXT,
  IdentAuth TEXT
);
)sql";

constexpr std::string_view kStatusMeldingerSql = R"sql(
CREATE TABLE IF NOT EXISTS tblStatusMeldinger (
  StatusID INTEGER PRIMARY KEY,
  StatusMelding TEXT
);
)sql";

// Installation rows. The settings row carries the font codes and label length
// a new installation starts with; the configuration program's settings form
// changes them. tblTekster holds its twenty storage-text slots from the start.
constexpr std::string_view kKorComSeed = R"sql(
WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 20)
INSERT INTO tblTekster(Slot, Tekst, TekstType) SELECT k, '', 0 FROM n;
)sql";

constexpr std::string_view kGlobinstSeed = R"sql(
INSERT INTO tblGlobaleInstillinger VALUES
  ('^01;', '^02;', '^04;', '^02;', '^03;', '^01;',
   '^1;', '^2;', '^4;', '^6;', '^3;', '^1;',
   200, 0, 0);
)sql";

// Texts of every result code the engine can leave in an error messages file,
// as the transfer program puts them into the answer file and korcom_ZQ.log.
// A code without a row reads "Ukjent status" there, which tells a store
// nothing: a code the engine gains needs its row here too.
constexpr std::string_view kStatusMeldingerSeed = R"sql(
INSERT OR IGNORE INTO tblStatusMeldinger(StatusID, StatusMelding) VALUES
  (100, 'Tabellfilen kan ikke åpnes'),
  (101, 'For lite minne'),
  (102, 'Indeksfilen kan ikke opprettes'),
  (103, 'Ugyldig størrelse på tabellhodet'),
  (104, 'Tabellfilen er ikke åpen'),
  (105, 'Feltet finnes ikke i tabellen'),
  (106, 'Operasjonen gjelder ikke for denne felttypen'),
  (107, 'Felttypen passer ikke til operasjonen'),
  (108, 'Feltstørrelsen passer ikke til operasjonen'),
  (109, 'Tabellfilen er tom'),
  (110, 'Tabellfilen kan ikke leses'),
  (5003, 'Tegntabellen finnes ikke'),
  (5053, 'Tegnet finnes ikke i enhetens tegnsett'),
  (25004, 'Feil ved oppkobling mot enheten'),
  (25005, 'Ukjent kommando til linjen'),
  (25051, 'Ugyldig linjetype i enhetsfilen eller feil i en miljøvariabel'),
  (25053, 'Ingen ledig forbindelse'),
  (25054, 'Forbindelsen til enheten er fortsatt oppe'),
  (25055, 'Tidsavbrudd mens enheten ventet'),
  (25056, 'Tidsavbrudd i forbindelsen'),
  (25057, 'Jobben ble avbrutt: enheten er ikke klar til å motta'),
  (25058, 'Forbindelsen ble koblet ned mens telegrammet ventet'),
  (25059, 'Forbindelsen kan ikke settes opp'),
  (25060, 'Linjen til enheten falt ut'),
  (25061, 'Jobben ble avbrutt på grunn av loggfeil'),
  (25062, 'Ingen forbindelse å koble ned'),
  (25063, 'Enheten svarer ikke på identifikasjonsforespørselen (XID)'),
  (25064, 'Enheten svarer ikke på testrammen (TEST)'),
  (25065, 'Enheten svarer bare med den andre blokksjekken (CRC/LRC)'),
  (25066, 'Enheten avviser oppkoblingen (DM)'),
  (25067, 'Rammehodet (@HW) fra enheten har feil versjon, kontrollord eller flagg'),
  (25068, 'Telegrammet ble ikke skrevet helt til enheten'),
  (25069, 'Enheten svarer ikke: ikke noe svar innen tidsfristen'),
  (25070, 'Feil ved oppringing med modem'),
  (25071, 'Feil ved oppringing med modem'),
  (25072, 'Modemet svarer ikke på initialiseringen'),
  (25073, 'Modemet fikk opptattsignal'),
  (25074, 'Modemet fikk ingen forbindelse'),
  (25075, 'Modemet avviste kommandoen'),
  (25076, 'Modemet fikk ingen summetone'),
  (25077, 'Feil ved oppringing med modem'),
  (25078, 'Modemet svarer ikke'),
  (25079, 'Feil ved oppringing med modem'),
  (25080, 'Modemforbindelsen falt ut'),
  (25081, 'Ingen data fra linjen'),
  (25082, 'Linjen er sperret eller kan ikke åpnes'),
  (25084, 'Enheten er låst av en annen overføring'),
  (25085, 'Feil i en ramme fra enheten (avvist med REJ)'),
  (25086, 'Gjentatte feil i rammer fra enheten (avvist med FRMR)'),
  (25087, 'Rammestart mangler'),
  (25088, 'Serieporten kan ikke settes opp'),
  (25089, 'Linjen kan ikke settes opp på nytt'),
  (25090, 'Telegrammet eller rammen er for lang'),
  (25091, 'Feil blokknummer i svaret fra enheten'),
  (25092, 'Svaret fra enheten hører til en annen overføring'),
  (25093, 'Ugyldig kommando'),
  (25094, 'Feil blokkmerke i svaret fra enheten'),
  (25095, 'Tabellnavnet er for langt eller svaret gjelder en annen tabell'),
  (25096, 'Tabellhodet har for mange felt'),
  (25097, 'Feil vektnummer'),
  (25098, 'Enheten meldte en alvorlig feil'),
  (25099, 'Ugyldig felttype i tabellen'),
  (25100, 'Ingen felt i posten passet'),
  (25101, 'Ugyldig postlengde'),
  (25102, 'Ugyldig variabel struktur i posten'),
  (25103, 'Ugyldig feltlengde i posten'),
  (25104, 'Svaret fra enheten mangler feltbeskrivelsene'),
  (25105, 'Uventet felt i svaret fra enheten'),
  (25111, 'Verdien er under minsteverdien'),
  (25112, 'Verdien er over høyeste verdi'),
  (25113, 'Nøkkelen er under tillatt område'),
  (25114, 'Nøkkelen er over tillatt område'),
  (25115, 'Nøkkelområdet gjelder et annet felt'),
  (25116, 'Utvalget fant ingen poster'),
  (25117, 'Verdien er ikke et tall eller er for stor'),
  (25118, 'Enhetens programflagg er ikke tillatt'),
  (25119, 'Svaret fra enheten mangler tabellen'),
  (25121, 'Ukjent jobb, telegramtype eller for mange parametere'),
  (25123, 'Ukjent valg på kommandolinjen'),
  (25124, 'Enhetsfil eller kommando mangler'),
  (25126, 'Feil i parameterfilen'),
  (25127, 'Miljøvariabelen QDC_INIT mangler'),
  (25128, 'Overføringen ble avbrutt'),
  (25129, 'Enheten har en for gammel programversjon'),
  (25131, 'Telegrammet fra enheten har ugyldig lengde'),
  (25132, 'Ukjent merke i statusvisningen'),
  (25133, 'Datafilen kan ikke åpnes'),
  (25134, 'En post kan ikke skrives'),
  (25135, 'Datafilen kan ikke leses'),
  (25136, 'Loggfilene kan ikke opprettes'),
  (25137, 'Feilmeldingsfilen kan ikke åpnes'),
  (25140, 'Ingen jobbfil'),
  (25146, 'Et nøkkelfelt i tabellen finnes ikke i enheten: postene sendes ikke'),
  (25147, 'Tabellen har for mange poster for enheten (mer enn 65535 blokker)'),
  (25149, 'Tom datafil'),
  (25151, 'Parameterfilen har bare tabellhodet'),
  (25152, 'Tabellhodet hører til en annen programversjon i enheten'),
  (25155, 'Enhetsfilen kan ikke opprettes'),
  (25156, 'Startmerket er tomt eller kan ikke leses'),
  (25158, 'Enhetsfilen kan ikke leses'),
  (25160, 'Enhetsfilen har ingen post'),
  (25162, 'Første post i enhetsfilen er ufullstendig'),
  (25163, 'Enhetsfilen manglet: en standard enhetsfil ble skrevet'),
  (25164, 'Merkefilen kan ikke opprettes'),
  (25165, 'Jobbfilen er tom'),
  (25166, 'En kvitteringspost var merket'),
  (25170, 'Henting over FTP støttes ikke'),
  (25181, 'Meldingen er større enn kanalen kan ta imot'),
  (25185, 'Telegrammet fra enheten har ikke rammehode (@HW)'),
  (25191, 'Pakke fra enheten har ukjent type eller ugyldig nummer'),
  (25193, 'Meldingen fra enheten er ufullstendig eller har feil kontrollsum'),
  (25194, 'Pakken passer ikke til meldingen'),
  (25195, 'Svaret fra enheten er ikke en liste over manglende pakker'),
  (25196, 'Pakker mangler fortsatt etter gjentakelsen'),
  (25199, 'For mange pakker, eller pakkestørrelsen gir ikke plass til data'),
  (25210, 'Nettverksforbindelsen kan ikke opprettes'),
  (25211, 'Enhetens adresse kan ikke slås opp'),
  (25212, 'Enheten nekter forbindelse eller kan ikke nås'),
  (25213, 'Serieporten kan ikke åpnes'),
  (25214, 'Forbindelsen til enheten kan ikke lukkes'),
  (25220, 'Posten er for stor for sendebufferen'),
  (25250, 'Alle filnumre for tabellen er i bruk i FTP-mappen'),
  (25251, 'Ugyldig FTP-mappe'),
  (25252, 'Filen finnes ikke på FTP-serveren'),
  (25253, 'Ugyldig FTP-kanal'),
  (25254, 'Svaret fra enheten er for stort'),
  (25300, 'Feil i FTP-overføringen'),
  (29001, 'Tabellen ble ikke sendt til enheten'),
  (29002, 'Varen ble avvist ved innlesingen og sendes ikke');
)sql";

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

bool addMissingStatusTexts(const fs::path& file, std::string* error) {
  Connection c;
  if (!c.open(file) ||
      !c.executeScript(std::string(kStatusMeldingerSql) + std::string(kStatusMeldingerSeed))) {
    setError(error, file.string() + ": " + c.lastError().message);
    return false;
  }
  return true;
}

}  // namespace

std::string schemaSql(Database d) {
  switch (d) {
    case Database::KorCom:
      return std::string(kKorComSql) + articleTableSql() + std::string(kSendRecordSql);
    case Database::Globinst:
      return std::string(kGlobinstSql);
    case Database::FeilLogg:
      return std::string(kFeilLoggSql);
    case Database::StatusMeldinger:
      return std::string(kStatusMeldingerSql);
  }
  return {};
}

std::optional<std::int64_t> pluNumber(std::string_view plu) {
  if (plu.empty() || plu.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const std::size_t first = plu.find_first_not_of('0');
  if (first == std::string_view::npos) return 0;
  if (plu.size() - first > kPluNumberDigits) return std::nullopt;
  std::int64_t n = 0;
  for (char c : plu.substr(first)) n = n * 10 + (c - '0');
  return n;
}

Param pluKey(std::string_view plu) {
  if (const auto n = pluNumber(plu)) return static_cast<long long>(*n);
  return plu;
}

std::string pluKeySql(std::string_view column) {
  const std::string c(column);
  // The same rule as pluNumber: only digits, at least one, and no more
  // than kPluNumberDigits of them after the leading zeros.
  return "(CASE WHEN " + c + " GLOB '[0-9]*' AND NOT " + c + " GLOB '*[^0-9]*' AND length(ltrim(" + c +
         ", '0'))<=" + std::to_string(kPluNumberDigits) + " THEN CAST(" + c + " AS INTEGER) ELSE " + c +
         " END)";
}

std::string articleKeyIndexSql() {
  return "CREATE UNIQUE INDEX IF NOT EXISTS " + std::string(kArticleKeyIndex) + " ON tblArtikkelMaster(" +
         pluKeySql() + ")";
}

std::string resultCode(int status) {
  std::string digits = std::to_string(status);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return "Q" + digits;
}

std::string seedSql(Database d) {
  switch (d) {
    case Database::KorCom:
      return std::string(kKorComSeed);
    case Database::Globinst:
      return std::string(kGlobinstSeed);
    case Database::FeilLogg:
      return {};
    case Database::StatusMeldinger:
      return std::string(kStatusMeldingerSeed);
  }
  return {};
}

bool createSchema(Connection& c, Database d, bool seed) {
  if (!c.begin()) return false;
  bool ok = c.executeScript(schemaSql(d));
  if (ok && seed) ok = c.executeScript(seedSql(d));
  if (ok) ok = c.commit();
  if (!ok) c.rollback();
  return ok;
}

bool setupProgramFolder(const fs::path& programFolder, std::string* error) {
  std::error_code ec;
  const fs::path folder = databaseFolder(programFolder);
  fs::create_directories(folder, ec);
  if (ec) {
    setError(error, "kan ikke opprette " + folder.string() + ": " + ec.message());
    return false;
  }
  for (Database d : kAllDatabases) {
    const fs::path target = databasePath(programFolder, d);
    if (fs::exists(target, ec)) {
      // An older installation gets the texts of codes it lacks; rows it has
      // keep their texts. Files made readable to all before are mended.
      makePrivate(target);
      if (d == Database::StatusMeldinger && !addMissingStatusTexts(target, error)) return false;
      continue;
    }
    const fs::path temp = folder / (std::string(fileName(d)) + ".setup");
    fs::remove(temp, ec);
    if (!createPrivateFile(temp, ec)) {
      setError(error, "kan ikke opprette " + temp.string() + ": " + ec.message());
      return false;
    }
    {
      Connection c;
      if (!c.open(temp, Connection::Mode::Create) || !createSchema(c, d, true)) {
        setError(error, temp.string() + ": " + c.lastError().message);
        c.close();
        fs::remove(temp, ec);
        return false;
      }
    }
    fs::rename(temp, target, ec);
    if (ec) {
      setError(error, "kan ikke opprette " + target.string() + ": " + ec.message());
      fs::remove(temp, ec);
      return false;
    }
  }
  return true;
}

}  // namespace korvell::db
