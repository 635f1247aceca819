// Keyboard, mouse and focus; the three modes and the option group of a
// container; hover tracking with its 50 ms timer; the drag-and-drop events.
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QShortcutEvent>
#include <algorithm>
#include <vector>

#include "obButtons_H.h"
#include "ole.h"

namespace korvell {

namespace {

// The option buttons of one container, in joining order. It lives as a child
// of the container and goes when its last member leaves; members are held
// weakly, so that a control that ended can never be reached through it.
class OptionGroup : public QObject {
 public:
  static constexpr const char* kName = "ob_OptGroup";
  explicit OptionGroup(QWidget* container) : QObject(container) { setObjectName(kName); }
  std::vector<QPointer<obButtons_H>> members;
};

// Also safe while the container deletes its children (their slots are then
// emptied one by one).
OptionGroup* findGroup(QWidget* container) {
  if (!container) return nullptr;
  for (QObject* child : container->children())
    if (auto* group = dynamic_cast<OptionGroup*>(child)) return group;
  return nullptr;
}

std::int16_t virtualKeyOf(int key) {
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
    return static_cast<std::int16_t>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<std::int16_t>(112 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Tab:
      return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Alt:
      return 18;
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Space:
      return 32;
    case Qt::Key_PageUp:
      return 33;
    case Qt::Key_PageDown:
      return 34;
    case Qt::Key_End:
      return 35;
    case Qt::Key_Home:
      return 36;
    case Qt::Key_Left:
      return 37;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Right:
      return 39;
    case Qt::Key_Down:
      return 40;
    case Qt::Key_Insert:
      return 45;
    case Qt::Key_Delete:
      return 46;
    default:
      return 0;
  }
}

std::int16_t shiftOf(Qt::KeyboardModifiers m) {
  return static_cast<std::int16_t>(ui::shiftCode(m));
}

std::int16_t buttonOf(Qt::MouseButton b) {
  return static_cast<std::int16_t>(ui::mouseButtonCode(b));
}

std::int16_t buttonsOf(Qt::MouseButtons b) {
  return static_cast<std::int16_t>(((b & Qt::LeftButton) ? 1 : 0) | ((b & Qt::RightButton) ? 2 : 0) |
                                   ((b & Qt::MiddleButton) ? 4 : 0));
}

bool isArrow(std::int16_t k) {
  return k >= 37 && k <= 40;
}

}  // namespace

// ---------------------------------------------------------------- option group

bool obButtons_H::OptionToggle(std::int16_t action) {
  OptionGroup* group = findGroup(container_);
  const std::size_t n = group ? group->members.size() : 0;
  if ((action == 1 || n > 0) && s_.Value && group) {
    const auto members = group->members;
    for (const auto& m : members)
      if (m && m != this) m->Value(false);
  }
  if (action == -1 && group) {
    auto& list = group->members;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& m) { return !m || m == this; }),
               list.end());
    if (list.empty()) delete group;
  } else if (action == 1 && container_) {
    if (!group) group = new OptionGroup(container_);
    group->members.emplace_back(this);
  } else if (action == 2 && group) {
    return std::any_of(group->members.begin(), group->members.end(),
                       [](const auto& m) { return m && m->Value(); });
  }
  return false;
}

QList<obButtons_H*> obButtons_H::OptionGroupMembers(QWidget* container) {
  QList<obButtons_H*> out;
  if (OptionGroup* g = findGroup(container)) {
    for (const auto& m : g->members)
      if (m) out << m.data();
  }
  return out;
}

void obButtons_H::clickHandling() {
  if (s_.LastButton != 1) return;
  if (s_.Mode == 1) {
    Value(!s_.Value);
  } else if (s_.Mode == 2) {
    if (s_.Value) return;
    Value(true);
  }
  emit Click();
}

// ---------------------------------------------------------------- keyboard

