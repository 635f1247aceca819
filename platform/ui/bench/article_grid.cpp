// Fills an article list as the keyboard editor does (one AddItem per article,
// pending events run after each row), shows it, sorts it numerically by PLU
// and shows it again; the baseline does the same work on a QTableWidget.
// Reports both and their ratio.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTableWidget>

#include "../tests/article_list.h"
#include "support/bench_ratio.h"

namespace {

constexpr int kArticles = 10000;

QString plu(int i) {
  return QString::number((i * 7919) % 900000 + 100);
}
QString name(int i) {
  return "Vare nummer " + QString::number(i);
}

void flexGridList() {
  korvell::ui::FlexGrid g;
  g.resize(240, 340);
  articleListLayout(g);
  g.show();
  for (int i = 0; i < kArticles; ++i) {
    g.AddItem(plu(i) + "\t" + name(i));
    QCoreApplication::processEvents();
  }
  g.setCol(0);
  g.setSort(korvell::ui::FlexGrid::kSortNumericAscending);
  benchmark::DoNotOptimize(g.grab());
}

void tableWidgetList() {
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
    t.setItem(row, 1, new QTableWidgetItem(name(i)));
    QCoreApplication::processEvents();
  }
  t.sortItems(0);
  benchmark::DoNotOptimize(t.grab());
}

void ArticleList(benchmark::State& state) {
  korvell::bench::Arms arms;
  for (auto _ : state) {
    arms.baseline(tableWidgetList);
    arms.work(flexGridList);
  }
  arms.report(state);
}

BENCHMARK(ArticleList)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
