#include "FlexGrid.h"

#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cstdlib>

namespace korvell::ui {

namespace {

constexpr int kDefaultRowHeight = 255;  // twips
constexpr int kDefaultColWidth = 960;   // twips

// The number a text begins with, as the grid's numeric sort reads it.
double leadingNumber(const QString& text) {
  const QByteArray s = text.trimmed().toLatin1();
  char* end = nullptr;
  const double v = std::strtod(s.constData(), &end);
  return end == s.constData() ? 0.0 : v;
}

bool isNumber(const QString& text) {
  bool ok = false;
  text.trimmed().toDouble(&ok);
  return ok;
}

// Codes 0 to 8 run left, centre, right in steps of three, and top, centre,
// bottom within each; 9 (general) puts numbers right and text left.
Qt::Alignment qtAlignment(int code, bool numeric) {
  static const Qt::Alignment horizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
  static const Qt::Alignment vertical[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
  if (code < 0 || code > FlexGrid::kRightBottom)
    return (numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
  return horizontal[code / 3] | vertical[code % 3];
}

}  // namespace

FlexGrid::FlexGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  installFlexGridAccessibility();
  setShape(2, 2);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(ui::twipsToPixels(kDefaultRowHeight));
}

FlexGrid::~FlexGrid() = default;

// ---- shape

void FlexGrid::setShape(int rows, int cols) {
  cols_ = cols;
  colFormats_.resize(size_t(cols));
  rows_.resize(size_t(rows));
  for (GridRow& r : rows_) r.cells.resize(size_t(cols));
  rowsChanged();
  fixedRows_ = std::min(fixedRows_, rows);
  fixedCols_ = std::min(fixedCols_, cols);
  auto clampTo = [](int v, int n) { return std::clamp(v, 0, std::max(0, n - 1)); };
  row_ = clampTo(row_, rows);
  rowSel_ = clampTo(rowSel_, rows);
  col_ = clampTo(col_, cols);
  colSel_ = clampTo(colSel_, cols);
  changed();
}

void FlexGrid::setRows(int n) {
  if (n < 0) return;
  setShape(n, cols_);
}

void FlexGrid::setCols(int n) {
  if (n < 0) return;
  setShape(Rows(), n);
}

void FlexGrid::setFixedRows(int n) {
  if (n < 0 || n > Rows()) return;
  fixedRows_ = n;
  if (row_ < n && n < Rows()) row_ = rowSel_ = n;
  changed();
}

void FlexGrid::setFixedCols(int n) {
  if (n < 0 || n > cols_) return;
  fixedCols_ = n;
  if (col_ < n && n < cols_) col_ = colSel_ = n;
  changed();
}

// ---- rows

void FlexGrid::AddItem(const QString& text) {
  AddItem(text, Rows());
}

void FlexGrid::AddItem(const QString& text, int index) {
  if (index < 0 || index > Rows()) return;
  GridRow r;
  r.cells.resize(size_t(cols_));
  const QStringList parts = text.split(QLatin1Char('\t'));
  for (int c = 0; c < cols_ && c < parts.size(); ++c) r.cells[size_t(c)].text = parts[c];
  rows_.insert(rows_.begin() + index, std::move(r));
  if (rowTopsValid_ && index == Rows() - 1) {
    // Appending, as a list is filled, extends the row tops in place.
    rowTops_.push_back(rowTops_.back() + rowHeightPx(index));
  } else {
    rowsChanged();
  }
  changed();
}

void FlexGrid::RemoveItem(int row) {
  if (row < 0 || row >= Rows()) return;
  rows_.erase(rows_.begin() + row);
  setShape(Rows(), cols_);
}

void FlexGrid::Clear() {
  for (GridRow& r : rows_) {
    for (Cell& c : r.cells) c = Cell();
  }
  changed();
}

// ---- cells

bool FlexGrid::validCell(int row, int col) const {
  return row >= 0 && row < Rows() && col >= 0 && col < cols_;
}

FlexGrid::Cell* FlexGrid::cell(int row, int col) {
  return validCell(row, col) ? &rows_[size_t(row)].cells[size_t(col)] : nullptr;
}

const FlexGrid::Cell* FlexGrid::cell(int row, int col) const {
  return validCell(row, col) ? &rows_[size_t(row)].cells[size_t(col)] : nullptr;
}

template <typename F>
void FlexGrid::forFilled(F&& apply) {
  if (!validCell(row_, col_)) return;
  if (fillStyle_ == 1) {
    for (int r = std::min(row_, rowSel_); r <= std::max(row_, rowSel_); ++r) {
      for (int c = std::min(col_, colSel_); c <= std::max(col_, colSel_); ++c) {
        if (Cell* x = cell(r, c)) apply(*x);
      }
    }
  } else {
    apply(*cell(row_, col_));
  }
  changed();
}

QString FlexGrid::TextMatrix(int row, int col) const {
  const Cell* c = cell(row, col);
  return c ? c->text : QString();
}

void FlexGrid::setTextMatrix(int row, int col, const QString& text) {
  if (Cell* c = cell(row, col)) {
    c->text = text;
    changed();
  }
}

void FlexGrid::setRow(int row) {
  if (row < 0 || row >= Rows()) return;
  row_ = rowSel_ = row;
  changed();
}

void FlexGrid::setCol(int col) {
  if (col < 0 || col >= cols_) return;
  col_ = colSel_ = col;
  changed();
}

void FlexGrid::setRowSel(int row) {
  if (row < 0 || row >= Rows()) return;
  rowSel_ = row;
  changed();
}

void FlexGrid::setColSel(int col) {
  if (col < 0 || col >= cols_) return;
  colSel_ = col;
  changed();
}

void FlexGrid::setFillStyle(int style) {
  if (style == 0 || style == 1) fillStyle_ = style;
}

QString FlexGrid::Text() const {
  return TextMatrix(row_, col_);
}
void FlexGrid::setText(const QString& text) {
  forFilled([&](Cell& c) { c.text = text; });
}

QString FlexGrid::CellFontName() const {
  const Cell* c = cell(row_, col_);
  return c && !c->fontName.isEmpty() ? c->fontName : font().family();
}
void FlexGrid::setCellFontName(const QString& name) {
  forFilled([&](Cell& c) { c.fontName = name; });
}

double FlexGrid::CellFontSize() const {
  const Cell* c = cell(row_, col_);
  return c && c->fontSize > 0 ? c->fontSize : font().pointSizeF();
}
void FlexGrid::setCellFontSize(double points) {
  if (points <= 0) return;
  forFilled([&](Cell& c) { c.fontSize = points; });
}

int FlexGrid::CellAlignment() const {
  const Cell* c = cell(row_, col_);
  if (!c) return kGeneral;
  return c->alignment >= 0 ? c->alignment : colFormats_[size_t(col_)].alignment;
}
void FlexGrid::setCellAlignment(int alignment) {
  if (alignment < 0 || alignment > kGeneral) return;
  forFilled([&](Cell& c) { c.alignment = alignment; });
}

OleColor FlexGrid::CellBackColor() const {
  const Cell* c = cell(row_, col_);
  return c && c->back ? *c->back : backColor_;
}
void FlexGrid::setCellBackColor(OleColor color) {
  forFilled([&](Cell& c) { c.back = color; });
}

OleColor FlexGrid::CellForeColor() const {
  const Cell* c = cell(row_, col_);
  return c && c->fore ? *c->fore : foreColor_;
}
void FlexGrid::setCellForeColor(OleColor color) {
  forFilled([&](Cell& c) { c.fore = color; });
}

QPixmap FlexGrid::CellPicture() const {
  const Cell* c = cell(row_, col_);
  return c ? c->picture : QPixmap();
}
void FlexGrid::setCellPicture(const QPixmap& picture, const QString& meaning) {
  forFilled([&](Cell& c) {
    c.picture = picture;
    c.pictureMeaning = picture.isNull() ? QString() : meaning;
  });
}

QString FlexGrid::accessibleCellText(int row, int col) const {
  const Cell* c = cell(row, col);
  if (!c) return QString();
  return c->text.isEmpty() && !c->picture.isNull() ? c->pictureMeaning : c->text;
}

int FlexGrid::CellPictureAlignment() const {
  const Cell* c = cell(row_, col_);
  return c ? c->pictureAlignment : kLeftTop;
}
void FlexGrid::setCellPictureAlignment(int alignment) {
  if (alignment < 0 || alignment > kGeneral) return;
  forFilled([&](Cell& c) { c.pictureAlignment = alignment; });
}

// ---- look

int FlexGrid::ColWidth(int col) const {
  if (col < 0 || col >= cols_) return 0;
  const int w = colFormats_[size_t(col)].width;
  return w < 0 ? kDefaultColWidth : w;
}
void FlexGrid::setColWidth(int col, int twips) {
  if (col < 0 || col >= cols_ || twips < -1) return;
  colFormats_[size_t(col)].width = twips;
  changed();
}

int FlexGrid::RowHeight(int row) const {
  if (row < 0 || row >= Rows()) return 0;
  const int h = rows_[size_t(row)].height;
  return h < 0 ? kDefaultRowHeight : h;
}
void FlexGrid::setRowHeight(int row, int twips) {
  if (row < 0 || row >= Rows() || twips < -1) return;
  rows_[size_t(row)].height = twips;
  rowsChanged();
  changed();
}

int FlexGrid::ColAlignment(int col) const {
  return col >= 0 && col < cols_ ? colFormats_[size_t(col)].alignment : kGeneral;
}
void FlexGrid::setColAlignment(int col, int alignment) {
  if (col < 0 || col >= cols_ || alignment < 0 || alignment > kGeneral) return;
  colFormats_[size_t(col)].alignment = alignment;
  changed();
}

void FlexGrid::setCode(int& field, int value, int highest) {
  if (value < 0 || value > highest) return;
  field = value;
  changed();
}

void FlexGrid::setSelectionMode(int mode) {
  setCode(selectionMode_, mode, 2);
}
void FlexGrid::setHighLight(int mode) {
  setCode(highLight_, mode, 2);
}
void FlexGrid::setFocusRect(int mode) {
  setCode(focusRect_, mode, 2);
}

void FlexGrid::setBackColor(OleColor c) {
  setColor(backColor_, c);
}
void FlexGrid::setForeColor(OleColor c) {
  setColor(foreColor_, c);
}
void FlexGrid::setBackColorBkg(OleColor c) {
  setColor(backColorBkg_, c);
}

void FlexGrid::setColor(OleColor& field, OleColor c) {
  field = c;
  changed();
}

void FlexGrid::setRedraw(bool on) {
  redraw_ = on;
  viewport()->setUpdatesEnabled(on);
  if (on) changed();
}

void FlexGrid::Refresh() {
  updateScrollBars();
  viewport()->repaint();
}

void FlexGrid::setSort(int order) {
  if (order < kSortGenericAscending || order > kSortStringDescending || fixedRows_ >= Rows()) return;
  const int c0 = std::min(col_, colSel_), c1 = std::max(col_, colSel_);
  const bool descending = order % 2 == 0;
  auto compare = [&](const QString& a, const QString& b) -> int {
    switch (order) {
      case kSortNumericAscending:
      case kSortNumericDescending: {
        const double x = leadingNumber(a), y = leadingNumber(b);
        return x < y ? -1 : (x > y ? 1 : 0);
      }
      case kSortGenericAscending:
      case kSortGenericDescending:
        if (isNumber(a) && isNumber(b)) {
          const double x = a.trimmed().toDouble(), y = b.trimmed().toDouble();
          return x < y ? -1 : (x > y ? 1 : 0);
        }
        return a.compare(b, Qt::CaseInsensitive);
      case kSortStringNoCaseAscending:
      case kSortStringNoCaseDescending:
        return a.compare(b, Qt::CaseInsensitive);
      default:
        return a.compare(b, Qt::CaseSensitive);
    }
  };
  std::stable_sort(rows_.begin() + fixedRows_, rows_.end(), [&](const GridRow& a, const GridRow& b) {
    for (int c = c0; c <= c1; ++c) {
      const int k = compare(a.cells[size_t(c)].text, b.cells[size_t(c)].text);
      if (k != 0) return descending ? k > 0 : k < 0;
    }
    return false;
  });
  rowsChanged();
  changed();
}

// ---- container

int FlexGrid::Width() const {
  return pixelsToTwips(width());
}

int FlexGrid::Height() const {
  return pixelsToTwips(height());
}

void FlexGrid::SetFocus() {
  setFocus(Qt::OtherFocusReason);
}

// ---- drag and drop

void FlexGrid::OLEDrag() {
  auto* data = new QMimeData;
  int effects = 0;
  emit OLEStartDrag(data, effects);
  Qt::DropActions actions;
  if (effects & 1) actions |= Qt::CopyAction;
  if (effects & 2) actions |= Qt::MoveAction;
  if (!actions) {
    delete data;
    return;
  }
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(actions);
}

void FlexGrid::setOLEDropMode(int mode) {
  if (mode < 0 || mode > 2) return;
  oleDropMode_ = mode;
  setAcceptDrops(mode != 0);
}

// ---- geometry

int FlexGrid::rowHeightPx(int row) const {
  return twipsToPixels(RowHeight(row));
}
int FlexGrid::colWidthPx(int col) const {
  return twipsToPixels(ColWidth(col));
}

const std::vector<int>& FlexGrid::rowTops() const {
  if (!rowTopsValid_) {
    rowTops_.assign(size_t(Rows()) + 1, 0);
    for (int r = 0; r < Rows(); ++r) rowTops_[size_t(r) + 1] = rowTops_[size_t(r)] + rowHeightPx(r);
    rowTopsValid_ = true;
  }
  return rowTops_;
}

void FlexGrid::rowsChanged() {
  rowTopsValid_ = false;
}

int FlexGrid::fixedHeightPx() const {
  return rowTops()[size_t(fixedRows_)];
}

int FlexGrid::fixedWidthPx() const {
  int w = 0;
  for (int c = 0; c < fixedCols_; ++c) w += colWidthPx(c);
  return w;
}

int FlexGrid::rowTopPx(int row) const {
  const int y = rowTops()[size_t(row)];
  return row < fixedRows_ ? y : y - verticalScrollBar()->value();
}

int FlexGrid::colLeftPx(int col) const {
  int x = 0;
  for (int c = 0; c < col; ++c) x += colWidthPx(c);
  return col < fixedCols_ ? x : x - horizontalScrollBar()->value();
}

QRect FlexGrid::cellRect(int row, int col) const {
  if (!validCell(row, col) || rowHeightPx(row) == 0) return {};
  QRect r(colLeftPx(col), rowTopPx(row), colWidthPx(col), rowHeightPx(row));
  if (row >= fixedRows_ && r.bottom() < fixedHeightPx()) return {};
  if (col >= fixedCols_ && r.right() < fixedWidthPx()) return {};
  return r;
}

int FlexGrid::rowAt(int y) const {
  const std::vector<int>& tops = rowTops();
  // Fixed rows stand still; the others are found in content coordinates.
  const bool inFixed = y < fixedHeightPx();
  const int cy = inFixed ? y : y + verticalScrollBar()->value();
  const auto first = tops.begin() + (inFixed ? 0 : fixedRows_);
  const auto last = tops.begin() + (inFixed ? fixedRows_ : Rows());
  if (y < 0 || first == last) return -1;
  // The last row that starts at or above cy: a zero-height row shares its
  // top with the next row, which is the one seen there.
  const int r = int(std::upper_bound(first, last, cy) - tops.begin()) - 1;
  return r >= 0 && r < Rows() && cy < tops[size_t(r) + 1] ? r : -1;
}

int FlexGrid::colAt(int x) const {
  for (int c = 0; c < cols_; ++c) {
    if (c >= fixedCols_ && x < fixedWidthPx()) return -1;
    const int left = colLeftPx(c), w = colWidthPx(c);
    if (w > 0 && x >= left && x < left + w) return c;
  }
  return -1;
}

void FlexGrid::updateScrollBars() {
  const int h = rowTops().back();
  int w = 0;
  for (int c = 0; c < cols_; ++c) w += colWidthPx(c);
  const QSize v = viewport()->size();
  verticalScrollBar()->setRange(0, std::max(0, h - v.height()));
  verticalScrollBar()->setPageStep(v.height());
  horizontalScrollBar()->setRange(0, std::max(0, w - v.width()));
  horizontalScrollBar()->setPageStep(v.width());
}

void FlexGrid::changed() {
  // While Redraw is off a caller moves the current cell for its own work;
  // only where it leaves it counts, told when Redraw comes back on.
  if (!redraw_) return;
  if (row_ != toldRow_ || col_ != toldCol_) {
    toldRow_ = row_;
    toldCol_ = col_;
    emit RowColChange();
  }
  updateScrollBars();
  viewport()->update();
}

void FlexGrid::ensureVisible(int row) {
  if (row < fixedRows_ || row >= Rows()) return;
  const int top = rowTops()[size_t(row)];
  const int h = rowHeightPx(row);
  QScrollBar* sb = verticalScrollBar();
  const int visibleTop = sb->value() + fixedHeightPx(), visibleBottom = sb->value() + viewport()->height();
  if (top < visibleTop) {
    sb->setValue(top - fixedHeightPx());
  } else if (top + h > visibleBottom) {
    sb->setValue(top + h - viewport()->height());
  }
}

// ---- drawing

bool FlexGrid::selected(int row, int col) const {
  if (highLight_ == 0 || (highLight_ == 2 && !hasFocus())) return false;
  if (row < fixedRows_ || col < fixedCols_) return false;
  const bool inRows = row >= std::min(row_, rowSel_) && row <= std::max(row_, rowSel_);
  const bool inCols = col >= std::min(col_, colSel_) && col <= std::max(col_, colSel_);
  switch (selectionMode_) {
    case 1:
      return inRows;
    case 2:
      return inCols;
    default:
      return inRows && inCols;
  }
}

void FlexGrid::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const QPalette& pal = palette();
  p.fillRect(viewport()->rect(), oleColor(backColorBkg_, pal));
  const QColor gridLine = oleColor(0xC0C0C0);
  const QColor fixedLine = pal.color(QPalette::Dark);
  // Ordinary cells first, then the fixed ones over them, so scrolled cells
  // never cover the headers.
  // Only the rows in view: the fixed ones and the scrolled ones from the
  // first that reaches below the headers to the last that starts above the
  // bottom.
  std::vector<int> inView;
  for (int r = 0; r < fixedRows_; ++r) inView.push_back(r);
  const int firstRow = std::max(fixedRows_, rowAt(fixedHeightPx()));
  const int scroll = verticalScrollBar()->value();
  for (int r = firstRow; r < Rows() && rowTops()[size_t(r)] - scroll < viewport()->height(); ++r)
    inView.push_back(r);
  for (int pass = 0; pass < 2; ++pass) {
    for (int r : inView) {
      for (int c = 0; c < cols_; ++c) {
        const bool fixed = r < fixedRows_ || c < fixedCols_;
        if (fixed != (pass == 1)) continue;
        const QRect rect = cellRect(r, c);
        if (rect.isEmpty() || !rect.intersects(viewport()->rect())) continue;
        const Cell& cl = rows_[size_t(r)].cells[size_t(c)];
        QColor back, fore;
        if (fixed) {
          back = oleColor(backColorFixed_, pal);
          fore = oleColor(foreColorFixed_, pal);
        } else if (selected(r, c)) {
          back = oleColor(kSysHighlight, pal);
          fore = oleColor(kSysHighlightText, pal);
        } else {
          back = oleColor(cl.back.value_or(backColor_), pal);
          fore = oleColor(cl.fore.value_or(foreColor_), pal);
        }
        p.fillRect(rect, back);
        p.setPen(fixed ? fixedLine : gridLine);
        p.drawLine(rect.topRight(), rect.bottomRight());
        p.drawLine(rect.bottomLeft(), rect.bottomRight());
        const QRect inner = rect.adjusted(2, 1, -3, -2);
        if (!cl.picture.isNull()) {
          const QRect pic = QStyle::alignedRect(layoutDirection(), qtAlignment(cl.pictureAlignment, false),
                                                cl.picture.size().boundedTo(inner.size()), inner);
          p.drawPixmap(pic, cl.picture);
        }
        if (!cl.text.isEmpty()) {
          QFont f = font();
          if (!cl.fontName.isEmpty()) f.setFamily(cl.fontName);
          if (cl.fontSize > 0) f.setPointSizeF(cl.fontSize);
          p.setFont(f);
          p.setPen(fore);
          const int align = cl.alignment >= 0 ? cl.alignment : colFormats_[size_t(c)].alignment;
          p.setClipRect(rect);
          p.drawText(inner, int(qtAlignment(align, isNumber(cl.text))) | Qt::TextSingleLine, cl.text);
          p.setClipping(false);
        }
        if (!fixed && focusRect_ != 0 && hasFocus() && r == row_ && c == col_) {
          QPen pen(fore, focusRect_ == 2 ? 2 : 1, Qt::DotLine);
          p.setPen(pen);
          p.drawRect(rect.adjusted(0, 0, -1, -1));
        }
      }
    }
  }
}

// ---- input

void FlexGrid::moveCurrent(int row, int col) {
  row_ = rowSel_ = row;
  col_ = colSel_ = col;
  ensureVisible(row);
  changed();
}

void FlexGrid::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  const QPoint pos = e->position().toPoint();
  const int r = rowAt(pos.y()), c = colAt(pos.x());
  if (r >= fixedRows_ && c >= fixedCols_) moveCurrent(r, c);
  emit MouseDown(mouseButtonCode(e->button()), shiftCode(e->modifiers()), pixelsToTwips(pos.x()),
                 pixelsToTwips(pos.y()));
}

