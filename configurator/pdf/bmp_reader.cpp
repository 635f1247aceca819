#include "bmp_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace korvell::pdf {

namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint64_t kMaxFileSize = 512u * 1024 * 1024;

std::uint32_t U32(std::span<const std::uint8_t> d, size_t at) {
  return std::uint32_t{d[at]} | (std::uint32_t{d[at + 1]} << 8) | (std::uint32_t{d[at + 2]} << 16) |
         (std::uint32_t{d[at + 3]} << 24);
}
std::uint16_t U16(std::span<const std::uint8_t> d, size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

}  // namespace

std::uint8_t GrayOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // The weights add up to 1.03, so white gives 263 before the limit.
  double g = std::nearbyint(0.33 * red + 0.59 * green + 0.11 * blue);
  return static_cast<std::uint8_t>(std::min(g, 255.0));
}

std::optional<BmpImage> ReadBMPData(std::span<const std::uint8_t> file, std::int32_t ColorSpace) {
  if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') return std::nullopt;
  const std::uint64_t size = file.size();
  if (size < kFileHeaderSize + 40) throw BmpError("bitmap file truncated: its headers are incomplete");

  const std::uint32_t dataOffset = U32(file, 10);
  const std::uint32_t headerSize = U32(file, 14);
  if (headerSize < 40)
    throw BmpError("bitmap information header of " + std::to_string(headerSize) + " bytes is not supported");
  if (kFileHeaderSize + headerSize > size)
    throw BmpError("bitmap file truncated inside its information header");
  const std::int32_t width = static_cast<std::int32_t>(U32(file, 18));
  const std::int32_t rawHeight = static_cast<std::int32_t>(U32(file, 22));
  const std::uint16_t bpp = U16(file, 28);
  const std::uint32_t compression = U32(file, 30);
  const std::uint32_t coloursUsed = U32(file, 46);

  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24)
    throw BmpError("bitmap with " + std::to_string(bpp) + " bits per pixel is not supported (1, 4, 8, 24)");
  if (compression != 0) throw BmpError("compressed bitmap files are not supported");
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
    throw BmpError("bitmap size " + std::to_string(width) + " x " + std::to_string(rawHeight) +
                   " is not valid");
  // A negative height means rows stored top first.
  const bool topDown = rawHeight < 0;
  const std::uint64_t w = static_cast<std::uint64_t>(width);
  const std::uint64_t h = topDown ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(rawHeight))
                                  : static_cast<std::uint64_t>(rawHeight);
  if (w * h > kMaxBmpPixels) throw BmpError("bitmap of " + std::to_string(w * h) + " pixels is too large");

  const std::uint64_t fileRow = 4 * ((w * bpp + 31) / 32);
  if (dataOffset < kFileHeaderSize + headerSize)
    throw BmpError("bitmap pixel data offset points into its headers");
  if (dataOffset + fileRow * h > size) throw BmpError("bitmap file truncated: pixel data missing");

  BmpImage img;
  img.Width = width;
  img.Height = static_cast<std::int32_t>(h);
  img.BPP = static_cast<std::uint8_t>(bpp);
  const bool colour = ColorSpace == 0;

  if (bpp <= 8) {
    const std::uint32_t entries = 1u << bpp;
    // Entries the file leaves out (fewer colours used) are black.
    const std::uint32_t inFile = (coloursUsed != 0 && coloursUsed < entries) ? coloursUsed : entries;
    const std::uint64_t paletteAt = kFileHeaderSize + headerSize;
    if (paletteAt + 4ull * inFile > size) throw BmpError("bitmap file truncated inside its palette");
    img.ImgColor.reserve(entries * (colour ? 3 : 1));
    for (std::uint32_t i = 0; i < entries; ++i) {
      std::uint8_t b = 0, g = 0, r = 0;
      if (i < inFile) {
        const size_t at = static_cast<size_t>(paletteAt + 4ull * i);
        b = file[at];
        g = file[at + 1];
        r = file[at + 2];
      }
      if (colour) {
        img.ImgColor.insert(img.ImgColor.end(), {r, g, b});
      } else {
        img.ImgColor.push_back(GrayOf(r, g, b));
      }
    }
  }

  const std::uint64_t outRow = bpp == 24 ? w * (colour ? 3 : 1) : (w * bpp + 7) / 8;
  img.ImgBuf.resize(static_cast<size_t>(outRow * h));
  std::uint8_t* out = img.ImgBuf.data();
  for (std::uint64_t row = 0; row < h; ++row) {
    // The buffer runs bottom row first, as bottom-up files store it.
    const std::uint64_t fileRowIndex = topDown ? h - 1 - row : row;
    const std::uint8_t* in = file.data() + dataOffset + fileRowIndex * fileRow;
    if (bpp <= 8) {
      out = std::copy(in, in + outRow, out);
    } else if (colour) {
      for (std::uint64_t x = 0; x < w; ++x, in += 3) {
        *out++ = in[2];
        *out++ = in[1];
        *out++ = in[0];
      }
    } else {
      for (std::uint64_t x = 0; x < w; ++x, in += 3) *out++ = GrayOf(in[2], in[1], in[0]);
    }
  }
  return img;
}

std::optional<BmpImage> ReadBMPFile(const std::string& FileName, std::int32_t ColorSpace) {
  namespace fs = std::filesystem;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(FileName.c_str(), "rb"), &std::fclose);
  if (!f) {
    const int err = errno;
    std::error_code ec;
    fs::path parent = fs::path(FileName).parent_path();
    if (err == ENOENT && (parent.empty() || fs::is_directory(parent, ec))) return std::nullopt;
    throw std::system_error(err, std::generic_category(), "cannot open bitmap file " + FileName);
  }
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[65536];
  for (;;) {
    size_t n = std::fread(chunk, 1, sizeof chunk, f.get());
    data.insert(data.end(), chunk, chunk + n);
    if (data.size() > kMaxFileSize) throw BmpError("bitmap file " + FileName + " is too large");
    if (n < sizeof chunk) break;
  }
  if (std::ferror(f.get()))
    throw std::system_error(EIO, std::generic_category(), "cannot read bitmap file " + FileName);
  try {
    return ReadBMPData(data, ColorSpace);
  } catch (const BmpError& e) {
    throw BmpError(FileName + ": " + e.what());
  }
}

}  // namespace korvell::pdf
