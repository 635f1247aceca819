#include "ExplorerBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ImageList.h"
#include "access.h"
#include "windowfocus.h"

namespace korvell::ui {

namespace {

// The look of the column: a light blue ground, white-to-blue bar titles and
// pale item areas.
const QColor kColumnBack(123, 162, 231);
const QColor kTitleLeft(255, 255, 255);
const QColor kTitleRight(199, 211, 247);
const QColor kAreaBack(214, 223, 247);
constexpr int kIcon = 32;
constexpr int kMargin = 8;

QPixmap picture(const ImageList* list, int number) {
  return list && number >= 0 ? list->Picture(number) : QPixmap();
}

// Bars and items are found by position from 1, or by key with letter case;
// nothing found gives nullptr.
template <typename T>
T* byPosition(const std::vector<std::unique_ptr<T>>& list, int position) {
  return position >= 1 && position <= int(list.size()) ? list[size_t(position - 1)].get() : nullptr;
}

template <typename T>
T* byKey(const std::vector<std::unique_ptr<T>>& list, const QString& key) {
  for (const auto& x : list) {
    if (!key.isEmpty() && x->Key() == key) return x.get();
  }
  return nullptr;
}

bool activates(const QKeyEvent* e) {
  return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space;
}

// The title line of a bar: icon, bold title, and an arrow that shows whether
// the bar is open; a click collapses or opens it.
class BarTitle : public QWidget {
 public:
  BarTitle(ExplorerBarBar* bar, QWidget* parent) : QWidget(parent), bar_(bar) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    QFont f = font();
    f.setBold(true);
    setFont(f);
    setAccessibleName(bar->Title());
  }
  QSize sizeHint() const override { return {120, std::max(kIcon, fontMetrics().height() + 10)}; }
  QSize minimumSizeHint() const override { return {60, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect band = rect().adjusted(0, rect().height() - fontMetrics().height() - 8, 0, 0);
    QLinearGradient g(band.topLeft(), band.topRight());
    g.setColorAt(0, kTitleLeft);
    g.setColorAt(1, kTitleRight);
    QPainterPath path;
    path.addRoundedRect(QRectF(band).adjusted(0.5, 0.5, -0.5, 6), 5, 5);
    p.setClipRect(band);
    p.fillPath(path, g);
    p.setClipping(false);
    int x = 6;
    const QPixmap icon = picture(bar_->owner()->BarTitleImageList(), bar_->IconIndex());
    if (!icon.isNull()) {
      p.drawPixmap(QRect(2, 0, kIcon, kIcon), icon);
      x = kIcon + 6;
    }
    const bool over = underMouse();
    p.setPen(oleColor(over ? bar_->TitleForeColorOver() : bar_->TitleForeColor(), palette()));
    p.drawText(band.adjusted(x, 0, -24, 0), Qt::AlignLeft | Qt::AlignVCenter, bar_->Title());
    // The open/close arrow.
    const QPoint c(band.right() - 12, band.center().y());
    QPolygon arrow;
    if (bar_->Collapsed()) {
      arrow << c + QPoint(-4, -2) << c + QPoint(4, -2) << c + QPoint(0, 3);
    } else {
      arrow << c + QPoint(-4, 2) << c + QPoint(4, 2) << c + QPoint(0, -3);
    }
    p.setBrush(p.pen().color());
    p.drawPolygon(arrow);
    if (hasFocus()) drawFocusFrame(p, *this, band.adjusted(x - 3, 1, -20, -1));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
      bar_->setCollapsed(!bar_->Collapsed());
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (activates(e)) {
      bar_->setCollapsed(!bar_->Collapsed());
    } else if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
      bar_->owner()->moveFocus(this, e->key() == Qt::Key_Down ? 1 : -1);
    } else {
      QWidget::keyPressEvent(e);
    }
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 public:
  ExplorerBarBar* bar() const { return bar_; }

 private:
  ExplorerBarBar* bar_;
};

// A link item: icon and text (lines split at CR LF, so a text that begins
// with a line break stands beside the icon's lower half).
class ItemLink : public QWidget {
 public:
  ItemLink(ExplorerBarItem* item, QWidget* parent) : QWidget(parent), item_(item) {
    setAttribute(Qt::WA_Hover);
    setAccessibleName(lines().join(QLatin1Char(' ')).trimmed());
    sync();
  }
  void sync() {
    setFocusPolicy(item_->CanClick() ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(item_->CanClick() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
  QStringList lines() const { return item_->Text().split(QStringLiteral("\r\n")); }
  QSize sizeHint() const override {
    const int textHeight = int(lines().size()) * fontMetrics().height();
    const bool hasIcon = !picture(item_->bar()->owner()->ImageList(), item_->IconIndex()).isNull();
    return {120, std::max(hasIcon ? kIcon : 0, textHeight) + 4};
  }
  QSize minimumSizeHint() const override { return {60, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    int x = 2;
    const QPixmap icon = picture(item_->bar()->owner()->ImageList(), item_->IconIndex());
    if (!icon.isNull()) {
      p.drawPixmap(QRect(2, 2, kIcon, kIcon), icon);
      x = kIcon + 8;
    }
    QFont f = font();
    const bool hot = item_->CanClick() && (underMouse() || hasFocus());
    f.setUnderline(hot);
    p.setFont(f);
    p.setPen(item_->CanClick() ? oleColor(kSysHighlight, palette())
                               : palette().color(QPalette::Disabled, QPalette::Text));
    int y = 2;
    for (const QString& line : lines()) {
      p.drawText(QRect(x, y, width() - x - 2, fontMetrics().height()), Qt::AlignLeft | Qt::AlignVCenter,
                 line);
      y += fontMetrics().height();
    }
    if (hasFocus()) drawFocusFrame(p, *this, rect());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
      item_->bar()->owner()->clickItem(item_);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (activates(e)) {
      item_->bar()->owner()->clickItem(item_);
    } else if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
      item_->bar()->owner()->moveFocus(this, e->key() == Qt::Key_Down ? 1 : -1);
    } else {
      QWidget::keyPressEvent(e);
    }
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 public:
  ExplorerBarItem* item() const { return item_; }

 private:
  ExplorerBarItem* item_;
};

// The frame of one bar (title and item area): a group named by its title.
class BarFrame : public QWidget {
 public:
  BarFrame(ExplorerBarBar* bar, QWidget* parent) : QWidget(parent), bar_(bar) {}
  ExplorerBarBar* bar() const { return bar_; }

 private:
  ExplorerBarBar* bar_;
};

// ---- accessibility: links are buttons that press, titles are buttons that
// open or close their bar, each bar a group named by its title.

class BarFrameAccessible : public QAccessibleWidget {
 public:
  explicit BarFrameAccessible(BarFrame* w) : QAccessibleWidget(w, QAccessible::Grouping) {}
  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && s.isEmpty()) s = static_cast<BarFrame*>(widget())->bar()->Title();
    return s;
  }
};

class BarTitleAccessible : public QAccessibleWidget {
 public:
  BarTitleAccessible(BarTitle* w, ExplorerBarBar* bar)
      : QAccessibleWidget(w, QAccessible::Button), bar_(bar) {}
  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    st.expandable = true;
    st.expanded = !bar_->Collapsed();
    st.collapsed = bar_->Collapsed();
    return st;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      ExplorerBarBar* bar = bar_;
      runAfterAction(widget(), [bar] { bar->setCollapsed(!bar->Collapsed()); });
    } else {
      QAccessibleWidget::doAction(name);
    }
  }

