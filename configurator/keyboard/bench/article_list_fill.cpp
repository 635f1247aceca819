// Fills the keyboard editor's article list with 20,000 articles as the
// editor does (all articles, sorted by PLU, shown), against a bare fill of
// the same rows into the same grid widget with the same sort, its painting
// held back while it fills as the editor's is. Reports both and their ratio.
#include <benchmark/benchmark.h>

#include "FlexGrid.h"
#include "frmTastatur.h"
#include "support/bench_ratio.h"

namespace {

constexpr int kArticles = 20000;

korvell::korapp::KorAppState articles() {
  korvell::korapp::KorAppState s;
  for (int i = 0; i < kArticles; ++i) {
    s.data.g_Artikler.push_back(
        {std::to_string((i * 7919) % 900000 + 100), "Vare nummer " + std::to_string(i), "0"});
  }
  s.data.g_AntArtikler = kArticles;
  return s;
}

void editorFill(korvell::korapp::frmTastatur& f) {
  f.fillArticleList();
  benchmark::DoNotOptimize(f.FG_Vareliste->grab());
}

void bareFill(const korvell::korapp::KorAppState& s, korvell::ui::FlexGrid& g) {
  g.setRedraw(false);
  g.setRows(1);
  for (const auto& a : s.data.g_Artikler)
    g.AddItem(QString::fromStdString(a[0]) + QLatin1Char('\t') + QString::fromStdString(a[1]));
  g.setCol(0);
  g.setColSel(0);
  g.setSort(korvell::ui::FlexGrid::kSortNumericAscending);
  g.setRedraw(true);
  benchmark::DoNotOptimize(g.grab());
}

void ArticleListFill(benchmark::State& state) {
  auto s = articles();
  korvell::korapp::frmTastatur form(s);
  form.show();
  korvell::ui::FlexGrid bare;
  bare.resize(form.FG_Vareliste->size());
  bare.setCols(2);
  bare.setFixedCols(0);
  bare.setRows(0);
  bare.AddItem("PLU\tVarenavn");
  bare.setFixedRows(1);
  bare.show();
  korvell::bench::Arms arms;
  for (auto _ : state) {
    arms.baseline([&] { bareFill(s, bare); });
    arms.work([&] { editorFill(form); });
  }
  arms.report(state);
}

BENCHMARK(ArticleListFill)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
