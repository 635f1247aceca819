#include "database.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <unordered_set>

#include "SharedHelpers.h"
#include "log.h"
#include "schema.h"

namespace korcom {

using korvell::db::Connection;
using korvell::db::Database;
using korvell::db::kArticleColumns;
using korvell::db::Param;
using korvell::db::pluKey;
using korvell::db::pluKeySql;
using korvell::db::Statement;
using korvell::db::Value;

namespace {

// Records the connection's last failure as the pending error.
bool dbFailed(KorComState& s) {
  const auto& e = s.conn.lastError();
  s.err.set(e.code ? e.code : 1, e.message.empty() ? "databasefeil" : e.message, "SQLite");
  return false;
}

bool openDatabase(KorComState& s, Database d) {
  s.conn.close();
  s.conn.clearError();
  s.conn.setBusyTimeout(s.databaseWaitMs);
  if (!s.conn.open(korvell::db::databasePath(s.programFolder, d))) return dbFailed(s);
  return true;
}

// A whole number from a text: blanks around it allowed, nothing else. Nothing when it is no number in range.
std::optional<long long> readWhole(std::string_view text, long long lo, long long hi) {
  const auto b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return std::nullopt;
  const auto e = text.find_last_not_of(' ');
  const std::string t(text.substr(b, e - b + 1));
  std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i >= t.size()) return std::nullopt;
  for (std::size_t k = i; k < t.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(t[k]))) return std::nullopt;
  }
  errno = 0;
  const long long v = std::strtoll(t.c_str(), nullptr, 10);
  if (errno == ERANGE || v < lo || v > hi) return std::nullopt;
  return v;
}

// Opens KorCom.mdb with the driver's record of its sends, made where an
// older installation lacks it.
bool openSendRecord(KorComState& s) {
  if (!aapneDB_ADO(s)) return false;
  return s.conn.executeScript(korvell::db::kSendRecordSql) || dbFailed(s);
}

// EnhetsID of each device this run read whose EnhetAktiv says `active` (as
// the transfers take it: a value that is no truth value is active).
std::vector<long long> deviceIds(const KorComState& s, bool active) {
  std::vector<long long> ids;
  for (const DeviceRow& row : s.devices) {
    if (readTruth(row[1]).value_or(true) != active) continue;
    if (auto id = readWhole(row[0], INT64_MIN, INT64_MAX)) ids.push_back(*id);
  }
  return ids;
}

// Ends a procedure on the send record: the failure (pending) rolled back.
bool sendRecordFailed(KorComState& s, const char* procedure) {
  dbFailed(s);
  s.conn.rollback();
  const PendingError e = s.err;
  closeDatabase(s);
  s.err = e;
  skrivLogg(s, withError(s, std::string("Slutt  : ") + procedure));
  return false;
}

std::string joinColumns(std::string_view sep, bool withParams, bool skipPlu) {
  std::string r;
  for (std::string_view c : kArticleColumns) {
    if (skipPlu && c == "ArtikkelPLU") continue;
    if (!r.empty()) r += sep;
    r += c;
    if (withParams) r += "=?";
  }
  return r;
}

