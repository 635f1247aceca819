#include "artwork.h"

#include <QDir>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "sheetgeometry.h"

namespace korvell::artwork {

namespace {

const QColor kBody(0x3B, 0x42, 0x4B);  // the keyboard's housing
const QColor kBodyEdge(0x23, 0x28, 0x2E);
const QColor kSeat(0xB9, 0xC0, 0xC7);  // a key's seat, around its box
const QColor kSeatEdge(0x7C, 0x85, 0x8E);
const QColor kInk(0x1F, 0x3F, 0x7F);     // the system's blue
const QColor kAccent(0xE0, 0x7A, 0x1F);  // the scale's pan and the tag

QImage whiteImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

QFont sansFont(int pixelSize, bool bold) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  return f;
}

// A counter scale seen from the front, in the square `r`: a pan on a column
// over a base with a small display.
void drawScale(QPainter& p, const QRectF& r, const QColor& ink) {
  const qreal u = r.width() / 10.0;
  p.save();
  p.translate(r.topLeft());
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawRoundedRect(QRectF(1 * u, 1.5 * u, 8 * u, 1.2 * u), 0.5 * u, 0.5 * u);  // pan
  p.setBrush(ink);
  p.drawRect(QRectF(4.4 * u, 2.7 * u, 1.2 * u, 3.3 * u));                     // column
  p.drawRoundedRect(QRectF(0.5 * u, 6 * u, 9 * u, 3 * u), 0.6 * u, 0.6 * u);  // base
  p.setBrush(QColor(0xD8, 0xF0, 0xC8));
  p.drawRect(QRectF(2 * u, 6.8 * u, 6 * u, 1.3 * u));  // display
  p.restore();
}

}  // namespace

QImage keyboardPicture(int pxPerCm) {
  const int side = static_cast<int>(kTastaturSide * static_cast<float>(pxPerCm));
  QImage image = whiteImage(side, side);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Page centimetres (y upwards) to picture pixels.
  const auto px = [&](float x, float y) {
    return QPointF((x - kTastaturX) * static_cast<float>(pxPerCm),
                   (kTastaturY - y) * static_cast<float>(pxPerCm));
  };
  const qreal cm = pxPerCm;

  // The housing: from a little left of the first column to a little right
  // of the last, from under the last row to a display strip above the first.
  const float left = kBoksVenstre.front() - 0.3f, right = kBoksVenstre.back() + 1.39f + 0.3f;
  const float bottom = kSheetRows.back().boksBunn - 0.35f,
              top = kSheetRows.front().boksBunn + kBoksHoyde + 1.1f;
  const QRectF body(px(left, top), px(right, bottom));
  p.setPen(QPen(kBodyEdge, 0.08 * cm));
  QLinearGradient shade(body.topLeft(), body.bottomLeft());
  shade.setColorAt(0, kBody.lighter(115));
  shade.setColorAt(1, kBody);
  p.setBrush(shade);
  p.drawRoundedRect(body, 0.45 * cm, 0.45 * cm);

  // The display strip over the keys.
  const QRectF display(px(left + 0.4f, top - 0.2f), px(right - 0.4f, top - 0.85f));
  p.setPen(QPen(kBodyEdge, 0.04 * cm));
  p.setBrush(QColor(0x9F, 0xB8, 0x8C));
  p.drawRoundedRect(display, 0.1 * cm, 0.1 * cm);

  // One seat per key place, a little larger than the box printed over it,
  // so that every key shows its edge whatever its colour; the places of
  // the function names in the last row get seats of a middle width.
  p.setPen(QPen(kSeatEdge, 0.03 * cm));
  p.setBrush(kSeat);
  const float rim = 0.07f;
  for (std::size_t rad = 0; rad < kSheetRows.size(); ++rad) {
    for (std::size_t kol = 0; kol < kBoksVenstre.size(); ++kol) {
      float w = kBoksBredde[rad][kol];
      if (w == 0) w = 1.37f;
      const float x = kBoksVenstre[kol], y = kSheetRows[rad].boksBunn;
      p.drawRoundedRect(QRectF(px(x - rim, y + kBoksHoyde + rim), px(x + w + rim, y - rim)), 0.08 * cm,
                        0.08 * cm);
    }
  }
  return image;
}

namespace {

// A logo: a mark in the square at the left, drawn by `mark` for a height h,
// and a bold word beside it in the system's blue.
template <typename Mark>
QImage wordMark(int width, int height, const QString& word, qreal wordSize, Mark mark) {
  QImage image = whiteImage(width, height);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const qreal h = height;
  mark(p, h);
  p.setPen(kInk);
  p.setFont(sansFont(static_cast<int>(wordSize * h), true));
  p.drawText(QRectF(1.05 * h, 0, width - 1.05 * h, h), Qt::AlignLeft | Qt::AlignVCenter, word);
  return image;
}

}  // namespace

