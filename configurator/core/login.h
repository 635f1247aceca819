// The way into korapp: the command line, the chain name from kjede.ini, the
// user check against tblBrukere and the login loop.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "KorAppData.h"

namespace korvell::korapp {

// Reads the command line (the words after the program name, joined by single
// blanks as one text): a word that lower-cased is exactly "/ng" skips the
// login at security level 1. The text is split at every single blank.
void lesKommandolinje(KorAppData& d, const std::string& kommandolinje);
// The words of the program's arguments as one command line text.
std::string commandLineText(int argc, const char* const* argv);

// The chain name from [id] kjedenavn of kjede.ini in the program folder; ""
// when the file, section or key is missing.
void lesKjedeIni(KorAppData& d);

// Results of the user check.
inline constexpr std::int16_t kBrukerOk = 1;
inline constexpr std::int16_t kBrukerFinnesIkke = -1;
inline constexpr std::int16_t kFeilPassord = -2;
// The user table could not be read; the reason is in dbFeil.
inline constexpr std::int16_t kBrukerDbFeil = -3;

// Looks the user up by name (letter case ignored, also for æ, ø and å) and
// compares the password exactly. On success a secLevel of 1 or 2 becomes
// g_BrukerNivaa; any other level leaves it as it is.
std::int16_t sjekkBruker_ADO(KorAppData& d, const std::string& brukernavn, const std::string& passord);

// One showing of the login dialog: the caption of the button that ended it
// ("Logg Inn" or "Avbryt") and the two texts typed.
struct LoginAnswer {
  QString response;
  std::string brukernavn, passord;
};

inline const QString kLoggInn = QStringLiteral("Logg Inn");
inline const QString kAvbryt = QStringLiteral("Avbryt");

// The login loop: shows the dialog until a user is accepted, with a message
// after each failed attempt and no limit on attempts. Returns false when the
// user chose "Avbryt": the program then ends at once.
bool loggInn(
    KorAppData& d, const std::function<LoginAnswer()>& visLogginn,
    const std::function<QString(const QString&, const QString&, const QString&, const QString&)>& visMelding,
    const std::function<void(std::int16_t, const QString&)>& visFeilmelding);

// Sets g_DashModus from the security level: level 2 opens the start window.
void setDashMode(KorAppData& d);

}  // namespace korvell::korapp