// Gives a table made before articles were keyed by their PLU's number its
// unique index on that number, in the open transaction. Two rows of one
// number (stored as "0042" and "42") become one: the row added last stays.
// It was made because the store system began to give the article that way,
// so it holds what the store system wrote through the spelling it went on
// to use; the older row holds at best the same, and only this driver read
// its values. The row that stays is sent again and kept due until a run
// brings it to every scale, which may hold the other row's state. A line
// for the log is added to `merged` for each row that went. False with the
// pending error set when it failed.
bool keyArticlesByNumber(KorComState& s, std::vector<std::string>& merged) {
  auto keyed = s.conn.query("SELECT 1 FROM sqlite_master WHERE type='index' AND name=?",
                            {korvell::db::kArticleKeyIndex});
  if (!keyed) return dbFailed(s);
  if (!keyed->empty()) return true;
  const std::string key = pluKeySql();
  auto twins = s.conn.query(
      "SELECT rowid, ArtikkelPLU, first_value(ArtikkelPLU) OVER w, row_number() OVER w "
      "FROM tblArtikkelMaster WHERE " +
      key + " IN (SELECT " + key + " FROM tblArtikkelMaster GROUP BY 1 HAVING count(*)>1) " +
      "WINDOW w AS (PARTITION BY " + key + " ORDER BY rowid DESC)");
  if (!twins) return dbFailed(s);
  for (const auto& row : twins->rows()) {
    const Param rowid(std::atoll(row[0].value_or("0").c_str()));
    const bool stays = row[3].value_or("") == "1";
    if (!(stays ? s.conn.execute("UPDATE tblArtikkelMaster SET TransferStatus=" + std::to_string(kKeptMark) +
                                     " WHERE rowid=?",
                                 {rowid})
                : s.conn.execute("DELETE FROM tblArtikkelMaster WHERE rowid=?", {rowid})))
      return dbFailed(s);
    if (!stays)
      merged.push_back("Logg   : PLU " + row[1].value_or("") + " er samme vare som PLU " + row[2].value_or("") +
                       " og er tatt ut av tblArtikkelMaster; PLU " + row[2].value_or("") + " sendes på nytt");
  }
  return s.conn.execute(korvell::db::articleKeyIndexSql()) || dbFailed(s);
}

}  // namespace

bool aapneDB_ADO(KorComState& s) {
  return openDatabase(s, Database::KorCom);
}
bool aapneGlobinstDB_ADO(KorComState& s) {
  return openDatabase(s, Database::Globinst);
}

void closeDatabase(KorComState& s) {
  // lukkDB_ADO leaves the program with no error pending.
  korvell::shared::lukkDB_ADO(s.conn);
  s.err.clear();
}

// ---------------------------------------------------------------- settings and devices

bool lesGlobaleInstillinger_ADO(KorComState& s) {
  s.err.clear();
  s.globals.EnhetNy = false;
  bool read = false;
  if (aapneGlobinstDB_ADO(s)) {
    auto rs = s.conn.query("SELECT * from tblGlobaleInstillinger ORDER BY rowid");
    if (!rs) {
      dbFailed(s);
    } else if (rs->empty()) {
      s.err.set(3021, "ingen rad i tblGlobaleInstillinger", "SQLite");
    } else {
      read = true;
      GlobalSettings& g = s.globals;
      // With several rows the last one read wins; a Null or a value that
      // does not convert leaves the run-wide value as it was.
      for (rs->moveFirst(); !rs->eof(); rs->moveNext()) {
        for (const auto& [name, value] : korvell::shared::kGlobalFontColumns) {
          if (auto v = rs->field(name)) g.*value = *v;
        }
        if (auto v = rs->field("EnhetMaxTegnEtikett")) {
          if (auto n = readWhole(*v, INT32_MIN, INT32_MAX))
            g.EnhetMaxTegnEtikett = static_cast<std::int32_t>(*n);
        }
        if (auto v = rs->field("EnhetNy")) {
          if (auto b = readTruth(*v)) g.EnhetNy = *b;
        }
        if (auto v = rs->field("ESSdisable")) {
          if (auto b = readTruth(*v)) g.ESSdisable = *b;
        }
      }
    }
  }
  // The close clears the pending error: the reason is logged (once) before
  // it and handed on after it.
  const PendingError e = s.err;
  s.err.clear();
  if (!read) {
    skrivLogg(s, "Logg   : FEIL: innstillingene i globinst.mdb kunne ikke leses (" + e.description + " #" +
                     std::to_string(e.number) + "), kjøringen avbrytes");
  }
  closeDatabase(s);
  skrivLogg(s, withError(s, "Slutt  : lesGlobaleInstillinger_ADO"));
  if (!read) s.err = e;
  return read;
}

bool nyEnhetDeaktiver_ADO(KorComState& s, bool keepDue) {
  s.err.clear();
  // One write, so that the request is never held by neither flag; a device
  // added after it sets EnhetNy again for the next run.
  bool stored = aapneGlobinstDB_ADO(s);
  if (stored && !s.conn.execute("UPDATE tblGlobaleInstillinger SET EnhetNy=0, "
                                "ESSdisable=CASE WHEN ?1 THEN 1 ELSE ESSdisable END "
                                "WHERE rowid=(SELECT min(rowid) FROM tblGlobaleInstillinger)",
                                {keepDue})) {
    stored = dbFailed(s);
  } else if (stored && s.conn.changes() == 0) {
    stored = false;
  }
  closeDatabase(s);
  skrivLogg(s, withError(s, "Slutt  : nyEnhetDeaktiver_ADO"));
  return stored;
}

