// korapp's start: the program's state on its own folder, its dialogs wired
// as the message seam; the start procedure with its login, the first window
// and the exit procedure.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ImageList.h"
#include "KorAppState.h"
#include "login.h"
#include "registry.h"

namespace korvell::korapp {

// What lives for the whole run besides the state: the picture store and the
// login dialog.
struct KorAppRun {
  KorAppState state;
  std::unique_ptr<ui::ImageList> appImageList;
  std::function<LoginAnswer()> visLogginn;
  // The program the crash filter starts to show its report; empty: korapp
  // itself.
  std::string crashHelper;
  // The class registry the forms' tooltip collections come from.
  std::unique_ptr<com::Registry> registry;
};

// The program folder korapp works on: the one below the root folder (see
// platform/paths). Without KORVELL_ROOT, when `ownFolder` (the folder the
// program runs from) is an installed program folder, its root becomes the
// root, for korapp and for the programs it starts.
QString locateProgramFolder(const QString& ownFolder);

// Why `programFolder` cannot serve (no installation there), naming the folder
// looked in; empty when it holds the installation's database.
QString programFolderProblem(const QString& programFolder);

// The state on `programFolder`, with the real message box, error display and
// login dialog.
std::unique_ptr<KorAppRun> makeRun(const QString& programFolder);

// The start-up steps before the first window: the crash filter, the command
// line, the chain name, the login (unless /ng), the start window's mode and
// the global settings. False when the user cancelled the login: the program
// then ends at once.
bool initProgram(KorAppRun& run, const std::string& kommandolinje);

// The start procedure: initProgram, the article list, then the first window
// and its event loop. Returns the program's exit code.
int Main(KorAppRun& run, const std::string& kommandolinje);

// Shows the first window (the start window at level 2, else the device
// window) and runs the event loop until the last window is closed; returns
// the loop's exit code (0 after a normal close).
int runKorApp(KorAppRun& run);

// The exit procedure: closes every window but the start window and removes
// the crash filter. The program ends when its last window has closed.
void avsluttProgram();

}  // namespace korvell::korapp
