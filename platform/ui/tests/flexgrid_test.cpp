#include "FlexGrid.h"

#include <QAccessible>
#include <QSignalSpy>

#include "article_list.h"
#include "support/forms.h"

using korvell::ui::FlexGrid;
using korvell::ui::OleColor;
namespace ui = korvell::ui;

namespace {

// A grid laid out as the device list is: header row 0, hidden empty row 1,
// items from row 2.
void deviceLayout(FlexGrid& g, const QStringList& names) {
  g.setCols(6);
  g.setFixedCols(0);
  g.setRows(0);
  g.AddItem("Aktiv\tId\tNavn\tIP adresse/DNS navn\tType\tOnline");
  g.setRows(2);
  g.setFixedRows(1);
  const int widths[] = {500, 500, 2482, 3500, 600, 750};
  for (int c = 0; c < 6; ++c) g.setColWidth(c, widths[c]);
  g.setRowHeight(1, 0);
  g.setSelectionMode(1);
  g.setHighLight(2);
  g.setFocusRect(0);
  g.setFirstItemRow(2);
  int id = 1;
  for (const QString& n : names) g.AddItem(QString("\t%1\t%2\t10.0.0.%1\tZQ").arg(id++).arg(n));
}

QStringList column(const FlexGrid& g, int col) {
  QStringList out;
  for (int r = 0; r < g.Rows(); ++r) out << g.TextMatrix(r, col);
  return out;
}

TEST(FlexGrid, DeviceLayoutPutsTheFirstItemInRowTwoBehindAHiddenRow) {
  FlexGrid g;
  deviceLayout(g, {"Kjøtt", "Fisk", "Ost"});
  EXPECT_EQ(g.Rows(), 5);
  EXPECT_EQ(g.FixedRows(), 1);
  EXPECT_EQ(g.TextMatrix(0, 2), "Navn");
  EXPECT_EQ(g.TextMatrix(1, 2), "");
  EXPECT_EQ(g.TextMatrix(2, 2), "Kjøtt");
  EXPECT_EQ(g.TextMatrix(4, 3), "10.0.0.3");
  EXPECT_EQ(g.rowOfItem(1), 3);
  g.resize(600, 200);
  EXPECT_TRUE(g.cellRect(1, 0).isEmpty()) << "row 1 has height 0";
  EXPECT_EQ(g.cellRect(2, 0).top(), g.cellRect(0, 0).bottom() + 1);
}

TEST(FlexGrid, TextMatrixLeavesTheCurrentCellAndTextActsOnIt) {
  FlexGrid g;
  deviceLayout(g, {"a", "b", "c"});
  g.setRow(3);
  g.setCol(1);
  g.setTextMatrix(4, 2, "ny");
  EXPECT_EQ(g.Row(), 3);
  EXPECT_EQ(g.Col(), 1);
  g.setCol(0);
  g.setText("q");
  EXPECT_EQ(column(g, 0), (QStringList{"Aktiv", "", "", "q", ""}));
  EXPECT_EQ(g.TextMatrix(4, 2), "ny");
  // Outside the grid: nothing read, nothing changed.
  g.setRow(99);
  g.setTextMatrix(99, 0, "x");
  EXPECT_EQ(g.Row(), 3);
  EXPECT_EQ(g.TextMatrix(99, 0), "");
  EXPECT_EQ(g.Rows(), 5);
}

TEST(FlexGrid, RemoveItemMovesTheRowsBelowUp) {
  FlexGrid g;
  deviceLayout(g, {"a", "b", "c", "d"});
  g.RemoveItem(3);
  EXPECT_EQ(column(g, 2), (QStringList{"Navn", "", "a", "c", "d"}));
  g.RemoveItem(40);
  EXPECT_EQ(g.Rows(), 5);
}

TEST(FlexGrid, EmptyingAndRefillingTheShape) {
  FlexGrid g;
  g.setRows(0);
  EXPECT_EQ(g.FixedRows(), 0);
  g.AddItem("PLU\tVarenavn");
  EXPECT_EQ(g.Rows(), 1);
  g.setRows(2);
  g.setFixedRows(1);
  g.setFixedRows(5);  // more fixed rows than rows: refused
  EXPECT_EQ(g.FixedRows(), 1);
  g.AddItem("7\tEple");
  g.setRows(g.FixedRows());
  EXPECT_EQ(column(g, 0), (QStringList{"PLU"}));
}

TEST(FlexGrid, NumericSortOrdersTheItemRowsByTheCurrentColumn) {
  FlexGrid g;
  articleListLayout(g);
  for (const char* row : {"1205\tOst", "12\tMelk", "112\tBrød", "x9\tUkjent", "3\tEgg"}) g.AddItem(row);
  g.setCol(0);
  g.setSort(FlexGrid::kSortNumericAscending);
  // A text that begins with no number counts 0 and keeps its place among
  // equals (the hidden empty row stays first).
  EXPECT_EQ(column(g, 0), (QStringList{"PLU", "", "x9", "3", "12", "112", "1205"}));
  EXPECT_EQ(column(g, 1), (QStringList{"Varenavn", "", "Ukjent", "Egg", "Melk", "Brød", "Ost"}));
  EXPECT_EQ(g.RowHeight(1), 0) << "a row keeps its height when it moves";
  g.setSort(FlexGrid::kSortNumericDescending);
  EXPECT_EQ(column(g, 0).mid(1, 3), (QStringList{"1205", "112", "12"}));
  // A string sort would put "112" before "12" before "1205"; numeric does not.
  g.setSort(FlexGrid::kSortStringAscending);
  EXPECT_EQ(column(g, 0).mid(2), (QStringList{"112", "12", "1205", "3", "x9"}));
}

TEST(FlexGrid, CellColoursFollowTheFillStyleAndShowOnScreen) {
  FlexGrid g;
  deviceLayout(g, {"a", "b", "c"});
  g.resize(620, 160);
  // Mark row 3 as the device grid marks a row: whole row, highlight colours.
  g.setFillStyle(1);
  g.setRow(3);
  g.setCol(0);
  g.setColSel(5);
  g.setCellBackColor(ui::kSysHighlight);
  g.setCellForeColor(ui::kSysHighlightText);
  g.setFillStyle(0);
  g.setRow(2);
  g.setCol(2);
  EXPECT_EQ(g.CellBackColor(), g.BackColor());
  g.setRow(3);
  g.setCol(4);
  EXPECT_EQ(g.CellBackColor(), ui::kSysHighlight);
  // One cell of our own colour.
  g.setRow(4);
  g.setCol(2);
  g.setCellBackColor(0x0000FF);  // red
  g.show();
  const QImage shot = g.grab().toImage();
  korvell::testing::grabToPng(g, "flexgrid_device_rows");
  auto inside = [&](int r, int c) { return shot.pixelColor(g.cellRect(r, c).topLeft() + QPoint(2, 2)); };
  EXPECT_EQ(inside(3, 4), ui::oleColor(ui::kSysHighlight, g.palette()));
  EXPECT_EQ(inside(2, 4), ui::oleColor(g.BackColor(), g.palette()));
  EXPECT_EQ(inside(4, 2), QColor(255, 0, 0));
  EXPECT_EQ(inside(0, 1), ui::oleColor(ui::kSysButtonFace, g.palette()))
      << "the header keeps the fixed colour";
}

TEST(FlexGrid, APressMakesTheRowCurrentBeforeItIsReported) {
  FlexGrid g;
  deviceLayout(g, {"a", "b", "c"});
  g.resize(620, 160);
  g.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g, korvell::test::patienceMs(5000)));
  std::vector<int> rowsSeen;
  QObject::connect(&g, &FlexGrid::MouseDown, [&](int button, int, int, int) {
    EXPECT_EQ(button, 1);
    rowsSeen.push_back(g.Row());
  });
  QObject::connect(&g, &FlexGrid::Click, [&] { rowsSeen.push_back(g.Row()); });
  QObject::connect(&g, &FlexGrid::DblClick, [&] { rowsSeen.push_back(-g.Row()); });
  QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.cellRect(4, 2).center());
  EXPECT_EQ(rowsSeen, (std::vector<int>{4, 4}));
  EXPECT_EQ(g.currentItem(), 2);
  rowsSeen.clear();
  QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, g.cellRect(3, 1).center());
  EXPECT_NE(std::find(rowsSeen.begin(), rowsSeen.end(), -3), rowsSeen.end());
  // A press on the header is reported but leaves the current row.
  QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.cellRect(0, 2).center());
  EXPECT_EQ(g.Row(), 3);
  // The keyboard steps over the hidden row and stops at the first item.
  QTest::keyClick(&g, Qt::Key_Up);
  QTest::keyClick(&g, Qt::Key_Up);
  EXPECT_EQ(g.Row(), 2);
}

}  // namespace

