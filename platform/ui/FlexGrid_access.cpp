// The grid as a screen reader sees it: a table whose columns carry the
// captions of the last header row, whose rows are the visible ordinary rows
// (a zero-height spacer row is left out) and whose cells read their texts;
// the current row (to RowSel) is the selected one, and selecting a row
// through the table makes it current.
#include <QAccessible>
#include <QAccessibleWidget>
#include <algorithm>
#include <map>

#include "FlexGrid.h"
#include "access.h"

namespace korvell::ui {
namespace {

// The grid rows the table shows, top to bottom.
std::vector<int> shownRows(const FlexGrid* g) {
  std::vector<int> rows;
  for (int r = g->FixedRows(); r < g->Rows(); ++r)
    if (g->RowHeight(r) != 0) rows.push_back(r);
  return rows;
}

bool rowSelected(const FlexGrid* g, int gridRow) {
  return gridRow >= g->FixedRows() && gridRow >= std::min(g->Row(), g->RowSel()) &&
         gridRow <= std::max(g->Row(), g->RowSel());
}

class GridAccessible;

// One cell; gridRow -1 is the column's header.
class GridCellAccessible : public AccessibleLeaf, public QAccessibleTableCellInterface {
 public:
  GridCellAccessible(FlexGrid* grid, int gridRow, int col) : grid_(grid), gridRow_(gridRow), col_(col) {}

  bool isValid() const override {
    return grid_ && col_ < grid_->Cols() &&
           (gridRow_ < 0 ? grid_->FixedRows() > 0 : gridRow_ < grid_->Rows());
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_); }
  QAccessible::Role role() const override {
    return gridRow_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
  }
  QString text(QAccessible::Text t) const override {
    if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value)) return QString();
    return gridRow_ < 0 ? grid_->TextMatrix(grid_->FixedRows() - 1, col_)
                        : grid_->accessibleCellText(gridRow_, col_);
  }
  QRect rect() const override {
    if (!isValid()) return QRect();
    const int r = gridRow_ < 0 ? grid_->FixedRows() - 1 : gridRow_;
    const QRect local = grid_->cellRect(r, col_);
    return QRect(grid_->viewport()->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::State state() const override {
    QAccessible::State st;
    if (!isValid()) return st;
    st.selectable = gridRow_ >= 0;
    st.selected = gridRow_ >= 0 && rowSelected(grid_, gridRow_);
    st.invisible = rect().isEmpty();
    return st;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
  }

  bool isSelected() const override { return state().selected; }
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return col_; }
  int rowIndex() const override {
    if (gridRow_ < 0) return -1;
    const std::vector<int> rows = shownRows(grid_);
    const auto it = std::find(rows.begin(), rows.end(), gridRow_);
    return it == rows.end() ? -1 : int(it - rows.begin());
  }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

 private:
  QPointer<FlexGrid> grid_;
  int gridRow_, col_;
};

class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit GridAccessible(FlexGrid* g) : QAccessibleWidget(g, QAccessible::Table) {}
  ~GridAccessible() override {
    for (const auto& [key, id] : cells_) QAccessible::deleteAccessibleInterface(id);
  }

  FlexGrid* grid() const { return static_cast<FlexGrid*>(object()); }

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  // The header row first, then the cells row by row.
  int childCount() const override { return (rowCount() + (hasHeader() ? 1 : 0)) * columnCount(); }
  QAccessibleInterface* child(int index) const override {
    const int cols = columnCount();
    if (index < 0 || index >= childCount() || cols == 0) return nullptr;
    int row = index / cols;
    if (hasHeader()) {
      if (row == 0) return cellFor(-1, index % cols);
      --row;
    }
    return cellAt(row, index % cols);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    if (!cell) return -1;
    const int header = hasHeader() ? 1 : 0;
    if (child->role() == QAccessible::ColumnHeader) return cell->columnIndex();
    return (cell->rowIndex() + header) * columnCount() + cell->columnIndex();
  }

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    const std::vector<int> rows = shownRows(grid());
    if (row < 0 || row >= int(rows.size()) || column < 0 || column >= columnCount()) return nullptr;
    return cellFor(rows[size_t(row)], column);
  }
  int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> out;
    for (int r : selectedRows())
      for (int c = 0; c < columnCount(); ++c) out << cellAt(r, c);
    return out;
  }
  QString columnDescription(int column) const override {
    return hasHeader() ? grid()->TextMatrix(grid()->FixedRows() - 1, column) : QString();
  }
  QString rowDescription(int) const override { return QString(); }
  int columnCount() const override { return grid()->Cols(); }
  int rowCount() const override { return int(shownRows(grid()).size()); }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return int(selectedRows().size()); }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override {
    QList<int> out;
    const std::vector<int> rows = shownRows(grid());
    for (size_t i = 0; i < rows.size(); ++i)
      if (rowSelected(grid(), rows[i])) out << int(i);
    return out;
  }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override { return selectedRows().contains(row); }
  bool selectRow(int row) override {
    const std::vector<int> rows = shownRows(grid());
    if (row < 0 || row >= int(rows.size())) return false;
    FlexGrid* g = grid();
    const int gridRow = rows[size_t(row)];
    runAfterAction(g, [g, gridRow] {
      if (gridRow < g->Rows()) g->setRow(gridRow);
    });
    return true;
  }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

 private:
  bool hasHeader() const { return grid()->FixedRows() > 0; }
  QAccessibleInterface* cellFor(int gridRow, int col) const {
    const auto key = std::make_pair(gridRow, col);
    const auto it = cells_.find(key);
    if (it != cells_.end()) {
      if (QAccessibleInterface* known = QAccessible::accessibleInterface(it->second)) return known;
    }
    auto* cell = new GridCellAccessible(grid(), gridRow, col);
    cells_[key] = QAccessible::registerAccessibleInterface(cell);
    return cell;
  }
  mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

QList<QAccessibleInterface*> GridCellAccessible::columnHeaderCells() const {
  if (!grid_ || grid_->FixedRows() == 0) return {};
  auto* table = static_cast<GridAccessible*>(parent());
  return {table->child(col_)};
}

QAccessibleInterface* factory(const QString&, QObject* object) {
  if (auto* g = qobject_cast<FlexGrid*>(object)) return new GridAccessible(g);
  return nullptr;
}

}  // namespace

void installFlexGridAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}

}  // namespace korvell::ui
