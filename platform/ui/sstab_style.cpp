#include "sstab_style.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "TabControl.h"
#include "ole.h"

namespace korvell::ui {

namespace {

// Serves one control; a child of it, so it goes when the control goes.
class TabHook : public QObject {
 public:
  explicit TabHook(TabControl* control) : QObject(control), control_(control) {
    control->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != control_ || e->type() != QEvent::Paint || tabProperty(control_, "MyStyle") != 0) {
      return false;
    }
    paint();
    return true;
  }

 private:
  void paint() {
    // The control paints itself into an image, never straight to the
    // screen, so the screen sees one finished picture.
    const qreal dpr = control_->devicePixelRatioF();
    QImage image(control_->size() * dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    {
      QPainter into(&image);
      control_->paintControl(into);
    }
    // Every pixel of exactly the button-face colour takes the background.
    const QRgb face = control_->palette().color(QPalette::Button).rgb() & 0xFFFFFF;
    const QRgb solid = oleColor(OleColor(tabProperty(control_, "MySolidColor"))).rgb();
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        if ((line[x] & 0xFFFFFF) == face) line[x] = solid;
      }
    }
    QPainter p(control_);
    p.drawImage(QPoint(0, 0), image);
  }

  TabControl* control_;
};

}  // namespace

std::int32_t tabProperty(const QWidget* control, const char* name) {
  return control ? control->property(name).toInt() : 0;
}

void SetTabStyle(QWidget* control, std::int32_t style) {
  if (!control) return;
  control->setProperty("MyStyle", style);
  control->update();
}

void SetTabSolidColor(QWidget* control, std::uint32_t color) {
  if (!control) return;
  if (isSystemColor(color)) color = toOleColor(oleColor(color, control->palette()));
  control->setProperty("MySolidColor", std::int32_t(color));
  control->update();
}

void HookTab(QWidget* control) {
  auto* tabs = qobject_cast<TabControl*>(control);
  if (!tabs || tabProperty(control, "Hooked") != 0) return;
  control->setProperty("Hooked", -1);
  new TabHook(tabs);
  control->update();
}

}  // namespace korvell::ui
