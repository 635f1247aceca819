#include "db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <limits>
#include <utility>

namespace korvell::db {

namespace {

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A plain decimal text of a floating value, without exponent where it fits.
std::string realText(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------- Statement

Statement::Statement(Statement&& o) noexcept
    : conn_(std::exchange(o.conn_, nullptr)), stmt_(std::exchange(o.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    conn_ = std::exchange(o.conn_, nullptr);
    stmt_ = std::exchange(o.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

bool Statement::bind(int index, const Param& p) {
  if (!stmt_) return false;
  int rc = SQLITE_OK;
  const auto& v = p.value();
  if (std::holds_alternative<std::monostate>(v)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
    rc = sqlite3_bind_int64(stmt_, index, *i);
  } else if (const auto* d = std::get_if<double>(&v)) {
    rc = sqlite3_bind_double(stmt_, index, *d);
  } else {
    const auto& s = std::get<std::string>(v);
    rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (rc != SQLITE_OK) return conn_ ? conn_->fail(rc) : false;
  return true;
}

namespace {

// Binds parameters 1, 2, ... in order; stops at the first that fails.
template <class Params>
bool bindInOrder(Statement& st, const Params& params) {
  int i = 1;
  for (const Param& p : params) {
    if (!st.bind(i++, p)) return false;
  }
  return true;
}

}  // namespace

bool Statement::bindText(int index, std::string_view text) {
  if (!stmt_) return false;
  const int rc = sqlite3_bind_text64(stmt_, index, text.data() ? text.data() : "", text.size(), SQLITE_STATIC,
                                     SQLITE_UTF8);
  if (rc != SQLITE_OK) return conn_ ? conn_->fail(rc) : false;
  return true;
}

bool Statement::bindAll(std::initializer_list<Param> params) {
  return bindInOrder(*this, params);
}

bool Statement::bindAll(const std::vector<Param>& params) {
  return bindInOrder(*this, params);
}

Statement::Step Statement::step() {
  if (!stmt_) return Step::Error;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::Row;
  if (rc == SQLITE_DONE) return Step::Done;
  if (conn_) conn_->fail(rc);
  return Step::Error;
}

void Statement::reset() {
  if (stmt_) sqlite3_reset(stmt_);
}

void Statement::clearBindings() {
  if (stmt_) sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const {
  return stmt_ ? sqlite3_column_count(stmt_) : 0;
}

std::string Statement::columnName(int i) const {
  const char* n = stmt_ ? sqlite3_column_name(stmt_, i) : nullptr;
  return n ? n : "";
}

bool Statement::isNull(int i) const {
  return !stmt_ || sqlite3_column_type(stmt_, i) == SQLITE_NULL;
}

std::int64_t Statement::int64(int i) const {
  return stmt_ ? sqlite3_column_int64(stmt_, i) : 0;
}

Value Statement::text(int i) const {
  if (!stmt_) return std::nullopt;
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_INTEGER: {
      const std::int64_t v = sqlite3_column_int64(stmt_, i);
      const char* decl = sqlite3_column_decltype(stmt_, i);
      if (decl && equalNoCase(decl, "BOOLEAN")) return std::string(v != 0 ? "True" : "False");
      return std::to_string(v);
    }
    case SQLITE_FLOAT:
      return realText(sqlite3_column_double(stmt_, i));
    default: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
      const int n = sqlite3_column_bytes(stmt_, i);
      return std::string(p ? p : "", p ? static_cast<std::size_t>(n) : 0);
    }
  }
}

// ---------------------------------------------------------------- Recordset

int Recordset::columnIndex(std::string_view name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (equalNoCase(columns_[i], name)) return static_cast<int>(i);
  }
  return -1;
}

Value Recordset::field(int index) const {
  if (eof() || index < 0 || static_cast<std::size_t>(index) >= columns_.size()) return std::nullopt;
  return rows_[pos_][static_cast<std::size_t>(index)];
}

Value Recordset::field(std::string_view name) const {
  return field(columnIndex(name));
}

// ---------------------------------------------------------------- Connection

Connection::Connection(Connection&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)),
      path_(std::move(o.path_)),
      error_(std::move(o.error_)),
      busyTimeoutMs_(o.busyTimeoutMs_) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
    path_ = std::move(o.path_);
    error_ = std::move(o.error_);
    busyTimeoutMs_ = o.busyTimeoutMs_;
  }
  return *this;
}

Connection::~Connection() {
  close();
}

bool Connection::fail(int code) {
  return fail(code, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
}

bool Connection::fail(int code, std::string message) {
  error_.code = code == 0 ? SQLITE_ERROR : code;
  error_.message = std::move(message);
  return false;
}

bool Connection::open(const fs::path& file, Mode mode) {
  close();
  path_ = file;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (mode == Mode::Create) flags |= SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close_v2(db);
    return fail(rc, msg + ": " + file.string());
  }
  db_ = db;
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busyTimeoutMs_);
  // A file that is not a database shows itself on the first read; find out
  // now, so that open() reports it and no later read is the first to fail.
  if (!executeScript("SELECT count(*) FROM sqlite_master;")) {
    Error e = error_;
    close();
    error_ = std::move(e);
    return false;
  }
  return true;
}

void Connection::close() {
  if (db_) {
    // Statements are owned by their callers and finalised with them; close_v2
    // defers the real close until the last one is gone.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

Statement Connection::prepare(std::string_view sql) {
  if (!db_) {
    fail(SQLITE_MISUSE, "database not open");
    return {};
  }
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    fail(SQLITE_TOOBIG, "statement too long");
    return {};
  }
  sqlite3_stmt* s = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s, &tail);
  if (rc != SQLITE_OK) {
    fail(rc);
    if (s) sqlite3_finalize(s);
    return {};
  }
  // Text without a statement gives no handle, and only the first of several
  // statements would run: both are refused with an error, never run in part.
  if (!s) {
    fail(SQLITE_MISUSE, "no SQL statement");
    return {};
  }
  const std::string_view rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
  if (!rest.empty()) {
    sqlite3_stmt* next = nullptr;
    const int nrc = sqlite3_prepare_v2(db_, rest.data(), static_cast<int>(rest.size()), &next, nullptr);
    if (nrc != SQLITE_OK || next) {
      if (next) sqlite3_finalize(next);
      sqlite3_finalize(s);
      fail(SQLITE_MISUSE, "more than one SQL statement");
      return {};
    }
  }
  return Statement(this, s);
}

bool Connection::execute(std::string_view sql, std::initializer_list<Param> params) {
  return execute(sql, std::vector<Param>(params));
}

bool Connection::execute(std::string_view sql, const std::vector<Param>& params) {
  Statement st = prepare(sql);
  if (!st.valid() || !st.bindAll(params)) return false;
  Statement::Step r;
  while ((r = st.step()) == Statement::Step::Row) {
  }
  return r == Statement::Step::Done;
}

bool Connection::executeScript(std::string_view sql) {
  if (!db_) return fail(SQLITE_MISUSE, "database not open");
  const std::string text(sql);
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return fail(rc, msg);
  }
  return true;
}

