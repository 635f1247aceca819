#include "KorAppDb.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <variant>

#include "schema.h"

namespace korvell::korapp {

using db::Connection;
using db::Database;
using db::Param;
using db::Value;

namespace {

bool failed(KorAppData& d, const Connection& c, std::string_view what) {
  d.dbFeilKode = c.lastError().code;
  d.dbFeil =
      std::string(what) + ": " + (c.lastError().message.empty() ? "databasefeil" : c.lastError().message);
  return false;
}

bool openDatabase(KorAppData& d, Connection& conn, Database which) {
  conn.close();
  conn.clearError();
  d.dbFeil.clear();
  d.dbFeilKode = 0;
  const auto file = db::databasePath(d.programFolder, which);
  if (!conn.open(file)) return failed(d, conn, file.string());
  return true;
}

// A whole number as the flag and number fields hold it: blanks around it
// allowed, nothing else.
std::optional<std::int64_t> wholeNumber(const std::string& text) {
  const auto b = text.find_first_not_of(' ');
  if (b == std::string::npos) return std::nullopt;
  const auto e = text.find_last_not_of(' ');
  const std::string t = text.substr(b, e - b + 1);
  const std::size_t sign = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (sign == t.size()) return std::nullopt;
  for (std::size_t k = sign; k < t.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(t[k]))) return std::nullopt;
  }
  errno = 0;
  const long long v = std::strtoll(t.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return v;
}

// A Yes/No column reads "True"/"False"; the device list holds its flags as "1"/"0".
std::string flagText(const Value& v) {
  if (!v) return {};
  if (*v == "True") return "1";
  if (*v == "False") return "0";
  return *v;
}

// The flags of a device row as numbers; false with dbFeil for one that is not.
bool flagNumbers(KorAppData& d, const DeviceValues& v, std::array<std::int64_t, 3>& out) {
  const std::array<std::pair<const char*, const std::string*>, 3> flags = {
      {{"EnhetAktiv", &v.aktiv},
       {"EnhetOpprinnelse", &v.opprinnelse},
       {"EnhetOpprinnelseFisk", &v.opprinnelseFisk}}};
  for (std::size_t i = 0; i < flags.size(); ++i) {
    auto n = wholeNumber(*flags[i].second);
    if (!n) {
      d.dbFeil = std::string(flags[i].first) + ": \"" + *flags[i].second + "\" er ikke et tall";
      return false;
    }
    out[i] = *n;
  }
  return true;
}

bool badId(KorAppData& d, const std::string& id) {
  d.dbFeil = "EnhetsID \"" + id + "\" er ikke et tall";
  return false;
}

bool deviceGone(KorAppData& d, const std::string& id) {
  d.dbFeil = "Enheten med EnhetsID " + id + " finnes ikke lenger";
  return false;
}

// Runs a query about one device, its id bound as the one parameter; nothing,
// with dbFeil set, when the id is no number or the query fails.
std::optional<db::Recordset> queryDevice(KorAppData& d, const std::string& id, std::string_view table,
                                         std::string_view sql) {
  const auto key = wholeNumber(id);
  if (!key) {
    badId(d, id);
    return std::nullopt;
  }
  Connection c;
  if (!openDatabase(d, c, Database::KorCom)) return std::nullopt;
  auto rs = c.query(sql, {static_cast<long long>(*key)});
  if (!rs) failed(d, c, table);
  return rs;
}

// Runs `work` in one write transaction: all of it is stored or none.
template <typename Work>
bool inTransaction(KorAppData& d, Connection& c, std::string_view what, Work&& work) {
  if (!c.begin()) return failed(d, c, what);
  if (!work()) {
    if (d.dbFeil.empty()) failed(d, c, what);
    c.rollback();
    return false;
  }
  if (!c.commit()) {
    failed(d, c, what);
    c.rollback();
    return false;
  }
  return true;
}

}  // namespace

