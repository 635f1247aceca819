// A top-level window made from a plain QWidget reads to Qt's accessibility
// as a nameless client area; markAsWindow gives it the window role (named by
// its title) that dialogs and main windows have.
#pragma once

class QWidget;

namespace korvell::shared {

void markAsWindow(QWidget* window);

}  // namespace korvell::shared
