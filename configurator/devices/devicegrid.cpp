#include "devicegrid.h"

#include <QPainter>
#include <QPainterPath>
#include <cctype>

namespace korvell::korapp {

namespace {

QPixmap disc(QColor fill, bool tick) {
  QPixmap p(16, 16);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(fill.darker(140));
  g.setBrush(fill);
  g.drawEllipse(QRectF(0.5, 0.5, 15, 15));
  g.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (tick) {
    g.drawPolyline(QPolygonF({QPointF(4, 8.5), QPointF(7, 11.5), QPointF(12, 5)}));
  } else {
    g.drawLine(QPointF(5, 5), QPointF(11, 11));
    g.drawLine(QPointF(11, 5), QPointF(5, 11));
  }
  return p;
}

QPixmap warning() {
  QPixmap p(16, 16);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  QPainterPath t;
  t.moveTo(8, 1);
  t.lineTo(15, 15);
  t.lineTo(1, 15);
  t.closeSubpath();
  g.setPen(QColor(150, 120, 0));
  g.setBrush(QColor(250, 210, 0));
  g.drawPath(t);
  g.setPen(QPen(Qt::black, 2));
  g.drawLine(QPointF(8, 6), QPointF(8, 10));
  g.drawPoint(QPointF(8, 13));
  return p;
}

// Runs `paint` on the whole of rows [top, bottom] with the grid's current
// cell, selection and fill style kept, and one repaint at the end.
template <typename Paint>
void paintRows(ui::FlexGrid& g, int top, int bottom, Paint&& paint) {
  g.setRedraw(false);
  const int col = g.Col(), row = g.Row(), colSel = g.ColSel(), rowSel = g.RowSel(), fill = g.FillStyle();
  g.setFillStyle(1);
  g.setCol(g.FixedCols());
  g.setRow(top);
  g.setColSel(g.Cols() - 1);
  g.setRowSel(bottom);
  paint();
  g.setCol(col);
  g.setRow(row);
  g.setColSel(colSel);
  g.setRowSel(rowSel);
  g.setFillStyle(fill);
  g.setRedraw(true);
}

}  // namespace

std::unique_ptr<ui::ImageList> makeOnlinePictures() {
  auto list = std::make_unique<ui::ImageList>(16);
  list->setPicture(kNotAnswering, disc(QColor(210, 30, 30), false));
  list->setPicture(kWarning, warning());
  list->setPicture(kAnswering, disc(QColor(30, 160, 50), true));
  return list;
}

bool isTrueFlag(const std::string& flagg) {
  std::string t;
  for (char c : flagg) {
    if (c != ' ') t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (t == "true") return true;
  if (t.empty()) return false;
  const std::size_t start = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (start == t.size()) return false;
  bool nonZero = false;
  for (std::size_t i = start; i < t.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    nonZero = nonZero || t[i] != '0';
  }
  return nonZero;
}

void settEnhetCelle(ui::FlexGrid& g, int rad, int kolonne, bool avkrysset) {
  g.setRow(rad);
  g.setCol(kolonne);
  g.setCellFontName(QString::fromLatin1(kTickFont));
  g.setCellFontSize(kTickFontSize);
  g.setCellAlignment(ui::FlexGrid::kCenterCenter);
  g.setText(avkrysset ? kTicked : kUnticked);
}

void settEnhetTekst(ui::FlexGrid& g, int rad, bool avkrysset) {
  g.setTextMatrix(rad, kAktivColumn, avkrysset ? kTicked : kUnticked);
}

void settOnlineBilde(ui::FlexGrid& g, const ui::ImageList& bilder, int rad, bool online) {
  g.setRow(rad);
  g.setCol(kOnlineColumn);
  g.setCellPictureAlignment(ui::FlexGrid::kCenterCenter);
  // The picture alone reads as nothing to a screen reader.
  g.setCellPicture(bilder.Picture(online ? kAnswering : kNotAnswering),
                   online ? QStringLiteral("Svarer") : QStringLiteral("Svarer ikke"));
}

void nullstillGridFarger(ui::FlexGrid& g) {
  paintRows(g, g.FixedRows(), g.Rows() - 1, [&] {
    g.setCellBackColor(g.BackColor());
    g.setCellForeColor(g.ForeColor());
  });
  g.Refresh();
}

void merkGridRad(ui::FlexGrid& g, int rad) {
  paintRows(g, rad, rad, [&] {
    g.setCellBackColor(ui::kSysHighlight);
    g.setCellForeColor(ui::kSysHighlightText);
  });
}

}  // namespace korvell::korapp
