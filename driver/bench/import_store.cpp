// Import and store of a delivery of 50,000 articles, beside a bare baseline
// that parses the same file with libxml2 and inserts the same rows in one
// transaction.
//
//   BM_Baseline            bare parse + insert into an empty database
//   BM_ImportStoreEmpty    the driver's import and store into an empty database
//   BM_ImportStoreChanged  the same into a database that holds the articles,
//                          with 1% of them changed (ESS on)
//   BM_PeakMemory          peak resident memory of korcom_import on the file,
//                          against the file's size
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/xmlreader.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>

#include "database.h"
#include "delivery_generator.h"
#include "import.h"
#include "schema.h"
#include "support/files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr long long kArticles = 50000;

struct Files {
  fs::path root, full, changed, pristine, stocked;
};

// Makes a program folder with a copy of the given database folder.
fs::path freshFolder(const Files& f, const fs::path& from, const char* name) {
  const fs::path folder = f.root / name;
  korvell::test::removeTree(folder);
  fs::create_directories(folder);
  fs::copy(from / "database", folder / "database", fs::copy_options::recursive);
  return folder;
}

bool importAndStore(const fs::path& folder, const fs::path& file, int ess) {
  korcom::KorComState s;
  s.programFolder = folder;
  s.AktiverLogging = "0";
  s.essEnable = ess;
  korcom::lesGlobaleInstillinger_ADO(s);
  korcom::lesTrykkbilder_ADO(s);
  return korcom::importDelivery(s, file) && korcom::lagreProduktdata_ADO(s);
}

const Files& files() {
  static Files f = [] {
    Files x;
    x.root = korvell::test::makeTempDir("korcom-bench.");
    x.full = x.root / "full.xml";
    x.changed = x.root / "changed.xml";
    gendelivery::Options o;
    o.articles = kArticles;
    gendelivery::writeDelivery(x.full, o);
    o.changeEvery = 100;
    gendelivery::writeDelivery(x.changed, o);
    x.pristine = x.root / "pristine";
    korvell::db::setupProgramFolder(x.pristine);
    korvell::db::Connection c;
    c.open(korvell::db::databasePath(x.pristine, korvell::db::Database::KorCom));
    c.executeScript(
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k+1 FROM n WHERE k<16) "
        "INSERT INTO tblTrykkbilder SELECT k,'Layout '||k,k,1,0 FROM n;");
    c.close();
    // A database that holds the full delivery, its marks cleared.
    x.stocked = freshFolder(x, x.pristine, "stocked");
    importAndStore(x.stocked, x.full, 1);
    korcom::KorComState s;
    s.programFolder = x.stocked;
    s.AktiverLogging = "0";
    korcom::nullstillTransferStatus_ADO(s);
    return x;
  }();
  return f;
}

