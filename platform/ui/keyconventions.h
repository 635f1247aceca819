// The keys of the desktop the store staff know, for every window of a
// program:
// - Return (and the keypad's Enter) presses the push button that has the
//   focus, in any window, as Space does;
// - Return in a text field presses no button, unless the form made one its
//   default button (`setDefault(true)`) before it was shown;
// - a window shows which control has the focus from the moment it opens, not
//   only after the first Tab.
#pragma once

class QApplication;

namespace korvell::ui {

void installKeyConventions(QApplication& app);

}  // namespace korvell::ui
