// ExplorerBar: a vertical column of bars, each a title line (icon and text)
// over its items, drawn in the order they were added. An item is a link
// (icon and text; a click reports it unless it was made unclickable) or a
// placeholder that hosts one of the form's own controls in its place.
//
// Bars and items are found by position (1 = the first) or by key; a position
// or key that does not exist gives nullptr, so a caller that goes on after a
// failed look-up changes nothing.
//
// Keyboard: Tab reaches each bar title and each clickable link; Enter or
// Space on a title collapses or opens its bar, on a link clicks it; Up and
// Down move between the titles and links of the bar column.
#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <memory>
#include <vector>

#include "ole.h"

class QVBoxLayout;

namespace korvell::ui {

class ExplorerBar;
class ExplorerBarBar;
class ImageList;
// The bar's ImageList property hides the class's name inside the bar.
using ImageListType = ImageList;

class ExplorerBarItem {
 public:
  enum Kind { kLink = 0, kControlPlaceholder = 2 };

  QString Key() const { return key_; }
  QString Text() const { return text_; }
  int IconIndex() const { return icon_; }
  int ItemType() const { return kind_; }

  // The control a placeholder hosts; the bar takes it in and shows it in the
  // item's place. When the bars are cleared the control goes back to the
  // parent it had, hidden.
  QWidget* Control() const { return control_; }
  void setControl(QWidget* control);
  QString ToolTipText() const;
  void setToolTipText(const QString& text);
  // False draws the link as not clickable and reports no click on it.
  bool CanClick() const { return canClick_; }
  void setCanClick(bool on);

  ExplorerBarBar* bar() const { return bar_; }
  // The widget that shows the item (the link, or the placeholder's frame).
  QWidget* widget() const { return widget_; }

 private:
  friend class ExplorerBarItems;
  friend class ExplorerBarBar;
  ExplorerBarItem(ExplorerBarBar* bar, QString key, QString text, int icon, int kind);
  void release();

  ExplorerBarBar* bar_;
  QString key_, text_;
  int icon_, kind_;
  bool canClick_ = true;
  QWidget* widget_ = nullptr;
  QPointer<QWidget> control_;
  QPointer<QWidget> controlHome_;
};

class ExplorerBarItems {
 public:
  // Appends an item; kind 0 a link, 2 a placeholder. A key already in the
  // bar gives nullptr and adds nothing.
  ExplorerBarItem* Add(const QString& key, const QString& text, int icon = -1,
                       int kind = ExplorerBarItem::kLink);
  int Count() const { return int(items_.size()); }
  ExplorerBarItem* Item(int position) const;
  ExplorerBarItem* Item(const QString& key) const;

 private:
  friend class ExplorerBarBar;
  friend class ExplorerBar;
  explicit ExplorerBarItems(ExplorerBarBar* bar) : bar_(bar) {}
  ExplorerBarBar* bar_;
  std::vector<std::unique_ptr<ExplorerBarItem>> items_;
};

class ExplorerBarBar {
 public:
  ~ExplorerBarBar();
  QString Key() const { return key_; }
  QString Title() const { return title_; }
  int IconIndex() const { return icon_; }
  void setIconIndex(int picture);
  OleColor TitleForeColor() const { return titleFore_; }
  void setTitleForeColor(OleColor c);
  OleColor TitleForeColorOver() const { return titleForeOver_; }
  void setTitleForeColorOver(OleColor c);
  QString ToolTipText() const;
  void setToolTipText(const QString& text);
  bool State() const { return !collapsed_; }  // true while open
  void setCollapsed(bool collapsed);
  bool Collapsed() const { return collapsed_; }
  ExplorerBarItems& Items() { return items_; }

  ExplorerBar* owner() const { return owner_; }
  QWidget* titleWidget() const { return title_w_; }
  QWidget* itemArea() const { return area_; }

 private:
  friend class ExplorerBarBars;
  friend class ExplorerBarItem;
  friend class ExplorerBarItems;
  friend class ExplorerBar;
  ExplorerBarBar(ExplorerBar* owner, QString key, QString title);
  void relayout();

  ExplorerBar* owner_;
  QString key_, title_;
  int icon_ = -1;
  OleColor titleFore_ = kSysHighlight, titleForeOver_ = kSysHighlight;
  bool collapsed_ = false;
  QWidget* frame_;
  QWidget* title_w_;
  QWidget* area_;
  QVBoxLayout* areaLayout_;
  ExplorerBarItems items_{this};
};

class ExplorerBarBars {
 public:
  // Removes every bar and item; hosted controls go back to their parents.
  void Clear();
  // Appends a bar; a key already present gives nullptr and adds nothing.
  ExplorerBarBar* Add(const QString& key, const QString& title);
  int Count() const { return int(bars_.size()); }
  ExplorerBarBar* Item(int position) const;
  ExplorerBarBar* Item(const QString& key) const;

 private:
  friend class ExplorerBar;
  explicit ExplorerBarBars(ExplorerBar* owner) : owner_(owner) {}
  ExplorerBar* owner_;
  std::vector<std::unique_ptr<ExplorerBarBar>> bars_;
};

class ExplorerBar : public QScrollArea {
  Q_OBJECT

 public:
  explicit ExplorerBar(QWidget* parent = nullptr);
  ~ExplorerBar() override;

  ExplorerBarBars& Bars() { return bars_; }
  // The image lists item icons and bar title icons are numbers in (not
  // owned); none, no icons.
  const ImageListType* ImageList() const { return imageList_; }
  void setImageList(const ImageListType* list);
  const ImageListType* BarTitleImageList() const { return titleImageList_; }
  void setBarTitleImageList(const ImageListType* list);
  // False while the bars are rebuilt; True shows the result at once.
  bool Redraw() const { return redraw_; }
  void setRedraw(bool on);

  // What the widgets of bars and items call back.
  void clickItem(ExplorerBarItem* item);
  void moveFocus(QWidget* from, int step);

 signals:
  void ItemClick(korvell::ui::ExplorerBarItem* item);

 private:
  friend class ExplorerBarBars;
  friend class ExplorerBarBar;
  friend class ExplorerBarItem;
  QWidget* column_;
  QVBoxLayout* layout_;
  ExplorerBarBars bars_{this};
  const ImageListType* imageList_ = nullptr;
  const ImageListType* titleImageList_ = nullptr;
  bool redraw_ = true;
};

}  // namespace korvell::ui

Q_DECLARE_METATYPE(korvell::ui::ExplorerBarItem*)
