// The database layer: connection, statement and recordset over SQLite.
//
// The programs were written against ADO over Jet (.mdb files). Here the files
// keep their names (KorCom.mdb, globinst.mdb, ...) but are SQLite databases,
// and this layer offers the few operations the programs use:
//   - a Connection that opens one file with a busy timeout, so that several
//     processes (driver, configuration program, transfer programs) can share
//     the files without "database is locked" failures;
//   - Statements with bound parameters only: no SQL text is ever built from
//     data;
//   - Recordsets that hold a query's rows in memory (the client-side cursor
//     the programs used), read in the order the query gives; callers that
//     read "without a sort order" ask for ORDER BY rowid, so device positions
//     and layout numbers stay stable;
//   - Yes/No columns (declared BOOLEAN) are stored as 0/1 and read as text
//     "True"/"False", as ADO turned them into text.
// Failures never throw: every operation reports success and leaves the last
// error in the connection, from where callers copy it into their pending
// error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace korvell::db {

namespace fs = std::filesystem;

// How long a connection waits for another process's lock before it gives up.
inline constexpr int kBusyTimeoutMs = 30000;

// The last failure of a connection: the SQLite result code and its message.
struct Error {
  int code = 0;
  std::string message;
  explicit operator bool() const { return code != 0; }
};

// A column value as the programs read it: text, or nothing for Null.
using Value = std::optional<std::string>;

// One bound parameter.
class Param {
 public:
  Param(std::nullptr_t) {}
  Param(const char* s) : v_(std::string(s)) {}
  Param(std::string_view s) : v_(std::string(s)) {}
  Param(const std::string& s) : v_(s) {}
  Param(std::string&& s) : v_(std::move(s)) {}
  Param(bool b) : v_(static_cast<std::int64_t>(b ? 1 : 0)) {}
  Param(int i) : v_(static_cast<std::int64_t>(i)) {}
  Param(long i) : v_(static_cast<std::int64_t>(i)) {}
  Param(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Param(double d) : v_(d) {}
  Param(const Value& v) {
    if (v) v_ = *v;
  }
  const std::variant<std::monostate, std::int64_t, double, std::string>& value() const { return v_; }

 private:
  std::variant<std::monostate, std::int64_t, double, std::string> v_;
};

class Connection;

// A prepared statement. Move-only; finalised on destruction.
class Statement {
 public:
  enum class Step { Row, Done, Error };

  Statement() = default;
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  bool valid() const { return stmt_ != nullptr; }
  // Binds parameter `index` (1-based).
  bool bind(int index, const Param& p);
  // Binds a text without copying it: the text must stay as it is until the
  // statement is bound anew or destroyed.
  bool bindText(int index, std::string_view text);
  bool bindAll(std::initializer_list<Param> params);
  bool bindAll(const std::vector<Param>& params);
  Step step();
  // Resets for another run; bindings stay unless cleared.
  void reset();
  void clearBindings();

  int columnCount() const;
  std::string columnName(int i) const;
  // The value of column i of the current row as text (Null gives nothing).
  // Integers in BOOLEAN columns read as "True"/"False".
  Value text(int i) const;
  std::int64_t int64(int i) const;
  bool isNull(int i) const;

 private:
  friend class Connection;
  Statement(Connection* c, sqlite3_stmt* s) : conn_(c), stmt_(s) {}
  Connection* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// The rows of one query, held in memory with a cursor over them.
class Recordset {
 public:
  const std::vector<std::string>& columns() const { return columns_; }
  // -1 when there is no such column; names compare without regard to case.
  int columnIndex(std::string_view name) const;

  std::size_t recordCount() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  bool eof() const { return pos_ >= rows_.size(); }
  void moveFirst() { pos_ = 0; }
  void moveNext() {
    if (pos_ < rows_.size()) ++pos_;
  }
  std::size_t position() const { return pos_; }

  // The value of a column of the current row; nothing when the row or the
  // column does not exist or the value is Null.
  Value field(std::string_view name) const;
  Value field(int index) const;
  // The same, with Null read as "".
  std::string text(std::string_view name) const { return field(name).value_or(std::string()); }

  const std::vector<std::vector<Value>>& rows() const { return rows_; }

 private:
  friend class Connection;
  std::vector<std::string> columns_;
  std::vector<std::vector<Value>> rows_;
  std::size_t pos_ = 0;
};

// One open database file.
class Connection {
 public:
  enum class Mode {
    ReadWrite,  // the file must exist
    Create,     // the file is created when missing
  };

  Connection() = default;
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool open(const fs::path& file, Mode mode = Mode::ReadWrite);
  // How long this connection waits for another process's lock, from its
  // next open on (kBusyTimeoutMs unless set).
  void setBusyTimeout(int ms) { busyTimeoutMs_ = ms; }
  int busyTimeout() const { return busyTimeoutMs_; }
  // Closes the file; closing a closed connection does nothing. Never fails
  // towards the caller.
  void close();
  bool isOpen() const { return db_ != nullptr; }
  const fs::path& path() const { return path_; }

  // Exactly one statement: text with none, or with a second one after it, is
  // refused with SQLITE_MISUSE (a trailing ";", blanks and comments are fine).
  Statement prepare(std::string_view sql);
  // Runs one statement with bound parameters.
  bool execute(std::string_view sql, std::initializer_list<Param> params = {});
  bool execute(std::string_view sql, const std::vector<Param>& params);
  // Runs several statements without parameters (schema scripts).
  bool executeScript(std::string_view sql);
  // Runs a query and loads its rows.
  std::optional<Recordset> query(std::string_view sql, std::initializer_list<Param> params = {});
  std::optional<Recordset> query(std::string_view sql, const std::vector<Param>& params);

  // Write transaction; begin() takes the write lock at once (BEGIN IMMEDIATE)
  // so that a busy database is waited for here, not halfway through.
  bool begin();
  bool commit();
  bool rollback();

  std::int64_t lastInsertRowid() const;
  int changes() const;

  const Error& lastError() const { return error_; }
  void clearError() { error_ = {}; }
  sqlite3* handle() const { return db_; }

 private:
  friend class Statement;
  friend bool copyDatabase(Connection& source, Connection& target);
  bool fail(int code);
  bool fail(int code, std::string message);
  sqlite3* db_ = nullptr;
  fs::path path_;
  Error error_;
  int busyTimeoutMs_ = kBusyTimeoutMs;
};

// Copies a database into `target` page by page through SQLite's locking
// (the whole copy is one transaction on the target).
bool copyDatabase(Connection& source, Connection& target);

// Checks a database file: the result of PRAGMA integrity_check ("ok" when
// sound), or the error text.
std::string integrityCheck(const fs::path& file);

// The databases hold the users' passwords: only their owner may read or
// write a database file. SQLite gives a database's journal files the mode
// of the database itself.
inline constexpr fs::perms kPrivateFilePerms = fs::perms::owner_read | fs::perms::owner_write;

// Creates `file` empty with kPrivateFilePerms, whatever the umask, before
// SQLite fills it; a file or link already at the name is an error.
bool createPrivateFile(const fs::path& file, std::error_code& ec);

// Gives a database file and the journal files beside it (-journal, -wal,
// -shm) kPrivateFilePerms; links and missing files are left alone.
void makePrivate(const fs::path& database);

}  // namespace korvell::db