 private:
  ExplorerBarBar* bar_;
};

class ItemLinkAccessible : public QAccessibleWidget {
 public:
  ItemLinkAccessible(ItemLink* w, ExplorerBarItem* item)
      : QAccessibleWidget(w, QAccessible::Button), item_(item) {}
  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    if (!item_->CanClick()) st.disabled = true;
    return st;
  }
  QStringList actionNames() const override {
    QStringList names;
    if (item_->CanClick()) names << pressAction();
    return names + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      ExplorerBarItem* item = item_;
      runAfterAction(widget(), [item] {
        if (item->CanClick()) item->bar()->owner()->clickItem(item);
      });
    } else {
      QAccessibleWidget::doAction(name);
    }
  }

 private:
  ExplorerBarItem* item_;
};

QAccessibleInterface* explorerBarAccessible(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (auto* w = dynamic_cast<ItemLink*>(object)) return new ItemLinkAccessible(w, w->item());
  if (auto* w = dynamic_cast<BarTitle*>(object)) return new BarTitleAccessible(w, w->bar());
  if (auto* w = dynamic_cast<BarFrame*>(object)) return new BarFrameAccessible(w);
  return nullptr;
}

}  // namespace

// ---- item

ExplorerBarItem::ExplorerBarItem(ExplorerBarBar* bar, QString key, QString text, int icon, int kind)
    : bar_(bar), key_(std::move(key)), text_(std::move(text)), icon_(icon), kind_(kind) {
  if (kind_ == kControlPlaceholder) {
    widget_ = new QWidget(bar_->area_);
    auto* l = new QVBoxLayout(widget_);
    l->setContentsMargins(0, 0, 0, 0);
  } else {
    widget_ = new ItemLink(this, bar_->area_);
  }
  setControlName(widget_, key_);
  bar_->areaLayout_->addWidget(widget_);
  widget_->show();
  bar_->relayout();
}