bool switchESS_ADO(KorComState& s, bool flag) {
  s.err.clear();
  bool stored = aapneGlobinstDB_ADO(s);
  if (stored && !s.conn.execute("UPDATE tblGlobaleInstillinger SET ESSdisable=? "
                                "WHERE rowid=(SELECT min(rowid) FROM tblGlobaleInstillinger)",
                                {flag})) {
    stored = dbFailed(s);
  } else if (stored && s.conn.changes() == 0) {
    s.err.set(3021, "ingen rad i tblGlobaleInstillinger", "SQLite");
    stored = false;
  }
  const PendingError e = s.err;
  closeDatabase(s);
  s.err = e;
  skrivLogg(s, withError(s, "Slutt  : switchESS_ADO"));
  return stored;
}

void Enhet_AddIdentAuth_ADO(KorComState& s, std::string_view enhetsIP) {
  s.err.clear();
  // Only the first row with the address gets the identifier.
  if (aapneDB_ADO(s) && !s.conn.execute("UPDATE tblEnheter SET EnhetIdentAuth=? "
                                        "WHERE rowid=(SELECT min(rowid) FROM tblEnheter WHERE EnhetsIP=?)",
                                        {s.documentIdentifier, enhetsIP})) {
    dbFailed(s);
  }
  closeDatabase(s);
}

bool lesEnheter_ADO(KorComState& s) {
  s.err.clear();
  bool read = false;
  if (aapneDB_ADO(s)) {
    // Row order is the device position: read in the order the rows were made.
    auto rs = s.conn.query(
        "SELECT EnhetsID, EnhetAktiv, EnhetsNavn, EnhetsType, EnhetsIP FROM tblEnheter ORDER BY rowid");
    if (!rs) {
      dbFailed(s);
    } else {
      read = true;
      s.deviceCount = static_cast<int>(rs->recordCount());
      if (!rs->empty()) {
        s.devices.assign(rs->recordCount(), DeviceRow{});
        std::size_t i = 0;
        for (rs->moveFirst(); !rs->eof(); rs->moveNext(), ++i) {
          for (int c = 0; c < 5; ++c) s.devices[i][static_cast<std::size_t>(c)] = rs->field(c).value_or("");
        }
      }
    }
  }
  // A table that could not be read is not a table without rows: the reason
  // is handed on past the close for the caller's words.
  const PendingError e = s.err;
  closeDatabase(s);
  skrivLogg(s, withError(s, "Slutt  : lesEnheter_ADO"));
  s.err = e;
  return read;
}

// ---------------------------------------------------------------- label layouts

bool lesTrykkbilder_ADO(KorComState& s) {
  s.err.clear();
  std::optional<korvell::db::Recordset> rs;
  if (aapneDB_ADO(s)) {
    rs = s.conn.query(
        "SELECT trykkID, trykkNavn, fkOppbevaringTekst, fkDatotekst, OpprLayout FROM tblTrykkbilder ORDER BY "
        "rowid");
    if (!rs) dbFailed(s);
  }
  s.labelLayoutCount = rs ? static_cast<int>(rs->recordCount()) : 0;
  s.labelLayouts.assign(static_cast<std::size_t>(s.labelLayoutCount), LabelLayoutRow{});
  if (!rs) {
    // A table that could not be read is not one with too few layouts: no
    // warning to update them. The reason is logged (once) before the close,
    // which clears it, and handed on after it.
    const PendingError e = s.err;
    s.err.clear();
    skrivLogg(s, "Logg   : FEIL: trykkbildene i tblTrykkbilder kunne ikke leses (" + e.description + " #" +
                     std::to_string(e.number) + "), kjøringen avbrytes");
    closeDatabase(s);
    skrivLogg(s, withError(s, "Slutt  : lesTrykkbilder_ADO"));
    s.err = e;
    return false;
  }
  if (s.labelLayoutCount != 16) {
    skrivLogg(s, " *********  ----------------------------------------------- *********");
    skrivLogg(s, " *********             ANTALL TRYKKBILDE MÅ OPPDATERES!     *********");
    skrivLogg(s, " *********  ----------------------------------------------- *********");
    // The status line stays as staff know it; no layout is added, since no
    // layout rows are defined anywhere to add.
    s.statusList.push_back("Legger til alle 16 trykkbilder");
    skrivLogg(s, withError(s, "Slutt  : lesTrykkbilder_ADO"));
  }
  std::size_t i = 0;
  for (rs->moveFirst(); !rs->eof(); rs->moveNext(), ++i) {
    for (int c = 0; c < 5; ++c) s.labelLayouts[i][static_cast<std::size_t>(c)] = rs->field(c).value_or("");
  }
  closeDatabase(s);
  skrivLogg(s, withError(s, "Slutt  : lesTrykkbilder_ADO"));
  return true;
}

