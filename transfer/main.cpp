// zq_transfer: started by the driver in a scale's device folder as
//   zq_transfer /h <address> /e <position> /n <name> /i <identifier> /v <window style>
// It runs one transfer for that scale and ends with exit code 0.
//
// Settings of the environment shorten the run's waits for tests:
//   KORVELL_ZQ_TICK_MS     length of one watchdog tick in ms (default 60000)
//   KORVELL_ZQ_START_WAIT  seconds to wait before connecting (default 5)
//   KORVELL_ZQ_CONNECT_WAIT  longest wait in seconds for the connection to the driver (default 10)
//   KORVELL_ZQ_DB_WAIT     longest wait in seconds for a database another program holds (default 30)
#include <QCoreApplication>
#include <csignal>
#include <cstdlib>
#include <string>

#include "SharedHelpers.h"
#include "ZqTransfer.h"
#include "schema.h"

namespace {

int envNumber(const char* navn, int standard) {
  const char* v = std::getenv(navn);
  if (!v || !*v) return standard;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return (*end == '\0' && n > 0 && n < 24L * 3600 * 1000) ? static_cast<int>(n) : standard;
}

}  // namespace

int main(int argc, char** argv) {
  // A send on a connection the driver has closed must not kill the run.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  korvell::zq::ZqOptions opt;
  opt.programFolder = korvell::shared::programFolder();
  opt.databaseFolder = korvell::db::databaseFolder(korvell::db::defaultProgramFolder());
  opt.timerIntervalMs = envNumber("KORVELL_ZQ_TICK_MS", 60000);
  if (const char* w = std::getenv("KORVELL_ZQ_START_WAIT"); w && *w) opt.startWaitSeconds = std::atof(w);
  if (const char* w = std::getenv("KORVELL_ZQ_CONNECT_WAIT"); w && std::atof(w) > 0)
    opt.connectDeadline = std::chrono::duration<double>(std::atof(w));
  if (const char* w = std::getenv("KORVELL_ZQ_DB_WAIT"); w && std::atof(w) > 0 && std::atof(w) <= 3600)
    opt.databaseWaitMs = static_cast<int>(std::atof(w) * 1000);
  // The argument text as the driver wrote it: the arguments joined by blanks.
  std::string argumentText;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) argumentText += ' ';
    argumentText += argv[i];
  }
  korvell::zq::ZqTransfer zq(opt);
  zq.Main(argumentText);
  return 0;
}
