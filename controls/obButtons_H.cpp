// The control's properties, the redraw that every setter ends with, the
// resize handling, the back buffer and the window shapes.
#include "obButtons_H.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <cmath>

namespace korvell {

using obcolour::ShiftColor;
using obcolour::SysColorToRGB;

obButtons_H::obButtons_H(QWidget* container) : QWidget(container), container_(container) {
  installButtonAccessibility();
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  hoverTimer_.setInterval(modObTimer::kHoverPeriodMs);
  connect(&hoverTimer_, &QTimer::timeout, this,
          [this] { modObTimer::obHoverTimerProc(this, modObTimer::kHoverTimerId); });
  messageBox = [this](const QString& text, const QString& title) {
    QMessageBox::information(this, title.isEmpty() ? QApplication::applicationDisplayName() : title, text);
  };
  measureText = [this](const QString& text, int boxWidth, int boxHeight, int flags) {
    return QFontMetrics(bufferFont_).boundingRect(QRect(0, 0, boxWidth, boxHeight), flags, text).size();
  };
}

obButtons_H::~obButtons_H() {
  // The option group and the hover timer must never reach a control that has
  // ended: leave the group here (the timer is a member and stops with it).
  hoverTimer_.stop();
  if (s_.Mode == 2) OptionToggle(-1);
}

void obButtons_H::designMessage(const QString& text, const QString& title) {
  if (designMode() && messageBox) messageBox(text, title);
}

// ---------------------------------------------------------------- properties

void obButtons_H::ButtonStyle(std::int32_t Style) {
  if (Style < 0 || Style > 7) return;
  const std::int32_t old = s_.ButtonStyle;
  s_.ButtonStyle = Style;
  if (((old == 5 || Style == 5) && s_.ButtonShape < 7) || s_.ButtonShape < 4) CreateShapeRegion();
  CalcLayout(false);
  UpdateCache("BackColor");
  RedrawButton();
  propertyChanged("BackStyle");
}

void obButtons_H::Mode(std::int32_t nMode) {
  if (nMode < 0 || nMode > 2) return;
  const std::int32_t old = s_.Mode;
  if (old == 2 && nMode < 2) OptionToggle(-1);
  if (nMode == 2 && old < 2) OptionToggle(1);
  if (nMode == 0 && old > 0) Value(false);
  s_.Mode = nMode;
  RedrawButton();
  propertyChanged("Mode");
}

void obButtons_H::Caption(const QString& sCaption) {
  // The access key is the character after the last single "&"; "&&" stands
  // for the character itself. Pairs are read from the start, as the caption
  // is drawn, so that "&&&Q" underlines and answers to Q.
  std::optional<QString> key;
  for (qsizetype i = 0; i < sCaption.size(); ++i) {
    if (sCaption[i] != '&') continue;
    if (i + 1 < sCaption.size() && sCaption[i + 1] == '&') {
      ++i;
      continue;
    }
    key = i + 1 < sCaption.size() ? QString(sCaption[i + 1]) : QString();
  }
  if (key) applyAccessKey(*key);
  s_.Caption = sCaption;
  CalcLayout(false);
  RedrawButton();
  propertyChanged("Caption");
}

void obButtons_H::applyAccessKey(const QString& key) {
  if (shortcutId_ != 0) releaseShortcut(shortcutId_);
  shortcutId_ = 0;
  accessKeys_ = key;
  if (!key.isEmpty() && key != " ")
    shortcutId_ = grabShortcut(QKeySequence(Qt::ALT | QKeySequence(key)[0].key()));
}

void obButtons_H::CaptionAlign(std::int32_t nAlign) {
  if (nAlign < 0 || nAlign > 2) return;
  if (nAlign == 2 || s_.PictureAlign <= 3 || s_.PicWidth + s_.PicHeight <= 0) {
    s_.CaptionAlign = nAlign;
    CalcLayout(false);
    RedrawButton();
    propertyChanged("CapAlign");
    return;
  }
  designMessage(
      QStringLiteral("When button images are aligned top/bottom center, \r\n"
                     "button captions can only be center aligned"));
}

void obButtons_H::CaptionStyle(std::int32_t nStyle) {
  if (nStyle < 0 || nStyle > 2) return;
  s_.CaptionStyle = nStyle;
  propertyChanged("CapStyle");
  if (!s_.Caption.isEmpty()) {
    CalcLayout(false);
    RedrawButton();
  }
}

void obButtons_H::CustomClick(std::int32_t nOpt) {
  if (nOpt < 0 || nOpt > 8) return;
  if (s_.ButtonShape < 7 && nOpt > 0)
    designMessage(QStringLiteral("This property has no effect unless the Button Shape is a custom shape."));
  s_.CustomClick = nOpt;
  propertyChanged("CustomClick");
}

void obButtons_H::ButtonShape(std::int32_t nShape) {
  if (nShape < 0 || nShape > 8) return;
  if (nShape >= 7) {
    if (s_.Picture.isNull() || !s_.Picture.isBitmap()) {
      designMessage(
          QStringLiteral("The Picture Property must be assigned first and must be a bitmap or JPEG."));
      return;
    }
    if (PictureSize() != 4) {
      DelayDrawing(true);
      PictureSize(4);
      s_.DrawingDelayed = false;
    }
  }
  s_.ButtonShape = nShape;
  s_.CaptionAlign = 2;
  UserControl_Resize();
  DelayDrawing(false);
  propertyChanged("Shape");
}

void obButtons_H::Picture(const StdPicture& xPic) {
  s_.Picture = xPic;
  if (s_.PictureSizePixels == 0) s_.PictureSizePixels = 16;
  UpdateCache("Picture");
  if (s_.ButtonShape <= 6) {
    CalcLayout(true);
    RedrawButton();
  } else {
    if (xPic.isNull()) {
      ButtonShape(0);
    } else if (!xPic.isBitmap()) {
      ButtonShape(0);
      designMessage(
          QStringLiteral("Icons cannot be used for custom buttons. Only use bitmaps or JPEGs.\r\n"
                         "Button was changed to Rectangular shaped."));
    }
    UserControl_Resize();
  }
  propertyChanged("Image");
}

void obButtons_H::PictureAlign(std::int32_t ImgAlign) {
  if (ImgAlign < 0 || ImgAlign > 5) return;
  s_.PictureAlign = ImgAlign;
  if (ImgAlign == 4 || ImgAlign == 5) CaptionAlign(2);
  CalcLayout(false);
  RedrawButton();
  propertyChanged("ImgAlign");
}

void obButtons_H::Enabled(bool bEnabled) {
  if (bEnabled == !testAttribute(Qt::WA_ForceDisabled)) return;
  inEnabledSetter_ = true;
  QWidget::setEnabled(bEnabled);
  inEnabledSetter_ = false;
  enabledChanged();
  propertyChanged("Enabled");
}

void obButtons_H::enabledChanged() {
  // Style 3 cuts its corner pixels only while enabled.
  if (s_.ButtonStyle == 3 && s_.Mode == 0 && s_.ButtonShape < 4) {
    DelayDrawing(true);
    CreateShapeRegion();
    CalcLayout(false);
    DelayDrawing(false);
  } else {
    RedrawButton();
  }
}

void obButtons_H::ShowFocusRect(bool bShow) {
  s_.ShowFocusRect = bShow;
  if (defaultLook()) {
    if (!designMode()) {
      s_.StateFlags &= ~kFlagDefaultLook;
      RedrawButton();
    } else {
      designMessage(
          QStringLiteral("The focus rectangle may appear on default buttons ONLY while in design mode, "
                         "\r\nbut will not appear when the form is running."));
    }
  } else {
    RedrawButton();
  }
  propertyChanged("Focus");
}

void obButtons_H::Value(bool bValue) {
  if (bValue && s_.Mode == 0) {
    designMessage(QStringLiteral("This property is not applicable for command button modes."));
    return;
  }
  s_.Value = bValue;
  if (bValue && s_.Mode == 2) OptionToggle(0);
  RedrawButton();
  propertyChanged("Value");
}

std::int32_t obButtons_H::PictureSize() {
  if (s_.PictureSizePixels == 0) s_.PictureSizePixels = 16;
  // A stored size outside 16..48 reads as the nearest size there is.
  return std::clamp(s_.PictureSizePixels / 8 - 2, 0, 4);
}

void obButtons_H::PictureSize(std::int32_t nSize) {
  if (nSize < 0 || nSize > 4) return;
  if (s_.ButtonShape >= 7) {
    designMessage(QStringLiteral("The picture size cannot be changed for Shaped buttons"));
    return;
  }
  s_.PictureSizePixels = static_cast<std::int16_t>(8 * (nSize + 2));
  CalcLayout(true);
  RedrawButton();
  propertyChanged("ImgSize");
}

namespace {

// The host's pointer numbers; 99 is the custom pointer from MouseIcon.
std::optional<Qt::CursorShape> cursorShapeOf(std::int32_t pointer) {
  static const Qt::CursorShape shapes[] = {
      Qt::ArrowCursor,     Qt::ArrowCursor,   Qt::CrossCursor,     Qt::IBeamCursor,
      Qt::ArrowCursor,     Qt::SizeAllCursor, Qt::SizeBDiagCursor, Qt::SizeVerCursor,
      Qt::SizeFDiagCursor, Qt::SizeHorCursor, Qt::UpArrowCursor,   Qt::WaitCursor,
      Qt::ForbiddenCursor, Qt::BusyCursor,    Qt::WhatsThisCursor, Qt::SizeAllCursor};
  if (pointer >= 0 && pointer < static_cast<std::int32_t>(std::size(shapes))) return shapes[pointer];
  return std::nullopt;
}

}  // namespace

void obButtons_H::MousePointer(std::int32_t nPointer) {
  // The host judges the value: it refuses numbers it has no pointer for.
  if (nPointer == 99) {
    if (mouseIcon_.isNull()) {
      unsetCursor();
    } else {
      const QIcon& icon = mouseIcon_.icon();
      setCursor(QCursor(icon.pixmap(mouseIcon_.naturalSize())));
    }
  } else if (auto shape = cursorShapeOf(nPointer)) {
    if (nPointer == 0) {
      unsetCursor();
    } else {
      setCursor(*shape);
    }
  } else {
    return;
  }
  mousePointer_ = nPointer;
  propertyChanged("mPointer");
}

void obButtons_H::MouseIcon(const StdPicture& nIcon) {
  // The host takes icons and cursors only.
  if (!nIcon.isNull() && !nIcon.isIcon()) {
    designMessage(QStringLiteral("Invalid picture"), QStringLiteral("Select .ico Or .cur Files Only"));
    return;
  }
  mouseIcon_ = nIcon;
  if (!nIcon.isNull()) MousePointer(99);
  propertyChanged("mIcon");
}

void obButtons_H::Font(const QFont& nFont) {
  setFont(nFont);
  UpdateCache("Font");
  CalcLayout(false);
  RedrawButton();
  propertyChanged("Font");
}

std::int32_t obButtons_H::FontStyle() const {
  const QFont f = font();
  return (f.bold() ? 2 : 0) + (f.italic() ? 4 : 0) + (f.underline() ? 8 : 0);
}

void obButtons_H::FontStyle(std::int32_t nStyle) {
  QFont f = font();
  f.setBold((nStyle & 2) != 0);
  f.setItalic((nStyle & 4) != 0);
  f.setUnderline((nStyle & 8) != 0);
  setFont(f);
  UpdateCache("Font");
  CalcLayout(false);
  propertyChanged("Font");
  RedrawButton();
}

void obButtons_H::ForeColor(OleColor nColor) {
  if (nColor == foreColor_) return;
  foreColor_ = nColor;
  if (s_.HoverColorLocks == 0 || s_.HoverColorLocks == 1) HoverForeColor(foreColor_);
  s_.DrawingDelayed = false;
  RedrawButton();
  propertyChanged("cFore");
}

void obButtons_H::BackColor(OleColor nColor) {
  s_.BackColor = nColor;
  if (s_.HoverColorLocks == 0 || s_.HoverColorLocks == 2)
    HoverBackColor(s_.GradientMode != 0 ? s_.GradientColor : nColor);
  UpdateCache("BackColor");
  RedrawButton();
  propertyChanged("cBack");
}

void obButtons_H::GradientColor(OleColor nColor) {
  if ((s_.HoverColorLocks == 0 || s_.HoverColorLocks == 2) && s_.GradientMode > 0) s_.HoverBackColor = nColor;
  s_.GradientColor = nColor;
  UpdateCache("BackColor");
  if (s_.GradientMode != 0) RedrawButton();
  propertyChanged("cGradient");
}

void obButtons_H::GradientMode(std::int32_t nOpt) {
  if (nOpt < 0 || nOpt > 4) return;
  s_.GradientMode = nOpt;
  if (s_.HoverColorLocks == 0 || s_.HoverColorLocks == 2) {
    s_.HoverBackColor = nOpt >= 1 ? s_.GradientColor : s_.BackColor;
    UpdateCache("BackColor");
  }
  RedrawButton();
  propertyChanged("Gradient");
}

void obButtons_H::ResetDefaultColors(bool nDefault) {
  if (!designMode() || !nDefault) return;
  DelayDrawing(true);
  s_.BackColor = obcolour::kButtonFace;
  ForeColor(obcolour::kButtonText);
  GradientColor(obcolour::kButtonFace);
  GradientMode(0);
  HoverColorLocks(0);
  UpdateCache("BackColor");
  DelayDrawing(false);
  propertyChanged("cGradient");
  propertyChanged("cBack");
}

void obButtons_H::HoverColorLocks(std::int32_t nLock) {
  s_.HoverColorLocks = nLock;
  if (nLock == 0 || nLock == 2) {
    s_.HoverBackColor = s_.GradientMode != 0 ? s_.GradientColor : s_.BackColor;
    propertyChanged("cBHover");
  }
  if (nLock == 0 || nLock == 1) {
    s_.HoverForeColor = foreColor_;
    propertyChanged("cFHover");
  }
  UpdateCache("BackColor");
  propertyChanged("LockHover");
}

void obButtons_H::HoverForeColor(OleColor nColor) {
  if (nColor == s_.HoverForeColor) return;
  s_.HoverForeColor = nColor;
  propertyChanged("cFHover");
  if (nColor != foreColor_) {
    if (s_.HoverColorLocks == 0) s_.HoverColorLocks = 2;
    if (s_.HoverColorLocks == 1) s_.HoverColorLocks = 3;
  }
  propertyChanged("cFHover");
}

void obButtons_H::HoverBackColor(OleColor nColor) {
  if (nColor == s_.HoverBackColor) return;
  s_.HoverBackColor = nColor;
  if (nColor != s_.BackColor) {
    if (s_.HoverColorLocks == 0) s_.HoverColorLocks = 1;
    if (s_.HoverColorLocks == 2) s_.HoverColorLocks = 3;
  }
  UpdateCache("BackColor");
  propertyChanged("cBHover");
}

void obButtons_H::Refresh() {
  s_.DrawingDelayed = false;
  RedrawButton();
}

void obButtons_H::DelayDrawing(bool bDelay) {
  s_.DrawingDelayed = bDelay;
  if (!bDelay) Refresh();
}

// ---------------------------------------------------------------- redraw

void obButtons_H::ensureBuffer() {
  if (memDC_.exists() && memDC_.image().size() == QSize(W(), H())) return;
  memDC_.discard();
  ManageBackBuffer(true);
}

void obButtons_H::RedrawButton() {
  if (s_.DrawingDelayed) return;
  // Qt tells a hidden widget of its new size only when it is shown; the
  // control must not draw with the shape and layout of the old one.
  if (sizeHandled_ != size()) {
    UserControl_Resize();
    return;
  }
  ensureBuffer();
  EdgePointArray points{};
  EdgeColourArray colours{};
  std::int16_t state = 0;
  std::int16_t present = 0;
  // One renderer per style, in style order.
  using Renderer = void (obButtons_H::*)(EdgePointArray&, EdgeColourArray&, std::int16_t&, std::int16_t&);
  static constexpr Renderer kRenderers[] = {&obButtons_H::DrawClassicStyle, &obButtons_H::DrawFramedStyle,
                                            &obButtons_H::DrawShadedStyle,  &obButtons_H::DrawEtchedStyle,
                                            &obButtons_H::DrawThinStyle,    &obButtons_H::DrawHoverOnlyStyle,
                                            &obButtons_H::DrawSoftStyle,    &obButtons_H::DrawRoundedStyle};
  (this->*kRenderers[s_.ButtonStyle & 7])(points, colours, state, present);
  OleColor outline = colours[12];
  lastOutline_ = outline;
  if (present == 0) return;
  ManageBackBuffer(false);

  std::optional<QRegion> region;
  const QRegion windowRegion = mask().isEmpty() ? QRegion(rect()) : mask();
  if (present > 1) {
    const std::int32_t shape = s_.ButtonShape;
    if (shape >= 4 && shape <= 6) {
      if (s_.ButtonStyle == 2 && !pressed()) {
        region = s_.InnerRgn1;
      } else if (shape == 6) {
        region = windowRegion;
      }
    } else if (shape >= 7) {
      if (s_.Hovering && !pressed()) {
        if (s_.ButtonStyle != 2) outline = s_.HoverFaceColor;
        if (!(outline == SysColorToRGB(s_.BackColor) && s_.ButtonStyle != 2)) region = windowRegion;
      } else if (defaultLook()) {
        region = shape == 8 ? s_.InnerRgn2 : s_.InnerRgn1;
        if (s_.Value && s_.ButtonStyle != 2) outline = ShiftColor(s_.DarkColor, -32);
      }
    }
  }
  if (region) windowDC_.frameRegion(*region, outline);
  update();
}

void obButtons_H::UserControl_Resize() {
  memDC_.discard();
  ManageBackBuffer(true);
  if (s_.DrawingDelayed) return;
  sizeHandled_ = size();
  CreateShapeRegion();
  CalcLayout(false);
  RedrawButton();
}

void obButtons_H::UserControl_Paint() {
  s_.DrawingDelayed = false;
  RedrawButton();
}

void obButtons_H::ManageBackBuffer(bool create) {
  if (create) {
    UpdateCache("Font");
    if (!memDC_.exists()) memDC_.create(W(), H());
    return;
  }
  windowDC_.image() = memDC_.image().copy();
}

void obButtons_H::DrawRect(MemDC& dc, int left, int top, int right, int bottom, OleColor fillColour,
                           OleColor borderColour) {
  // A border of -1 outlines the rectangle in its fill colour.
  dc.selectPen(borderColour == -1 ? fillColour : borderColour);
  dc.selectBrush(fillColour);
  dc.rectangle(left, top, right, bottom);
}

// ---------------------------------------------------------------- shapes

namespace {

// Pixels of the triangle with a right angle at corner (cx, cy) whose legs run
// `leg` pixels along the edges (dx, dy give the directions into the button):
// a pixel belongs when its centre lies strictly inside.
QRegion cornerTriangle(int cx, int cy, int dx, int dy, int leg) {
  QRegion r;
  for (int i = 0; i < leg; ++i) {
    for (int j = 0; j < leg; ++j) {
      if (2 * (i + j) + 2 < 2 * leg) {
        const int x = dx > 0 ? cx + i : cx - 1 - i;
        const int y = dy > 0 ? cy + j : cy - 1 - j;
        r += QRect(x, y, 1, 1);
      }
    }
  }
  return r;
}

}  // namespace

void obButtons_H::CreateShapeRegion() {
  s_.ContentLeft = 0;
  s_.ContentRight = W();
  memDC_.clipTo(std::nullopt);
  s_.InnerRgn1.reset();
  s_.InnerRgn2.reset();

  const std::int32_t shape = s_.ButtonShape;
  const std::int32_t style = s_.ButtonStyle;
  QRegion main;
  bool cutLeft = false, cutRight = false;
  if (shape == 0) {
    main = QRegion(0, 0, W() + 1, H() + 1);
    cutLeft = cutRight = true;
  } else if (shape <= 3) {
    const int d = static_cast<int>(std::nearbyint(4.0f * ((static_cast<float>(H()) + 1.0f) / 4.0f)));
    int w = W();
    while (w - d < 5) w += 5;
    if (w != W()) {
      // The button widens itself so that its face keeps at least 5 pixels.
      DelayDrawing(true);
      resize(w, H());
      s_.ContentRight = W();
      s_.DrawingDelayed = false;
      ensureBuffer();
    }
    const int x2 = W() - d;
    const int x1 = (shape == 1 || shape == 3) ? d : 0;
    const int x3 = (shape == 2 || shape == 3) ? x2 + 1 : W() + 1;
    if (shape == 1 || shape == 3) s_.ContentLeft = d;
    if (shape == 2 || shape == 3) s_.ContentRight = x2;
    main = QRegion(QPolygon({QPoint(0, 0), QPoint(x1, H() + 1), QPoint(W() + 1, H() + 1), QPoint(x3, 0)}),
                   Qt::WindingFill);
    cutLeft = shape == 2;
    cutRight = shape == 1;
  } else if (shape <= 6) {
    main = QRegion(0, 0, W(), H(), QRegion::Ellipse);
    if (style != 5) {
      if (shape == 6) {
        memDC_.frameRegion(main, 0x000000);
      } else {
        const std::int32_t mode = s_.GradientMode;
        s_.GradientMode = 3;
        DrawGradient(0xFFFFFF, 0x808080);
        s_.GradientMode = mode;
      }
    }
    s_.InnerRgn1 = QRegion(1, 1, W() - 2, H() - 2, QRegion::Ellipse);
    s_.InnerRgn2 = QRegion(2, 2, W() - 4, H() - 4, QRegion::Ellipse);
  } else {
    // A shape cut from the picture; without a usable picture the window
    // keeps the region it has.
    if (s_.PicWidth == 0 || s_.PicHeight == 0 || s_.PicIsIcon != 0) return;
    s_.DrawingDelayed = true;
    std::int32_t fw = 0, fh = 0;
    ScaleToFit(W(), H(), fw, fh);
    if (fw <= 0 || fh <= 0) {
      s_.DrawingDelayed = false;
      return;
    }
    resize(fw, fh);
    s_.ContentRight = W();
    s_.DrawingDelayed = false;
    ensureBuffer();
    main = QRegion(0, 0, W(), H());
    PreparePicture(W(), H(), &main);
    const QRect box = main.boundingRect();
    if (s_.InnerRgn1) {
      const QRect b1 = s_.InnerRgn1->boundingRect();
      s_.InnerRgn1 = s_.InnerRgn1->translated(box.left() - b1.left() + 1, box.top() - b1.top() + 1);
    }
    if (s_.InnerRgn2) {
      const QRect b2 = s_.InnerRgn2->boundingRect();
      s_.InnerRgn2 = s_.InnerRgn2->translated(box.left() - b2.left() + 2, box.top() - b2.top() + 2);
    }
    if (shape == 8) {
      const std::int32_t mode = s_.GradientMode;
      s_.GradientMode = 3;
      DrawGradient(0xFFFFFF, 0x808080);
      s_.GradientMode = mode;
    } else {
      memDC_.frameRegion(main, SysColorToRGB(s_.BackColor));
    }
    memDC_.clipTo(s_.InnerRgn1);
  }

  const int w = W(), h = H();
  auto pixel = [](int x, int y) { return QRegion(x, y, 1, 1); };
  if (style == 1 || (style == 3 && isEnabled())) {
    if (cutLeft) {
      if (style != 3) main -= pixel(0, 0);
      main -= pixel(0, h - 1);
    }
    if (cutRight) main -= pixel(w - 1, h - 1) + pixel(w - 1, 0);
  } else if (style == 2 || style == 7) {
    if (cutLeft) main -= cornerTriangle(0, 0, 1, 1, 2) + cornerTriangle(0, h, 1, -1, 3);
    if (cutRight) main -= cornerTriangle(w, 0, -1, 1, 2) + cornerTriangle(w, h, -1, -1, 3);
  }
  setMask(main);
  if (s_.ContentRight == 0) s_.ContentRight = W();
}

// ---------------------------------------------------------------- Qt events

void obButtons_H::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  const QImage& img = windowDC_.image();
  if (img.isNull()) {
    p.fillRect(e->rect(), obcolour::toQColor(s_.BackColor));
    return;
  }
  p.drawImage(0, 0, img);
}

void obButtons_H::resizeEvent(QResizeEvent*) {
  UserControl_Resize();
}

void obButtons_H::showEvent(QShowEvent*) {
  UserControl_Show();
  UserControl_Paint();
}

void obButtons_H::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange && !inEnabledSetter_) enabledChanged();
  // The container's colour reaches its children as a palette change; it is
  // the ambient back colour unless the host set one.
  if (e->type() == QEvent::PaletteChange && !ambientBackColor_) AmbientChanged("BackColor");
  QWidget::changeEvent(e);
}

}  // namespace korvell