// ---------------------------------------------------------------- article store

bool produktEndret_ADO(const KorComState& s, int i, const std::vector<Value>& stored) {
  const ArticleRecord& a = s.articles[static_cast<std::size_t>(i)];
  // Compared: ArtikkelStatus and ArtikkelTrykk to ArtikkelNorFree (slots 0
  // and 2 to 32), and the three label texts (37 to 39), which the scales
  // print. A stored Null gives no verdict for its column.
  for (std::size_t k = 0; k <= 39; ++k) {
    if (k == 1 || (k > 32 && k < 37)) continue;
    if (k >= stored.size() || !stored[k]) continue;
    if (*stored[k] != a[k]) return true;
  }
  return false;
}

bool lagreProduktdata_ADO(KorComState& s) {
  s.err.clear();
  bool ok = aapneDB_ADO(s) && (s.conn.begin() || dbFailed(s));
  std::vector<std::string> merged;
  ok = ok && keyArticlesByNumber(s, merged);
  Statement find, insert, rewrite, mark, markDeleted;
  // Into a table that held no article when the store began, every article is
  // new but for a PLU the delivery repeats: the insert is tried first, and
  // the lookup made only when it meets a PLU already there.
  bool insertFirst = false;
  if (ok) {
    auto rs = s.conn.query("SELECT NOT EXISTS (SELECT 1 FROM tblArtikkelMaster)");
    if (!rs) {
      ok = dbFailed(s);
    } else {
      insertFirst = !rs->empty() && rs->field(0).value_or("0") == "1";
    }
  }
  if (ok) {
    const std::string cols = joinColumns(", ", false, false);
    // The article is found by its PLU's number, whatever the text it was
    // stored or delivered with; the stored text stays.
    find = s.conn.prepare("SELECT rowid, " + cols + " FROM tblArtikkelMaster WHERE " + pluKeySql() + "=?");
    std::string qs;
    for (std::size_t k = 0; k <= kArticleColumns.size(); ++k) qs += k ? ",?" : "?";
    insert = s.conn.prepare("INSERT INTO tblArtikkelMaster(" + cols + ", TransferStatus) VALUES(" + qs +
                            ") ON CONFLICT DO NOTHING");
    rewrite = s.conn.prepare("UPDATE tblArtikkelMaster SET " + joinColumns(", ", true, true) +
                             ", TransferStatus=1 WHERE rowid=?");
    // A mark that already holds its value is not written again: the row's
    // page stays untouched, which spares most of the writes of a delivery
    // that changes little. A mark a scale's refusal kept (kKeptMark) stays:
    // that scale still lacks the article.
    mark = s.conn.prepare(
        "UPDATE tblArtikkelMaster SET TransferStatus=?1 WHERE rowid=?2 AND TransferStatus IS NOT ?1 "
        "AND TransferStatus IS NOT " +
        std::to_string(kKeptMark));
    markDeleted =
        s.conn.prepare("UPDATE tblArtikkelMaster SET ArtikkelStatus='1', TransferStatus=1 WHERE rowid=?");
    ok = (find.valid() && insert.valid() && rewrite.valid() && mark.valid() && markDeleted.valid()) ||
         dbFailed(s);
  }

  auto run = [&](Statement& st) {
    const bool done = st.step() == Statement::Step::Done;
    st.reset();
    return done || dbFailed(s);
  };

  // A command that finds its article unchanged clears a mark only from
  // before this delivery: a row an earlier command of the same delivery
  // added, rewrote or marked deleted stays due, or a store system that
  // repeats a command (two batches merged, a retry appended) would lose the
  // change without a word. Into a table that was empty every row is this
  // delivery's; otherwise the rows it marked are remembered (only with ESS
  // on, where an unchanged command clears anything).
  const bool rememberMarks = s.essEnable == 1 && !insertFirst;
  std::unordered_set<std::int64_t> markedNow;
  auto markedHere = [&](std::int64_t rowid) {
    if (rememberMarks) markedNow.insert(rowid);
  };

  int skipped = 0;
  std::vector<Value> stored(kArticleColumns.size());
  for (int i = 0; ok && i < s.articleCount && i < static_cast<int>(s.articles.size()); ++i) {
    const ArticleRecord& a = s.articles[static_cast<std::size_t>(i)];
    if (a[1].empty()) {
      // An article without a PLU cannot be looked up; it must not overwrite
      // another row, so it is left out.
      ++skipped;
      continue;
    }
    if (insertFirst) {
      for (std::size_t k = 0; k < a.size(); ++k) insert.bindText(static_cast<int>(k) + 1, a[k]);
      insert.bind(static_cast<int>(a.size()) + 1, true);
      if (!(ok = run(insert))) break;
      if (s.conn.changes() == 1) continue;
      // The PLU came earlier in this delivery: that row is looked up below.
    }
    find.bind(1, pluKey(a[1]));
    const auto step = find.step();
    if (step == Statement::Step::Error) {
      ok = dbFailed(s);
      break;
    }
    const bool found = step == Statement::Step::Row;
    std::int64_t rowid = 0;
    const auto status = readWhole(a[0], -32768, 32767);
    if (found) {
      rowid = find.int64(0);
      // The stored values are needed only for the change test.
      if (status == 0 && s.essEnable == 1) {
        for (std::size_t k = 0; k < kArticleColumns.size(); ++k)
          stored[k] = find.text(static_cast<int>(k) + 1);
      }
    }
    find.reset();

    if (!found) {
      for (std::size_t k = 0; k < a.size(); ++k) insert.bindText(static_cast<int>(k) + 1, a[k]);
      insert.bind(static_cast<int>(a.size()) + 1, true);
      ok = run(insert);
      markedHere(s.conn.lastInsertRowid());
      continue;
    }
    if (!status || (*status != 0 && *status != 1)) continue;  // the stored row stays as it is
    if (*status == 1) {
      markDeleted.bind(1, static_cast<long long>(rowid));
      ok = run(markDeleted);
      markedHere(rowid);
    } else if (s.essEnable == 1 && !produktEndret_ADO(s, i, stored)) {
      if (insertFirst || markedNow.count(rowid)) continue;  // due from this delivery
      mark.bind(1, false);
      mark.bind(2, static_cast<long long>(rowid));
      ok = run(mark);
    } else {
      int p = 1;
      for (std::size_t k = 0; k < a.size(); ++k) {
        if (k != 1) rewrite.bindText(p++, a[k]);
      }
      rewrite.bind(p, static_cast<long long>(rowid));
      ok = run(rewrite);
      markedHere(rowid);
    }
  }
  find = {};
  insert = {};
  rewrite = {};
  mark = {};
  markDeleted = {};

  if (ok && !s.conn.commit()) ok = dbFailed(s);
  if (!ok) {
    // One delivery is one transaction: all articles with their marks, or none.
    s.conn.rollback();
    const PendingError e = s.err;
    skrivLogg(s, "Logg   : lagreProduktdata_ADO feilet, ingen varer er lagret: " + e.description + " #" +
                     std::to_string(e.number));
  } else {
    for (const std::string& line : merged) skrivLogg(s, line);
    if (skipped > 0) skrivLogg(s, "Logg   : " + std::to_string(skipped) + " vare(r) uten norPLU er ikke lagret");
  }
  closeDatabase(s);
  skrivLogg(s, withError(s, "Slutt  : lagreProduktdata_ADO"));
  return ok;
}

