#include "vault/db/connection.hpp"

#include <cctype>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include "platform/file_identity.hpp"
#include "text/utf8.hpp"

namespace vault::db {

namespace detail {

// A statement text's slot in the cache: the prepared statement while nobody uses it.
struct CachedStatement {
  sqlite3_stmt* idle = nullptr;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct ConnectionCore {
  explicit ConnectionCore(sqlite3* handle) : db(handle) {}
  ConnectionCore(const ConnectionCore&) = delete;
  ConnectionCore& operator=(const ConnectionCore&) = delete;
  ~ConnectionCore() {
    for (auto& [text, slot] : cache) sqlite3_finalize(slot.idle);
    sqlite3_close(db);
  }

  sqlite3* db;
  // The path as the caller named it (a link stays a link), and the file SQLite opened through
  // it; none for a database without a file.
  std::string named_path;
  std::optional<platform::FileIdentity> opened;
  // Slots are never removed while the connection lives: statements on loan point at theirs.
  std::unordered_map<std::string, CachedStatement, TextHash, std::equal_to<>> cache;
  std::shared_ptr<std::mutex> write_lock;
  std::shared_ptr<void> busy_state;  // what the busy handler reads
  // A transaction's owner holds one open on this connection (Connection::hold_transaction).
  bool transaction_held = false;
  // Why the held transaction is gone; set once, cleared when the owner lets go.
  std::optional<DbError> lost;
  // The journal file the held transaction wrote, noted at its first write.
  std::optional<platform::FileIdentity> journal;
  bool journal_noted = false;

  std::string journal_path() const {
    const char* path = sqlite3_filename_journal(sqlite3_db_filename(db, "main"));
    return path ? path : "";
  }
  // Called after a write of the held transaction stepped: notes its journal once there is one.
  void note_journal() {
    if (journal_noted) return;
    if (const std::string path = journal_path(); !path.empty()) journal = platform::file_identity(path);
    journal_noted = journal.has_value();
  }

  // Nothing while the held transaction is open (or none is held); otherwise why it is gone.
  std::optional<DbError> check_held() {
    if (!transaction_held) return std::nullopt;
    if (!lost && sqlite3_get_autocommit(db) != 0) lost = DbError{"the transaction was rolled back"};
    return lost;
  }
};

}  // namespace detail

namespace {

// Statement texts kept per connection; texts past this many are prepared afresh each time.
constexpr std::size_t kCachedStatements = 256;

DbError error_of(sqlite3* db) { return DbError{sqlite3_errmsg(db), sqlite3_extended_errcode(db)}; }

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

// The file path an SQLite "file:" URI names: the part before its query, with an empty or
// "localhost" authority dropped and %XX escapes decoded.
std::string uri_file_path(std::string_view uri) {
  std::string_view rest = uri.substr(std::string_view("file:").size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      path += static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return path;
}

}  // namespace

bool refused_for_good(const DbError& error) {
  switch (error.code & 0xff) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_ERROR:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE: return true;
    default: return false;
  }
}

// --- Connection ---------------------------------------------------------------------------

std::expected<Connection, DbError> Connection::open(const std::string& path, OpenMode mode) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (mode == OpenMode::ReadWriteCreate) flags |= SQLITE_OPEN_CREATE;
  if (mode == OpenMode::ReadWriteUri) flags |= SQLITE_OPEN_URI;
  // SQLite reads names that begin with "file:" as URIs, and ":memory:" and "" as no file at all.
  // A file name is a file name: a relative one is anchored at the working folder.
  const std::string name = mode == OpenMode::ReadWriteUri || path.starts_with('/') ? path : "./" + path;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    DbError error{db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), db ? sqlite3_extended_errcode(db) : rc};
    sqlite3_close(db);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  auto core = std::make_shared<detail::ConnectionCore>(db);
  // SQLite opens the file a link leads to and watches that file's own path; the path the caller
  // named is watched here, so a link pointed elsewhere is noticed like a file moved over it.
  if (const char* opened = sqlite3_db_filename(db, "main"); opened && *opened) {
    core->named_path = mode == OpenMode::ReadWriteUri ? uri_file_path(path) : name;
    core->opened = platform::file_identity(opened);
  }
  return Connection(std::move(core));
}

Connection::Connection(std::shared_ptr<detail::ConnectionCore> core) : core_(std::move(core)) {}

// Statements still on loan keep the core, and with it the SQLite connection, until they go.
Connection::~Connection() = default;

sqlite3* Connection::handle() const { return core_ ? core_->db : nullptr; }

void Connection::hold_transaction() {
  core_->transaction_held = true;
  core_->lost.reset();
  core_->journal.reset();
  core_->journal_noted = false;
}

void Connection::let_go_of_transaction() {
  core_->transaction_held = false;
  core_->lost.reset();
}

std::optional<std::string> Connection::journal_path() const {
  std::string path = core_->journal_path();
  if (path.empty()) return std::nullopt;
  return path;
}

bool Connection::journal_is_own() const {
  const auto path = journal_path();
  return path && core_->journal && platform::file_identity(*path) == core_->journal;
}

