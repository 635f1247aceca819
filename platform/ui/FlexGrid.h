// FlexGrid: the grid the forms place for device lists and article lists.
//
// Rows and columns are numbered from 0 as the forms number them: fixed rows
// (headers) first, then the ordinary rows, so a form that keeps a header in
// row 0 and an empty, zero-height row 1 finds its first item in row 2. A form
// tells the grid once where its first item lies (setFirstItemRow) and then
// asks for the current item (currentItem) or an item's row (rowOfItem)
// instead of counting rows itself.
//
// Sizes are twips, colours OLE colours (system colours follow the palette).
// A call outside the grid (a row or column that does not exist, a value out
// of range) changes nothing, and a read outside it gives an empty value, so a
// caller that goes on after a failed call finds the grid as it was.
#pragma once

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QString>
#include <optional>
#include <vector>

#include "ole.h"

class QMimeData;

namespace korvell::ui {

// Registers the grid's table interface with Qt's accessibility (once; each
// new grid makes sure of it).
void installFlexGridAccessibility();

class FlexGrid : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // Alignment codes of cells and columns.
  enum Alignment {
    kLeftTop = 0,
    kLeftCenter = 1,
    kLeftBottom = 2,
    kCenterTop = 3,
    kCenterCenter = 4,
    kCenterBottom = 5,
    kRightTop = 6,
    kRightCenter = 7,
    kRightBottom = 8,
    kGeneral = 9,  // text left, numbers right, vertically centred
  };
  // Sort orders (setSort).
  enum SortOrder {
    kSortNone = 0,
    kSortGenericAscending = 1,
    kSortGenericDescending = 2,
    kSortNumericAscending = 3,
    kSortNumericDescending = 4,
    kSortStringNoCaseAscending = 5,
    kSortStringNoCaseDescending = 6,
    kSortStringAscending = 7,
    kSortStringDescending = 8,
  };

  explicit FlexGrid(QWidget* parent = nullptr);
  ~FlexGrid() override;

  // ---- shape
  int Rows() const { return int(rows_.size()); }
  // Fewer rows drop the last ones, more append empty ones; 0 empties the grid.
  void setRows(int n);
  int Cols() const { return cols_; }
  void setCols(int n);
  int FixedRows() const { return fixedRows_; }
  // At most Rows(); a fixed row is a header: drawn in the fixed colours, not
  // selectable, not scrolled, not sorted.
  void setFixedRows(int n);
  int FixedCols() const { return fixedCols_; }
  void setFixedCols(int n);

  // ---- rows
  // Appends one row (or inserts it at `index`), the cells' texts separated
  // by tab characters; on an empty grid it makes row 0.
  void AddItem(const QString& text);
  void AddItem(const QString& text, int index);
  // Deletes a row; the rows below move up by one.
  void RemoveItem(int row);
  // Empties the texts, pictures and cell formats of every cell.
  void Clear();

  // ---- cells
  QString TextMatrix(int row, int col) const;
  // Writes a cell without moving the current cell.
  void setTextMatrix(int row, int col, const QString& text);
  int Row() const { return row_; }
  void setRow(int row);
  int Col() const { return col_; }
  void setCol(int col);
  int RowSel() const { return rowSel_; }
  void setRowSel(int row);
  int ColSel() const { return colSel_; }
  void setColSel(int col);
  // 0: a cell property applies to the current cell; 1: to every cell from
  // (Row, Col) to (RowSel, ColSel).
  int FillStyle() const { return fillStyle_; }
  void setFillStyle(int style);

  // The current cell's properties (the setters follow FillStyle).
  QString Text() const;
  void setText(const QString& text);
  QString CellFontName() const;
  void setCellFontName(const QString& name);
  double CellFontSize() const;
  void setCellFontSize(double points);
  int CellAlignment() const;
  void setCellAlignment(int alignment);
  OleColor CellBackColor() const;
  void setCellBackColor(OleColor color);
  OleColor CellForeColor() const;
  void setCellForeColor(OleColor color);
  QPixmap CellPicture() const;
  // A picture says nothing to a screen reader: `meaning` is what the cell
  // reads as while it shows the picture and holds no text.
  void setCellPicture(const QPixmap& picture, const QString& meaning = QString());
  // The text a screen reader reads for a cell: its text, or else what its
  // picture means.
  QString accessibleCellText(int row, int col) const;
  int CellPictureAlignment() const;
  void setCellPictureAlignment(int alignment);

