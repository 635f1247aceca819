// Where the keyboard focus goes in a program's windows, and how it shows:
// - a window opens with the focus on its first control in tab order;
// - a dialog or message box gives the focus back to the window that opened
//   it, to the control that had it there;
// - a window of the program that is hidden, or wholly covered by another
//   window of the program, does not keep the focus that a window manager
//   handed it (as one does when it hears late that a dialog closed): the
//   window on top takes it;
// - the focused control shows the style's focus frame, strong enough to be
//   seen, on buttons and check boxes as the style draws it, and around text
//   fields (with a frame or without), combo boxes and spin boxes.
#pragma once

#include <QProxyStyle>
#include <QRect>
#include <QString>
#include <vector>

class QApplication;
class QPainter;
class QWidget;

namespace korvell::ui {

// Installs the above for every window of the application (once).
void installWindowFocus(QApplication& app);

// The first control of a window in tab order that can take the focus by Tab
// (visible, enabled), or nullptr.
QWidget* firstControl(QWidget* window);

// Draws the style's focus frame of `control` on `rect` (a widget that draws
// itself calls it while it has the focus).
void drawFocusFrame(QPainter& painter, const QWidget& control, const QRect& rect);

// The windows given, bottom to top as the X server stacks them; empty where
// the program runs on no X server.
std::vector<QWidget*> stackingOrder(const std::vector<QWidget*>& windows);

// The style over the platform's own that makes its focus frame seen: a solid
// frame in the style's focus colour, drawn wherever the style draws its focus
// rectangle (push buttons, check boxes), and on text fields, combo boxes and
// spin boxes, where it draws a faint line or nothing.
class FocusFrameStyle : public QProxyStyle {
 public:
  explicit FocusFrameStyle(const QString& baseStyle);

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;

 private:
  void drawFocusFrameOn(const QStyleOption* option, QPainter* painter, const QWidget* widget,
                        const QRect& rect) const;
};

}  // namespace korvell::ui