std::optional<DbError> Connection::transaction_lost() const { return core_->check_held(); }

void Connection::lose_transaction(DbError cause) {
  if (core_->transaction_held && !core_->lost) core_->lost = std::move(cause);
}

void Connection::set_busy_handler(int (*handler)(void*, int), std::shared_ptr<void> state) {
  sqlite3_busy_handler(core_->db, handler, state.get());
  core_->busy_state = std::move(state);
}

void* Connection::busy_state() const { return core_->busy_state.get(); }

void Connection::share_write_lock(std::shared_ptr<std::mutex> lock) { core_->write_lock = std::move(lock); }

std::mutex* Connection::write_lock() const { return core_ ? core_->write_lock.get() : nullptr; }

std::expected<Statement, DbError> Connection::prepare(std::string_view sql) {
  sqlite3* db = core_->db;
  auto found = core_->cache.find(sql);
  if (found != core_->cache.end() && found->second.idle) {
    return Statement(std::exchange(found->second.idle, nullptr), core_, &found->second);
  }
  const bool keep = found != core_->cache.end() || core_->cache.size() < kCachedStatements;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt,
                         nullptr) != SQLITE_OK) {
    return std::unexpected(error_of(db));
  }
  detail::CachedStatement* slot = nullptr;
  if (keep && stmt) slot = found != core_->cache.end() ? &found->second : &core_->cache[std::string(sql)];
  return Statement(stmt, core_, slot);
}

std::expected<void, DbError> Connection::execute_script(const std::string& sql) {
  if (auto lost = core_->check_held()) return std::unexpected(std::move(*lost));
  char* message = nullptr;
  const int rc = sqlite3_exec(core_->db, sql.c_str(), nullptr, nullptr, &message);
  if (core_->transaction_held) core_->note_journal();
  if (rc != SQLITE_OK) {
    DbError error{message ? message : sqlite3_errmsg(core_->db), sqlite3_extended_errcode(core_->db)};
    sqlite3_free(message);
    return std::unexpected(std::move(error));
  }
  return {};
}

std::int64_t Connection::changes() const { return sqlite3_changes64(core_->db); }

bool Connection::file_replaced() const {
  int moved = 0;
  if (sqlite3_file_control(core_->db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0) return true;
  if (core_->named_path.empty()) return false;
  return !core_->opened || platform::file_identity(core_->named_path) != core_->opened;
}

// --- Statement ----------------------------------------------------------------------------

void Statement::release() {
  if (stmt_) {
    if (slot_ && !slot_->idle) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
      slot_->idle = stmt_;
    } else {
      sqlite3_finalize(stmt_);
    }
  }
  stmt_ = nullptr;
  slot_ = nullptr;
  core_.reset();
  if (write_lock_.owns_lock()) write_lock_.unlock();
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    core_ = std::move(other.core_);
    slot_ = std::exchange(other.slot_, nullptr);
    write_lock_ = std::move(other.write_lock_);
  }
  return *this;
}

Statement::~Statement() { release(); }

