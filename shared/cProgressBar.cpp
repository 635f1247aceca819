#include "cProgressBar.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "RaisedError.h"

namespace korvell::shared {
namespace {

// The Windows system colour index to the palette role that plays its part.
std::optional<QColor> systemColour(int index, const QPalette& pal) {
  using R = QPalette::ColorRole;
  static constexpr int kNone = -1;
  static constexpr int kRoles[31] = {
      R::Midlight,         // 0 scroll bar
      R::Dark,             // 1 desktop
      R::Highlight,        // 2 active caption
      R::Mid,              // 3 inactive caption
      R::Window,           // 4 menu
      R::Base,             // 5 window
      R::Shadow,           // 6 window frame
      R::WindowText,       // 7 menu text
      R::Text,             // 8 window text
      R::HighlightedText,  // 9 caption text
      R::Button,           // 10 active border
      R::Button,           // 11 inactive border
      R::Mid,              // 12 application workspace
      R::Highlight,        // 13 highlight
      R::HighlightedText,  // 14 highlight text
      R::Button,           // 15 button face
      R::Dark,             // 16 button shadow
      R::PlaceholderText,  // 17 grey text
      R::ButtonText,       // 18 button text
      R::WindowText,       // 19 inactive caption text
      R::Light,            // 20 button highlight
      R::Shadow,           // 21 3D dark shadow
      R::Midlight,         // 22 3D light
      R::ToolTipText,      // 23 info text
      R::ToolTipBase,      // 24 info background
      kNone,               // 25 unused
      R::Link,             // 26 hot light
      R::Highlight,        // 27 gradient active caption
      R::Mid,              // 28 gradient inactive caption
      R::Highlight,        // 29 menu highlight
      R::Window,           // 30 menu bar
  };
  if (index < 0 || index > 30 || kRoles[index] == kNone) return std::nullopt;
  return pal.color(QPalette::Active, static_cast<QPalette::ColorRole>(kRoles[index]));
}

constexpr int kBtnShadow = 16, kBtnHighlight = 20, k3dDkShadow = 21, k3dLight = 22;

QColor rgb(std::uint32_t c) {
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The colour a fill brush of OLE colour c paints, or nothing.
std::optional<QColor> brushColour(std::int32_t c, const QPalette& pal) {
  if (c < 0) return systemColour(c & 31, pal);
  return rgb(static_cast<std::uint32_t>(c));
}

// A text colour as OleTranslateColor gives it; one it can't translate leaves the
// painter's text colour black, as a fresh device context has it.
QColor textColour(std::int32_t c, const QPalette& pal) {
  const auto u = static_cast<std::uint32_t>(c);
  switch (u >> 24) {
    case 0x00:
    case 0x02:
      return rgb(u);
    case 0x80:
      if ((u & 0xFFFF) <= 30) return systemColour(static_cast<int>(u & 0xFFFF), pal).value_or(Qt::black);
      return Qt::black;
    default:
      return Qt::black;
  }
}

void fill(QPainter& p, const QRect& r, std::int32_t colour, const QPalette& pal) {
  if (auto c = brushColour(colour, pal); c && r.isValid()) p.fillRect(r, *c);
}

// A rectangle from Windows edges (right and bottom exclusive).
QRect edges(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
  return QRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l), static_cast<int>(b - t));
}

// A line from (x0, y0) towards (x1, y1), without its end point, as LineTo draws
// it; only the straight lines the border needs.
void lineTo(QPainter& p, const QColor& c, int x0, int y0, int x1, int y1) {
  if (x0 == x1 && y0 != y1) {
    p.fillRect(y1 > y0 ? QRect(x0, y0, 1, y1 - y0) : QRect(x0, y1 + 1, 1, y0 - y1), c);
  } else if (y0 == y1 && x0 != x1) {
    p.fillRect(x1 > x0 ? QRect(x0, y0, x1 - x0, 1) : QRect(x1 + 1, y0, x0 - x1, 1), c);
  }
}

// One rectangle of an edge: top and left in one colour, bottom and right in another.
void edgeFrame(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  const int l = r.left(), t = r.top(), rr = r.left() + r.width(), b = r.top() + r.height();
  lineTo(p, topLeft, l, b - 1, l, t);
  lineTo(p, topLeft, l, t, rr - 1, t);
  lineTo(p, bottomRight, rr - 1, t, rr - 1, b - 1);
  lineTo(p, bottomRight, rr - 1, b - 1, l - 1, b - 1);
}

void drawBorder(QPainter& p, const QRect& r, std::int32_t borderStyle, std::int32_t appearance,
                const QPalette& pal) {
  if (borderStyle != 1 && borderStyle != 2) return;
  const bool sunken = borderStyle == 1;
  const int L = r.left(), T = r.top(), R = r.left() + r.width(), B = r.top() + r.height();
  auto sys = [&](int i) { return systemColour(i, pal).value_or(Qt::black); };
  switch (appearance) {
    case 0:
      lineTo(p, Qt::black, L, T, R - 1, T);
      lineTo(p, Qt::black, R - 1, T, R - 1, B - 1);
      lineTo(p, Qt::black, R - 1, B - 1, L, B - 1);
      lineTo(p, Qt::black, L, B - 1, L, T);
      break;
    case 1: {
      const QColor shadow = sys(kBtnShadow), light = sys(kBtnHighlight);
      if (sunken) {
        lineTo(p, shadow, L, B - 1, L, T);
        lineTo(p, shadow, L, T, R, T);
        lineTo(p, light, R - 1, T + 1, R - 1, B - 1);
        lineTo(p, light, R - 1, B - 1, L, B - 1);
      } else {
        lineTo(p, light, L, B - 2, L, T);
        lineTo(p, light, L, T, R - 1, T);
        lineTo(p, shadow, R - 1, T, R - 1, B - 1);
        lineTo(p, shadow, R - 1, B - 1, L - 1, B - 1);
      }
      break;
    }
    case 2:
      // A soft double edge: outer and inner frame.
      if (sunken) {
        edgeFrame(p, r, sys(k3dDkShadow), sys(kBtnHighlight));
        edgeFrame(p, r.adjusted(1, 1, -1, -1), sys(kBtnShadow), sys(k3dLight));
      } else {
        edgeFrame(p, r, sys(kBtnHighlight), sys(k3dDkShadow));
        edgeFrame(p, r.adjusted(1, 1, -1, -1), sys(k3dLight), sys(kBtnShadow));
      }
      break;
    default:
      break;
  }
}

// Copies a picture surface over (x, y, width, height) in tiles counted from the
// painter's origin, so that neighbouring areas line up.
void tile(QPainter& p, const pcMemDC& pic, int x, int y, int width, int height) {
  const QImage* src = pic.surface();
  const int pw = pic.Width(), ph = pic.Height();
  if (!src || pw < 1 || ph < 1 || width < 1 || height < 1) return;
  p.setCompositionMode(QPainter::CompositionMode_Source);
  int srcY = ((y % ph) + ph) % ph;
  for (int rowY = y; rowY < y + height;) {
    const int h = std::min(ph - srcY, y + height - rowY);
    int srcX = ((x % pw) + pw) % pw;
    for (int colX = x; colX < x + width;) {
      const int w = std::min(pw - srcX, x + width - colX);
      p.drawImage(QPoint(colX, rowY), *src, QRect(srcX, srcY, w, h));
      colX += w;
      srcX = 0;
    }
    rowY += h;
    srcY = 0;
  }
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void paintPicture(QPainter& p, const pcMemDC& pic, std::int32_t mode, int w, int h) {
  if (mode == 1) {
    tile(p, pic, 0, 0, w, h);
  } else if (pic.surface()) {
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRect(0, 0, w, h), *pic.surface(), QRect(0, 0, pic.Width(), pic.Height()));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
}

// Text placed as DrawTextA places a single line with the given format bits
// (1 centre, 2 right; 4 vertical centre, 8 bottom), clipped to the rectangle.
void drawText(QPainter& p, const QRect& r, std::uint32_t format, const QString& text) {
  int flags = Qt::TextSingleLine;
  flags |= (format & 1) ? Qt::AlignHCenter : (format & 2) ? Qt::AlignRight : Qt::AlignLeft;
  flags |= (format & 4) ? Qt::AlignVCenter : (format & 8) ? Qt::AlignBottom : Qt::AlignTop;
  p.save();
  p.setClipRect(r, Qt::IntersectClip);
  p.drawText(r, flags, text);
  p.restore();
}

// Half to even, the one rounding rule of the progress display (its percentage
// text rounds so too), so that bar and text round an exact half alike.
std::int64_t roundHalfEven(double v) {
  return static_cast<std::int64_t>(std::nearbyint(v));
}

}  // namespace

cProgressBar::cProgressBar() {
  font_ = QFont(QStringLiteral("Tahoma"));
  font_.setPointSize(8);
}

cProgressBar::~cProgressBar() {
  if (host_) {
    host_->removeEventFilter(this);
    markHost(host_, false);
  }
}

double cProgressBar::Percent() const {
  // An empty range (Max equal to Min) reads as 0 % instead of a division error.
  if (max_ == min_) return 0.0;
  double f = (double(value_) - double(min_)) / (double(max_) - double(min_));
  if (f > 1) f = 1;
  if (f < 0) f = 0;
  return 100.0 * f;
}

void cProgressBar::DrawObject(QWidget* host) {
  if (host_ == host) return;
  if (host_) {
    host_->removeEventFilter(this);
    markHost(host_, false);
    host_->update();
  }
  host_ = host;
  if (host_) {
    host_->installEventFilter(this);
    markHost(host_, true);
  }
  Draw();
}

void cProgressBar::Draw() {
  if (host_) host_->update();
}

bool cProgressBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ && event->type() == QEvent::Paint) {
    QPainter p(host_);
    const QRect r = host_->rect();
    DrawToDC(host_, p, r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void cProgressBar::DrawToDC(QWidget* hwnd, QPainter& dc, std::int32_t left, std::int32_t top,
                            std::int32_t right, std::int32_t bottom) {
  const std::int64_t w64 = std::llabs(std::int64_t(right) - left);
  const std::int64_t h64 = std::llabs(std::int64_t(bottom) - top);
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (w64 > kMax || h64 > kMax) throw RaisedError(kErrOverflow, "cProgressBar.DrawToDC", "Overflow");
  std::int32_t w = static_cast<std::int32_t>(w64), h = static_cast<std::int32_t>(h64);

  // Compose in the memory surface at the origin when there is one, else paint
  // straight into the target.
  std::int32_t ww = w, hh = h;
  QImage* surface = memDC_.hDC(ww, hh);
  std::optional<QPainter> own;
  if (surface) own.emplace(surface);
  QPainter& p = surface ? *own : dc;
  if (!surface) p.save();
  const QRect R = surface ? QRect(0, 0, w, h) : edges(left, top, right, bottom);

  const QPalette pal = hwnd ? hwnd->palette() : QGuiApplication::palette();
  const bool horizontal = w > h;

  // The style stands in for the visual-style theme; without a widget application
  // there is none and the bar is drawn plainly.
  QStyle* style = xpStyle_ && qobject_cast<QApplication*>(QCoreApplication::instance())
                      ? (hwnd ? hwnd->style() : QApplication::style())
                      : nullptr;
  QStyleOptionProgressBar opt;
  if (style) {
    opt.initFrom(hwnd ? hwnd : nullptr);
    opt.palette = pal;
    opt.state = QStyle::State_Enabled | (horizontal ? QStyle::State_Horizontal : QStyle::State_None);
    opt.minimum = 0;
    opt.maximum = 100;
    opt.progress = 0;
    opt.rect = R;
    style->drawControl(QStyle::CE_ProgressBarGroove, &opt, &p, hwnd);
  }
  const bool themed = style != nullptr;

  if (picture_) {
    paintPicture(p, *picture_, backPictureMode_, w, h);
  } else if (!themed) {
    fill(p, R, backColor_, pal);
  }

  int chunk = 0, space = 0;
  if (themed) {
    chunk = style->pixelMetric(QStyle::PM_ProgressBarChunkWidth, &opt, hwnd);
  } else if (segments_) {
    chunk = 8;
    space = 2;
  }

  std::int64_t cl = R.left(), ct = R.top(), cr = std::int64_t(R.left()) + R.width(),
               cb = std::int64_t(R.top()) + R.height();
  if (borderStyle_ > 0) {
    const int inset = (appearance_ == 2 && !themed) ? 2 : 1;
    cl += inset;
    ct += inset;
    cr -= inset;
    cb -= inset;
  }
  const QRect C = edges(cl, ct, cr, cb);

  const bool withText = showText_ && !text_.isEmpty();
  const std::uint32_t format =
      static_cast<std::uint32_t>(textAlignX_) | (static_cast<std::uint32_t>(textAlignY_) * 4u) | 0x20u;
  const QString padded = QLatin1Char(' ') + text_ + QLatin1Char(' ');
  p.setFont(font_);
  if (withText && !themed) {
    p.setPen(textColour(foreColor_, pal));
    drawText(p, C, format, padded);
  }

  const double f = Percent() / 100.0;
  std::int64_t bl = cl, bt = ct, br = cr, bb = cb;
  const int step = chunk + space;
  if (horizontal) {
    br = roundHalfEven(f * double(cr - cl) + double(cl));
    if ((segments_ || themed) && step > 0) {
      br -= (br - bl) % step;
      if (br < cl) br = cl;
    }
  } else {
    bt = roundHalfEven((1.0 - f) * double(cb - ct) + double(ct));
    if ((segments_ || themed) && step > 0) {
      bt -= (bt - bb) % step;
      if (bt > cb) bt = cb;
    }
  }
  const QRect B = edges(bl, bt, br, bb);

  if (!themed) {
    p.save();
    p.setClipRect(B, Qt::IntersectClip);
  }
  if (barPicture_) {
    paintPicture(p, *barPicture_, barPictureMode_, w, h);
  } else if (themed) {
    if (B.width() > 0 && B.height() > 0) {
      QStyleOptionProgressBar bar = opt;
      bar.rect = B;
      bar.maximum = 1;
      bar.progress = 1;
      style->drawControl(QStyle::CE_ProgressBarContents, &bar, &p, hwnd);
    }
  } else {
    fill(p, B, barColor_, pal);
  }

  if (segments_ && !themed) {
    if (horizontal) {
      for (std::int64_t x = bl + chunk; x <= br; x += step)
        fill(p, edges(x, ct, x + space, cb), backColor_, pal);
    } else {
      // The gap above each chunk, counted from the bar's bottom.
      for (std::int64_t y = bb; y >= bt + chunk; y -= step) {
        fill(p, edges(cl, y - chunk - space, cr, y - chunk), backColor_, pal);
      }
    }
  }

  if (withText) {
    if (themed) {
      QStyleOptionProgressBar content = opt;
      content.rect = C;
      const QRect textRect = style->subElementRect(QStyle::SE_ProgressBarContents, &content, hwnd);
      p.setPen(pal.color(QPalette::Text));
      drawText(p, textRect, format, text_);
    } else {
      p.setPen(textColour(barForeColor_, pal));
      drawText(p, C, format, padded);
    }
  }

  if (!themed) {
    p.restore();
    drawBorder(p, R, borderStyle_, appearance_, pal);
  }

  if (surface) {
    own.reset();
    memDC_.Draw(dc, 0, 0, w, h, left, top);
  } else {
    p.restore();
  }
}

#define KORVELL_SETTER(Name, Type, member) \
  void cProgressBar::Name(Type v) {        \
    member = v;                            \
    Draw();                                \
  }
KORVELL_SETTER(Segments, bool, segments_)
KORVELL_SETTER(XpStyle, bool, xpStyle_)
KORVELL_SETTER(Text, const QString&, text_)
KORVELL_SETTER(TextAlignX, std::int32_t, textAlignX_)
KORVELL_SETTER(TextAlignY, std::int32_t, textAlignY_)
KORVELL_SETTER(ShowText, bool, showText_)
KORVELL_SETTER(Min, std::int32_t, min_)
KORVELL_SETTER(Max, std::int32_t, max_)
void cProgressBar::Value(std::int32_t v) {
  value_ = v;
  Draw();
  announceValue();
}
KORVELL_SETTER(BorderStyle, std::int32_t, borderStyle_)
KORVELL_SETTER(Appearance, std::int32_t, appearance_)
KORVELL_SETTER(BackColor, std::int32_t, backColor_)
KORVELL_SETTER(ForeColor, std::int32_t, foreColor_)
KORVELL_SETTER(Font, const QFont&, font_)
KORVELL_SETTER(BarColor, std::int32_t, barColor_)
KORVELL_SETTER(BarForeColor, std::int32_t, barForeColor_)
KORVELL_SETTER(BarPictureMode, std::int32_t, barPictureMode_)
KORVELL_SETTER(BackPictureMode, std::int32_t, backPictureMode_)
#undef KORVELL_SETTER

namespace {
std::unique_ptr<pcMemDC> surfaceOf(const QImage& picture) {
  if (picture.isNull()) return nullptr;
  auto s = std::make_unique<pcMemDC>();
  s->CreateFromPicture(picture);
  return s;
}
}  // namespace

void cProgressBar::BarPicture(const QImage& picture) {
  barPicture_ = surfaceOf(picture);
  Draw();
}

void cProgressBar::Picture(const QImage& picture) {
  picture_ = surfaceOf(picture);
  Draw();
}

}  // namespace korvell::shared