void obButtons_H::UserControl_KeyDown(std::int16_t& KeyCode, std::int16_t& Shift) {
  if (isArrow(KeyCode)) {
    // Arrows belong to the container (moving between buttons): post them
    // there as key-downs with their scan codes.
    static const int qtKeys[] = {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down};
    static const quint32 scanCodes[] = {0x4B, 0x48, 0x4D, 0x50};
    if (container_) {
      const int i = KeyCode - 37;
      QCoreApplication::postEvent(container_, new QKeyEvent(QEvent::KeyPress, qtKeys[i], Qt::NoModifier,
                                                            scanCodes[i], static_cast<quint32>(KeyCode), 0));
    }
    KeyCode = 0;
  }
  if (KeyCode == 32 && (s_.StateFlags & kFlagHeld) == 0) {
    s_.StateFlags |= kFlagOver | kFlagHeld;
    s_.HeldDown = true;
    RedrawButton();
    if (!s_.Hovering) s_.StateFlags &= ~kFlagOver;
  }
  if (KeyCode != 0) emit KeyDown(KeyCode, Shift);
}

void obButtons_H::UserControl_KeyUp(std::int16_t& KeyCode, std::int16_t& Shift) {
  s_.HeldDown = false;
  if (KeyCode == 32 && (s_.StateFlags & kFlagHeld) != 0) {
    s_.LastButton = 1;
    s_.StateFlags &= ~kFlagHeld;
    if (s_.Mode == 0) {
      RedrawButton();
    } else {
      emit KeyUp(KeyCode, Shift);
      KeyCode = 0;
    }
    clickHandling();
  }
  if (isArrow(KeyCode)) {
    KeyCode = 0;
    if (s_.Mode == 2 && !s_.Value) {
      s_.LastButton = 1;
      clickHandling();
    }
  }
  if (KeyCode == 16) KeyCode = 0;
  if (KeyCode != 0) emit KeyUp(KeyCode, Shift);
}

void obButtons_H::UserControl_KeyPress(std::int16_t& KeyAscii) {
  emit KeyPress(KeyAscii);
}

void obButtons_H::UserControl_AccessKeyPress(std::int16_t& KeyAscii) {
  if (s_.Mode > 0 && (KeyAscii == 13 || KeyAscii == 27)) return;
  if (!defaultLook()) RedrawButton();
  s_.LastButton = 1;
  clickHandling();
}

// ---------------------------------------------------------------- mouse

void obButtons_H::UserControl_MouseDown(std::int16_t& Button, std::int16_t& Shift, float& X, float& Y) {
  s_.LastButton = Button;
  if (Button == 1) {
    s_.StateFlags |= kFlagHeld;
    s_.HeldDown = true;
    s_.DrawingDelayed = false;
    RedrawButton();
    // Qt grabs the mouse for the pressed widget by itself.
  }
  emit MouseDown(Button, Shift, X, Y);
}

bool obButtons_H::cursorOnSelf() const {
  return QApplication::widgetAt(QCursor::pos()) == this;
}

void obButtons_H::UserControl_MouseMove(std::int16_t& Button, std::int16_t& Shift, float& X, float& Y) {
  if (!s_.Hovering && cursorOnSelf()) {
    s_.StateFlags |= kFlagOver;
    bool on = true;
    emit MouseOnButton(on);
    hoverTimer_.start();
    s_.Hovering = true;
    s_.DrawingDelayed = false;
    if (Button == 1) s_.HeldDown = true;
    RedrawButton();
  }
  emit MouseMove(Button, Shift, X, Y);
}

void obButtons_H::UserControl_MouseUp(std::int16_t& Button, std::int16_t& Shift, float& X, float& Y) {
  s_.HeldDown = false;
  if (Button == 1) {
    s_.StateFlags &= ~kFlagHeld;
    s_.DrawingDelayed = false;
    if (s_.Mode == 0) RedrawButton();
  }
  emit MouseUp(Button, Shift, X, Y);
  s_.LastButton = Button;
}