// ---------------------------------------------------------------- articles to send

namespace {

// Appends to `rows` a deletion for each kept key of a deleted article that no
// row of the table holds back (a row of it goes itself, as the store's last
// word). A row holds a key back when the two keys read as the same text. The
// kept key's column stores a PLU that is no plain number as a number where it
// reads as one ("-5", nineteen digits), so one lookup compares the keys as
// they are and the other a row's text key with the kept key's text; both are
// served by the table's unique index, so that the send of every article
// keeps no list of the table's numbers.
bool appendKeptDeletions(KorComState& s, ArticleArray& rows) {
  if (!s.conn.executeScript(korvell::db::kSendRecordSql)) return dbFailed(s);
  const std::string rowOf = "SELECT 1 FROM tblArtikkelMaster a WHERE " + pluKeySql("a.ArtikkelPLU") + "=";
  const std::string asTheyAre = "NOT EXISTS (" + rowOf + "+d.ArtikkelPLU)";
  const std::string asText = "NOT EXISTS (" + rowOf + "d.ArtikkelPLU||'')";
  Statement st = s.conn.prepare("SELECT DISTINCT d.ArtikkelPLU, d.PluText FROM tblDeletedArticles d WHERE " +
                                asTheyAre + " AND " + asText + " ORDER BY d.ArtikkelPLU, d.PluText");
  if (!st.valid()) return dbFailed(s);
  Statement::Step step;
  while ((step = st.step()) == Statement::Step::Row) {
    ArticleRecord r;
    r[0] = "1";
    r[1] = st.text(1).value_or("");
    rows.push_back(r);
  }
  return step == Statement::Step::Done || dbFailed(s);
}

}  // namespace