namespace {

TEST(FlexGrid, ScrolledRowsAreFoundAndDrawnBelowTheFixedHeader) {
  FlexGrid g;
  QStringList names;
  for (int i = 0; i < 300; ++i) names << QString("Vekt %1").arg(i);
  deviceLayout(g, names);
  g.resize(620, 200);
  g.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g, korvell::test::patienceMs(5000)));
  g.setFocus();
  QTest::keyClick(&g, Qt::Key_End);
  EXPECT_EQ(g.Row(), 301);
  const QRect last = g.cellRect(301, 2);
  ASSERT_FALSE(last.isEmpty());
  EXPECT_LE(last.bottom(), g.viewport()->height());
  EXPECT_TRUE(g.cellRect(2, 2).isEmpty()) << "the first item is scrolled away";
  QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.cellRect(299, 2).center());
  EXPECT_EQ(g.currentItem(), 297);
  // The header stays on top, and a click on it selects nothing.
  QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.cellRect(0, 2).center());
  EXPECT_EQ(g.Row(), 299);
  const QImage shot = g.grab().toImage();
  korvell::testing::grabToPng(g, "flexgrid_scrolled");
  EXPECT_EQ(shot.pixelColor(g.cellRect(0, 1).topLeft() + QPoint(2, 2)),
            ui::oleColor(ui::kSysButtonFace, g.palette()));
  // Redraw off: changes wait; on: they show at once.
  g.setRedraw(false);
  g.setTextMatrix(300, 2, "Ny vekt");
  g.setRedraw(true);
  EXPECT_EQ(g.TextMatrix(300, 2), "Ny vekt");
}

}  // namespace

