// TabControl: the tabbed dialog control of the settings form. The tabs stand
// in one row across the control's width, each the same width; below them the
// pane shows the page of the current tab. The control draws itself, tabs and
// pane alike, on the button-face colour of its palette (which the tab
// painter in sstab_style.h relies on); its pages are plain containers that
// draw nothing, so the control's ground shows through.
#pragma once

#include <QPainter>
#include <QString>
#include <QWidget>
#include <vector>

namespace korvell::ui {

// Registers the control's page-tab list with Qt's accessibility (once; each
// new control makes sure of it).
void installTabControlAccessibility();

class TabControl : public QWidget {
  Q_OBJECT

 public:
  explicit TabControl(QWidget* parent = nullptr);

  int Tabs() const { return int(pages_.size()); }
  // More tabs append empty pages; fewer delete the last pages and their
  // controls. At least one tab stays.
  void setTabs(int n);
  QString TabCaption(int index) const;
  void setTabCaption(int index, const QString& caption);
  // The shown tab.
  int Tab() const { return current_; }
  void setTab(int index);
  // The page of a tab, the parent of that tab's controls (nullptr outside).
  QWidget* page(int index) const;
  // The height of the tab row, in pixels.
  int tabHeight() const;
  QRect tabRect(int index) const;
  // Draws the control (tabs and pane, not the pages' controls) with the
  // given painter: on the screen, or into an image for the tab painter.
  void paintControl(QPainter& p);

 signals:
  // The user or the program changed the tab; the argument is the one shown
  // before.
  void Click(int previousTab);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  struct Page {
    QString caption;
    QWidget* widget;
  };
  void layoutPages();
  std::vector<Page> pages_;
  int current_ = 0;
};

}  // namespace korvell::ui