bool aapneDB_ADO(KorAppData& d, Connection& conn) {
  return openDatabase(d, conn, Database::KorCom);
}

bool aapneGlobinstDB_ADO(KorAppData& d, Connection& conn) {
  return openDatabase(d, conn, Database::Globinst);
}

std::string nz(const Value& v, const std::string& fallback) {
  return v ? *v : fallback;
}

std::optional<std::int64_t> deviceKey(const std::string& text) {
  return wholeNumber(text);
}

// ------------------------------------------------------------ articles and settings

bool lastArtikler_ADO(KorAppData& d) {
  Connection c;
  d.g_AntArtikler = 0;
  if (!aapneDB_ADO(d, c)) return false;
  auto rs = c.query(
      "SELECT ArtikkelPLU, ArtikkelNavn FROM tblArtikkelMaster WHERE ArtikkelStatus='0' ORDER BY rowid");
  if (!rs) return failed(d, c, "tblArtikkelMaster");
  if (rs->empty()) return true;
  std::vector<ArticleRow> rows;
  rows.reserve(rs->recordCount() + 1);
  for (rs->moveFirst(); !rs->eof(); rs->moveNext()) {
    // A Null reads as "", never as the previous article's value.
    rows.push_back({nz(rs->field(0), ""), nz(rs->field(1), ""), "0"});
  }
  rows.push_back({});
  d.g_Artikler = std::move(rows);
  d.g_AntArtikler = static_cast<std::int32_t>(rs->recordCount());
  return true;
}

bool lastGlobaleInstillinger_ADO(KorAppData& d) {
  Connection c;
  std::optional<db::Recordset> rs;
  if (aapneGlobinstDB_ADO(d, c)) {
    rs = c.query("SELECT * FROM tblGlobaleInstillinger ORDER BY rowid LIMIT 1");
    if (!rs) failed(d, c, "tblGlobaleInstillinger");
  }
  shared::GlobalSettings& g = d.instillinger;
  if (!rs || rs->empty()) {
    g = shared::GlobalSettings{};
    return rs.has_value();
  }
  for (const auto& [name, value] : shared::kGlobalFontColumns) {
    if (auto v = rs->field(name)) g.*value = *v;
  }
  if (auto v = rs->field("EnhetMaxTegnEtikett")) {
    auto n = wholeNumber(*v);
    if (n && *n >= INT32_MIN && *n <= INT32_MAX) g.EnhetMaxTegnEtikett = static_cast<std::int32_t>(*n);
  }
  return true;
}

bool lagreGlobaleInstillinger_ADO(KorAppData& d) {
  Connection c;
  if (!aapneGlobinstDB_ADO(d, c)) return false;
  std::string sql = "UPDATE tblGlobaleInstillinger SET ";
  std::vector<Param> params;
  for (const auto& [name, value] : shared::kGlobalFontColumns) {
    sql += name;
    sql += "=?, ";
    params.emplace_back(d.instillinger.*value);
  }
  sql += "EnhetMaxTegnEtikett=? WHERE rowid=(SELECT min(rowid) FROM tblGlobaleInstillinger)";
  params.emplace_back(static_cast<long long>(d.instillinger.EnhetMaxTegnEtikett));
  if (!c.execute(sql, params)) return failed(d, c, "tblGlobaleInstillinger");
  if (c.changes() == 0) {
    d.dbFeil = "tblGlobaleInstillinger har ingen rad; innstillingene ble ikke lagret";
    return false;
  }
  return true;
}

// ------------------------------------------------------------ device rows

std::string deviceGridHeader() {
  std::string header;
  for (const DeviceGridColumn& c : kDeviceGridColumns)
    header += (header.empty() ? "" : "\t") + std::string(c.header);
  return header;
}

