#include "font_metrics.h"

#include <stdexcept>

#include "font_metrics_data.h"

namespace korvell::pdf {

namespace {

struct DescriptorValues {
  int flags;
  int bbox[4];
  int missingWidth;
  int stem;  // StemV and StemH are equal in every record
  int italicAngle;
  int capHeight, xHeight, ascent, descent, leading, maxWidth, avgWidth;
};

// One row per family, indexed by style 0 to 3.
constexpr DescriptorValues kCourierNew[4] = {
    {34, {-250, -300, 720, 1000}, 600, 109, 0, 833, 417, 833, -300, 133, 600, 600},
    {16418, {-250, -300, 720, 1000}, 600, 191, 0, 833, 417, 833, -300, 133, 600, 600},
    {98, {-250, -300, 720, 1000}, 600, 109, -11, 833, 417, 833, -300, 133, 600, 600},
    {16482, {-250, -300, 720, 1000}, 600, 191, -11, 833, 417, 833, -300, 133, 600, 600},
};
constexpr DescriptorValues kTimesNewRoman[4] = {
    {34, {-250, -216, 1200, 1000}, 333, 73, 0, 891, 446, 891, -216, 149, 1000, 401},
    {16418, {-250, -216, 1201, 1000}, 333, 136, 0, 891, 446, 891, -216, 149, 1001, 401},
    {98, {-250, -216, 1200, 1000}, 333, 73, -11, 891, 446, 891, -216, 149, 1000, 402},
    {16482, {-250, -216, 1200, 1000}, 333, 131, -11, 891, 446, 891, -216, 149, 1000, 412},
};
constexpr DescriptorValues kSymbol[4] = {
    {6, {-250, -220, 1246, 1005}, 332, 109, 0, 1005, 503, 1005, -220, 225, 1038, 601},
    {16390, {-250, -220, 1246, 1005}, 332, 191, 0, 1005, 503, 1005, -220, 225, 1038, 600},
    {70, {-250, -220, 1246, 1005}, 332, 109, -11, 1005, 503, 1005, -220, 225, 1038, 600},
    {16454, {-250, -220, 1246, 1005}, 332, 191, -11, 1005, 503, 1005, -220, 225, 1038, 600},
};
// Arial's font box bottom of -221 beside a descent of -212 is how the record stands.
constexpr DescriptorValues kArial[4] = {
    {32, {-250, -221, 1190, 1000}, 272, 80, 0, 905, 453, 905, -212, 150, 992, 441},
    {16416, {-250, -212, 1120, 1000}, 311, 153, 0, 905, 453, 905, -212, 150, 933, 479},
    {96, {-250, -212, 1134, 1000}, 259, 80, -11, 905, 453, 905, -212, 150, 945, 441},
    {16480, {-250, -212, 1120, 1000}, 311, 153, -11, 905, 453, 905, -212, 150, 933, 479},
};

constexpr const char* kSuffix[4] = {"", ",Bold", ",Italic", ",BoldItalic"};

std::string DescriptorText(const DescriptorValues& d) {
  auto n = [](int v) { return std::to_string(v); };
  return "/Flags " + n(d.flags) + " /FontBBox [" + n(d.bbox[0]) + " " + n(d.bbox[1]) + " " + n(d.bbox[2]) +
         " " + n(d.bbox[3]) + "] /MissingWidth " + n(d.missingWidth) + " /StemV " + n(d.stem) + " /StemH " +
         n(d.stem) + " /ItalicAngle " + n(d.italicAngle) + " /CapHeight " + n(d.capHeight) + " /XHeight " +
         n(d.xHeight) + " /Ascent " + n(d.ascent) + " /Descent " + n(d.descent) + " /Leading " +
         n(d.leading) + " /MaxWidth " + n(d.maxWidth) + " /AvgWidth " + n(d.avgWidth);
}

void CheckOptions(std::int32_t Options) {
  if (Options < 0 || Options > 3)
    throw std::out_of_range("font style " + std::to_string(Options) + " has no widths (0 to 3)");
}

// widths: the values from firstChar to 255 in code order; nullptr for a font
// whose every width is `fixed`.
FontRecord Make(const char* family, const DescriptorValues (&table)[4], std::int32_t Options,
                std::uint8_t firstChar, const std::int16_t* widths, int fixed) {
  CheckOptions(Options);
  FontRecord r;
  r.BaseFont = std::string(family) + kSuffix[Options];
  r.FirstChar = firstChar;
  r.LastChar = 255;
  r.Descriptor = DescriptorText(table[Options]);
  r.MissingWidth = table[Options].missingWidth;
  for (int code = firstChar; code <= 255; ++code) r.Widths[code] = widths ? widths[code - firstChar] : fixed;
  return r;
}

}  // namespace

FontRecord CourierNewMetrics(std::int32_t Options) {
  return Make("CourierNew", kCourierNew, Options, 32, nullptr, 600);
}

FontRecord TimesNewRomanMetrics(std::int32_t Options) {
  static const std::int16_t* const widths[4] = {metrics::kTimesRegular, metrics::kTimesBold,
                                                metrics::kTimesItalic, metrics::kTimesBoldItalic};
  CheckOptions(Options);
  return Make("TimesNewRoman", kTimesNewRoman, Options, 32, widths[Options], 0);
}

FontRecord SymbolMetrics(std::int32_t Options) {
  return Make("Symbol", kSymbol, Options, 30, metrics::kSymbol, 0);
}

FontRecord ArialMetrics(std::int32_t Options) {
  // The italic styles have the widths of the upright ones.
  static const std::int16_t* const widths[4] = {metrics::kArialRegular, metrics::kArialBold,
                                                metrics::kArialRegular, metrics::kArialBold};
  CheckOptions(Options);
  return Make("Arial", kArial, Options, 32, widths[Options], 0);
}

}  // namespace korvell::pdf