void ExplorerBarItem::release() {
  // The hosted control belongs to the form: it goes home before the item's
  // widget is deleted.
  if (control_) {
    control_->hide();
    control_->setParent(controlHome_);
  }
  delete widget_;
  widget_ = nullptr;
}

void ExplorerBarItem::setControl(QWidget* control) {
  if (kind_ != kControlPlaceholder || !control) return;
  if (control_ && control_ != control) {
    control_->hide();
    control_->setParent(controlHome_);
  }
  controlHome_ = control->parentWidget();
  control_ = control;
  widget_->layout()->addWidget(control);
  widget_->setMinimumHeight(control->height());
  control->show();
  bar_->relayout();
}

QString ExplorerBarItem::ToolTipText() const {
  return widget_->toolTip();
}
void ExplorerBarItem::setToolTipText(const QString& text) {
  widget_->setToolTip(text);
}

void ExplorerBarItem::setCanClick(bool on) {
  canClick_ = on;
  if (kind_ == kLink) static_cast<ItemLink*>(widget_)->sync();
}

// ---- items

ExplorerBarItem* ExplorerBarItems::Add(const QString& key, const QString& text, int icon, int kind) {
  if (Item(key) || (kind != ExplorerBarItem::kLink && kind != ExplorerBarItem::kControlPlaceholder))
    return nullptr;
  items_.push_back(std::unique_ptr<ExplorerBarItem>(new ExplorerBarItem(bar_, key, text, icon, kind)));
  return items_.back().get();
}

ExplorerBarItem* ExplorerBarItems::Item(int position) const {
  return byPosition(items_, position);
}
ExplorerBarItem* ExplorerBarItems::Item(const QString& key) const {
  return byKey(items_, key);
}

// ---- bar

ExplorerBarBar::ExplorerBarBar(ExplorerBar* owner, QString key, QString title)
    : owner_(owner), key_(std::move(key)), title_(std::move(title)) {
  frame_ = new BarFrame(this, owner_->column_);
  setControlName(frame_, key_);
  auto* l = new QVBoxLayout(frame_);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  title_w_ = new BarTitle(this, frame_);
  area_ = new QWidget(frame_);
  area_->setAutoFillBackground(true);
  QPalette pal = area_->palette();
  pal.setColor(QPalette::Window, kAreaBack);
  area_->setPalette(pal);
  areaLayout_ = new QVBoxLayout(area_);
  areaLayout_->setContentsMargins(6, 6, 6, 6);
  areaLayout_->setSpacing(4);
  l->addWidget(title_w_);
  l->addWidget(area_);
  owner_->layout_->insertWidget(owner_->layout_->count() - 1, frame_);
  frame_->show();
}

