// Reader of uncompressed Windows bitmap files (1, 4, 8 and 24 bits per pixel),
// giving the pixel and palette buffers that the writer's image objects take.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvell::pdf {

// A bitmap file that starts with "BM" but cannot be read as one: truncated,
// oversized, compressed, an unknown depth or header, or values that do not fit
// the file.
class BmpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BmpImage {
  // Rows from the bottom of the picture to its top, each row starting on a byte
  // boundary without further padding. Palette pictures: the indices as stored,
  // leftmost pixel in the highest bits. 24 bits: red, green, blue per pixel in
  // colour, one gray byte per pixel in gray.
  std::vector<std::uint8_t> ImgBuf;
  // Palette pictures: 2^bits entries of red, green, blue (colour) or one gray byte.
  std::vector<std::uint8_t> ImgColor;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::uint8_t BPP = 0;
};

// Largest picture accepted, in pixels.
inline constexpr std::uint64_t kMaxBmpPixels = 64u * 1024 * 1024;

// The gray value of a colour: 0.33 red + 0.59 green + 0.11 blue, rounded, at most 255.
std::uint8_t GrayOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Reads a bitmap from the bytes of a file. ColorSpace 0 gives colour, any other
// value gray. nullopt when the bytes do not start with "BM"; BmpError when they
// do but are not a bitmap this reader takes.
std::optional<BmpImage> ReadBMPData(std::span<const std::uint8_t> file, std::int32_t ColorSpace);

// Reads a bitmap file. nullopt when the file does not start with "BM" or does not
// exist in an existing folder; std::system_error when its folder does not exist
// or it cannot be read; BmpError as ReadBMPData.
std::optional<BmpImage> ReadBMPFile(const std::string& FileName, std::int32_t ColorSpace);

}  // namespace korvell::pdf