void obButtons_H::UserControl_Click() {
  clickHandling();
}

void obButtons_H::UserControl_DblClick() {
  const QPoint p = mapFromGlobal(QCursor::pos());
  std::int16_t last = s_.LastButton;
  emit DoubleClick(last);
  std::int16_t button = 1, shift = 0;
  float x = static_cast<float>(p.x()), y = static_cast<float>(p.y());
  if (s_.LastButton == 1) {
    UserControl_MouseDown(button, shift, x, y);
    s_.LastButton = -1;
  } else {
    emit MouseDown(button, shift, x, y);
  }
}

void obButtons_H::UserControl_GotFocus() {
  if (s_.Mode == 2 && !s_.Value && !OptionToggle(2)) {
    s_.LastButton = 1;
    clickHandling();
  }
}

// ---------------------------------------------------------------- hover

void obButtons_H::CheckMouseLeave(int timerId) {
  if (cursorOnSelf()) return;
  if (timerId == modObTimer::kHoverTimerId) hoverTimer_.stop();
  s_.StateFlags &= ~kFlagOver;
  s_.Hovering = false;
  s_.DrawingDelayed = false;
  bool on = false;
  emit MouseOnButton(on);
  s_.HeldDown = false;
  RedrawButton();
}

void modObTimer::obHoverTimerProc(obButtons_H* control, int timerId) {
  if (control) control->CheckMouseLeave(timerId);
}

void obButtons_H::previewState(bool hovering, bool held) {
  s_.Hovering = hovering;
  s_.HeldDown = held;
  s_.StateFlags = static_cast<std::int16_t>((s_.StateFlags & ~(kFlagOver | kFlagHeld)) |
                                            (hovering ? kFlagOver : 0) | (held ? kFlagHeld : 0));
  RedrawButton();
}

// ---------------------------------------------------------------- drag and drop

void obButtons_H::UserControl_OLECompleteDrag(std::int32_t& Effect) {
  emit OLECompleteDrag(Effect);
}
void obButtons_H::UserControl_OLEDragDrop(const QMimeData*& data, std::int32_t& Effect, std::int16_t& Button,
                                          std::int16_t& Shift, float& X, float& Y) {
  emit OLEDragDrop(data, Effect, Button, Shift, X, Y);
}
void obButtons_H::UserControl_OLEDragOver(const QMimeData*& data, std::int32_t& Effect, std::int16_t& Button,
                                          std::int16_t& Shift, float& X, float& Y, std::int16_t& State) {
  emit OLEDragOver(data, Effect, Button, Shift, X, Y, State);
}
void obButtons_H::UserControl_OLEGiveFeedback(std::int32_t& Effect, bool& DefaultCursors) {
  emit OLEGiveFeedback(Effect, DefaultCursors);
}
void obButtons_H::UserControl_OLESetData(const QMimeData*& data, std::int16_t& DataFormat) {
  emit OLESetData(data, DataFormat);
}
void obButtons_H::UserControl_OLEStartDrag(const QMimeData*& data, std::int32_t& AllowedEffects) {
  emit OLEStartDrag(data, AllowedEffects);
}

// ---------------------------------------------------------------- Qt events

bool obButtons_H::event(QEvent* e) {
  if (e->type() == QEvent::Shortcut && shortcutId_ != 0 &&
      static_cast<QShortcutEvent*>(e)->shortcutId() == shortcutId_) {
    std::int16_t key =
        accessKeys_.isEmpty() ? 0 : static_cast<std::int16_t>(accessKeys_.at(0).toUpper().unicode());
    UserControl_AccessKeyPress(key);
    return true;
  }
  return QWidget::event(e);
}

