#include "balloon.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "styles.h"

namespace korvell::hoverly {

namespace {

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic;
constexpr int kDefaultFontSize = 13;
constexpr int kFaceLength = 31;

int extent(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, -kMaxExtent, kMaxExtent));
}

ShadowLook readShadow(const Shadow& shadow) {
  return {shadow.Color(), extent(shadow.OffsetX()), extent(shadow.OffsetY()), shadow.Visible()};
}

void fill(QPainter& painter, const QRegion& region, const QBrush& brush) {
  for (const QRect& r : region) painter.fillRect(r, brush);
}

}  // namespace

BalloonLook readLook(const ToolTipStyle& style) {
  const auto text = style.TextStyle();
  const auto balloon = style.BalloonStyle();
  BalloonLook look;
  look.wavFile = style.WavFile();
  look.textColor = text->Color();
  look.font = text->Font();
  look.fontSize = text->FontSize();
  look.bold = text->Bold();
  look.italic = text->Italic();
  look.underline = text->Underline();
  look.leftMargin = extent(text->LeftMargin());
  look.rightMargin = extent(text->RightMargin());
  look.topMargin = extent(text->TopMargin());
  look.bottomMargin = extent(text->BottomMargin());
  look.textShadow = readShadow(*text->Shadow());
  look.balloonColor = balloon->Color();
  look.image = balloon->Image();
  look.curveIndex = extent(balloon->CurveIndex());
  look.balloonShadow = readShadow(*balloon->Shadow());
  return look;
}

QColor toQColor(ColorRef color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

QFont MakeFont(const QString& face, int size, bool bold, bool italic, bool underline) {
  QFont font(face.left(kFaceLength));
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setItalic(italic);
  font.setUnderline(underline);
  if (size < 0) {
    font.setPixelSize(std::min(-static_cast<std::int64_t>(size), std::int64_t{kMaxFontSize}));
    return font;
  }
  // A positive size is the height of the whole character cell (ascent plus
  // descent), which is larger than the pixel size Qt sets: start from the
  // proportional guess and step down until the cell fits.
  const int cell = size == 0 ? kDefaultFontSize : std::min(size, kMaxFontSize);
  font.setPixelSize(cell);
  const int height = QFontMetrics(font).height();
  if (height > cell) {
    int pixels = std::max(1, cell * cell / height);
    font.setPixelSize(pixels);
    while (pixels > 1 && QFontMetrics(font).height() > cell) font.setPixelSize(--pixels);
  }
  return font;
}

QString textLines(const QString& text) {
  QString lines = text;
  lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return lines;
}

QSize GetTextSize(const QString& text, const BalloonLook& look) {
  if (text.isEmpty()) return {0, 0};
  const QFont font = MakeFont(look.font, look.fontSize, look.bold, look.italic, look.underline);
  return QFontMetrics(font).boundingRect(QRect(), kTextFlags, textLines(text)).size();
}

BalloonLayout balloonLayout(QSize textSize, const BalloonLook& look) {
  const ShadowLook& bs = look.balloonShadow;
  const ShadowLook& ts = look.textShadow;
  std::int64_t width = std::int64_t{look.leftMargin} + textSize.width() + look.rightMargin;
  std::int64_t height = std::int64_t{look.topMargin} + textSize.height() + look.bottomMargin;
  if (bs.visible) {
    width += std::abs(bs.offsetX);
    height += std::abs(bs.offsetY);
  }
  if (ts.visible) {
    width += std::abs(ts.offsetX);
    height += std::abs(ts.offsetY);
  }
  BalloonLayout layout;
  layout.window =
      QSize(std::clamp<std::int64_t>(width, 0, kMaxExtent), std::clamp<std::int64_t>(height, 0, kMaxExtent));

  // Balloon and shadow start as the whole window; each axis then gives the
  // shadow's offset to one of them as a start and takes it off both sizes.
  int bx = 0, by = 0, sx = 0, sy = 0;
  int w = layout.window.width(), h = layout.window.height();
  if (bs.visible) {
    (bs.offsetX > 0 ? sx : bx) = std::abs(bs.offsetX);
    (bs.offsetY > 0 ? sy : by) = std::abs(bs.offsetY);
    w = std::max(0, w - std::abs(bs.offsetX));
    h = std::max(0, h - std::abs(bs.offsetY));
    layout.shadow = QRect(sx, sy, w, h);
  }
  layout.balloon = QRect(bx, by, w, h);

  layout.text = QPoint(bx + look.leftMargin, by + look.topMargin);
  layout.textShadow = layout.text;
  if (ts.visible) {
    if (ts.offsetX > 0)
      layout.textShadow.rx() += ts.offsetX;
    else
      layout.text.rx() -= ts.offsetX;
    if (ts.offsetY > 0)
      layout.textShadow.ry() += ts.offsetY;
    else
      layout.text.ry() -= ts.offsetY;
  }
  return layout;
}

QPoint balloonPosition(QSize size, QPoint cursor, const QRect& screen) {
  constexpr int kRight = 12, kBelow = 20, kGap = 4;
  int x = cursor.x() + kRight;
  int y = cursor.y() + kBelow;
  if (x + size.width() > screen.x() + screen.width()) x = cursor.x() - kGap - size.width();
  if (y + size.height() > screen.y() + screen.height()) y = cursor.y() - kGap - size.height();
  x = std::max(screen.x(), std::min(x, screen.x() + screen.width() - size.width()));
  y = std::max(screen.y(), std::min(y, screen.y() + screen.height() - size.height()));
  return {x, y};
}

QRegion CreateRegion(const QRect& rect, int curve) {
  if (curve < 1 || rect.isEmpty()) return QRegion(rect);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect), curve / 2.0, curve / 2.0);
  return QRegion(path.toFillPolygon().toPolygon());
}

QRegion FrameRegion(const QRegion& region) {
  const QRegion inner = region & region.translated(1, 0) & region.translated(-1, 0) &
                        region.translated(0, 1) & region.translated(0, -1);
  return region - inner;
}

void DrawToolTip(QPainter& painter, const QString& text, const BalloonLook& look) {
  const QSize textSize = GetTextSize(text, look);
  const BalloonLayout layout = balloonLayout(textSize, look);

  // What the corners and the strip beside a shadow show: the background the
  // system paints under every tooltip.
  painter.fillRect(QRect(QPoint(0, 0), layout.window), toQColor(DefaultBalloonColor()));

  if (look.balloonShadow.visible) {
    fill(painter, CreateRegion(layout.shadow, look.curveIndex), toQColor(look.balloonShadow.color));
  }
  const QRegion balloon = CreateRegion(layout.balloon, look.curveIndex);
  if (!look.image.isNull()) {
    painter.setBrushOrigin(0, 0);  // the picture is tiled from the window's top left
    fill(painter, balloon, QBrush(look.image));
  } else {
    fill(painter, balloon, toQColor(look.balloonColor));
  }
  fill(painter, FrameRegion(balloon), kFrameColor);

  if (text.isEmpty()) return;
  const QString lines = textLines(text);
  painter.setFont(MakeFont(look.font, look.fontSize, look.bold, look.italic, look.underline));
  const auto drawAt = [&](QPoint at, ColorRef color) {
    painter.setPen(toQColor(color));
    painter.drawText(QRect(at, QSize(kMaxExtent, kMaxExtent)), kTextFlags | Qt::TextDontClip, lines);
  };
  if (look.textShadow.visible) drawAt(layout.textShadow, look.textShadow.color);
  drawAt(layout.text, look.textColor);
}

}  // namespace korvell::hoverly
