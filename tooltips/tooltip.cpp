#include "tooltip.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QScreen>

#include "balloon.h"
#include "sound.h"
#include "styles.h"

namespace korvell::hoverly {

namespace {

// The look of a tooltip now: its own style, or the defaults of this moment.
BalloonLook currentLook(const ToolTipObject& tip) {
  if (const auto style = tip.Style()) return readLook(*style);
  return readLook(ToolTipStyleObject());
}

}  // namespace

// ---- the balloon window

BalloonWindow::BalloonWindow(const ToolTipObject& tip, QWidget* owner, QWidget* control)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::WindowTransparentForInput),
      tip_(tip) {
  installBalloonAccessibility();
  setObjectName(QStringLiteral("hoverlyBalloon"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_ShowWithoutActivating);
  if (control) {
    control->installEventFilter(this);
    // The tip shows also while the control's window is not the active one.
    control->window()->setAttribute(Qt::WA_AlwaysShowToolTips);
  }
}

void BalloonWindow::popUp(QPoint cursor) {
  if (tip_.Text().isEmpty()) return;
  const BalloonLook look = currentLook(tip_);
  QSize size = balloonLayout(GetTextSize(tip_.Text(), look), look).window;
  const QScreen* screen = QGuiApplication::screenAt(cursor);
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    size = size.boundedTo(area.size());
    setGeometry(QRect(balloonPosition(size, cursor, area), size));
  } else {
    setGeometry(QRect(cursor + QPoint(12, 20), size));
  }
  show();
  update();
  if (!look.wavFile.isEmpty()) PlayWavFile(look.wavFile);
}

bool BalloonWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip:
      popUp(static_cast<QHelpEvent*>(event)->globalPos());
      return true;  // the control shows no tooltip of its own
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Hide:
      hide();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void BalloonWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawToolTip(painter, tip_.Text(), currentLook(tip_));
}

// ---- one tooltip

ToolTipObject::~ToolTipObject() {
  DestroyToolTipWindow();
}

void ToolTipObject::setText(const QString& value) {
  if (value == text_) return;
  DestroyToolTipWindow();
  text_ = value;
  CreateToolTipWindow();
}

void ToolTipObject::Init(QWidget* form, QObject* control, const QString& text) {
  auto* widget = qobject_cast<QWidget*>(control);
  if (!widget) throw com::makeError(com::kTypeMismatch);
  if (widget->objectName().isEmpty()) throw com::makeError(com::kNoSuchMember);
  name_ = widget->objectName();
  form_ = form;
  control_ = widget;
  text_ = text;
  CreateToolTipWindow();
}

void ToolTipObject::CreateToolTipWindow() {
  tool_ = new BalloonWindow(*this, form_, control_);
}

void ToolTipObject::DestroyToolTipWindow() {
  delete tool_.data();  // null when there is none, or its owner form took it along
  tool_ = nullptr;
}

// ---- the collection

std::vector<com::Ptr<ToolTip>> ToolTipsObject::NewEnum() const {
  return {entries_.begin(), entries_.end()};
}

size_t ToolTipsObject::find(const Index& index) const {
  if (const auto* position = std::get_if<std::int32_t>(&index)) {
    if (*position < 1 || *position > Count()) throw com::makeError(com::kSubscriptOutOfRange);
    return static_cast<size_t>(*position - 1);
  }
  QString key;
  if (const auto* control = std::get_if<QObject*>(&index)) {
    if (!*control) throw com::makeError(com::kTypeMismatch);
    key = (*control)->objectName();
  } else {
    key = std::get<QString>(index);
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i]->Name().compare(key, Qt::CaseInsensitive) == 0) return i;
  }
  throw com::makeError(com::kInvalidArgument);
}

com::Ptr<ToolTip> ToolTipsObject::Item(const Index& index) const {
  return entries_[find(index)];
}

bool ToolTipsObject::Exists(const Index& index) const {
  try {
    find(index);
    return true;
  } catch (const com::Error&) {
    return false;
  }
}

com::Ptr<ToolTip> ToolTipsObject::Add(QObject* control, const QString& text, com::Ptr<ToolTipStyle> style) {
  auto tip = com::make<ToolTipObject>();
  tip->Init(form_, control, text);
  tip->setStyle(std::move(style));
  // A refused key leaves through the exception; the last reference to the new
  // tooltip goes with it and takes its window along.
  AddToCollection(tip);
  return tip;
}

void ToolTipsObject::AddToCollection(const com::Ptr<ToolTipObject>& tip) {
  if (Exists(tip->Name())) throw com::makeError(com::kDuplicateKey);
  entries_.push_back(tip);
}

void ToolTipsObject::Remove(const Index& index) {
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(find(index)));
}

}  // namespace korvell::hoverly
