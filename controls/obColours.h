// Colour helpers of the image button: OLE colours, the system colour table,
// lightening and darkening, and the gradient colour table.
//
// A colour is a 32-bit OLE colour: a value with the top bit clear is RGB with
// red in the low byte; a value with the top bit set names a system colour by
// its low byte.
#pragma once

#include <QColor>
#include <cstdint>
#include <vector>

namespace korvell::obcolour {

using OleColor = std::int32_t;

inline constexpr OleColor kButtonFace = static_cast<OleColor>(0x8000000Fu);
inline constexpr OleColor kButtonText = static_cast<OleColor>(0x80000012u);

// The system colour of index (colour AND FFh) for a negative colour; a colour
// of 0 or more unchanged. The table is fixed (the classic desktop scheme) so
// that a button looks the same on every desktop.
OleColor SysColorToRGB(OleColor colour);

// Shifts each channel of an RGB colour by `shift` (blue by shift × blue \ 192
// when blueWeighted), clamps, optionally inverts. With avoidBlackWhite a
// result of black or white is retried with the shift negated (0 becomes 64),
// and the shift used is written back.
OleColor ShiftColor(OleColor colour, std::int16_t& shift, bool blueWeighted = false,
                    bool avoidBlackWhite = false, bool invert = false);
// The same with a shift the caller does not need back.
OleColor ShiftColor(OleColor colour, int shift, bool blueWeighted = false);

// Fills colours[0..n-1] evenly from `from` to `to` (single-precision steps,
// each channel rounded down). One entry is just `from`.
void BlendColors(std::vector<OleColor>& colours, OleColor from, OleColor to);

// RGB value <-> Qt colour (system colours are resolved first).
QColor toQColor(OleColor colour);
inline OleColor fromRgb(unsigned r, unsigned g, unsigned b) {
  return static_cast<OleColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
OleColor fromQRgb(unsigned int argb);

}  // namespace korvell::obcolour