std::optional<Recordset> Connection::query(std::string_view sql, std::initializer_list<Param> params) {
  return query(sql, std::vector<Param>(params));
}

std::optional<Recordset> Connection::query(std::string_view sql, const std::vector<Param>& params) {
  Statement st = prepare(sql);
  if (!st.valid() || !st.bindAll(params)) return std::nullopt;
  Recordset rs;
  const int n = st.columnCount();
  rs.columns_.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) rs.columns_.push_back(st.columnName(i));
  Statement::Step r;
  while ((r = st.step()) == Statement::Step::Row) {
    std::vector<Value> row;
    row.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) row.push_back(st.text(i));
    rs.rows_.push_back(std::move(row));
  }
  if (r != Statement::Step::Done) return std::nullopt;
  return rs;
}

bool Connection::begin() {
  return executeScript("BEGIN IMMEDIATE;");
}
bool Connection::commit() {
  return executeScript("COMMIT;");
}

bool Connection::rollback() {
  if (!db_ || sqlite3_get_autocommit(db_)) return true;  // nothing open
  return executeScript("ROLLBACK;");
}

std::int64_t Connection::lastInsertRowid() const {
  return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}
int Connection::changes() const {
  return db_ ? sqlite3_changes(db_) : 0;
}

// ---------------------------------------------------------------- helpers

bool copyDatabase(Connection& source, Connection& target) {
  if (!source.isOpen() || !target.isOpen()) {
    return target.fail(SQLITE_MISUSE, "database not open");
  }
  sqlite3_backup* b = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
  if (!b) return target.fail(sqlite3_errcode(target.handle()));
  // One step over all pages: the target is written in one transaction, and
  // a busy target is waited for by the target's busy handler... which the
  // backup does not use, so retry for the busy time ourselves.
  int rc;
  int waited = 0;
  while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    if (waited >= target.busyTimeout()) break;
    sqlite3_sleep(20);
    waited += 20;
  }
  const int frc = sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) return target.fail(rc, sqlite3_errstr(rc));
  if (frc != SQLITE_OK) return target.fail(frc);
  return true;
}

std::string integrityCheck(const fs::path& file) {
  Connection c;
  if (!c.open(file)) return c.lastError().message;
  auto rs = c.query("PRAGMA integrity_check");
  if (!rs) return c.lastError().message;
  std::string out;
  for (const auto& row : rs->rows()) {
    if (!out.empty()) out += '\n';
    out += row.empty() ? std::string() : row[0].value_or("");
  }
  return out;
}

bool createPrivateFile(const fs::path& file, std::error_code& ec) {
  ec.clear();
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  // The umask may have taken bits away; the mode is set as it must be.
  const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  if (!ok) ec.assign(errno, std::generic_category());
  ::close(fd);
  return ok;
}

void makePrivate(const fs::path& database) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    fs::path f = database;
    f += suffix;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(f, ec);
    if (ec || !fs::is_regular_file(st) || st.permissions() == kPrivateFilePerms) continue;
    fs::permissions(f, kPrivateFilePerms, fs::perm_options::replace | fs::perm_options::nofollow, ec);
  }
}

}  // namespace korvell::db