bool hentProdukter_ADO(KorComState& s, bool everyArticle) {
  s.err.clear();
  // The rows go straight from the statement into the export array: a whole
  // delivery is marked after a full send, and a second copy of it in memory
  // would double the run's peak. The article array of the import is stored
  // by now and is let go first, so that the run holds one array at a time.
  s.articles.clear();
  ArticleArray rows;
  bool ok = aapneDB_ADO(s);
  if (ok) {
    // A send of every article reads every row.
    Statement st = s.conn.prepare("SELECT " + joinColumns(", ", false, false) + " FROM tblArtikkelMaster" +
                                  (everyArticle ? "" : " WHERE TransferStatus<>0") + " ORDER BY rowid");
    ok = st.valid() || dbFailed(s);
    Statement::Step step = Statement::Step::Done;
    while (ok && (step = st.step()) == Statement::Step::Row) {
      ArticleRecord r;
      for (std::size_t k = 0; k < kArticleColumns.size(); ++k)
        r[k] = st.text(static_cast<int>(k)).value_or("");
      rows.push_back(r);
    }
    if (ok && step == Statement::Step::Error) ok = dbFailed(s);
    s.exportKeysFrom = rows.size();
    if (ok && everyArticle) ok = appendKeptDeletions(s, rows);
  }
  if (!ok) {
    // The marks could not be read, which is not the same as no mark: the
    // failure stays pending past the close, so that the caller does not
    // take it for a delivery with nothing to send.
    const PendingError e = s.err;
    s.exportCount = 0;
    closeDatabase(s);
    s.err = e;
    return false;
  }
  if (rows.empty()) {
    // Nothing to send; the export array stays as it was.
    s.exportCount = 0;
    closeDatabase(s);
    return false;
  }
  s.exportCount = static_cast<int>(rows.size());
  s.exportArticles = std::move(rows);
  closeDatabase(s);
  skrivLogg(s, withError(s, "Slutt  : hentProdukter_ADO"));
  return true;
}

// ---------------------------------------------------------------- clean-up and compaction