void obButtons_H::keyPressEvent(QKeyEvent* e) {
  std::int16_t code = virtualKeyOf(e->key());
  std::int16_t shift = shiftOf(e->modifiers());
  if (code != 0) UserControl_KeyDown(code, shift);
  const QString text = e->text();
  if (!text.isEmpty() && text.at(0).unicode() < 256 && !isArrow(virtualKeyOf(e->key()))) {
    std::int16_t ascii = static_cast<std::int16_t>(text.at(0).unicode());
    UserControl_KeyPress(ascii);
  }
}

void obButtons_H::keyReleaseEvent(QKeyEvent* e) {
  if (e->isAutoRepeat()) return;
  std::int16_t code = virtualKeyOf(e->key());
  std::int16_t shift = shiftOf(e->modifiers());
  if (code != 0) UserControl_KeyUp(code, shift);
}

void obButtons_H::mousePressEvent(QMouseEvent* e) {
  std::int16_t button = buttonOf(e->button());
  if (button == 0) return;
  std::int16_t shift = shiftOf(e->modifiers());
  float x = static_cast<float>(e->position().x()), y = static_cast<float>(e->position().y());
  UserControl_MouseDown(button, shift, x, y);
}

void obButtons_H::mouseReleaseEvent(QMouseEvent* e) {
  std::int16_t button = buttonOf(e->button());
  if (button == 0) return;
  std::int16_t shift = shiftOf(e->modifiers());
  float x = static_cast<float>(e->position().x()), y = static_cast<float>(e->position().y());
  UserControl_MouseUp(button, shift, x, y);
  // The host reports a click for a press and release over the control, but
  // not for the release that ends a double-click.
  const bool click = !swallowNextClick_ && rect().contains(e->position().toPoint());
  swallowNextClick_ = false;
  if (click) UserControl_Click();
}

void obButtons_H::mouseMoveEvent(QMouseEvent* e) {
  std::int16_t button = buttonsOf(e->buttons());
  std::int16_t shift = shiftOf(e->modifiers());
  float x = static_cast<float>(e->position().x()), y = static_cast<float>(e->position().y());
  UserControl_MouseMove(button, shift, x, y);
}

void obButtons_H::mouseDoubleClickEvent(QMouseEvent* e) {
  if (buttonOf(e->button()) == 0) return;
  swallowNextClick_ = true;
  UserControl_DblClick();
}

void obButtons_H::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  UserControl_GotFocus();
}

namespace {

std::int32_t effectOf(Qt::DropActions a) {
  return (a & Qt::CopyAction ? 1 : 0) | (a & Qt::MoveAction ? 2 : 0);
}
Qt::DropAction actionOf(std::int32_t effect) {
  return effect & 2 ? Qt::MoveAction : effect & 1 ? Qt::CopyAction : Qt::IgnoreAction;
}

}  // namespace

void obButtons_H::dragEnterEvent(QDragEnterEvent* e) {
  dragMoveEvent(e);
}

void obButtons_H::dragMoveEvent(QDragMoveEvent* e) {
  const QMimeData* data = e->mimeData();
  std::int32_t effect = effectOf(e->possibleActions());
  std::int16_t button = buttonsOf(e->buttons()), shift = shiftOf(e->modifiers());
  float x = static_cast<float>(e->position().x()), y = static_cast<float>(e->position().y());
  std::int16_t state = e->type() == QEvent::DragEnter ? 0 : 2;
  UserControl_OLEDragOver(data, effect, button, shift, x, y, state);
  if (effect == 0) {
    e->ignore();
  } else {
    e->setDropAction(actionOf(effect));
    e->accept();
  }
}

void obButtons_H::dropEvent(QDropEvent* e) {
  const QMimeData* data = e->mimeData();
  std::int32_t effect = effectOf(e->possibleActions());
  std::int16_t button = buttonsOf(e->buttons()), shift = shiftOf(e->modifiers());
  float x = static_cast<float>(e->position().x()), y = static_cast<float>(e->position().y());
  UserControl_OLEDragDrop(data, effect, button, shift, x, y);
  e->setDropAction(actionOf(effect));
  e->accept();
}

}  // namespace korvell