std::string deviceGridRow(const DeviceEntry& device) {
  int last = kDeviceGridColumnCount - 1;
  while (last >= 0 && kDeviceGridColumns[last].cell != GridCell::Text) --last;
  std::string row;
  for (int c = 0; c <= last; ++c) {
    if (c > 0) row += '\t';
    if (kDeviceGridColumns[c].cell == GridCell::Text) row += device[kDeviceGridColumns[c].field];
  }
  return row;
}

namespace {

// The device rows of `c` in device order: the order they were made in, which
// is the order korcom and zq_transfer count the device positions in too.
std::optional<std::vector<DeviceEntry>> readDevices(KorAppData& d, Connection& c) {
  std::string sql;
  for (const DeviceColumnSource& s : kDeviceColumns)
    if (s.dbColumn) sql += (sql.empty() ? "SELECT " : ",") + std::string(s.dbColumn);
  auto rs = c.query(sql + " FROM tblEnheter ORDER BY rowid");
  if (!rs) {
    failed(d, c, "tblEnheter");
    return std::nullopt;
  }
  std::vector<DeviceEntry> rows;
  rows.reserve(rs->recordCount() + 1);
  for (rs->moveFirst(); !rs->eof(); rs->moveNext()) {
    DeviceEntry r;
    int field = 0;  // the selected columns, in table order
    for (const DeviceColumnSource& s : kDeviceColumns) {
      std::string& cell = r[s.column];
      // A Null reads as "", never as the previous device's value.
      switch (s.source) {
        case DeviceSource::Text:
          cell = nz(rs->field(field++), "");
          break;
        case DeviceSource::Flag:
          cell = flagText(rs->field(field++));
          break;
        case DeviceSource::Own:
          cell = s.initial;
          break;
      }
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// Inside a write transaction on `c`: the position (0-based) of the device
// `lest` when its stored row still holds what was read; else the outcome
// with dbFeil set.
std::variant<std::size_t, DeviceWrite> findUnchanged(KorAppData& d, Connection& c, const DeviceEntry& lest) {
  if (!deviceKey(lest[kEnhetsID])) {
    badId(d, lest[kEnhetsID]);
    return DeviceWrite::Failed;
  }
  const auto rows = readDevices(d, c);
  if (!rows) return DeviceWrite::Failed;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const DeviceEntry& stored = (*rows)[i];
    if (stored[kEnhetsID] != lest[kEnhetsID]) continue;
    if (sameShownFields(stored, lest)) return i;
    d.dbFeil = "Enheten med EnhetsID " + lest[kEnhetsID] + " er endret siden den ble lest";
    return DeviceWrite::Changed;
  }
  deviceGone(d, lest[kEnhetsID]);
  return DeviceWrite::Gone;
}

// Runs `write` on the device `lest` in one write transaction when its row is
// unchanged; `write` gets the device's 0-based position.
template <typename Write>
DeviceWrite writeUnchanged(KorAppData& d, const DeviceEntry& lest, Write&& write) {
  Connection c;
  if (!aapneDB_ADO(d, c)) return DeviceWrite::Failed;
  DeviceWrite outcome = DeviceWrite::Done;
  const bool stored = inTransaction(d, c, "tblEnheter", [&] {
    const auto found = findUnchanged(d, c, lest);
    if (const auto* o = std::get_if<DeviceWrite>(&found)) {
      outcome = *o;
      return false;
    }
    return write(c, std::get<std::size_t>(found));
  });
  if (stored) return DeviceWrite::Done;
  return outcome == DeviceWrite::Done ? DeviceWrite::Failed : outcome;
}

}  // namespace

bool sameShownFields(const DeviceEntry& a, const DeviceEntry& b) {
  for (DeviceColumn f : {kEnhetAktiv, kEnhetOpprinnelse, kEnhetOpprinnelseFisk, kEnhetsNavn, kEnhetsIP,
                         kEnhetsType, kEnhetIdent}) {
    if (a[f] != b[f]) return false;
  }
  return true;
}

std::optional<std::vector<DeviceEntry>> lesEnheter_ADO(KorAppData& d) {
  Connection c;
  if (!aapneDB_ADO(d, c)) return std::nullopt;
  return readDevices(d, c);
}

std::vector<std::string> keysOf(const std::vector<DeviceEntry>& rows) {
  std::vector<std::string> keys;
  for (const DeviceEntry& r : rows) keys.push_back(r[kEnhetsID]);
  return keys;
}

bool lastEnheter_ADO(KorAppData& d, bool arrayOnly, const DeviceGridRows* grid) {
  d.g_AntEnheter = 0;
  auto rows = lesEnheter_ADO(d);
  if (!rows) return false;
  if (rows->empty()) return true;
  if (!arrayOnly && grid && grid->addRow) {
    for (const DeviceEntry& r : *rows) grid->addRow(deviceGridRow(r));
  }
  d.g_AntEnheter = static_cast<std::int32_t>(rows->size());
  rows->push_back({});
  d.g_Enheter = std::move(*rows);
  return true;
}

std::optional<std::int64_t> nyEnhet_ADO(KorAppData& d, const DeviceValues& v, const DeviceGridRows* grid,
                                        const std::vector<std::string>* storedKeys) {
  std::array<std::int64_t, 3> flags{};
  if (!flagNumbers(d, v, flags)) return std::nullopt;
  Connection c;
  if (!aapneDB_ADO(d, c)) return std::nullopt;
  const bool stored = inTransaction(d, c, "tblEnheter", [&] {
    if (storedKeys) {
      const auto rows = readDevices(d, c);
      if (!rows) return false;
      if (keysOf(*rows) != *storedKeys) {
        d.dbFeil = "Enhetslisten er endret av et annet program imens";
        return false;
      }
    }
    return c.execute(
        "INSERT INTO tblEnheter(EnhetsNavn, EnhetsType, EnhetsIP, EnhetAktiv, EnhetOpprinnelse, "
        "EnhetOpprinnelseFisk, EnhetsTypeBetegnelse, EnhetsProgramversjon, EnhetIdent) "
        "VALUES (?, ?, ?, ?, ?, ?, 'Null', 'Null', ?)",
        {v.navn, v.type, v.ip, static_cast<long long>(flags[0]), static_cast<long long>(flags[1]),
         static_cast<long long>(flags[2]), v.ident});
  });
  if (!stored) return std::nullopt;
  const std::int64_t id = c.lastInsertRowid();
  // Only a stored device gets its grid row.
  if (grid && grid->addRow) {
    DeviceEntry r;
    r[kEnhetsID] = std::to_string(id);
    r[kEnhetsNavn] = v.navn;
    r[kEnhetsIP] = v.ip;
    r[kEnhetsType] = v.type;
    r[kEnhetAktiv] = v.aktiv;
    r[kEnhetOpprinnelse] = v.opprinnelse;
    r[kEnhetOpprinnelseFisk] = v.opprinnelseFisk;
    r[kEnhetIdent] = v.ident;
    // As the row reads back until the device reports its model and version.
    r[kEnhetsTypeBetegnelse] = r[kEnhetsProgramversjon] = "Null";
    r[kEnhetOnline] = "0";
    grid->addRow(deviceGridRow(r));
  }
  if (grid && grid->tickLastRow && (flags[0] == 0 || flags[0] == 1)) grid->tickLastRow(flags[0] == 1);
  return id;
}

bool settEnhetNy_ADO(KorAppData& d) {
  Connection c;
  if (!aapneGlobinstDB_ADO(d, c)) return false;
  if (!c.execute("UPDATE tblGlobaleInstillinger SET EnhetNy=1 "
                 "WHERE rowid=(SELECT min(rowid) FROM tblGlobaleInstillinger)"))
    return failed(d, c, "tblGlobaleInstillinger");
  if (c.changes() == 0) {
    d.dbFeil = "tblGlobaleInstillinger har ingen rad; EnhetNy ble ikke satt";
    return false;
  }
  return true;
}

namespace {

// Whether storing `v` over the device read as `lest` asks korcom for a send
// of every article: a device that was off, or is reached anew, holds
// nothing of what korcom sent meanwhile, and the articles that do not change
// would never reach it.
bool asksForEveryArticle(const DeviceEntry& lest, const DeviceValues& v) {
  const auto was = wholeNumber(lest[kEnhetAktiv]);
  const auto now = wholeNumber(v.aktiv);
  const bool switchedOn = now.value_or(0) != 0 && was.value_or(0) == 0;
  return switchedOn || lest[kEnhetsIP] != v.ip || lest[kEnhetsType] != v.type;
}

}  // namespace

DeviceWrite oppdaterEnhet_ADO(KorAppData& d, const DeviceEntry& lest, const DeviceValues& v) {
  std::array<std::int64_t, 3> flags{};
  if (!flagNumbers(d, v, flags)) return DeviceWrite::Failed;
  return writeUnchanged(d, lest, [&](Connection& c, std::size_t) {
    // Asked for before the row is written, as an add does: a request left by
    // a write that then failed costs one full send, a missing one would
    // leave the device without the articles that did not change. The stored
    // row is the row read here (checked in this transaction).
    if (asksForEveryArticle(lest, v) && !settEnhetNy_ADO(d)) {
      d.dbFeil = "korcom ble ikke bedt om å sende alle artikler: " + d.dbFeil;
      return false;
    }
    return c.execute(
        "UPDATE tblEnheter SET EnhetsNavn=?, EnhetsType=?, EnhetsIP=?, EnhetAktiv=?, EnhetOpprinnelse=?, "
        "EnhetOpprinnelseFisk=?, EnhetIdent=? WHERE EnhetsID=?",
        {v.navn, v.type, v.ip, static_cast<long long>(flags[0]), static_cast<long long>(flags[1]),
         static_cast<long long>(flags[2]), v.ident, static_cast<long long>(*deviceKey(lest[kEnhetsID]))});
  });
}

DeviceWrite slettEnhet_ADO(KorAppData& d, const DeviceEntry& lest, int* posisjon) {
  return writeUnchanged(d, lest, [&](Connection& c, std::size_t i) {
    const long long key = *deviceKey(lest[kEnhetsID]);
    if (!c.execute("DELETE FROM tblEnheter WHERE EnhetsID=?", {key})) return false;
    // The device's keyboard goes with it in the same transaction: a crash
    // leaves both or neither.
    if (!c.execute("DELETE FROM tblTastatur WHERE TastaturFKEnhetsID=?", {key})) return false;
    if (posisjon) *posisjon = static_cast<int>(i) + 1;
    return true;
  });
}

// ------------------------------------------------------------ keyboard rows

std::string cutKeyText(const std::string& tekst) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < tekst.size() && count < kTastTegn;) {
    if (tekst.compare(i, 2, "\r\n") == 0) {
      i += 2;
      continue;
    }
    ++count;
    ++i;
    while (i < tekst.size() && (static_cast<unsigned char>(tekst[i]) & 0xC0) == 0x80) ++i;
  }
  return tekst.substr(0, i);
}

