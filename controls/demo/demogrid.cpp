#include "demogrid.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include "obButtons_H.h"

namespace korvell {

namespace {

const char* const kStyleNames[] = {"0 Classic", "1 Framed",    "2 Shaded", "3 Etched",
                                   "4 Thin",    "5 HoverOnly", "6 Soft",   "7 Rounded"};
constexpr int kButtonW = 104;
constexpr int kButtonH = 30;

obButtons_H* makeButton(QWidget* container, const QString& name) {
  auto* b = new obButtons_H(container);
  b->setObjectName(name);
  b->resize(kButtonW, kButtonH);
  b->setFixedSize(kButtonW, kButtonH);
  b->InitProperties();
  return b;
}

}  // namespace

QImage demoPicture(int size) {
  QImage img(size, size, QImage::Format_RGB32);
  img.fill(QColor(255, 0, 255));
  QPainter p(&img);
  p.setPen(QPen(QColor(60, 0, 0), 2));
  p.setBrush(QColor(220, 40, 40));
  p.drawEllipse(QRect(2, 2, size - 5, size - 5));
  return img;
}

const QStringList& DemoGrid::stateNames() {
  static const QStringList names = {"rest", "hover", "pressed", "default", "set", "disabled"};
  return names;
}

DemoGrid::DemoGrid(QWidget* parent) : QWidget(parent) {
  setObjectName("DemoGrid");
  setWindowTitle("obButtons_H");
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, obcolour::toQColor(obcolour::kButtonFace));
  setPalette(pal);
  auto* grid = new QGridLayout(this);
  grid->setSpacing(6);
  for (int c = 0; c < stateNames().size(); ++c) grid->addWidget(new QLabel(stateNames()[c]), 0, c + 1);
  const StdPicture picture = StdPicture::fromImage(demoPicture(16));
  for (int style = 0; style < 8; ++style) {
    grid->addWidget(new QLabel(kStyleNames[style]), style + 1, 0);
    for (int c = 0; c < stateNames().size(); ++c) {
      const QString state = stateNames()[c];
      auto* b = makeButton(this, QString("Style%1_%2").arg(style).arg(state));
      b->ButtonStyle(style);
      b->Caption("&Button");
      if (style % 2 == 1) b->Picture(picture), b->PictureAlign(1);
      if (state == "set") b->Mode(1), b->Value(true);
      if (state == "default") b->AmbientDisplayAsDefault(true);
      if (state == "disabled") b->Enabled(false);
      if (state == "hover") b->previewState(true, false);
      if (state == "pressed") b->previewState(true, true);
      grid->addWidget(b, style + 1, c + 1);
    }
  }
  // The shapes, in the classic style at rest.
  auto* shapes = new QLabel("shapes");
  grid->addWidget(shapes, 9, 0);
  auto* row = new QWidget(this);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  for (int shape = 0; shape <= 6; ++shape) {
    auto* b = makeButton(row, QString("Shape%1").arg(shape));
    b->setFixedSize(shape >= 1 && shape <= 3 ? 110 : 84, kButtonH + 10);
    b->ButtonStyle(shape >= 4 ? 2 : 0);
    b->Caption(QString("Shape %1").arg(shape));
    b->ButtonShape(shape);
    rowLayout->addWidget(b);
  }
  auto* custom = makeButton(row, "Shape7");
  custom->setFixedSize(40, 40);
  custom->Picture(StdPicture::fromImage(demoPicture(40)));
  custom->ButtonShape(7);
  rowLayout->addWidget(custom);
  rowLayout->addStretch();
  grid->addWidget(row, 9, 1, 1, stateNames().size());
}

}  // namespace korvell
