#include "ole.h"

#include <QApplication>
#include <QWidget>

namespace korvell::ui {

int twipsToPixels(int twips) {
  return twips >= 0 ? (twips + kTwipsPerPixel / 2) / kTwipsPerPixel
                    : -((-twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

int pixelsToTwips(int pixels) {
  return pixels * kTwipsPerPixel;
}

QColor oleColor(OleColor c) {
  return oleColor(c, QApplication::palette());
}

QColor oleColor(OleColor c, const QPalette& p) {
  if (!isSystemColor(c)) return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
  // The system colours by their Windows numbers, mapped on the nearest
  // palette role.
  switch (c & 0xFF) {
    case 1:   // desktop
    case 12:  // application work space
      return p.color(QPalette::Dark);
    case 2:   // active caption
    case 13:  // highlight
      return p.color(QPalette::Highlight);
    case 9:   // caption text
    case 14:  // highlight text
      return p.color(QPalette::HighlightedText);
    case 3:   // inactive caption
    case 16:  // button shadow
      return p.color(QPalette::Mid);
    case 17:  // grey text
      return p.color(QPalette::Disabled, QPalette::Text);
    case 20:  // button highlight
      return p.color(QPalette::Light);
    case 21:  // dark 3D shadow
      return p.color(QPalette::Shadow);
    case 22:  // 3D light
      return p.color(QPalette::Midlight);
    case 4:  // menu
    case 5:  // window
      return p.color(QPalette::Base);
    case 6:  // window frame
    case 8:  // window text
    case 7:  // menu text
      return p.color(QPalette::Text);
    case 15:  // button face
    case 10:  // active border
    case 11:  // inactive border
    case 0:   // scroll bar
      return p.color(QPalette::Button);
    case 18:  // button text
      return p.color(QPalette::ButtonText);
    case 19:  // inactive caption text
      return p.color(QPalette::Disabled, QPalette::WindowText);
    case 23:  // tooltip text
      return p.color(QPalette::ToolTipText);
    case 24:  // tooltip background
      return p.color(QPalette::ToolTipBase);
    default:
      return p.color(QPalette::Window);
  }
}

OleColor toOleColor(const QColor& c) {
  return OleColor(c.red()) | (OleColor(c.green()) << 8) | (OleColor(c.blue()) << 16);
}

int mouseButtonCode(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return 1;
    case Qt::RightButton:
      return 2;
    case Qt::MiddleButton:
      return 4;
    default:
      return 0;
  }
}

int shiftCode(Qt::KeyboardModifiers modifiers) {
  return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
         (modifiers & Qt::AltModifier ? 4 : 0);
}

QFont formFont(const QString& family, double points, bool bold) {
  static const bool substituted = [] {
    const QString sans[] = {QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans")};
    const QString serif[] = {QStringLiteral("Liberation Serif"), QStringLiteral("Nimbus Roman")};
    for (const char* name : {"MS Sans Serif", "Arial", "Microsoft Sans Serif"})
      QFont::insertSubstitutions(QString::fromLatin1(name), {sans[0], sans[1]});
    for (const char* name : {"MS Serif", "Times New Roman"})
      QFont::insertSubstitutions(QString::fromLatin1(name), {serif[0], serif[1]});
    return true;
  }();
  (void)substituted;
  QFont f(family);
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

void setControlName(QWidget* control, const QString& name) {
  control->setObjectName(name);
  control->setAccessibleDescription(name);
}

void setBackColor(QWidget* w, OleColor c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, oleColor(c, pal));
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

}  // namespace korvell::ui