bool lagreTastatur_ADO(KorAppData& d, const std::string& id,
                       const std::array<KeyboardKey, kLagredeTaster>& taster, int shownKeys) {
  const auto key = deviceKey(id);
  if (!key) return badId(d, id);
  Connection c;
  if (!aapneDB_ADO(d, c)) return false;
  const auto fk = static_cast<long long>(*key);
  return inTransaction(d, c, "tblTastatur", [&] {
    auto stored = c.query("SELECT 1 FROM tblTastatur WHERE TastaturFKEnhetsID=? LIMIT 1", {fk});
    if (!stored) return false;
    const bool first = stored->empty();
    for (int i = 0; i < kLagredeTaster; ++i) {
      const KeyboardKey& k = taster[static_cast<std::size_t>(i)];
      Param tekst = k.tekst;
      auto farge = static_cast<long long>(k.farge);
      // A first save marks the last key, still untouched, with its number.
      if (first && i == kLagredeTaster - 1 && k.tekst == kKnappDesignTekst) {
        tekst = 50;
        farge = kHvit;
      }
      if (!first && i >= shownKeys) {
        // A key the editor hides was never loaded into it: what is stored
        // for it stays, for the day the device shows it again.
        auto there = c.query("SELECT 1 FROM tblTastatur WHERE TastaturFKEnhetsID=? AND TastaturPOS=? LIMIT 1",
                             {fk, i});
        if (!there) return false;
        if (!there->empty()) continue;
      } else if (!first) {
        // Later saves overwrite each position in place; a position whose row
        // went missing gets it back.
        if (!c.execute("UPDATE tblTastatur SET TastaturPLU=?, TastaturKnappTekst=?, TastaturKnappFarge=? "
                       "WHERE TastaturFKEnhetsID=? AND TastaturPOS=?",
                       {k.plu, tekst, farge, fk, i}))
          return false;
        if (c.changes() > 0) continue;
      }
      if (!c.execute(
              "INSERT INTO tblTastatur(TastaturFKEnhetsID, TastaturPLU, TastaturPOS, TastaturKnappTekst, "
              "TastaturKnappFarge) VALUES (?, ?, ?, ?, ?)",
              {fk, k.plu, i, tekst, farge}))
        return false;
    }
    return true;
  });
}