void nullstillTransferStatus_ADO(KorComState& s, const std::set<std::string>& keep) {
  s.err.clear();
  // One transaction: a mark is never cleared without the kept ones kept.
  bool ok = aapneDB_ADO(s) && (s.conn.begin() || dbFailed(s));
  ok = ok && (s.conn.execute("UPDATE tblArtikkelMaster SET TransferStatus=0 WHERE TransferStatus<>0") ||
              dbFailed(s));
  if (ok && !keep.empty()) {
    Statement st = s.conn.prepare("UPDATE tblArtikkelMaster SET TransferStatus=" + std::to_string(kKeptMark) +
                                  " WHERE " + pluKeySql() + "=?");
    ok = st.valid() || dbFailed(s);
    for (auto it = keep.begin(); ok && it != keep.end(); ++it) {
      st.bind(1, pluKey(*it));
      ok = st.step() == Statement::Step::Done || dbFailed(s);
      st.reset();
    }
  }
  if (ok && !s.conn.commit()) ok = dbFailed(s);
  if (!ok) s.conn.rollback();
  const PendingError e = s.err;
  closeDatabase(s);
  s.err = e;
  s.statusList.push_back("Transferstatus er oppdatert!");
  skrivLogg(s, withError(s, "Slutt  : nullstillTransferStatus_ADO"));
}

bool artStatus_Delete(KorComState& s) {
  if (!openSendRecord(s)) return false;
  // Every deletion goes, also one a scale refused: it goes with its key
  // alone, and a scale that cannot take the key never held the article.
  // A device switched off in this run did not get it: the key stays for it,
  // in the same transaction, so that its next send of every article
  // deletes the article there.
  bool ok = s.conn.begin();
  for (const long long id : deviceIds(s, false)) {
    ok = ok && s.conn.execute(
                   "INSERT OR IGNORE INTO tblDeletedArticles(ArtikkelPLU, PluText, EnhetsID) "
                   "SELECT " + korvell::db::pluKeySql() + ", ArtikkelPLU, ? FROM tblArtikkelMaster "
                   "WHERE ArtikkelStatus='1'",
                   {id});
  }
  ok = ok && s.conn.execute("DELETE FROM tblArtikkelMaster WHERE ArtikkelStatus='1'") && s.conn.commit();
  if (!ok) {
    dbFailed(s);
    s.conn.rollback();
    s.conn.close();  // the failure stays pending for the caller's log
    return false;
  }
  s.conn.close();
  s.statusList.push_back("Slettet Produkter med ArtikkelStatus=1 fra databasen");
  skrivLogg(s, withError(s, "Slutt  : artStatus_Delete"));
  return true;
}

bool forgetDeliveredDeletions(KorComState& s) {
  s.err.clear();
  if (!openSendRecord(s) || !s.conn.begin()) return sendRecordFailed(s, "forgetDeliveredDeletions");
  bool ok = true;
  for (const long long id : deviceIds(s, true))
    ok = ok && s.conn.execute("DELETE FROM tblDeletedArticles WHERE EnhetsID=?", {id});
  // A deleted device is never switched on again.
  ok = ok &&
       s.conn.execute(
           "DELETE FROM tblDeletedArticles WHERE EnhetsID NOT IN (SELECT EnhetsID FROM tblEnheter)") &&
       s.conn.commit();
  if (!ok) return sendRecordFailed(s, "forgetDeliveredDeletions");
  closeDatabase(s);
  skrivLogg(s, withError(s, "Slutt  : forgetDeliveredDeletions"));
  return true;
}

std::optional<SentSettings> readSentSettings(KorComState& s) {
  s.err.clear();
  std::optional<SentSettings> out;
  if (openSendRecord(s)) {
    if (auto rs = s.conn.query("SELECT Setting, Value FROM tblSentSettings ORDER BY Setting")) {
      out.emplace();
      for (rs->moveFirst(); !rs->eof(); rs->moveNext())
        out->emplace_back(rs->field(0).value_or(""), rs->field(1).value_or(""));
    } else {
      dbFailed(s);
    }
  }
  const PendingError e = s.err;
  closeDatabase(s);
  s.err = e;
  skrivLogg(s, withError(s, "Slutt  : readSentSettings"));
  return out;
}

bool storeSentSettings(KorComState& s, const SentSettings& values) {
  s.err.clear();
  if (!openSendRecord(s) || !s.conn.begin()) return sendRecordFailed(s, "storeSentSettings");
  bool ok = s.conn.execute("DELETE FROM tblSentSettings");
  for (const auto& [name, value] : values)
    ok = ok && s.conn.execute("INSERT INTO tblSentSettings(Setting, Value) VALUES(?, ?)", {name, value});
  if (!(ok && s.conn.commit())) return sendRecordFailed(s, "storeSentSettings");
  closeDatabase(s);
  skrivLogg(s, withError(s, "Slutt  : storeSentSettings"));
  return true;
}