  // ---- look
  int ColWidth(int col) const;
  void setColWidth(int col, int twips);
  int RowHeight(int row) const;
  // 0 hides the row.
  void setRowHeight(int row, int twips);
  int ColAlignment(int col) const;
  void setColAlignment(int col, int alignment);
  // 0 free, 1 whole rows, 2 whole columns.
  int SelectionMode() const { return selectionMode_; }
  void setSelectionMode(int mode);
  // 0 never, 1 always, 2 only while the grid has the focus.
  int HighLight() const { return highLight_; }
  void setHighLight(int mode);
  // 0 none, 1 light, 2 heavy focus rectangle around the current cell.
  int FocusRect() const { return focusRect_; }
  void setFocusRect(int mode);
  OleColor BackColor() const { return backColor_; }
  void setBackColor(OleColor c);
  OleColor ForeColor() const { return foreColor_; }
  void setForeColor(OleColor c);
  OleColor BackColorBkg() const { return backColorBkg_; }
  void setBackColorBkg(OleColor c);
  // False while many cells change; True repaints once.
  bool Redraw() const { return redraw_; }
  void setRedraw(bool on);
  void Refresh();
  // Sorts every ordinary row by the columns from Col to ColSel (left to
  // right); a row keeps its height and cell formats. Numeric orders read a
  // cell as the number its text begins with (0 when it begins with none).
  void setSort(int order);

  // ---- container (twips)
  int Width() const;
  int Height() const;
  void SetFocus();

  // ---- item rows
  void setFirstItemRow(int row) { firstItemRow_ = row; }
  int firstItemRow() const { return firstItemRow_; }
  // Row() - firstItemRow(): negative while the current row is above the
  // first item.
  int currentItem() const { return row_ - firstItemRow_; }
  int rowOfItem(int item) const { return item + firstItemRow_; }

  // ---- drag and drop
  // Starts a drag from the grid: OLEStartDrag lets the handler fill the data
  // and choose the effects (1 copy, 2 move, 3 both); no effect, no drag.
  void OLEDrag();
  int OLEDropMode() const { return oleDropMode_; }
  void setOLEDropMode(int mode);

  // Where a cell lies in the viewport, in pixels (an empty rectangle for a
  // hidden or scrolled-away cell); for tests and drawing.
  QRect cellRect(int row, int col) const;

 signals:
  // A press on an ordinary row makes it current before any of these.
  void MouseDown(int button, int shift, int x, int y);
  // The current cell (Row, Col) moved, however it moved: keys, mouse, a
  // call, a row selected through the accessibility interface, a row removed.
  // While Redraw is off, only where the cell is when it comes back on.
  void RowColChange();
  void Click();
  void DblClick();
  void GotFocus();
  void OLEStartDrag(QMimeData* data, int& allowedEffects);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  struct Cell {
    QString text;
    QString fontName;
    double fontSize = 0;  // 0: the grid's font
    int alignment = -1;   // -1: the column's
    std::optional<OleColor> back, fore;
    QPixmap picture;
    QString pictureMeaning;
    int pictureAlignment = kLeftTop;
  };
  struct GridRow {
    std::vector<Cell> cells;
    int height = -1;  // twips; -1: the default height
  };
  struct GridCol {
    int width = -1;  // twips; -1: the default width
    int alignment = kGeneral;
  };

  bool validCell(int row, int col) const;
  Cell* cell(int row, int col);
  const Cell* cell(int row, int col) const;
  template <typename F>
  void forFilled(F&& apply);
  void setShape(int rows, int cols);
  int rowHeightPx(int row) const;
  int colWidthPx(int col) const;
  // Row tops in content pixels, before scrolling: element r is the top of
  // row r, the last one the total height. Appending a row extends them; any
  // other change of rows or heights rebuilds them when next needed.
  const std::vector<int>& rowTops() const;
  void rowsChanged();
  int fixedHeightPx() const;
  int fixedWidthPx() const;
  int rowTopPx(int row) const;   // in the viewport
  int colLeftPx(int col) const;  // in the viewport
  int rowAt(int y) const;
  int colAt(int x) const;
  bool selected(int row, int col) const;
  void moveCurrent(int row, int col);
  void ensureVisible(int row);
  void updateScrollBars();
  void changed();
  // Stores a code of 0 to `highest`; anything else changes nothing.
  void setCode(int& field, int value, int highest);
  void setColor(OleColor& field, OleColor c);

  std::vector<GridRow> rows_;
  std::vector<GridCol> colFormats_;
  int cols_ = 2;
  int fixedRows_ = 1, fixedCols_ = 1;
  int row_ = 1, col_ = 1, rowSel_ = 1, colSel_ = 1;
  // The current cell RowColChange last told of.
  int toldRow_ = 1, toldCol_ = 1;
  int fillStyle_ = 0, selectionMode_ = 0, highLight_ = 1, focusRect_ = 1;
  OleColor backColor_ = 0x80000005, foreColor_ = 0x80000008, backColorBkg_ = 0x8000000C;
  OleColor backColorFixed_ = kSysButtonFace, foreColorFixed_ = 0x80000012;
  bool redraw_ = true;
  int firstItemRow_ = 1;
  int oleDropMode_ = 0;
  mutable std::vector<int> rowTops_;
  mutable bool rowTopsValid_ = false;
};

}  // namespace korvell::ui
