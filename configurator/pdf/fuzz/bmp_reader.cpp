// Feeds arbitrary bytes to the bitmap reader: it must either refuse them with a
// BmpError, say they are no bitmap, or give buffers that fit the picture.
#include "bmp_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  for (std::int32_t colorSpace : {0, 1}) {
    try {
      auto img = korvell::pdf::ReadBMPData({data, size}, colorSpace);
      if (!img) continue;
      const std::uint64_t w = static_cast<std::uint64_t>(img->Width),
                          h = static_cast<std::uint64_t>(img->Height);
      const std::uint64_t row = img->BPP == 24 ? w * (colorSpace == 0 ? 3 : 1) : (w * img->BPP + 7) / 8;
      if (img->Width <= 0 || img->Height <= 0 || img->ImgBuf.size() != row * h) std::abort();
      if (img->BPP <= 8 && img->ImgColor.size() != (1u << img->BPP) * (colorSpace == 0 ? 3u : 1u))
        std::abort();
    } catch (const korvell::pdf::BmpError&) {
    }
  }
  return 0;
}
