#include "windowfocus.h"

#include <xcb/xcb.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QVariant>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

namespace korvell::ui {
namespace {

// Windows of the program in the sense of this file: not menus, tooltips and
// the like, and not the hidden windows that only hold resources.
bool ordinaryWindow(const QWidget* w) {
  const Qt::WindowType type = w->windowType();
  return w->isWindow() && (type == Qt::Window || type == Qt::Dialog) &&
         !w->testAttribute(Qt::WA_DontShowOnScreen);
}

bool opensAsDialog(const QWidget* w) {
  return w->windowType() == Qt::Dialog || w->isModal();
}

bool onScreen(const QWidget* w) {
  return w && w->isVisible() && !w->isMinimized();
}

class WindowFocus : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::WindowActivate) return false;
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!ordinaryWindow(w)) return false;
    switch (type) {
      case QEvent::Show:
        shown(w);
        break;
      case QEvent::Hide:
        hidden(w);
        break;
      default:
        activated(w);
        break;
    }
    return false;
  }

 private:
  struct Opener {
    QPointer<QWidget> window;
    QPointer<QWidget> control;
  };

  void shown(QWidget* w) {
    // The style marks the focus from the start, as after a Tab. The first
    // control is chosen before the window's own show handler, which may
    // choose another.
    w->setAttribute(Qt::WA_KeyboardFocusChange);
    if (!w->focusWidget()) {
      if (QWidget* first = firstControl(w)) first->setFocus(Qt::TabFocusReason);
    }
    if (!opensAsDialog(w)) return;
    QWidget* opener = w->parentWidget() ? w->parentWidget()->window() : QApplication::activeWindow();
    if (!opener || opener == w) opener = lastActive_;
    if (!opener || opener == w || !onScreen(opener)) return;
    openers_[w] = {opener, opener->focusWidget()};
    QObject::connect(w, &QObject::destroyed, this, &WindowFocus::forget, Qt::UniqueConnection);
    // A dialog without a parent stands for the window that opened it, not
    // for the whole program: a window manager that loses it then gives the
    // focus back to that window, not to whichever of the program's windows
    // it focused last.
    if (!w->parentWidget() && w->windowHandle() && opener->windowHandle())
      w->windowHandle()->setTransientParent(opener->windowHandle());
  }

  void forget(QObject* window) { openers_.erase(window); }

  void hidden(QWidget* w) {
    const auto it = openers_.find(w);
    if (it == openers_.end()) return;
    const Opener back = it->second;
    openers_.erase(it);
    if (!onScreen(back.window)) return;
    QWidget* control = back.control;
    if (control && control->window() == back.window && control->isVisible() && control->isEnabled())
      control->setFocus(Qt::OtherFocusReason);
    back.window->activateWindow();
  }

  void activated(QWidget* w) {
    std::vector<QWidget*> shownWindows;
    for (QWidget* t : QApplication::topLevelWidgets()) {
      if (ordinaryWindow(t) && onScreen(t)) shownWindows.push_back(t);
    }
    const std::vector<QWidget*> stack = stackingOrder(shownWindows);
    if (stack.empty()) {
      lastActive_ = w;
      return;
    }
    // The window on top of those that hide this one, if any.
    QWidget* cover = nullptr;
    const auto self = std::find(stack.begin(), stack.end(), w);
    if (!onScreen(w)) {
      cover = stack.back();
    } else if (self != stack.end()) {
      const QRect area = w->frameGeometry();
      for (auto above = stack.end(); above != self + 1;) {
        --above;
        if ((*above)->frameGeometry().contains(area)) {
          cover = *above;
          break;
        }
      }
    }
    if (!cover) {
      lastActive_ = w;
      return;
    }
    // While a modal window is open the keys belong to it: a window it blocks
    // hands its activation on to it, so the modal window, covered, comes up
    // instead of passing the focus away.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && cover != modal) {
      if (w == modal) modal->raise();
      return;
    }
    cover->activateWindow();
  }

  std::map<const QObject*, Opener> openers_;
  QPointer<QWidget> lastActive_;
};

}  // namespace

FocusFrameStyle::FocusFrameStyle(const QString& baseStyle) : QProxyStyle(baseStyle) {}

void FocusFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
  if (element == PE_FrameFocusRect) {
    // The style's focus colour, solid and two pixels wide, whether the focus
    // came by a key or otherwise: the frame must be seen on every face.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(option->palette.color(QPalette::Active, QPalette::Highlight).darker(125), 2));
    painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 2, 2);
    painter->restore();
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
  // A text field shows no focus without a frame, and a faint line with one;
  // the field of a spin box or combo box has its box's.
  if (element == PE_PanelLineEdit && (option->state & State_HasFocus)) {
    const QWidget* box = widget ? widget->parentWidget() : nullptr;
    if (!qobject_cast<const QAbstractSpinBox*>(box) && !qobject_cast<const QComboBox*>(box))
      drawFocusFrameOn(option, painter, widget, option->rect);
  }
}

void FocusFrameStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                         QPainter* painter, const QWidget* widget) const {
  QProxyStyle::drawComplexControl(control, option, painter, widget);
  if ((control == CC_ComboBox || control == CC_SpinBox) && (option->state & State_HasFocus))
    drawFocusFrameOn(option, painter, widget, option->rect);
}

void FocusFrameStyle::drawFocusFrameOn(const QStyleOption* option, QPainter* painter, const QWidget* widget,
                                       const QRect& rect) const {
  QStyleOptionFocusRect focus;
  focus.QStyleOption::operator=(*option);
  focus.rect = rect;
  proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
}

void FocusFrameStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
  QProxyStyle::drawControl(element, option, painter, widget);
  // Where Qt's common style marks a focused push button, inside its face;
  // some styles only tint the button's outline.
  if (element == CE_PushButton && (option->state & State_HasFocus))
    drawFocusFrameOn(option, painter, widget, subElementRect(SE_PushButtonFocusRect, option, widget));
}

void installWindowFocus(QApplication& app) {
  // Once per application object (a test program may make several in turn).
  constexpr char kInstalled[] = "korvell_windowFocus";
  if (app.property(kInstalled).toBool()) return;
  app.setProperty(kInstalled, true);
  QApplication::setStyle(new FocusFrameStyle(QApplication::style()->name()));
  app.installEventFilter(new WindowFocus(&app));
}

QWidget* firstControl(QWidget* window) {
  for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && w->isVisibleTo(window) &&
        !w->focusProxy() && w->window() == window)
      return w;
  }
  return nullptr;
}

void drawFocusFrame(QPainter& painter, const QWidget& control, const QRect& rect) {
  QStyleOptionFocusRect focus;
  focus.initFrom(&control);
  focus.rect = rect;
  focus.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
  focus.backgroundColor = control.palette().color(QPalette::Window);
  control.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, &control);
}

std::vector<QWidget*> stackingOrder(const std::vector<QWidget*>& windows) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return {};
  const auto tree = [c](xcb_window_t id) {
    return std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)>(
        xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr), &std::free);
  };
  // A window manager puts each window into a frame of its own: the root's
  // children are the frames, in stacking order from the bottom.
  std::map<xcb_window_t, QWidget*> byFrame;
  xcb_window_t root = XCB_NONE;
  for (QWidget* w : windows) {
    QWindow* handle = w->windowHandle();
    if (!handle || !handle->handle()) continue;
    xcb_window_t id = xcb_window_t(handle->winId());
    for (;;) {
      const auto reply = tree(id);
      if (!reply) {
        id = XCB_NONE;
        break;
      }
      root = reply->root;
      if (reply->parent == reply->root || reply->parent == XCB_NONE) break;
      id = reply->parent;
    }
    if (id != XCB_NONE) byFrame[id] = w;
  }
  std::vector<QWidget*> order;
  if (root == XCB_NONE) return order;
  const auto top = tree(root);
  if (!top) return order;
  const xcb_window_t* frames = xcb_query_tree_children(top.get());
  for (int i = 0; i < xcb_query_tree_children_length(top.get()); ++i) {
    if (const auto it = byFrame.find(frames[i]); it != byFrame.end()) order.push_back(it->second);
  }
  return order;
}

}  // namespace korvell::ui

#include "windowfocus.moc"
