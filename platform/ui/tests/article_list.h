// The article list as the keyboard editor lays it out: two columns under one
// fixed header row "PLU", "Varenavn", then an empty row of height 0, so the
// first article lies in row 2. Shared by the grid's tests and benchmark.
#pragma once

#include "FlexGrid.h"

inline void articleListLayout(korvell::ui::FlexGrid& g) {
  g.setCols(2);
  g.setFixedCols(0);
  g.setRows(0);
  g.AddItem("PLU\tVarenavn");
  g.setRows(2);
  g.setFixedRows(1);
  g.setRowHeight(1, 0);
}
