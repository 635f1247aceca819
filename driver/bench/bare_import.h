// The bare baseline of the delivery benchmarks: the work of importing and
// storing a delivery and reading the marked rows back, done by the plainest
// means.
#pragma once

#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <sqlite3.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "schema.h"

namespace bench_delivery {

// The baseline by the plainest means: libxml2's reader and the SQLite C API.
// Each command's element texts go into its row, the rows into the table in one
// transaction, and the same rows come back, every value into memory.
inline const std::unordered_map<std::string_view, int>& baselineSlots() {
  static const std::unordered_map<std::string_view, int> columnOf = [] {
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
    std::unordered_map<std::string_view, int> m;
    for (int k = 0; k < 40; ++k) {
      if (*names[k]) m.emplace(names[k], k);
    }
    return m;
  }();
  return columnOf;
}

inline void baselineWalk(const xmlNode* n, std::array<std::string, 40>& row) {
  const auto& columnOf = baselineSlots();
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (auto it = columnOf.find(reinterpret_cast<const char*>(n->name)); it != columnOf.end()) {
      xmlChar* t = xmlNodeGetContent(n);
      row[static_cast<std::size_t>(it->second)] = reinterpret_cast<const char*>(t);
      xmlFree(t);
    }
    baselineWalk(n->children, row);
  }
}

inline bool bareImport(const std::filesystem::path& folder, const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  const std::filesystem::path path = korvell::db::databasePath(folder, korvell::db::Database::KorCom);
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  std::string cols, qs;
  for (std::size_t k = 0; k < korvell::db::kArticleColumns.size(); ++k) {
    cols += (k ? "," : "") + std::string(korvell::db::kArticleColumns[k]);
    qs += k ? ",?" : "?";
  }
  bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* st = nullptr;
  const std::string insert =
      "INSERT INTO tblArtikkelMaster(" + cols + ",TransferStatus) VALUES(" + qs + ",1)";
  ok = ok && sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr) == SQLITE_OK;
  xmlTextReaderPtr r = xmlReaderForFile(file.c_str(), nullptr, XML_PARSE_NONET);
  int rc = ok && r ? xmlTextReaderRead(r) : -1;
  std::array<std::string, 40> row;
  while (rc == 1 && ok) {
    if (xmlTextReaderNodeType(r) == XML_READER_TYPE_ELEMENT &&
        std::strcmp(reinterpret_cast<const char*>(xmlTextReaderConstName(r)), "command") == 0) {
      const xmlNode* cmd = xmlTextReaderExpand(r);
      for (std::string& v : row) v.clear();
      baselineWalk(cmd->children, row);
      for (int k = 0; k < 40; ++k) {
        const std::string& v = row[static_cast<std::size_t>(k)];
        sqlite3_bind_text(st, k + 1, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
      }
      ok = sqlite3_step(st) == SQLITE_DONE;
      sqlite3_reset(st);
      rc = xmlTextReaderNext(r);
      continue;
    }
    rc = xmlTextReaderRead(r);
  }
  if (r) xmlFreeTextReader(r);
  sqlite3_finalize(st);
  ok = ok && rc == 0 && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;

  std::vector<std::array<std::string, 40>> rows;
  const std::string select =
      "SELECT " + cols + " FROM tblArtikkelMaster WHERE TransferStatus=1 ORDER BY rowid";
  ok = ok && sqlite3_prepare_v2(db, select.c_str(), -1, &st, nullptr) == SQLITE_OK;
  while (ok && sqlite3_step(st) == SQLITE_ROW) {
    auto& out = rows.emplace_back();
    for (int k = 0; k < 40; ++k) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, k));
      if (p)
        out[static_cast<std::size_t>(k)].assign(p, static_cast<std::size_t>(sqlite3_column_bytes(st, k)));
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  benchmark::DoNotOptimize(rows.data());
  return ok && !rows.empty();
}

}  // namespace bench_delivery
