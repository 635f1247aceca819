// Helpers shared by the accessibility of our own controls.
#pragma once

#include <functional>

class QObject;

namespace korvell::ui {

// Runs `work` from the event loop, after the accessibility call that asked
// for it has returned. A press, toggle or jump that a screen reader (or any
// caller over the accessibility bus) asks for may open a modal window; run
// at once, the caller's call would wait until that window closed. Qt's own
// buttons queue their press in the same way. Nothing runs once `context` is
// gone.
void runAfterAction(QObject* context, std::function<void()> work);

}  // namespace korvell::ui
