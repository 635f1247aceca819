// A popup menu is a window of its own, which Qt's accessibility leaves out
// of the application's windows, while the menu names its owner as parent:
// from outside an open context menu is nowhere in the tree. A window marked
// here lists its open popup menus (its direct QMenu children) after its
// other children.
#pragma once

class QWidget;

namespace korvell::ui {

void listOpenPopupMenus(QWidget* window);

}  // namespace korvell::ui
