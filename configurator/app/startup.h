// korapp's start: the program's state on its own folder, its dialogs wired
// as the message seam, and the device window.
#pragma once

#include <memory>

#include "ImageList.h"
#include "KorAppState.h"

namespace korvell::korapp {

// What lives for the whole run besides the state: the picture store.
struct KorAppRun {
  KorAppState state;
  std::unique_ptr<ui::ImageList> appImageList;
};

// The state on `programFolder` (the folder korapp runs from), with the real
// message box and error display as its messages.
std::unique_ptr<KorAppRun> makeRun(const QString& programFolder);

// Shows the device window and runs the event loop until the last window is
// closed; returns the loop's exit code (0 after a normal close).
int runKorApp(KorAppRun& run);

}  // namespace korvell::korapp
