// korapp: the store staff's configuration program.
#include <QApplication>
#include <cstring>

#include "crashfilter.h"
#include "frmException.h"
#include "keyconventions.h"
#include "login.h"
#include "schema.h"
#include "startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  korvell::ui::installKeyConventions(app);
  // Started by the crash filter of a korapp that failed: show its report.
  if (argc >= 2 && std::strcmp(argv[1], korvell::korapp::kCrashReportSwitch) == 0) {
    QStringList args;
    for (int i = 2; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return korvell::korapp::visUnntaksrapport(args);
  }
  // The program folder is the one the driver and the transfer programs use:
  // databases, device folders and work folders lie below it.
  auto run = korvell::korapp::makeRun(QString::fromStdString(korvell::db::defaultProgramFolder().string()));
  return korvell::korapp::Main(*run, korvell::korapp::kommandolinjeTekst(argc, argv));
}