std::expected<void, DbError> Statement::bind(int index, const Bound& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::nullptr_t>(value)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (auto* i = std::get_if<std::int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, *i);
  } else if (auto* s = std::get_if<std::string_view>(&value)) {
    rc = sqlite3_bind_text64(stmt_, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    const auto& b = std::get<std::span<const std::uint8_t>>(value);
    // A zero-length blob still binds as a BLOB, not as NULL.
    rc = b.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                   : sqlite3_bind_blob64(stmt_, index, b.data(), b.size(), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) return std::unexpected(error_of(sqlite3_db_handle(stmt_)));
  return {};
}

std::expected<void, DbError> Statement::bind_all(std::initializer_list<Bound> values) {
  int index = 1;
  for (const auto& v : values) {
    if (auto bound = bind(index++, v); !bound) return bound;
  }
  return {};
}

std::expected<bool, DbError> Statement::step() {
  // Inside a held transaction, nothing steps once it is gone (see connection.hpp).
  if (core_) {
    if (auto lost = core_->check_held()) return std::unexpected(std::move(*lost));
  }
  // A write outside an explicit transaction is its own transaction: it holds the shared write
  // lock until it is done. Inside one, the transaction's owner holds it already.
  if (!write_lock_.owns_lock() && core_ && core_->write_lock && !sqlite3_stmt_readonly(stmt_) &&
      sqlite3_get_autocommit(core_->db)) {
    write_lock_ = WriteLockHold(*core_->write_lock);
  }
  const int rc = sqlite3_step(stmt_);
  if (rc != SQLITE_ROW && write_lock_.owns_lock()) write_lock_.unlock();
  if (core_ && core_->transaction_held && !core_->journal_noted && !sqlite3_stmt_readonly(stmt_)) core_->note_journal();
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  DbError error = error_of(sqlite3_db_handle(stmt_));
  // The failure that ended a held transaction is the cause every later statement reports.
  if (core_ && core_->transaction_held && !core_->lost && sqlite3_get_autocommit(core_->db) != 0) core_->lost = error;
  return std::unexpected(std::move(error));
}

std::expected<void, DbError> Statement::run() {
  auto stepped = step();
  if (!stepped) return std::unexpected(stepped.error());
  return {};
}

Row Statement::row() const { return Row(stmt_); }

// --- Row ----------------------------------------------------------------------------------

int Row::column_count() const { return sqlite3_column_count(stmt_); }

bool Row::has_column(std::string_view name) const { return index_of(name).has_value(); }

std::expected<int, DbError> Row::index_of(Column column) const {
  if (auto* i = std::get_if<int>(&column)) {
    if (*i < 0 || *i >= column_count()) return std::unexpected(DbError{"no column at index " + std::to_string(*i)});
    return *i;
  }
  const auto name = std::get<std::string_view>(column);
  for (int i = 0; i < column_count(); ++i) {
    // SQL names are compared as SQLite compares them: ASCII letters in any case.
    if (const char* n = sqlite3_column_name(stmt_, i);
        n && std::strlen(n) == name.size() && sqlite3_strnicmp(n, name.data(), static_cast<int>(name.size())) == 0) {
      return i;
    }
  }
  return std::unexpected(DbError{"no column named \"" + std::string(name) + "\""});
}

namespace {

// The column's result name, for messages.
std::string name_of(sqlite3_stmt* stmt, int index) {
  const char* n = sqlite3_column_name(stmt, index);
  return n ? n : std::to_string(index);
}

DbError mismatch(sqlite3_stmt* stmt, int index, const char* expected) {
  return DbError{"mismatched types; column \"" + name_of(stmt, index) + "\" holds " +
                 storage_class_name(sqlite3_column_type(stmt, index)) + ", expected " + expected};
}

}  // namespace

std::expected<std::optional<std::string>, DbError> Row::optional_text(Column column) const {
  auto index = index_of(column);
  if (!index) return std::unexpected(index.error());
  const int type = sqlite3_column_type(stmt_, *index);
  if (type == SQLITE_NULL) return std::optional<std::string>();
  if (type != SQLITE_TEXT) return std::unexpected(mismatch(stmt_, *index, "TEXT"));
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, *index));
  std::string value(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, *index)));
  if (!text::is_valid_utf8(value)) {
    return std::unexpected(DbError{"column \"" + name_of(stmt_, *index) + "\" holds text that is not valid UTF-8"});
  }
  return std::optional<std::string>(std::move(value));
}

std::expected<std::string, DbError> Row::text(Column column) const {
  auto value = optional_text(column);
  if (!value) return std::unexpected(value.error());
  return value->value_or(std::string());
}

std::expected<std::optional<std::int64_t>, DbError> Row::optional_integer(Column column) const {
  auto index = index_of(column);
  if (!index) return std::unexpected(index.error());
  const int type = sqlite3_column_type(stmt_, *index);
  if (type == SQLITE_NULL) return std::optional<std::int64_t>();
  if (type != SQLITE_INTEGER) return std::unexpected(mismatch(stmt_, *index, "INTEGER"));
  return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, *index));
}

std::expected<std::int64_t, DbError> Row::integer(Column column) const {
  auto value = optional_integer(column);
  if (!value) return std::unexpected(value.error());
  return value->value_or(0);
}

std::expected<std::optional<std::int32_t>, DbError> Row::optional_integer32(Column column) const {
  auto value = optional_integer(column);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<std::int32_t>();
  if (**value < std::numeric_limits<std::int32_t>::min() || **value > std::numeric_limits<std::int32_t>::max()) {
    const int index = *index_of(column);
    return std::unexpected(DbError{"column \"" + name_of(stmt_, index) + "\" value " + std::to_string(**value) +
                                   " is out of range for a 32-bit integer"});
  }
  return std::optional<std::int32_t>(static_cast<std::int32_t>(**value));
}

std::expected<std::int32_t, DbError> Row::integer32(Column column) const {
  auto value = optional_integer32(column);
  if (!value) return std::unexpected(value.error());
  return value->value_or(0);
}

std::expected<std::vector<std::uint8_t>, DbError> Row::bytes(Column column) const {
  auto index = index_of(column);
  if (!index) return std::unexpected(index.error());
  const int type = sqlite3_column_type(stmt_, *index);
  if (type == SQLITE_NULL) return std::vector<std::uint8_t>();
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) return std::unexpected(mismatch(stmt_, *index, "BLOB"));
  const auto* data = static_cast<const std::uint8_t*>(
      type == SQLITE_BLOB ? sqlite3_column_blob(stmt_, *index) : static_cast<const void*>(sqlite3_column_text(stmt_, *index)));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, *index));
  if (!data) return std::vector<std::uint8_t>();
  return std::vector<std::uint8_t>(data, data + size);
}

std::expected<bool, DbError> Row::switch_by_value(Column column) const {
  auto value = integer32(column);
  if (!value) return std::unexpected(value.error());
  return *value == 1;
}

std::expected<bool, DbError> Row::switch_by_truth(Column column) const {
  auto value = integer(column);
  if (!value) return std::unexpected(value.error());
  return *value != 0;
}

}  // namespace vault::db