// The baseline: each command's element texts into its row, one transaction.
bool baseline(const fs::path& folder, const fs::path& file) {
  korvell::db::Connection c;
  if (!c.open(korvell::db::databasePath(folder, korvell::db::Database::KorCom)) || !c.begin()) return false;
  std::string cols, qs;
  std::unordered_map<std::string, int> slot;
  for (std::size_t k = 0; k < korvell::db::kArticleColumns.size(); ++k) {
    cols += (k ? "," : "") + std::string(korvell::db::kArticleColumns[k]);
    qs += k ? ",?" : "?";
  }
  const char* names[] = {"documentCommandHeader",
                         "norPLU",
                         "norWeightItemType",
                         "",
                         "shortText",
                         "priceByMeasureType",
                         "",
                         "tradeItemPrice",
                         "taxAmount",
                         "norTara",
                         "minimumTradeItemLifespanFromTimeOfProduction",
                         "norWeightOrigin",
                         "norNutritionCarbo",
                         "norNutritionProtein",
                         "norNutritionFat",
                         "",
                         "norWholeGrainPercentage",
                         "",
                         "",
                         "norDeclarationOfContent",
                         "norContain",
                         "",
                         "norNutritionEnergyInKCal",
                         "norNutritionEnergyInKJoule",
                         "norNutritionSugar",
                         "norNutritionSaturatedFattyAcid",
                         "norNutritionFibres",
                         "norNutritionSalt",
                         "packageMarksEnvironment",
                         "",
                         "norPrepareText",
                         "norServeText",
                         "norFreeText",
                         "additionalPartyIdentificationValue",
                         "nameOfManufacturer",
                         "value",
                         "unit",
                         "l1",
                         "l2",
                         "l3"};
  for (int k = 0; k < 40; ++k) {
    if (*names[k]) slot.emplace(names[k], k);
  }
  auto st = c.prepare("INSERT INTO tblArtikkelMaster(" + cols + ",TransferStatus) VALUES(" + qs + ",1)");
  xmlTextReaderPtr r = xmlReaderForFile(file.c_str(), nullptr, XML_PARSE_NONET);
  int rc = xmlTextReaderRead(r);
  while (rc == 1) {
    if (xmlTextReaderNodeType(r) == XML_READER_TYPE_ELEMENT &&
        std::string(reinterpret_cast<const char*>(xmlTextReaderConstName(r))) == "command") {
      xmlNodePtr cmd = xmlTextReaderExpand(r);
      std::array<std::string, 40> row;
      std::function<void(xmlNodePtr)> walk = [&](xmlNodePtr n) {
        for (; n; n = n->next) {
          if (n->type != XML_ELEMENT_NODE) continue;
          if (auto it = slot.find(reinterpret_cast<const char*>(n->name)); it != slot.end()) {
            xmlChar* t = xmlNodeGetContent(n);
            row[static_cast<std::size_t>(it->second)] = reinterpret_cast<const char*>(t);
            xmlFree(t);
          }
          walk(n->children);
        }
      };
      walk(cmd->children);
      for (int k = 0; k < 40; ++k) st.bind(k + 1, row[static_cast<std::size_t>(k)]);
      st.step();
      st.reset();
      rc = xmlTextReaderNext(r);
      continue;
    }
    rc = xmlTextReaderRead(r);
  }
  xmlFreeTextReader(r);
  st = {};
  return c.commit();
}

void BM_Baseline(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = freshFolder(f, f.pristine, "run");
    state.ResumeTiming();
    if (!baseline(folder, f.full)) state.SkipWithError("baseline failed");
  }
  state.counters["articles"] = kArticles;
}

void BM_ImportStoreEmpty(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = freshFolder(f, f.pristine, "run");
    state.ResumeTiming();
    if (!importAndStore(folder, f.full, 1)) state.SkipWithError("import failed");
  }
  state.counters["articles"] = kArticles;
}

void BM_ImportStoreChanged(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = freshFolder(f, f.stocked, "run");
    state.ResumeTiming();
    if (!importAndStore(folder, f.changed, 1)) state.SkipWithError("import failed");
  }
  state.counters["articles"] = kArticles;
}

void BM_PeakMemory(benchmark::State& state) {
  const Files& f = files();
  const fs::path exe =
      fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "driver" / "korcom_import";
  long maxrssKb = 0;
  for (auto _ : state) {
    const fs::path folder = freshFolder(f, f.pristine, "run");
    std::string a0 = exe.string(), a1 = "--folder", a2 = folder.string(), a3 = "--logging", a4 = "0",
                a5 = f.full.string();
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ) != 0) {
      state.SkipWithError("korcom_import not found");
      break;
    }
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("korcom_import failed");
    maxrssKb = ru.ru_maxrss;
  }
  const double fileMb = static_cast<double>(fs::file_size(f.full)) / (1024.0 * 1024.0);
  state.counters["file_MB"] = fileMb;
  state.counters["peak_rss_MB"] = static_cast<double>(maxrssKb) / 1024.0;
  state.counters["peak_per_file"] = static_cast<double>(maxrssKb) / 1024.0 / fileMb;
}

}  // namespace

BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportStoreEmpty)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportStoreChanged)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(files().root, ec);
  return 0;
}
