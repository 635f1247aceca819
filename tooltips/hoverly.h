// The tooltip classes of the library hoverly, as a program sees them.
//
// A form makes one ToolTips collection, gives it the form's window and adds one
// ToolTip per control with its text; the library paints each tip itself as a
// balloon in the colours, font, margins and shadows of a ToolTipStyle. The
// program never links the library: it creates the collection by name through
// the class registry (korvell::com::Registry) and talks to it through the
// interfaces below. Member order follows the library's published interfaces.
//
// Errors reach the caller as korvell::com::Error with the run-time error
// numbers 5, 9, 13, 438 and 457 (see each member).
#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <variant>
#include <vector>

#include "object.h"

namespace korvell::hoverly {

// Names of the classes a program may create through the registry.
inline constexpr const char* kToolTipsClass = "hoverly.ToolTips";
inline constexpr const char* kToolTipClass = "hoverly.ToolTip";
inline constexpr const char* kToolTipStyleClass = "hoverly.ToolTipStyle";

// A colour as 0x00BBGGRR. Values are used as given: one with the top bit set is
// not taken for a system colour.
using ColorRef = std::uint32_t;

class KORVELL_COM_VISIBLE Shadow : public com::Unknown {
 public:
  virtual ColorRef Color() const = 0;
  virtual void setColor(ColorRef value) = 0;
  virtual std::int32_t OffsetX() const = 0;  // pixels; negative puts the shadow to the left
  virtual void setOffsetX(std::int32_t value) = 0;
  virtual std::int32_t OffsetY() const = 0;  // pixels; negative puts the shadow above
  virtual void setOffsetY(std::int32_t value) = 0;
  virtual bool Visible() const = 0;
  virtual void setVisible(bool value) = 0;
};

class KORVELL_COM_VISIBLE TextStyle : public com::Unknown {
 public:
  virtual ColorRef Color() const = 0;
  virtual void setColor(ColorRef value) = 0;
  virtual QString Font() const = 0;  // face name
  virtual void setFont(const QString& value) = 0;
  virtual std::int32_t FontSize() const = 0;  // character cell height in pixels
  virtual void setFontSize(std::int32_t value) = 0;
  virtual bool Bold() const = 0;
  virtual void setBold(bool value) = 0;
  virtual bool Italic() const = 0;
  virtual void setItalic(bool value) = 0;
  virtual bool Underline() const = 0;
  virtual void setUnderline(bool value) = 0;
  virtual std::int32_t LeftMargin() const = 0;
  virtual void setLeftMargin(std::int32_t value) = 0;
  virtual std::int32_t RightMargin() const = 0;
  virtual void setRightMargin(std::int32_t value) = 0;
  virtual std::int32_t TopMargin() const = 0;
  virtual void setTopMargin(std::int32_t value) = 0;
  virtual std::int32_t BottomMargin() const = 0;
  virtual void setBottomMargin(std::int32_t value) = 0;
  virtual com::Ptr<hoverly::Shadow> Shadow() const = 0;
};

class KORVELL_COM_VISIBLE BalloonStyle : public com::Unknown {
 public:
  virtual ColorRef Color() const = 0;
  virtual void setColor(ColorRef value) = 0;
  // A picture tiled over the balloon in place of Color; a null pixmap for none.
  virtual QPixmap Image() const = 0;
  virtual void setImage(const QPixmap& value) = 0;
  // Width and height of the ellipse that rounds the corners; below 1, square.
  virtual std::int32_t CurveIndex() const = 0;
  virtual void setCurveIndex(std::int32_t value) = 0;
  virtual com::Ptr<hoverly::Shadow> Shadow() const = 0;
};

class KORVELL_COM_VISIBLE ToolTipStyle : public com::Unknown {
 public:
  // A wave file played each time the balloon appears; empty for none.
  virtual QString WavFile() const = 0;
  virtual void setWavFile(const QString& value) = 0;
  virtual com::Ptr<hoverly::TextStyle> TextStyle() const = 0;
  virtual com::Ptr<hoverly::BalloonStyle> BalloonStyle() const = 0;
};

class KORVELL_COM_VISIBLE ToolTip : public com::Unknown {
 public:
  virtual QString Text() const = 0;
  // A different text (letter case counts) replaces the tooltip window.
  virtual void setText(const QString& value) = 0;
  // Empty when none was given; the balloon then has the default look.
  virtual com::Ptr<ToolTipStyle> Style() const = 0;
  virtual void setStyle(com::Ptr<ToolTipStyle> value) = 0;
};

// What selects an entry of a collection: its key (a control's name, letter case
// ignored), its position from 1, or a control, whose name is the key.
using Index = std::variant<QString, std::int32_t, QObject*>;

class KORVELL_COM_VISIBLE ToolTips : public com::Unknown {
 public:
  // The entries in the order they were added.
  virtual std::vector<com::Ptr<ToolTip>> NewEnum() const = 0;
  // The window that owns the tooltip windows made by later Add calls.
  virtual QWidget* FormhWnd() const = 0;
  virtual void setFormhWnd(QWidget* value) = 0;
  // Error 5 for a key that is not there, 9 for a position outside 1 to Count,
  // 13 for an empty control.
  virtual com::Ptr<ToolTip> Item(const Index& index) const = 0;
  // False where Item would fail.
  virtual bool Exists(const Index& index) const = 0;
  virtual std::int32_t Count() const = 0;
  // Gives `control` a tooltip. Error 13 when it is not a control (not a
  // widget), 438 when it has no name (empty objectName), 457 when a control of
  // that name (letter case ignored) has one already; nothing is added then.
  virtual com::Ptr<ToolTip> Add(QObject* control, const QString& text, com::Ptr<ToolTipStyle> style = {}) = 0;
  // Errors as for Item.
  virtual void Remove(const Index& index) = 0;
};

}  // namespace korvell::hoverly
