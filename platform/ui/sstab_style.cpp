#include "sstab_style.h"

#include <QEvent>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "TabControl.h"
#include "ole.h"

namespace korvell::ui {

namespace {

QColor bgr(std::uint32_t c) {
  return oleColor(OleColor(c & 0xFFFFFF));
}

// Serves one control; a child of it, so it goes when the control goes.
class TabHook : public QObject {
 public:
  static constexpr const char* kName = "korvell_tab_hook";
  explicit TabHook(TabControl* control) : QObject(control), control_(control), fadeTimer_(this) {
    setObjectName(kName);
    control->installEventFilter(this);
    fadeTimer_.setInterval(1);
    connect(&fadeTimer_, &QTimer::timeout, this, &TabHook::fadeTick);
  }

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != control_) return false;
    const int style = tabProperty(control_, "MyStyle");
    if (style == 3 && !fadeTimer_.isActive()) fadeTimer_.start();
    if (e->type() != QEvent::Paint || style < 0 || style > 3) return false;
    paint(style);
    return true;
  }

  TabFade fade;

 private:
  void fadeTick() {
    // The timer serves style 3 only; another style stops it.
    if (tabProperty(control_, "MyStyle") != 3) {
      fadeTimer_.stop();
      return;
    }
    fade.step(tabProperty(control_, "MyFadeTime"));
    fadeColor1_ = FadeColor(std::uint32_t(tabProperty(control_, "MyGradientColor1")), fade.level);
    fadeColor2_ = FadeColor(std::uint32_t(tabProperty(control_, "MyGradientColor2")), fade.level);
    control_->update();
  }

  // The background of a style over the whole control.
  void paintBackground(QPainter& p, int style, QSize size) {
    const QRect all(QPoint(0, 0), size);
    if (style == 0) {
      p.fillRect(all, bgr(std::uint32_t(tabProperty(control_, "MySolidColor"))));
      return;
    }
    if (style == 1) {
      // A pattern brush of the picture; no picture paints black, as an
      // empty pattern does.
      const QPixmap picture = control_->property("MyPicture").value<QPixmap>();
      p.fillRect(all, picture.isNull() ? QBrush(Qt::black) : QBrush(picture));
      return;
    }
    const std::uint32_t c1 =
        style == 2 ? std::uint32_t(tabProperty(control_, "MyGradientColor1")) : fadeColor1_;
    const std::uint32_t c2 =
        style == 2 ? std::uint32_t(tabProperty(control_, "MyGradientColor2")) : fadeColor2_;
    const bool down = tabProperty(control_, "MyGradientDir") == 1;
    QLinearGradient g(0, 0, down ? 0 : size.width(), down ? size.height() : 0);
    g.setColorAt(0, bgr(c1));
    g.setColorAt(1, bgr(c2));
    p.fillRect(all, g);
  }

  void paint(int style) {
    // The control paints itself into an image, never straight to the
    // screen, so the screen sees one finished picture.
    const qreal dpr = control_->devicePixelRatioF();
    QImage image(control_->size() * dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    {
      QPainter into(&image);
      control_->paintControl(into);
    }
    QImage ground(image.size(), QImage::Format_RGB32);
    ground.setDevicePixelRatio(dpr);
    {
      QPainter p(&ground);
      paintBackground(p, style, control_->size());
    }
    // Every pixel of exactly the button-face colour takes the background.
    const QRgb face = control_->palette().color(QPalette::Button).rgb() & 0xFFFFFF;
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      const auto* back = reinterpret_cast<const QRgb*>(ground.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        if ((line[x] & 0xFFFFFF) == face) line[x] = back[x];
      }
    }
    QPainter p(control_);
    p.drawImage(QPoint(0, 0), image);
  }

  TabControl* control_;
  QTimer fadeTimer_;
  std::uint32_t fadeColor1_ = 0, fadeColor2_ = 0;
};

}  // namespace

void TabFade::step(int fadeTime) {
  level += rising ? fadeTime : -fadeTime;
  if (level > 255) {
    level = 255;
    rising = false;
  } else if (level < 0) {
    level = 0;
    rising = true;
  }
}

std::uint32_t FadeColor(std::uint32_t color, int level) {
  const auto keep = [](int v) { return std::clamp(v, 0, 255); };
  const int r = int(color & 0xFF), g = int((color >> 8) & 0xFF), b = int((color >> 16) & 0xFF);
  return std::uint32_t(keep(r + level)) | std::uint32_t(keep(g + level)) << 8 |
         std::uint32_t(keep(b + b * level / 192)) << 16;
}

int tabFadeLevel(const QWidget* control) {
  const QObject* hook =
      control ? control->findChild<QObject*>(TabHook::kName, Qt::FindDirectChildrenOnly) : nullptr;
  return hook ? static_cast<const TabHook*>(hook)->fade.level : 0;
}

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
