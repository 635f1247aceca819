#include "obColours.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvell::obcolour {

namespace {

// Index -> RGB (red in the low byte), the classic scheme. 25 has no colour on
// the desktop either; it reads as black.
constexpr std::array<OleColor, 31> kSystemColours = {
    0xC8D0D4,  // 0 scroll bar
    0xA56E3A,  // 1 desktop
    0x6A240A,  // 2 active caption
    0x808080,  // 3 inactive caption
    0xC8D0D4,  // 4 menu
    0xFFFFFF,  // 5 window
    0x000000,  // 6 window frame
    0x000000,  // 7 menu text
    0x000000,  // 8 window text
    0xFFFFFF,  // 9 caption text
    0xC8D0D4,  // 10 active border
    0xC8D0D4,  // 11 inactive border
    0x808080,  // 12 application workspace
    0x6A240A,  // 13 highlight
    0xFFFFFF,  // 14 highlight text
    0xC8D0D4,  // 15 button face
    0x808080,  // 16 button shadow
    0x808080,  // 17 grey text
    0x000000,  // 18 button text
    0xC8D0D4,  // 19 inactive caption text
    0xFFFFFF,  // 20 button highlight
    0x404040,  // 21 3D dark shadow
    0xC8D0D4,  // 22 3D light
    0x000000,  // 23 tooltip text
    0xE1FFFF,  // 24 tooltip back
    0x000000,  // 25 (none)
    0x800000,  // 26 hot light
    0xF0CAA6,  // 27 gradient active caption
    0xC0C0C0,  // 28 gradient inactive caption
    0x6A240A,  // 29 menu highlight
    0xC8D0D4,  // 30 menu bar
};

int clampByte(int v) {
  return std::clamp(v, 0, 255);
}

}  // namespace

OleColor SysColorToRGB(OleColor colour) {
  if (colour >= 0) return colour;
  const unsigned index = static_cast<unsigned>(colour) & 0xFFu;
  return index < kSystemColours.size() ? kSystemColours[index] : 0;
}

OleColor ShiftColor(OleColor colour, std::int16_t& shift, bool blueWeighted, bool avoidBlackWhite,
                    bool invert) {
  // At most three passes: a colour cannot clamp to black with one sign of the
  // shift and to white with the other.
  for (;;) {
    const int red = colour & 0xFF;
    const int green = (colour >> 8) & 0xFF;
    const int blue = (colour >> 16) & 0xFF;
    int r = clampByte(red + shift);
    int g = clampByte(green + shift);
    int b = clampByte(blueWeighted ? blue + (shift * blue) / 192 : blue + shift);
    if (invert) {
      r = 255 - r;
      g = 255 - g;
      b = 255 - b;
    }
    const OleColor result = fromRgb(r, g, b);
    if (avoidBlackWhite && (result == 0 || result == 0xFFFFFF)) {
      shift = shift == 0 ? std::int16_t{64} : static_cast<std::int16_t>(-shift);
      continue;
    }
    return result;
  }
}

OleColor ShiftColor(OleColor colour, int shift, bool blueWeighted) {
  auto s = static_cast<std::int16_t>(shift);
  return ShiftColor(colour, s, blueWeighted);
}

void BlendColors(std::vector<OleColor>& colours, OleColor from, OleColor to) {
  if (colours.empty()) return;
  colours[0] = from;
  const std::size_t h = colours.size() - 1;
  // A table of one entry has no steps (the division by h would fail).
  if (h == 0) return;
  float r = static_cast<float>(from & 0xFF);
  float g = static_cast<float>((from >> 8) & 0xFF);
  float b = static_cast<float>((from >> 16) & 0xFF);
  const float hs = static_cast<float>(h);
  const float dr = (static_cast<float>(to & 0xFF) - r) / hs;
  const float dg = (static_cast<float>((to >> 8) & 0xFF) - g) / hs;
  const float db = (static_cast<float>((to >> 16) & 0xFF) - b) / hs;
  for (std::size_t k = 1; k <= h; ++k) {
    r = std::clamp(r + dr, 0.0f, 255.0f);
    g = std::clamp(g + dg, 0.0f, 255.0f);
    b = std::clamp(b + db, 0.0f, 255.0f);
    colours[k] = fromRgb(static_cast<unsigned>(std::floor(r)), static_cast<unsigned>(std::floor(g)),
                         static_cast<unsigned>(std::floor(b)));
  }
}

QColor toQColor(OleColor colour) {
  const OleColor c = SysColorToRGB(colour);
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

OleColor fromQRgb(unsigned int argb) {
  return fromRgb((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

}  // namespace korvell::obcolour
