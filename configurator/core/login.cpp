#include "login.h"

#include <QString>
#include <cctype>

#include "KorAppDb.h"
#include "SharedHelpers.h"

namespace korvell::korapp {

void lesKommandolinje(KorAppData& d, const std::string& kommandolinje) {
  // Every single blank ends a word: two blanks in a row give an empty word.
  std::size_t start = 0;
  while (true) {
    const std::size_t end = kommandolinje.find(' ', start);
    std::string word =
        kommandolinje.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (word == "/ng") {
      d.g_BrukerNivaa = 1;
      d.g_IkkeLogginn = true;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

std::string commandLineText(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

void lesKjedeIni(KorAppData& d) {
  std::string folder = d.programFolder.string();
  d.g_Kjedenavn = shared::lesIniVerdi("id", "kjedenavn", "kjede.ini", 255, folder);
}

std::int16_t sjekkBruker_ADO(KorAppData& d, const std::string& brukernavn, const std::string& passord) {
  db::Connection c;
  if (!aapneDB_ADO(d, c)) return kBrukerDbFeil;
  // The name is matched without regard to letter case; SQLite folds only A to Z, so the (small) table is
  // compared here.
  auto rs = c.query("SELECT brukernavn, passord, secLevel FROM tblBrukere ORDER BY rowid");
  if (!rs) {
    d.dbFeil = "tblBrukere: " + c.lastError().message;
    d.dbFeilKode = c.lastError().code;
    return kBrukerDbFeil;
  }
  const QString wanted = QString::fromStdString(brukernavn).toCaseFolded();
  for (rs->moveFirst(); !rs->eof(); rs->moveNext()) {
    const auto name = rs->field(0);
    if (!name || QString::fromStdString(*name).toCaseFolded() != wanted) continue;
    const auto stored = rs->field(1);
    if (!stored || *stored != passord) return kFeilPassord;
    const auto level = rs->field(2);
    if (level && *level == "1") d.g_BrukerNivaa = 1;
    if (level && *level == "2") d.g_BrukerNivaa = 2;
    return kBrukerOk;
  }
  return kBrukerFinnesIkke;
}

bool loggInn(
    KorAppData& d, const std::function<LoginAnswer()>& visLogginn,
    const std::function<QString(const QString&, const QString&, const QString&, const QString&)>& visMelding,
    const std::function<void(std::int16_t, const QString&)>& visFeilmelding) {
  while (true) {
    const LoginAnswer svar = visLogginn();
    if (svar.response == kAvbryt) return false;
    d.g_Brukernavn = svar.brukernavn;
    d.g_Passord = svar.passord;
    if (svar.response != kLoggInn) continue;
    switch (sjekkBruker_ADO(d, d.g_Brukernavn, d.g_Passord)) {
      case kBrukerOk:
        return true;
      case kFeilPassord:
        visMelding("Feil!", QStringLiteral("Feil passord!"), "OK", " ");
        break;
      case kBrukerFinnesIkke:
        visMelding("Feil!", QStringLiteral("Brukeren eksisterer ikke!"), "OK", " ");
        break;
      case kBrukerDbFeil:
        // A user table that cannot be read is no wrong answer of the user.
        visFeilmelding(static_cast<std::int16_t>(d.dbFeilKode), QString::fromStdString(d.dbFeil));
        break;
      default:
        break;
    }
  }
}

void setDashMode(KorAppData& d) {
  if (d.g_BrukerNivaa == 1) d.g_DashModus = false;
  if (d.g_BrukerNivaa == 2) d.g_DashModus = true;
}

}  // namespace korvell::korapp
