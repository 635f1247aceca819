// Writes a 200-page document of text, shapes and one image per page, as a
// keyboard sheet has them, and reports pages per second and bytes per page.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clsPDFWriter.h"

namespace {

using korvell::pdf::clsPDFWriter;

void WriteDocument(const std::string& path, const std::vector<std::uint8_t>& picture, int pages) {
  clsPDFWriter w;
  w.Title("Tastatur");
  w.ScaleMode(3);
  w.PaperSize(0);
  std::string name = path;
  w.InitPDFFile(name);
  w.LoadFont("Fnt1", "Arial", 1);
  w.LoadFont("Fnt2", "Arial", 0);
  for (int p = 0; p < pages; ++p) {
    w.LoadImgFromArray("Img" + std::to_string(p), picture, {}, 128, 128, 24, 0);
    w.BeginPage();
    w.DrawImg("Img" + std::to_string(p), 2.5f, 25, 16, 4);
    w.DrawText(10.5f, 27, "Vekt " + std::to_string(p + 1), "Fnt1", 48, 2);
    for (int key = 0; key < 50; ++key) {
      const float x = 3.12f + 1.68f * static_cast<float>(key % 9),
                  y = 21.21f - 2.0f * static_cast<float>(key / 9);
      w.SetColorFill(key * 997 % 16777216);
      w.Rectangle(x, y, 1.34f, 1.26f, 4);
      w.SetColorFill(0);
      w.DrawText(x + 0.67f, y + 0.9f, "PRIS-", "Fnt2", 5.5f, 2);
      w.DrawText(x + 0.67f, y + 0.7f, "SKILT PÅ", "Fnt2", 5.5f, 2);
      w.DrawText(x + 0.67f, y + 0.1f, std::to_string(1000 + key), "Fnt2", 5.5f, 2);
    }
    w.DrawCircle(18, 3, 1);
    w.Arc(15, 3, 1, 0, 270, 1, false, 0, 5, 5);
    w.EndPage();
  }
  w.ClosePDFFile();
}

void BM_Document200Pages(benchmark::State& state) {
  const int pages = 200;
  std::vector<std::uint8_t> picture(128 * 128 * 3);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 31);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("bench_pdf_" + std::to_string(::getpid()) + ".pdf"))
          .string();
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    WriteDocument(path, picture, pages);
    bytes = std::filesystem::file_size(path);
  }
  std::filesystem::remove(path);
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes/page"] = static_cast<double>(bytes) / pages;
}
BENCHMARK(BM_Document200Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
