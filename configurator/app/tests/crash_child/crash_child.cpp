// A program that fails on purpose, for the crash filter's test. It installs
// korapp's crash filter with itself as the helper and then
//   crash_child segv    stores through a bad pointer
//   crash_child raise   raises SIGSEGV
//   crash_child stack   recurses until its stack runs out
// As the helper (crash_child --crash-report CODE ADDRESS) it shows the crash
// dialog, prints the dialog's report text to standard output, saves the
// dialog as a PNG (CRASH_GRAB names the file) and presses Enter in it.
#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "crashfilter.h"
#include "frmException.h"

namespace {

int recurse(int depth) {
  // Never true; it keeps the recursion from looking endless to the compiler.
  if (depth < 0) return 0;
  volatile char buffer[256];
  buffer[0] = static_cast<char>(depth);
  return recurse(depth + 1) + buffer[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], korvell::korapp::kCrashReportSwitch) == 0) {
    QApplication app(argc, argv);
    QStringList args;
    for (int i = 2; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return korvell::korapp::showExceptionReport(args, [](korvell::korapp::frmException& dlg) {
      std::printf("txtException:\n%s\n", dlg.txtException->toPlainText().toUtf8().constData());
      std::printf("focus:%s\n",
                  qPrintable(dlg.focusWidget() ? dlg.focusWidget()->objectName() : QStringLiteral("-")));
      std::fflush(stdout);
      if (const char* grab = std::getenv("CRASH_GRAB")) dlg.grab().save(QString::fromLocal8Bit(grab), "PNG");
      // Esc cannot choose "Fortsett.." after a fatal signal; Enter chooses "Avslutt".
      QTest::keyClick(&dlg, Qt::Key_Escape);
      std::printf("after-esc-visible:%d\n", dlg.isVisible() ? 1 : 0);
      std::fflush(stdout);
      QTest::keyClick(&dlg, Qt::Key_Return);
    });
  }
  korvell::korapp::installerUnntakshandler();
  const char* how = argc >= 2 ? argv[1] : "segv";
  if (std::strcmp(how, "raise") == 0) std::raise(SIGSEGV);
  if (std::strcmp(how, "stack") == 0) return recurse(0);
  // The address comes through a volatile so the optimiser neither drops the
  // write nor warns about it.
  volatile std::uintptr_t bad = 16;
  *reinterpret_cast<volatile int*>(bad) = 1;
  return 0;
}