KeyboardLoad lastTastatur_ADO(KorAppData& d, const std::string& id, int pluKeyCount,
                              std::span<KeyboardKey> taster) {
  auto rs =
      queryDevice(d, id, "tblTastatur",
                  "SELECT TastaturPOS, TastaturPLU, TastaturKnappTekst, TastaturKnappFarge FROM tblTastatur "
                  "WHERE TastaturFKEnhetsID=? ORDER BY TastaturPOS, rowid");
  if (!rs) return KeyboardLoad::Failed;
  if (rs->empty()) return KeyboardLoad::NoneStored;
  const auto limit = std::min<std::size_t>(taster.size(), static_cast<std::size_t>(std::max(pluKeyCount, 0)));
  std::vector<bool> seen(limit, false);
  for (rs->moveFirst(); !rs->eof(); rs->moveNext()) {
    const auto pos = wholeNumber(nz(rs->field(0), ""));
    if (!pos || *pos < 0 || static_cast<std::size_t>(*pos) >= limit || seen[static_cast<std::size_t>(*pos)])
      continue;
    const auto p = static_cast<std::size_t>(*pos);
    seen[p] = true;
    KeyboardKey& k = taster[p];
    k.plu = nz(rs->field(1), "");
    // A key shows three lines of ten characters.
    k.tekst = cutKeyText(nz(rs->field(2), ""));
    if (auto farge = wholeNumber(nz(rs->field(3), "")); farge && *farge >= 0 && *farge <= 0xFFFFFF)
      k.farge = static_cast<std::uint32_t>(*farge);
  }
  return KeyboardLoad::Loaded;
}