void FlexGrid::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && viewport()->rect().contains(e->position().toPoint())) emit Click();
}

void FlexGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  mousePressEvent(e);
  if (e->button() == Qt::LeftButton) emit DblClick();
}

void FlexGrid::keyPressEvent(QKeyEvent* e) {
  auto visibleFrom = [&](int r, int step) {
    for (; r >= fixedRows_ && r < Rows(); r += step) {
      if (rowHeightPx(r) > 0) return r;
    }
    return -1;
  };
  int r = row_, c = col_;
  switch (e->key()) {
    case Qt::Key_Up:
      r = visibleFrom(row_ - 1, -1);
      break;
    case Qt::Key_Down:
      r = visibleFrom(row_ + 1, 1);
      break;
    case Qt::Key_Home:
      r = visibleFrom(fixedRows_, 1);
      break;
    case Qt::Key_End:
      r = visibleFrom(Rows() - 1, -1);
      break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      const int step = e->key() == Qt::Key_PageDown ? 1 : -1;
      const int page =
          std::max(1, (viewport()->height() - fixedHeightPx()) / twipsToPixels(kDefaultRowHeight));
      r = visibleFrom(std::clamp(row_ + step * page, fixedRows_, std::max(fixedRows_, Rows() - 1)), -step);
      break;
    }
    case Qt::Key_Left:
      c = col_ > fixedCols_ ? col_ - 1 : col_;
      break;
    case Qt::Key_Right:
      c = col_ + 1 < cols_ ? col_ + 1 : col_;
      break;
    default:
      QAbstractScrollArea::keyPressEvent(e);
      return;
  }
  if (r >= 0 && validCell(r, c)) moveCurrent(r, c);
}

void FlexGrid::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  viewport()->update();
  emit GotFocus();
}

void FlexGrid::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  viewport()->update();
}

void FlexGrid::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  updateScrollBars();
}

void FlexGrid::scrollContentsBy(int, int) {
  viewport()->update();
}

}  // namespace korvell::ui
