#include "styles.h"

#include <QGuiApplication>
#include <QPalette>

namespace korvell::hoverly {

namespace {

ColorRef systemColor(QPalette::ColorRole role) {
  const QColor c = QGuiApplication::palette().color(QPalette::Active, role);
  return static_cast<ColorRef>(c.red()) | static_cast<ColorRef>(c.green()) << 8 |
         static_cast<ColorRef>(c.blue()) << 16;
}

}  // namespace

ColorRef DefaultBalloonColor() {
  return systemColor(QPalette::ToolTipBase);
}
ColorRef DefaultTextColor() {
  return systemColor(QPalette::ToolTipText);
}
ColorRef DefaultShadowColor() {
  return systemColor(QPalette::Dark);
}

ShadowObject::ShadowObject() : color_(DefaultShadowColor()) {}

TextStyleObject::TextStyleObject() : color_(DefaultTextColor()), shadow_(com::make<ShadowObject>()) {}

BalloonStyleObject::BalloonStyleObject()
    : color_(DefaultBalloonColor()), shadow_(com::make<ShadowObject>()) {}

ToolTipStyleObject::ToolTipStyleObject()
    : textStyle_(com::make<TextStyleObject>()), balloonStyle_(com::make<BalloonStyleObject>()) {}

}  // namespace korvell::hoverly