bool forgetSentSettings(KorComState& s) {
  s.err.clear();
  if (!openSendRecord(s) || !s.conn.execute("DELETE FROM tblSentSettings")) {
    // Kept pending past the log: the caller decides what it means for the run.
    dbFailed(s);
    const PendingError e = s.err;
    sendRecordFailed(s, "forgetSentSettings");
    s.err = e;
    return false;
  }
  closeDatabase(s);
  skrivLogg(s, withError(s, "Slutt  : forgetSentSettings"));
  return true;
}

void ProdukterVedlikehold_ADO(KorComState& s) {
  s.statusList.push_back("ProdukterVedlikehold_ADO starter!");
  skrivLogg(s, withError(s, "Starter: artStatus_Delete"));
  // A failed delete leaves the procedure at that point: no further lines.
  if (!artStatus_Delete(s)) return;
  s.statusList.push_back("ProdukterVedlikehold_ADO ferdig!");
  skrivLogg(s, withError(s, "Slutt  : ProdukterVedlikehold_ADO"));
}

void CompactDB(KorComState& s) {
  s.statusList.push_back("Databasekomprimering er starter!");
  s.err.clear();
  const fs::path temp =
      korvell::db::databaseFolder(s.programFolder) / std::string(korvell::db::kTempFileName);
  std::error_code ec;
  fs::remove(temp, ec);
  if (s.busyCursor) s.busyCursor(true);
  // The copy holds every row of KorCom.mdb, the users' passwords too: it is
  // made private before SQLite writes into it.
  bool ok = korvell::db::createPrivateFile(temp, ec);
  if (!ok) s.err.set(ec.value(), "Temp.mdb: " + ec.message(), "filesystem");

  // Compact into Temp.mdb, check the copy, then bring it back into
  // KorCom.mdb. The whole time the driver's connection holds KorCom.mdb
  // exclusively (other programs wait for it in their busy handler), so no
  // change made by another program between the copy and its return can be
  // lost. KorCom.mdb is never deleted: when any step fails it stays as it was.
  ok = ok && openDatabase(s, Database::KorCom);
  // The hold: the write lock is taken in the normal mode (which waits for a
  // writer without holding a read lock that would block it), then exclusive
  // locking mode keeps the lock after the commit; rewriting user_version
  // with its own value is the write.
  std::string version = "0";
  if (ok) {
    auto rs = s.conn.query("PRAGMA user_version");
    if (rs && !rs->empty()) version = rs->field(0).value_or("0");
  }
  if (ok && !(s.conn.executeScript("BEGIN IMMEDIATE; PRAGMA locking_mode=EXCLUSIVE; PRAGMA user_version=" +
                                   std::to_string(std::atoll(version.c_str())) + "; COMMIT;") &&
              s.conn.execute("VACUUM INTO ?", {temp.string()}))) {
    ok = dbFailed(s);
  }
  if (ok) {
    const std::string check = korvell::db::integrityCheck(temp);
    if (check != "ok") {
      s.err.set(1, "Temp.mdb: " + check, "SQLite");
      ok = false;
    }
  }
  if (ok) {
    Connection from;
    if (!from.open(temp)) {
      s.err.set(from.lastError().code, from.lastError().message, "SQLite");
      ok = false;
    } else if (!korvell::db::copyDatabase(from, s.conn)) {
      ok = dbFailed(s);
    }
  }
  s.conn.close();  // ends the exclusive hold
  fs::remove(temp, ec);
  if (s.busyCursor) s.busyCursor(false);
  if (!ok) {
    const PendingError e = s.err;
    skrivLogg(s, "Logg   : CompactDB feilet, databasen er uendret: " + e.description + " #" +
                     std::to_string(e.number));
  }
  s.err.clear();
  s.statusList.push_back("Databasekomprimering er ferdig!");
  skrivLogg(s, withError(s, "Slutt  : CompactDB"));
}

}  // namespace korcom