bool slettTastatur_ADO(KorAppData& d, const std::string& id) {
  const auto key = deviceKey(id);
  if (!key) return badId(d, id);
  Connection c;
  if (!aapneDB_ADO(d, c)) return false;
  if (!c.execute("DELETE FROM tblTastatur WHERE TastaturFKEnhetsID=?", {static_cast<long long>(*key)}))
    return failed(d, c, "tblTastatur");
  return true;
}

// ------------------------------------------------------------ display, top and bottom, storage texts

std::optional<std::string> lastDisplay_ADO(KorAppData& d, const std::string& id) {
  auto rs = queryDevice(d, id, "tblDisplay",
                        "SELECT DisplayTekst FROM tblDisplay WHERE EnhetID=? ORDER BY rowid LIMIT 1");
  if (!rs || rs->empty()) return std::nullopt;
  return nz(rs->field(0), "");
}

bool lagreDisplay_ADO(KorAppData& d, const std::string& id, const std::string& tekst) {
  const auto key = deviceKey(id);
  if (!key) return badId(d, id);
  Connection c;
  if (!aapneDB_ADO(d, c)) return false;
  const auto fk = static_cast<long long>(*key);
  return inTransaction(d, c, "tblDisplay", [&] {
    if (!c.execute("UPDATE tblDisplay SET DisplayTekst=? "
                   "WHERE rowid=(SELECT min(rowid) FROM tblDisplay WHERE EnhetID=?)",
                   {tekst, fk}))
      return false;
    return c.changes() > 0 ||
           c.execute("INSERT INTO tblDisplay(EnhetID, DisplayTekst) VALUES (?, ?)", {fk, tekst});
  });
}

