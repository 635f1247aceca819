// korcom: the communication driver. The store system starts it with the path
// of an article delivery file; it imports the articles, writes the device
// tables, starts one transfer program per active device, collects their
// reports and writes the answer file.
//
//   korcom <delivery file>
//
// The whole command line after the program's name is the file's path (double
// quotes removed), so a path with blanks needs no quotes. The program folder
// is C:\Programfiler\Korvell\KorApp and the answer folder C:\VEKT\KORVELL\,
// both below KORVELL_ROOT (see platform/paths). KORCOM_WAIT_FACTOR (a number,
// default 1) scales the driver's fixed waits; the tests shorten them with it.
// KORCOM_DB_WAIT (seconds, default 30) is how long the driver waits for a
// database another program holds; the tests shorten it to see a held one.
#include <QApplication>
#include <cstdlib>
#include <string>

#include "run.h"

int main(int argc, char** argv) {
  // The store system may start the driver where no display is open (a
  // service, a terminal session): it then runs without window and tray
  // rather than failing to start.
  const auto unset = [](const char* v) { return !std::getenv(v) || !*std::getenv(v); };
  if (unset("QT_QPA_PLATFORM") && unset("DISPLAY") && unset("WAYLAND_DISPLAY")) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("KorCom");
  // The tray icon's balloons and the window come and go; the program ends
  // when the run unloads its window, not when the last window closes.
  QApplication::setQuitOnLastWindowClosed(false);

  korcom::KorComApp run;
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  run.commandLine = line;
  if (const char* f = std::getenv("KORCOM_WAIT_FACTOR"); f && *f) {
    char* end = nullptr;
    const double v = std::strtod(f, &end);
    if (end != f && *end == '\0' && v >= 0 && v <= 10) run.d.waitFactor = v;
  }
  if (const char* w = std::getenv("KORCOM_DB_WAIT"); w && *w) {
    char* end = nullptr;
    const double v = std::strtod(w, &end);
    if (end != w && *end == '\0' && v > 0 && v <= 3600)
      run.d.core.databaseWaitMs = static_cast<int>(v * 1000);
  }
  bool unloaded = false;
  run.onUnloaded = [&] {
    unloaded = true;
    QApplication::exit(run.exitCode());
  };
  switch (run.Main()) {
    case korcom::MainResult::EndedAtOnce:
    case korcom::MainResult::Ended:
      return run.exitCode();
    case korcom::MainResult::Running:
      break;
  }
  if (unloaded) return run.exitCode();
  return app.exec();
}
