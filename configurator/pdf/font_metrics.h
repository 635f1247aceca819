// Built-in metrics of the four TrueType font families the writer knows, so that
// it can write non-embedded fonts with correct widths and measure text without
// reading any font file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace korvell::pdf {

struct FontRecord {
  std::string BaseFont;  // family name plus style suffix, e.g. "Arial,Bold"
  std::uint8_t FirstChar = 0;
  std::uint8_t LastChar = 0;
  std::string Descriptor;  // the font descriptor entries /Flags .. /AvgWidth, one line
  // Advance widths in 1/1000 em, indexed by character code; entry 0 is unused
  // and codes outside FirstChar..LastChar stay 0.
  std::array<std::int32_t, 256> Widths{};
  std::int32_t MissingWidth = 0;
};

// Options: 0 regular, 1 bold, 2 italic, 3 bold italic. Any other value has no
// widths and throws std::out_of_range.
FontRecord CourierNewMetrics(std::int32_t Options);
FontRecord TimesNewRomanMetrics(std::int32_t Options);
FontRecord SymbolMetrics(std::int32_t Options);
FontRecord ArialMetrics(std::int32_t Options);

}  // namespace korvell::pdf