ExplorerBarBar::~ExplorerBarBar() {
  for (auto& i : items_.items_) i->release();
  items_.items_.clear();
  delete frame_;
}

void ExplorerBarBar::relayout() {
  // The column keeps each bar's size from when it was last laid out; a bar
  // that grew must say so.
  area_->updateGeometry();
  frame_->updateGeometry();
}

void ExplorerBarBar::setIconIndex(int picture) {
  icon_ = picture;
  title_w_->update();
}

void ExplorerBarBar::setTitleForeColor(OleColor c) {
  titleFore_ = c;
  title_w_->update();
}

void ExplorerBarBar::setTitleForeColorOver(OleColor c) {
  titleForeOver_ = c;
  title_w_->update();
}

QString ExplorerBarBar::ToolTipText() const {
  return title_w_->toolTip();
}
void ExplorerBarBar::setToolTipText(const QString& text) {
  title_w_->setToolTip(text);
}

void ExplorerBarBar::setCollapsed(bool collapsed) {
  collapsed_ = collapsed;
  area_->setVisible(!collapsed);
  title_w_->update();
}

// ---- bars

void ExplorerBarBars::Clear() {
  bars_.clear();
}

ExplorerBarBar* ExplorerBarBars::Add(const QString& key, const QString& title) {
  if (Item(key)) return nullptr;
  bars_.push_back(std::unique_ptr<ExplorerBarBar>(new ExplorerBarBar(owner_, key, title)));
  return bars_.back().get();
}

ExplorerBarBar* ExplorerBarBars::Item(int position) const {
  return byPosition(bars_, position);
}
ExplorerBarBar* ExplorerBarBars::Item(const QString& key) const {
  return byKey(bars_, key);
}

// ---- control

ExplorerBar::ExplorerBar(QWidget* parent) : QScrollArea(parent) {
  static const bool accessible = [] {
    QAccessible::installFactory(explorerBarAccessible);
    return true;
  }();
  (void)accessible;
  setWidgetResizable(true);
  // Tab stops at the titles, links and hosted controls, never at the column
  // itself, which shows no focus.
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  column_ = new QWidget;
  column_->setAutoFillBackground(true);
  QPalette pal = column_->palette();
  pal.setColor(QPalette::Window, kColumnBack);
  column_->setPalette(pal);
  layout_ = new QVBoxLayout(column_);
  layout_->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout_->setSpacing(kMargin * 2);
  layout_->addStretch(1);
  setWidget(column_);
}

ExplorerBar::~ExplorerBar() {
  bars_.Clear();
}

void ExplorerBar::setImageList(const ImageListType* list) {
  imageList_ = list;
  for (const auto& b : bars_.bars_) {
    for (const auto& i : b->items_.items_) i->widget()->updateGeometry();
  }
  column_->update();
}

void ExplorerBar::setBarTitleImageList(const ImageListType* list) {
  titleImageList_ = list;
  column_->update();
}

void ExplorerBar::setRedraw(bool on) {
  redraw_ = on;
  setUpdatesEnabled(on);
}

void ExplorerBar::clickItem(ExplorerBarItem* item) {
  if (item->ItemType() == ExplorerBarItem::kLink && item->CanClick()) emit ItemClick(item);
}

void ExplorerBar::moveFocus(QWidget* from, int step) {
  // The titles and clickable links of open bars, top to bottom.
  std::vector<QWidget*> stops;
  for (const auto& b : bars_.bars_) {
    stops.push_back(b->titleWidget());
    if (b->Collapsed()) continue;
    for (const auto& i : b->items_.items_) {
      if (i->ItemType() == ExplorerBarItem::kLink && i->CanClick()) stops.push_back(i->widget());
    }
  }
  for (size_t k = 0; k < stops.size(); ++k) {
    if (stops[k] != from) continue;
    const long next = long(k) + step;
    if (next >= 0 && next < long(stops.size())) {
      stops[size_t(next)]->setFocus(Qt::TabFocusReason);
      ensureWidgetVisible(stops[size_t(next)]);
    }
    return;
  }
}

}  // namespace korvell::ui