QImage korvellLogo(int width, int height) {
  return wordMark(width, height, QStringLiteral("Korvell"), 0.62, [width](QPainter& p, qreal h) {
    drawScale(p, QRectF(0.08 * h, 0.1 * h, 0.8 * h, 0.8 * h), kInk);
    // An underline in the pan's colour ties the word to the scale.
    p.fillRect(QRectF(1.05 * h, 0.84 * h, width - 1.2 * h, 0.06 * h), kAccent);
  });
}

QImage qaLogo(int width, int height) {
  return wordMark(width, height, QStringLiteral("QA"), 0.6, [](QPainter& p, qreal h) {
    // A round seal with a check mark.
    p.setPen(QPen(kInk, 0.06 * h));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(0.1 * h, 0.1 * h, 0.8 * h, 0.8 * h));
    QPainterPath tick;
    tick.moveTo(0.3 * h, 0.52 * h);
    tick.lineTo(0.45 * h, 0.67 * h);
    tick.lineTo(0.72 * h, 0.33 * h);
    p.setPen(QPen(kAccent, 0.1 * h, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
  });
}

QImage articleListIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal u = size / 32.0;
  // A sheet with rows: a number column and a name column.
  p.setPen(QPen(kInk, 1.2 * u));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(4 * u, 2.5 * u, 20 * u, 27 * u), 2 * u, 2 * u);
  for (int row = 0; row < 5; ++row) {
    const qreal y = (8 + row * 4.5) * u;
    p.fillRect(QRectF(7 * u, y, 3.5 * u, 1.8 * u), kInk);
    p.fillRect(QRectF(12 * u, y, 9 * u, 1.8 * u), kInk.lighter(170));
  }
  // A price tag hanging over its corner.
  QPainterPath tag;
  tag.moveTo(18 * u, 17 * u);
  tag.lineTo(25 * u, 17 * u);
  tag.lineTo(30 * u, 22.5 * u);
  tag.lineTo(25 * u, 28 * u);
  tag.lineTo(18 * u, 28 * u);
  tag.closeSubpath();
  p.setPen(QPen(kAccent.darker(130), 1 * u));
  p.setBrush(kAccent);
  p.drawPath(tag);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(25.5 * u, 22.5 * u), 1.4 * u, 1.4 * u);
  return image;
}

QImage labelStrip(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient band(0, 0, width, 0);
  band.setColorAt(0, kInk);
  band.setColorAt(1, kInk.lighter(160));
  p.fillRect(image.rect(), band);
  const qreal h = height;
  // Labels running along the strip, each with a bar code and two text lines.
  for (qreal x = 0.3 * h; x + 2.6 * h < width; x += 3.2 * h) {
    const QRectF label(x, 0.15 * h, 2.6 * h, 0.7 * h);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(label, 0.12 * h, 0.12 * h);
    const qreal pitch = 0.09 * h;
    for (int bar = 0; bar < 9; ++bar) {
      const qreal w = (bar % 3 == 0 ? 1.6 : 0.8) * pitch * 0.6;
      p.fillRect(QRectF(label.left() + 0.15 * h + bar * pitch, label.top() + 0.12 * h, w, 0.46 * h),
                 Qt::black);
    }
    p.fillRect(QRectF(label.left() + 1.2 * h, label.top() + 0.14 * h, 1.2 * h, 0.1 * h), kInk);
    p.fillRect(QRectF(label.left() + 1.2 * h, label.top() + 0.36 * h, 0.8 * h, 0.1 * h), kAccent);
  }
  return image;
}

bool writeSheetPictures(const QString& folder, QString* error) {
  if (!QDir().mkpath(folder)) {
    if (error) *error = QStringLiteral("cannot make ") + folder;
    return false;
  }
  // At the sizes the sheet prints them: 60 pixels to the centimetre for the
  // logos (4.5 x 1.2 and 4 x 1 cm), 30 for the keyboard (a 480-pixel square).
  const std::pair<const char*, QImage> pictures[] = {
      {"tastatur.bmp", keyboardPicture(30)},
      {"qa_logo_pdf.bmp", qaLogo(270, 72)},
      {"kor_logo_pdf.bmp", korvellLogo(240, 60)},
  };
  for (const auto& [name, image] : pictures) {
    const QString file = folder + QLatin1Char('/') + QLatin1String(name);
    if (!image.convertToFormat(QImage::Format_RGB888).save(file, "BMP")) {
      if (error) *error = QStringLiteral("cannot write ") + file;
      return false;
    }
  }
  return true;
}

}  // namespace korvell::artwork
