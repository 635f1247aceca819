// korapp: the store staff's configuration program.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "crashfilter.h"
#include "frmException.h"
#include "frmMessageBox.h"
#include "keyconventions.h"
#include "login.h"
#include "startup.h"
#include "windowfocus.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  korvell::ui::installKeyConventions(app);
  korvell::ui::installWindowFocus(app);
  // Started by the crash filter of a korapp that failed: show its report.
  if (argc >= 2 && std::strcmp(argv[1], korvell::korapp::kCrashReportSwitch) == 0) {
    QStringList args;
    for (int i = 2; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return korvell::korapp::showExceptionReport(args);
  }
  // The program folder is the one the driver and the transfer programs use:
  // databases, device folders and work folders lie below it. Without it the
  // login could only fail with the database's own words: say so first.
  const QString folder = korvell::korapp::locateProgramFolder(QCoreApplication::applicationDirPath());
  if (const QString problem = korvell::korapp::programFolderProblem(folder); !problem.isEmpty()) {
    std::fprintf(stderr, "korapp: %s\n", qPrintable(QString(problem).replace(QStringLiteral("\r\n"), " ")));
    korvell::korapp::visMelding(QStringLiteral("Feil!"), problem, QStringLiteral("OK"), QStringLiteral(" "));
    return 1;
  }
  auto run = korvell::korapp::makeRun(folder);
  return korvell::korapp::Main(*run, korvell::korapp::commandLineText(argc, argv));
}