std::optional<TopBottom> lastToppBunn_ADO(KorAppData& d, const std::string& id) {
  auto rs = queryDevice(d, id, "tblEnheter",
                        "SELECT EnhetsToppTekst, EnhetsBunnTekst FROM tblEnheter WHERE EnhetsID=?");
  if (!rs) return std::nullopt;
  if (rs->empty()) {
    deviceGone(d, id);
    return std::nullopt;
  }
  return TopBottom{nz(rs->field(0), ""), nz(rs->field(1), "")};
}

bool lagreToppBunn_ADO(KorAppData& d, const std::string& id, const std::string& topp,
                       const std::string& bunn) {
  const auto key = deviceKey(id);
  if (!key) return badId(d, id);
  Connection c;
  if (!aapneDB_ADO(d, c)) return false;
  const auto orNull = [](const std::string& s) { return s.empty() ? Param(nullptr) : Param(s); };
  if (!c.execute("UPDATE tblEnheter SET EnhetsToppTekst=?, EnhetsBunnTekst=? WHERE EnhetsID=?",
                 {orNull(topp), orNull(bunn), static_cast<long long>(*key)}))
    return failed(d, c, "tblEnheter");
  return c.changes() > 0 || deviceGone(d, id);
}

bool lastTekster_ADO(KorAppData& d) {
  d.g_Tekster = {};
  Connection c;
  if (!aapneDB_ADO(d, c)) return false;
  auto rs = c.query("SELECT Slot, Tekst, TekstType FROM tblTekster ORDER BY Slot");
  if (!rs) return failed(d, c, "tblTekster");
  for (rs->moveFirst(); !rs->eof(); rs->moveNext()) {
    const auto slot = wholeNumber(nz(rs->field(0), ""));
    if (!slot || *slot < 1 || *slot > kAntTekster) continue;
    TextSlot& t = d.g_Tekster[static_cast<std::size_t>(*slot - 1)];
    t.tekst = nz(rs->field(1), "");
    t.type = nz(rs->field(2), "");
  }
  return true;
}

bool lagreTekster_ADO(KorAppData& d) {
  Connection c;
  if (!aapneDB_ADO(d, c)) return false;
  return inTransaction(d, c, "tblTekster", [&] {
    for (int i = 0; i < kAntTekster; ++i) {
      const TextSlot& t = d.g_Tekster[static_cast<std::size_t>(i)];
      // The blank item of the type list (4), and no type at all, are stored as 0.
      const auto n = wholeNumber(t.type);
      const Param type = (!n || *n == 4) ? Param(0) : Param(t.type);
      if (!c.execute("UPDATE tblTekster SET Tekst=?, TekstType=? WHERE Slot=?", {t.tekst, type, i + 1}))
        return false;
      if (c.changes() == 0 && !c.execute("INSERT INTO tblTekster(Slot, Tekst, TekstType) VALUES (?, ?, ?)",
                                         {i + 1, t.tekst, type}))
        return false;
    }
    return true;
  });
}

}  // namespace korvell::korapp
