// The eight button styles. Every renderer paints in the same order: face,
// picture, caption, edges, focus outline; the edges are up to three rings of
// one-pixel lines whose colours each style picks by its state.
#include "obButtons_H.h"

namespace korvell {

using obcolour::ShiftColor;
using obcolour::SysColorToRGB;

namespace {

constexpr OleColor kNone = -1;
constexpr OleColor kWhite = 0xFFFFFF;
constexpr OleColor kGrey = 0x808080;
constexpr OleColor kBlack = 0x000000;

template <typename Colours>
void setEdges(Colours& c, int first, int last, OleColor colour) {
  for (int i = first; i <= last; ++i) c[static_cast<std::size_t>(i)] = colour;
}

}  // namespace

OleColor obButtons_H::focusColourOf(OleColor face) const {
  return (s_.ButtonShape >= 1 && s_.ButtonShape <= 3) ? ShiftColor(face, -48) : kNone;
}

template <typename EdgeStep>
void obButtons_H::drawSkeleton(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                               std::int16_t& present, EdgeStep edgeStep) {
  const OleColor F = (s_.Mode > 0 && s_.Value) ? s_.ValueFaceColor : s_.FaceColor;
  OleColor gradientTo = SysColorToRGB(s_.GradientColor);
  OleColor hover = s_.HoverFaceColor;
  DrawBackground(F, state, present, gradientTo, hover);
  if (present == 0) return;
  OleColor T = (!isEnabled() && s_.Mode > 0) ? kGrey : kNone;
  bool singlePass = s_.Mode > 0;
  DrawCaption(F, T, s_.Value, singlePass);
  if (s_.ButtonShape < 4) {
    // The edge step also picks the focus colour.
    if (shownSet()) {
      T = kBlack;
    } else if (const OleColor fc = focusColourOf(F); fc != kNone) {
      T = fc;
    }
    edgeStep(state);
    DrawEdges(points, colours, state, -1);
  }
  finishSkeleton(colours, present);
  bool aroundContent = false;
  DrawFocus(T, s_.Value, aroundContent, points);
}

void obButtons_H::finishSkeleton(EdgeColourArray& colours, std::int16_t& present) {
  if (s_.ButtonShape < 6 || (s_.ButtonShape == 6 && !s_.Hovering && !pressed())) {
    present = 1;
  } else {
    colours[12] = kBlack;
  }
}

void obButtons_H::DrawClassicStyle(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                                   std::int16_t& present) {
  drawSkeleton(points, colours, state, present, [&](std::int16_t& st) {
    if (shownSet()) st = 3;
    setEdges(colours, 1, 12, kNone);
    switch (st) {
      case 0:
        setEdges(colours, 5, 6, 0xE9E9E9);
        setEdges(colours, 7, 8, kGrey);
        break;
      case 1:
        setEdges(colours, 1, 2, 0xE9E9E9);
        setEdges(colours, 3, 4, kGrey);
        setEdges(colours, 5, 6, kWhite);
        setEdges(colours, 7, 8, kBlack);
        break;
      case 2:
        setEdges(colours, 7, 8, kGrey);
        break;
      default:
        setEdges(colours, 7, 8, 0xE9E9E9);
        break;
    }
    setEdges(colours, 9, 10, (shownSet() || defaultLook()) ? kBlack : kWhite);
    setEdges(colours, 11, 12, shownSet() ? kWhite : kBlack);
  });
}

void obButtons_H::DrawFramedStyle(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                                  std::int16_t& present) {
  drawSkeleton(points, colours, state, present, [&](std::int16_t& st) {
    if (shownSet()) {
      st = 2;
    } else if (st != 2) {
      st = 1;
    }
    const bool sunk = st == 2;
    for (int i : {1, 2, 5, 6}) colours[static_cast<std::size_t>(i)] = sunk ? kGrey : kWhite;
    for (int i : {3, 4, 7, 8}) colours[static_cast<std::size_t>(i)] = sunk ? kWhite : kGrey;
    setEdges(colours, 9, 12, kBlack);
  });
}

void obButtons_H::DrawThinStyle(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                                std::int16_t& present) {
  drawSkeleton(points, colours, state, present, [&](std::int16_t& st) {
    setEdges(colours, 1, 8, kNone);
    if (shownSet()) {
      st = 2;
    } else if (st != 2) {
      st = 1;
    }
    setEdges(colours, 9, 10, st == 2 ? kGrey : kWhite);
    setEdges(colours, 11, 12, st == 2 ? kWhite : kGrey);
  });
}

void obButtons_H::DrawSoftStyle(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                                std::int16_t& present) {
  drawSkeleton(points, colours, state, present, [&](std::int16_t& st) {
    const OleColor light = ShiftColor(0xDFDFDF, 8);
    setEdges(colours, 1, 4, kNone);
    st = (shownSet() || pressed()) ? 1 : 0;
    const OleColor upper = st == 0 ? light : kGrey;
    const OleColor lower = st == 0 ? kGrey : light;
    for (int i : {5, 6, 9, 10}) colours[static_cast<std::size_t>(i)] = upper;
    for (int i : {7, 8, 11, 12}) colours[static_cast<std::size_t>(i)] = lower;
  });
}

void obButtons_H::DrawShadedStyle(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                                  std::int16_t& present) {
  const bool enabled = isEnabled();
  const OleColor B = (s_.Mode > 0 && s_.Value) ? s_.ValueFaceColor : s_.FaceColor;
  OleColor F = B;
  if (s_.Mode == 0) {
    if (pressed() && s_.GradientMode == 0) {
      F = s_.DarkColor;
    } else {
      F = enabled ? B : ShiftColor(B, -24, true);
    }
  }
  const OleColor T = enabled ? kBlack : ShiftColor(F, -104, true);
  OleColor gradientTo = 0;
  if (s_.ButtonShape < 7)
    gradientTo = s_.GradientMode != 0 ? ShiftColor(SysColorToRGB(s_.GradientColor), 48, true) : F;
  OleColor hover = s_.HoverFaceColor;
  DrawBackground(F, state, present, gradientTo, hover);
  if (present == 0) return;
  bool singlePass = true;
  DrawCaption(F, T, s_.Value, singlePass);
  if (s_.ButtonShape >= 4) {
    if (defaultLook() && !s_.Hovering) {
      colours[12] = 0xEF826B;
    } else if (s_.Hovering) {
      colours[12] = 0x0096E7;
    } else {
      present = 1;
    }
    return;
  }
  if (enabled) {
    if (shownSet()) state = defaultLook() ? 1 : 2;
    if (cursorOver() && (s_.StateFlags & kFlagHeld) == 0) {
      state = 3;
    } else if (state == 1 && !s_.ShowFocusRect) {
      state = 0;
    }
    auto S = [&](int n) { return ShiftColor(B, n, true); };
    const std::array<std::array<OleColor, 4>, 8> table = {{
        {S(-10), 0xF0D1B5, S(-22), 0x6BCBFF},
        {S(+10), 0xF7D7BD, S(-24), 0x8CDBFF},
        {S(-24), 0xF0D1B5, B, 0x6BCBFF},
        {S(-32), 0xE7AE8C, S(+10), 0x31B2FF},
        {S(-5), 0xE7AE8C, S(-32), 0x31B2FF},
        {S(+16), 0xFFDFBF, S(-32), 0xA6E9FF},
        {S(-36), 0xE7AE8C, S(+5), 0x31B2FF},
        {S(-48), 0xEF826B, S(+16), 0x0096E7},
    }};
    for (std::size_t i = 0; i < 8; ++i) colours[i + 1] = table[i][static_cast<std::size_t>(state)];
    setEdges(colours, 9, 12, 0x733C00);
  } else {
    setEdges(colours, 1, 8, kNone);
    setEdges(colours, 9, 12, ShiftColor(B, -84, true));
  }
  DrawEdges(points, colours, state, -1);
  const int w = W(), h = H();
  if (s_.ContentLeft == 0) {
    memDC_.setPixel(1, h - 2, colours[9]);
    memDC_.setPixel(1, 1, colours[9]);
  }
  if (w == s_.ContentRight) {
    memDC_.setPixel(w - 2, h - 2, colours[9]);
    memDC_.setPixel(w - 2, 1, colours[9]);
  }
}

void obButtons_H::DrawEtchedStyle(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                                  std::int16_t& present) {
  const bool enabled = isEnabled();
  OleColor F = s_.FaceColor;
  if (s_.Mode > 0 && s_.Value) F = s_.ValueFaceColor;
  if (s_.Mode == 0 && pressed()) F = s_.DarkColor;
  OleColor gradientTo = SysColorToRGB(s_.GradientColor);
  OleColor hover = s_.HoverFaceColor;
  DrawBackground(F, state, present, gradientTo, hover);
  if (present == 0) return;
  const OleColor T = enabled ? kGrey : ShiftColor(kGrey, -16);
  bool singlePass = true;
  // Caption and picture never move in this style.
  DrawCaption(F, T, false, singlePass);
  if (s_.ButtonShape < 4) {
    const OleColor E = ShiftColor(kGrey, -26);
    if (enabled || s_.Mode > 0) {
      setEdges(colours, 1, 4, kNone);
      if (s_.Mode > 0) state = shownSet() ? 2 : 3;
      if (state < 2) state = 1;
      setEdges(colours, 5, 6, state == 2 ? F : kWhite);
      setEdges(colours, 7, 10, E);
      setEdges(colours, 11, 12, kWhite);
    } else {
      setEdges(colours, 1, 8, F);
      setEdges(colours, 9, 12, E);
    }
    DrawEdges(points, colours, state, -1);
  }
  finishSkeleton(colours, present);
  OleColor focus = 0xCC9999;
  bool aroundContent = true;
  DrawFocus(focus, true, aroundContent, points);
}

void obButtons_H::DrawHoverOnlyStyle(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                                     std::int16_t& present) {
  const OleColor F = (s_.Mode > 0 && s_.Value) ? s_.ValueFaceColor : s_.FaceColor;
  OleColor T2 = kBlack;
  if ((s_.Mode == 0 || !s_.Value) && s_.ButtonShape > 0) T2 = ShiftColor(s_.ContainerBackColor, -32);
  OleColor gradientTo = SysColorToRGB(s_.GradientColor);
  OleColor hover = s_.HoverFaceColor;
  DrawBackground(F, state, present, gradientTo, hover);
  if (present == 0) return;
  const OleColor T = (!isEnabled() && s_.Mode > 0) ? kGrey : kNone;
  bool singlePass = s_.Mode > 0;
  DrawCaption(F, T, s_.Value, singlePass);
  const std::int32_t shape = s_.ButtonShape;
  if (shape >= 4 && shape <= 6 && designMode()) {
    // At design time the round outline is dotted so that the button can be
    // found on the form.
    memDC_.clipTo(std::nullopt);
    memDC_.selectPen(ShiftColor(s_.ContainerBackColor, -32), kPenDot);
    memDC_.ellipse(0, 0, W() - 1, H() - 1);
    memDC_.clipTo(s_.InnerRgn1);
  } else if (shape < 4) {
    setEdges(colours, 1, 8, kNone);
    if (cursorOver() || s_.Value) {
      if (shownSet()) state = 2;
      if (state < 2) state = 1;
      setEdges(colours, 9, 10, state == 1 ? kWhite : kGrey);
      setEdges(colours, 11, 12, state == 1 ? kGrey : kWhite);
    } else if (!designMode()) {
      setEdges(colours, 9, 12, kNone);
    } else {
      const OleColor c = ShiftColor(s_.ContainerBackColor, -64);
      setEdges(colours, 9, 12, c == 0 ? kWhite : c);
    }
    DrawEdges(points, colours, state, designMode() ? kPenDot : kPenSolid);
  }
  finishSkeleton(colours, present);
  bool aroundContent = false;
  DrawFocus(T2, s_.Value, aroundContent, points);
}

void obButtons_H::DrawRoundedStyle(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                                   std::int16_t& present) {
  const bool enabled = isEnabled();
  OleColor F = s_.FaceColor;
  OleColor T2 = kBlack;
  if (s_.Mode == 0) {
    if (pressed()) F = s_.DarkColor;
    if (s_.ButtonShape > 0) T2 = ShiftColor(F, -64);
  } else if (s_.Value) {
    F = s_.ValueFaceColor;
    T2 = ShiftColor(kGrey, -32);
  }
  OleColor gradientTo = F;
  if (s_.GradientMode != 0 && !s_.Value) {
    gradientTo = ShiftColor(SysColorToRGB(s_.GradientColor), 31);
    // A gradient face ignores the pressed colour.
    if (pressed()) F = s_.FaceColor;
  }
  OleColor hover = s_.HoverFaceColor;
  DrawBackground(F, state, present, gradientTo, hover);
  if (present == 0) return;
  OleColor T;
  if ((pressed() && s_.Mode == 0) || s_.Value) {
    T = (!enabled && s_.Value) ? ShiftColor(F, -32, true) : s_.FaceColor;
  } else if (!enabled && s_.Mode > 0) {
    T = kGrey;
  } else {
    T = enabled ? SysColorToRGB(foreColor_) : kNone;
  }
  // Hovering keeps the text colour of this style.
  const bool keepText = s_.HoverForeColor == foreColor_ || s_.Value;
  const OleColor savedHover = s_.HoverForeColor;
  if (keepText) s_.HoverForeColor = T;
  bool singlePass = s_.Mode > 0;
  DrawCaption(F, T, s_.Value, singlePass);
  if (keepText) s_.HoverForeColor = savedHover;
  if (s_.ButtonShape < 4) {
    if (shownSet()) state = s_.Value ? 2 : 0;
    OleColor I = kWhite, M1 = ShiftColor(F, 31, true), M2 = ShiftColor(F, -64, true);
    if (state == 2) {
      const OleColor g = s_.GradientMode != 0 ? s_.FaceColor : kGrey;
      F = g;
      I = ShiftColor(g, -32);
      M1 = ShiftColor(g, -64);
      M2 = ShiftColor(g, -16);
    }
    setEdges(colours, 1, 2, I);
    setEdges(colours, 3, 4, F);
    setEdges(colours, 5, 6, M1);
    setEdges(colours, 7, 8, M2);
    setEdges(colours, 9, 12, kBlack);
    DrawEdges(points, colours, state, -1);
    const int w = W(), h = H();
    if (s_.ContentLeft == 0) {
      memDC_.setPixel(3, 3, I);
      memDC_.setPixel(1, h - 3, F);
      memDC_.setPixel(2, 2, M1);
      memDC_.setPixel(1, h - 2, kBlack);
      memDC_.setPixel(1, 1, kBlack);
    }
    if (w == s_.ContentRight) {
      memDC_.setPixel(w - 4, h - 4, F);
      memDC_.setPixel(w - 3, 1, F);
      memDC_.setPixel(w - 3, h - 3, M2);
      memDC_.setPixel(w - 2, h - 2, kBlack);
      memDC_.setPixel(w - 2, 1, kBlack);
    }
  }
  finishSkeleton(colours, present);
  bool aroundContent = true;
  DrawFocus(T2, s_.Value, aroundContent, points);
}

// ---------------------------------------------------------------- shared steps

void obButtons_H::DrawEdges(EdgePointArray& points, EdgeColourArray& colours, std::int16_t /*state*/,
                            std::int32_t outerPenStyle) {
  const int sL = (s_.ButtonShape == 1 || s_.ButtonShape == 3) ? 1 : 0;
  const int sR = (s_.ButtonShape == 2 || s_.ButtonShape == 3) ? 1 : 0;
  const int L0 = s_.ContentLeft, R0 = s_.ContentRight;
  const int w = W(), h = H();
  auto& p = points;
  p[0] = {L0 + 2 - 4 * sL, h - 3};
  p[1] = {2 + 2 * sL, 2};
  p[2] = {R0 - 3 + 3 * sR, 2};
  p[3] = {w - 3 - 3 * sR, h - 3};
  p[4] = {L0 + 1 - 4 * sL, h - 3};
  p[5] = p[0] + QPoint(sL - 1, 1);
  p[6] = p[1] + QPoint(-1 - sL, -1);
  p[7] = p[2] + QPoint(1 - sR, -1);
  p[8] = p[3] + QPoint(1 + sR, 1);
  p[9] = p[4] + QPoint(-1, 1);
  p[10] = {L0 - sL, h - 1 + sL};
  p[11] = {0, 0};
  p[12] = {R0 - 1 + sR, 0};
  p[13] = {w - 1, h - 1 + sR};
  p[14] = {L0 - 1 - 2 * sL, h - 1};
  OleColor last = kNone;
  bool drawn = false;
  for (int j = 0; j <= 13; ++j) {
    if (j == 4 || j == 9) continue;
    const int entry = j < 4 ? j + 1 : j <= 8 ? j : j - 1;
    const OleColor c = colours[static_cast<std::size_t>(entry)];
    if (c < 0) continue;
    if (!drawn || c != last) {
      const int style = (j >= 10 && outerPenStyle >= 0) ? outerPenStyle : kPenSolid;
      memDC_.selectPen(c, style);
      last = c;
      drawn = true;
    }
    memDC_.line(p[j].x(), p[j].y(), p[j + 1].x(), p[j + 1].y());
  }
  if (w != sR) {
    p[15] = {w - 1, h - 1};
    memDC_.line(p[14].x(), p[14].y(), p[15].x(), p[15].y());
  }
}

void obButtons_H::DrawCaption(OleColor faceColour, OleColor textColour, bool down, bool& singlePass) {
  RECT cr = s_.CaptionRect;
  RECT pr = s_.PictureRect;
  if ((down || pressed()) && s_.ButtonStyle != 3) {
    const int dx = s_.ButtonShape <= 3 ? 1 : 0;
    cr = cr.moved(dx, 1);
    pr = pr.moved(dx, 1);
  }
  if (!(s_.Value && s_.ButtonShape >= 7)) DrawPicture(pr);
  if (s_.Caption.isEmpty() || (s_.ButtonShape > 4 && !s_.Value)) return;
  QString text = s_.Caption;
  text.replace("||", "\n");
  int flags = Qt::TextWordWrap | Qt::TextShowMnemonic | Qt::AlignTop;
  flags |= s_.CaptionAlign == 0 ? Qt::AlignLeft : s_.CaptionAlign == 1 ? Qt::AlignRight : Qt::AlignHCenter;
  auto pass = [&](const RECT& r, OleColor colour) {
    memDC_.setTextColour(SysColorToRGB(colour));
    memDC_.drawText(r, text, flags);
  };
  if (isEnabled()) {
    OleColor C;
    if (s_.Hovering && !pressed()) {
      C = SysColorToRGB(s_.HoverForeColor);
    } else if (s_.ButtonStyle == 7 && (s_.GradientMode == 0 || s_.Value)) {
      C = textColour;
    } else {
      C = SysColorToRGB(foreColor_);
    }
    if (s_.CaptionStyle != 0) {
      const int n = s_.CaptionStyle == 2 ? 40 : -40;
      pass(cr.moved(-1, 0), ShiftColor(faceColour, n));
      pass(cr.moved(1, 2), ShiftColor(faceColour, -n));
      pass(cr.moved(0, 1), C);
    } else {
      pass(cr, C);
    }
    return;
  }
  if (textColour >= 0 && s_.GradientMode == 0) {
    pass(cr, textColour);
    if (!singlePass) pass(cr.moved(-1, -1), kGrey);
  } else {
    singlePass = false;
    pass(cr.moved(1, 1), kWhite);
    pass(cr, kGrey);
  }
}

void obButtons_H::DrawFocus(OleColor& colour, bool solid, bool& aroundContent, EdgePointArray& points) {
  if (!defaultLook()) return;
  const std::int32_t shape = s_.ButtonShape;
  if (shape > 6) return;
  if (shape >= 4) {
    if (s_.ButtonStyle == 2) return;
    aroundContent = true;
  }
  const int w = W(), h = H();
  const int L0 = s_.ContentLeft, R0 = s_.ContentRight;
  if (shape >= 1 && shape <= 3) {
    const int a = L0 != 0 ? 1 : 0;
    const int b = w > R0 ? 1 : 0;
    points[0] = {L0 + 4 - 6 * a, h - 5};
    points[1] = {4 + 4 * a, 4};
    points[2] = {R0 - 5 + 4 * b, 4};
    points[3] = {w - 5 - 6 * b, h - 5};
    points[4] = {L0 + 3 - 4 * a, h - 5};
    // The skeleton always hands slanted shapes a real colour; a negative one
    // would have no pen, so it draws black as on the other shapes.
    memDC_.selectPen(colour < 0 ? kBlack : colour);
    for (int i = 0; i < 4; ++i)
      memDC_.line(points[i].x(), points[i].y(), points[i + 1].x(), points[i + 1].y());
    return;
  }
  if (colour < 0) colour = kBlack;
  memDC_.selectPen(colour);
  RECT rc;
  if (aroundContent) {
    if (!s_.Caption.isEmpty()) {
      rc = s_.CaptionRect;
    } else {
      rc = s_.PictureRect;
      rc.right = std::min(rc.right, w - 4);
      rc.bottom = std::min(rc.bottom, h - 4);
    }
    const int e = (s_.CaptionRect.left > L0 + 4 && s_.CaptionRect.right < R0 - 4) ? 2 : 1;
    const int f = ((s_.Value || pressed()) && s_.ButtonStyle != 3) ? 1 : 0;
    const int g = shape < 4 ? 1 : 0;
    rc = {rc.left + g * f - e, rc.top + f - e, rc.right + e + 2 * g * f, rc.bottom + e + 2 * f};
  } else {
    rc = {L0 + 4, 4, R0 - 4, h - 4};
  }
  if (!solid) {
    memDC_.focusRect(rc);
    return;
  }
  std::array<QPoint, 5> q;
  if (aroundContent) {
    q = {QPoint(rc.left, rc.top), QPoint(rc.right - 1, rc.top), QPoint(rc.right - 1, rc.bottom - 1),
         QPoint(rc.left, rc.bottom - 1), QPoint(rc.left, rc.top)};
  } else {
    q = {QPoint(rc.left, rc.bottom), QPoint(rc.left, rc.top), QPoint(rc.right, rc.top),
         QPoint(rc.right, rc.bottom), QPoint(rc.left, rc.bottom)};
  }
  for (int i = 0; i < 4; ++i) memDC_.line(q[i].x(), q[i].y(), q[i + 1].x(), q[i + 1].y());
}

}  // namespace korvell
