// Fills an article list as the keyboard editor does (one AddItem per article,
// pending events run after each row), shows it, sorts it numerically by PLU
// and shows it again; the same work on a QTableWidget is the baseline. Prints
// the ratio of the two.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableWidget>
#include <chrono>
#include <cstdio>

#include "../tests/article_list.h"

namespace {

constexpr int kArticles = 20000;
double flexSeconds = 0, tableSeconds = 0;

QString plu(int i) {
  return QString::number((i * 7919) % 900000 + 100);
}

void FlexGridArticles(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    korvell::ui::FlexGrid g;
    g.resize(240, 340);
    articleListLayout(g);
    g.show();
    for (int i = 0; i < kArticles; ++i) {
      g.AddItem(plu(i) + "\tVare nummer " + QString::number(i));
      QCoreApplication::processEvents();
    }
    g.setCol(0);
    g.setSort(korvell::ui::FlexGrid::kSortNumericAscending);
    benchmark::DoNotOptimize(g.grab());
    flexSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

void TableWidgetArticles(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    QTableWidget t;
    t.resize(240, 340);
    t.setColumnCount(2);
    t.setHorizontalHeaderLabels({"PLU", "Varenavn"});
    t.show();
    for (int i = 0; i < kArticles; ++i) {
      const int row = t.rowCount();
      t.insertRow(row);
      auto* p = new QTableWidgetItem;
      p->setData(Qt::DisplayRole, plu(i).toInt());
      t.setItem(row, 0, p);
      t.setItem(row, 1, new QTableWidgetItem("Vare nummer " + QString::number(i)));
      QCoreApplication::processEvents();
    }
    t.sortItems(0);
    benchmark::DoNotOptimize(t.grab());
    tableSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

BENCHMARK(FlexGridArticles)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(TableWidgetArticles)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (tableSeconds > 0)
    std::printf("%d articles: FlexGrid %.3f s, QTableWidget %.3f s, ratio %.2f\n", kArticles, flexSeconds,
                tableSeconds, flexSeconds / tableSeconds);
  return 0;
}
