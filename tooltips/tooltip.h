// A control's tooltip, its balloon window, and the collection of a form.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "hoverly.h"

namespace korvell::hoverly {

class ToolTipObject;

// Registers the balloon's accessibility interface with Qt (once).
void installBalloonAccessibility();

// The window of one tooltip: frameless, above everything, painted as a
// balloon. It shows when its control asks for a tooltip (the mouse resting on
// it) and hides when the mouse leaves, a button or key is pressed, or the
// control hides. It never takes the mouse or the focus.
class BalloonWindow final : public QWidget {
 public:
  // `owner` (may be null) owns the window as a form owns its tooltips;
  // `control` (may be null: then the window never shows) is watched.
  BalloonWindow(const ToolTipObject& tip, QWidget* owner, QWidget* control);

  // Sizes the balloon for the current text and style and shows it next to
  // the cursor at `cursor` (screen coordinates). An empty text shows nothing.
  void popUp(QPoint cursor);
  const ToolTipObject& tip() const { return tip_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  const ToolTipObject& tip_;
};

class ToolTipObject final : public ToolTip {
 public:
  ToolTipObject() = default;
  ~ToolTipObject() override;

  QString Text() const override { return text_; }
  void setText(const QString& value) override;
  com::Ptr<ToolTipStyle> Style() const override { return style_; }
  void setStyle(com::Ptr<ToolTipStyle> value) override { style_ = std::move(value); }

  // Binds the tooltip to a control of the form and makes its window. Error 13
  // when `control` is no widget, 438 when it has no name; no window is made
  // then.
  void Init(QWidget* form, QObject* control, const QString& text);

  const QString& Name() const { return name_; }
  QWidget* FormhWnd() const { return form_; }
  QWidget* ControlhWnd() const { return control_; }
  BalloonWindow* ToolhWnd() const { return tool_; }

 private:
  void CreateToolTipWindow();
  void DestroyToolTipWindow();

  QString name_;
  // The form and the control belong to the client and may go first; the
  // window is deleted with its owner form, so all three are watched.
  QPointer<QWidget> form_;
  QPointer<QWidget> control_;
  QPointer<BalloonWindow> tool_;
  QString text_;
  com::Ptr<ToolTipStyle> style_;
};

class ToolTipsObject final : public ToolTips {
 public:
  std::vector<com::Ptr<ToolTip>> NewEnum() const override;
  QWidget* FormhWnd() const override { return form_; }
  void setFormhWnd(QWidget* value) override { form_ = value; }
  com::Ptr<ToolTip> Item(const Index& index) const override;
  bool Exists(const Index& index) const override;
  std::int32_t Count() const override { return static_cast<std::int32_t>(entries_.size()); }
  com::Ptr<ToolTip> Add(QObject* control, const QString& text, com::Ptr<ToolTipStyle> style = {}) override;
  void Remove(const Index& index) override;

 private:
  // The place of the entry `index` selects; throws as Item does.
  size_t find(const Index& index) const;
  void AddToCollection(const com::Ptr<ToolTipObject>& tip);

  QPointer<QWidget> form_;
  std::vector<com::Ptr<ToolTipObject>> entries_;  // in the order added
};

}  // namespace korvell::hoverly
