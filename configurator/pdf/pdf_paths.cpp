// Path segments and shapes, and the painting operators.
#include <cmath>
#include <stdexcept>

#include "clsPDFWriter.h"
#include "pdf_format.h"

namespace korvell::pdf {

namespace {
const float kDegree = static_cast<float>(3.141592 / 180);
constexpr long kMaxArcPoints = 1000000;

// A shape's computed coordinate, rounded to single precision once.
float F(double v) {
  return static_cast<float>(v);
}
}  // namespace

void clsPDFWriter::PaintPath(std::int32_t Options) {
  if ((Options & 7) == 7) {
    WriteLine("b");
  } else if ((Options & 5) == 5) {
    WriteLine("B");
  } else if (Options & 4) {
    WriteLine("f");  // filling closes the path by itself
  } else {
    if (Options & 2) WriteLine("h");
    if (Options & 1) WriteLine("S");
  }
}

void clsPDFWriter::MoveTo(float X, float Y) {
  RequireContent();
  WriteLine(Pt(X) + " " + Pt(Y) + " m");
}

void clsPDFWriter::LineTo(float X, float Y, std::int32_t Options) {
  RequireContent();
  WriteLine(Pt(X) + " " + Pt(Y) + " l");
  PaintPath(Options);
}

void clsPDFWriter::Curve(float X1, float Y1, float X2, float Y2, float X3, float Y3, std::int32_t Options) {
  RequireContent();
  WriteLine(Pt(X1) + " " + Pt(Y1) + " " + Pt(X2) + " " + Pt(Y2) + " " + Pt(X3) + " " + Pt(Y3) + " c");
  PaintPath(Options);
}

void clsPDFWriter::Rectangle(float X, float Y, float xdim, float ydim, std::int32_t Options, float& Ray) {
  RequireContent();
  WriteLine("n");  // drops an unpainted path built before
  if (!(Ray > 0)) {
    WriteLine(Pt(X) + " " + Pt(Y) + " " + Pt(xdim) + " " + Pt(ydim) + " re");
    PaintPath(Options);
    return;
  }
  const double W = xdim, H = ydim;
  if (F(W / 2) < Ray) Ray = F(W / 2);
  if (F(H / 2) < Ray) Ray = F(H / 2);
  const double R = Ray;
  const double k = F(0.55 * R);  // 0.55, not the 0.5523 of an exact quarter circle
  const double x = X, y = Y;
  MoveTo(F(x + R), F(y));
  LineTo(F(x + W - R), F(y), 0);
  Curve(F(x + W - R + k), F(y), F(x + W), F(y + R - k), F(x + W), F(y + R), 0);
  LineTo(F(x + W), F(y + H - R), 0);
  Curve(F(x + W), F(y + H - R + k), F(x + W - R + k), F(y + H), F(x + W - R), F(y + H), 0);
  LineTo(F(x + R), F(y + H), 0);
  Curve(F(x + R - k), F(y + H), F(x), F(y + H - R + k), F(x), F(y + H - R), 0);
  LineTo(F(x), F(y + R), 0);
  Curve(F(x), F(y + R - k), F(x + R - k), F(y), F(x + R), F(y), 0);
  PaintPath(Options);
}

void clsPDFWriter::DrawCircle(float X, float Y, float Ray, std::int32_t Options) {
  RequireContent();
  const double x = X, y = Y, R = Ray;
  const double k = F(0.55 * R);
  MoveTo(F(x), F(y - R));
  Curve(F(x + k), F(y - R), F(x + R), F(y - k), F(x + R), F(y), 0);
  Curve(F(x + R), F(y + k), F(x + k), F(y + R), F(x), F(y + R), 0);
  Curve(F(x - k), F(y + R), F(x - R), F(y + k), F(x - R), F(y), 0);
  Curve(F(x - R), F(y - k), F(x - k), F(y - R), F(x), F(y - R), 0);
  PaintPath(Options);
}

void clsPDFWriter::Arc(float X, float Y, float Ray, float StartAngle, float EndAngle, float Ratio, bool& Pie,
                       float Rotate, std::int16_t Quality, std::int32_t Options) {
  RequireContent();
  const float end = EndAngle;
  const float step = Quality;
  auto inRange = [&](float a) { return Quality >= 0 ? a <= end : a >= end; };
  // The angle must reach EndAngle: a step of 0, or one too small to change the
  // angle, would write lines until the disk is full.
  long points = 0;
  for (float a = StartAngle; inRange(a); a += step) {
    if (a + step == a)
      throw std::invalid_argument("Arc: a step of " + std::to_string(Quality) +
                                  " degrees never reaches the end angle");
    if (++points > kMaxArcPoints) throw std::length_error("Arc: more than a million points");
  }

  WriteLine("n");
  MoveTo(X, Y);
  if (Options & 4) Pie = true;  // a filled arc is always a pie
  const float s0 = F(std::sin(static_cast<double>(-kDegree * Rotate)));
  const float c0 = F(std::cos(static_cast<double>(-kDegree * Rotate)));
  bool first = true;
  for (float a = StartAngle; inRange(a); a += step) {
    const float t = kDegree * a;
    const float u = F(static_cast<double>(Ray) * std::cos(static_cast<double>(t)));
    const float v = F(static_cast<double>(Ratio) * Ray * std::sin(static_cast<double>(t)));
    const float dx = F(static_cast<double>(c0) * u + static_cast<double>(s0) * v);
    const float dy = F(static_cast<double>(c0) * v - static_cast<double>(s0) * u);
    const float px = F(static_cast<double>(X) + dx), py = F(static_cast<double>(Y) + dy);
    if (!Pie && first) MoveTo(px, py);
    first = false;
    LineTo(px, py, 0);
  }
  if (Pie) LineTo(X, Y, 0);
  PaintPath(Options);
}

}  // namespace korvell::pdf
