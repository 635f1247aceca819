// Width tables of the built-in font metrics, generated once from font files by
// tools/fontmetrics/gen_font_metrics.py and kept as data in the source.
#pragma once

#include <cstdint>

namespace korvell::pdf::metrics {

// Windows-1252 codes 32 to 255.
extern const std::int16_t kArialRegular[224];  // also the italic style
extern const std::int16_t kArialBold[224];     // also the bold italic style
extern const std::int16_t kTimesRegular[224];
extern const std::int16_t kTimesBold[224];
extern const std::int16_t kTimesItalic[224];
extern const std::int16_t kTimesBoldItalic[224];
// The Symbol font's built-in encoding, codes 30 to 255, for all four styles.
extern const std::int16_t kSymbol[226];

}  // namespace korvell::pdf::metrics