// From outside the device list is a table: headers with their captions, the
// items as rows (the hidden spacer row left out), their cell texts, the
// current row as the selected one; selecting a row through the table makes
// it current.
TEST(FlexGrid, DeviceListReadsAsATable) {
  QAccessible::setActive(true);
  QWidget window;
  auto* g = new FlexGrid(&window);
  g->resize(600, 200);
  deviceLayout(*g, {"Kjøtt", "Fisk", "Ost"});
  g->setRow(g->rowOfItem(1));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, korvell::test::patienceMs(5000)));

  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(g);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Table);
  QAccessibleTableInterface* t = a->tableInterface();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->columnCount(), 6);
  EXPECT_EQ(t->rowCount(), 3);
  QStringList headers;
  for (int c = 0; c < t->columnCount(); ++c) headers << t->columnDescription(c);
  EXPECT_EQ(headers, (QStringList{"Aktiv", "Id", "Navn", "IP adresse/DNS navn", "Type", "Online"}));
  EXPECT_EQ(t->cellAt(0, 2)->text(QAccessible::Name), "Kjøtt");
  EXPECT_EQ(t->cellAt(2, 3)->text(QAccessible::Name), "10.0.0.3");
  EXPECT_EQ(t->cellAt(3, 0), nullptr);
  // A cell that shows only a picture reads as what the picture means.
  QPixmap tick(16, 16);
  tick.fill(Qt::green);
  g->setRow(g->rowOfItem(0));
  g->setCol(5);
  g->setCellPicture(tick, "Svarer");
  g->setRow(g->rowOfItem(1));
  EXPECT_EQ(t->cellAt(0, 5)->text(QAccessible::Name), "Svarer");
  EXPECT_EQ(t->cellAt(1, 5)->text(QAccessible::Name), "");
  QAccessibleTableCellInterface* cell = t->cellAt(1, 2)->tableCellInterface();
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->rowIndex(), 1);
  ASSERT_EQ(cell->columnHeaderCells().size(), 1);
  EXPECT_EQ(cell->columnHeaderCells().at(0)->role(), QAccessible::ColumnHeader);
  EXPECT_EQ(cell->columnHeaderCells().at(0)->text(QAccessible::Name), "Navn");
  EXPECT_EQ(t->selectedRows(), QList<int>{1});
  EXPECT_TRUE(cell->isSelected());
  // The children: the header row, then the cells row by row.
  EXPECT_EQ(a->childCount(), 4 * 6);
  EXPECT_EQ(a->child(6 + 2)->text(QAccessible::Name), "Kjøtt");
  EXPECT_EQ(a->indexOfChild(a->child(3 * 6 + 1)), 3 * 6 + 1);

  EXPECT_TRUE(t->selectRow(2));
  EXPECT_EQ(g->currentItem(), 1) << "the row moves after the call";
  QCoreApplication::processEvents();
  EXPECT_EQ(g->currentItem(), 2);
  EXPECT_EQ(t->selectedRows(), QList<int>{2});
  EXPECT_FALSE(t->selectRow(3));
}
