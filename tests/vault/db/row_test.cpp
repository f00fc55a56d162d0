/*
 * Exercises Row's typed readers and Connection's error reporting against a real SQLite file in a
 * temporary directory. Each test opens a Connection, prepares one statement, steps it once and
 * reads that single row through a Row. Every reader returns a std::expected that holds a DbError
 * on failure. The tests pin down which storage classes each reader accepts, what NULL reads as for
 * each reader, how columns are found by index or by name, and which errors refused_for_good treats
 * as final. The VaultRows tests apply the same rules to tables built by a VaultFixture.
 */
#include "vault/db/connection.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/temp_dir.hpp"
#include "vault/crypto/cipher.hpp"
#include "vault/fixture/vault_fixture.hpp"

namespace {

using vault::db::Connection;
using vault::db::Row;

// One row holding a value of every storage class: NULL, INTEGER, REAL, TEXT, BLOB.
constexpr const char* kEveryClass = "SELECT NULL AS n, 7 AS i, 1.5 AS r, 'x' AS t, x'00ff' AS b";
// These indices follow the column order of kEveryClass, so for example outcomes[R] is the expected
// result of reading the REAL column 1.5.
enum Col { N = 0, I, R, T, B };

using Read = std::function<std::string(const Row&, int)>;

// The result of a read as text: the value, "absent", or "error".
template <typename T>
std::string show(const std::expected<T, vault::db::DbError>& r, std::function<std::string(const T&)> f) {
  // A failed read collapses to "error" whatever its DbError says, so the table below compares only
  // which reads succeed and what they return.
  return r ? f(*r) : "error";
}

struct FormCase {
  const char* form;
  Read read;
  // Each entry is indexed by Col. For example, the "integer" row expects "0" for NULL, "7" for
  // INTEGER and "error" for REAL, TEXT and BLOB.
  const char* outcomes[5];  // for NULL, INTEGER, REAL, TEXT, BLOB
};

// No form accepts REAL. Only bytes accepts BLOB, and it also takes TEXT ('x' reads as 1 byte). On
// NULL the plain forms yield an empty or zero value ("", 0, 0 bytes, off), while the optional
// forms yield absent.
TEST(Row, EachFormChecksTheStorageClass) {
  // Absent and zero must print differently here, or the NULL column could not tell
  // optional_integer apart from integer.
  auto opt_int = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("absent"); };
  auto opt_int32 = [](const std::optional<std::int32_t>& v) { return v ? std::to_string(*v) : std::string("absent"); };
  auto opt_text = [](const std::optional<std::string>& v) { return v ? "'" + *v + "'" : std::string("absent"); };
  const FormCase cases[] = {
      {"text", [](const Row& r, int c) { return show<std::string>(r.text(c), [](auto& v) { return "'" + v + "'"; }); },
       {"''", "error", "error", "'x'", "error"}},
      {"optional text", [&](const Row& r, int c) { return show<std::optional<std::string>>(r.optional_text(c), opt_text); },
       {"absent", "error", "error", "'x'", "error"}},
      {"integer", [](const Row& r, int c) { return show<std::int64_t>(r.integer(c), [](auto& v) { return std::to_string(v); }); },
       {"0", "7", "error", "error", "error"}},
      {"optional integer", [&](const Row& r, int c) { return show<std::optional<std::int64_t>>(r.optional_integer(c), opt_int); },
       {"absent", "7", "error", "error", "error"}},
      {"integer32", [](const Row& r, int c) { return show<std::int32_t>(r.integer32(c), [](auto& v) { return std::to_string(v); }); },
       {"0", "7", "error", "error", "error"}},
      {"optional integer32", [&](const Row& r, int c) { return show<std::optional<std::int32_t>>(r.optional_integer32(c), opt_int32); },
       {"absent", "7", "error", "error", "error"}},
      {"bytes", [](const Row& r, int c) { return show<std::vector<std::uint8_t>>(r.bytes(c), [](auto& v) { return std::to_string(v.size()) + " bytes"; }); },
       {"0 bytes", "error", "error", "1 bytes", "2 bytes"}},
      {"switch by value", [](const Row& r, int c) { return show<bool>(r.switch_by_value(c), [](bool v) { return v ? "on" : "off"; }); },
       {"off", "off", "error", "error", "error"}},
      {"switch by truth", [](const Row& r, int c) { return show<bool>(r.switch_by_truth(c), [](bool v) { return v ? "on" : "off"; }); },
       {"off", "on", "error", "error", "error"}},
  };
  // The file lives in dir, so db must not outlive it. Both are locals of this test.
  test_support::TempDir dir;
  auto db = Connection::open((dir.path() / "t.db").string(), vault::db::OpenMode::ReadWriteCreate).value();
  auto statement = db.prepare(kEveryClass).value();
  // step() returns true when a row is ready. Without it, row() has nothing to read.
  ASSERT_TRUE(statement.step().value());
  const Row row = statement.row();
  for (const auto& c : cases) {
    // For switch by value, the INTEGER 7 reads as "off", while switch by truth reads it as "on".
    for (int col = N; col <= B; ++col) EXPECT_EQ(c.read(row, col), c.outcomes[col]) << c.form << ", column " << col;
  }
}

// The text '1700000000' is not converted to INTEGER for the reader. The error names the column as
// written in the SQL, then the class it holds, then the class expected.
TEST(Row, MismatchNamesTheColumnAndBothClasses) {
  test_support::TempDir dir;
  auto db = Connection::open((dir.path() / "t.db").string(), vault::db::OpenMode::ReadWriteCreate).value();
  auto statement = db.prepare("SELECT '1700000000' AS updated_at").value();
  ASSERT_TRUE(statement.step().value());
  auto read = statement.row().integer("updated_at");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "mismatched types; column \"updated_at\" holds TEXT, expected INTEGER");
}

TEST(Row, SwitchReadingsDifferBeyondZeroAndOne) {
  test_support::TempDir dir;
  auto db = Connection::open((dir.path() / "t.db").string(), vault::db::OpenMode::ReadWriteCreate).value();
  auto statement = db.prepare("SELECT 2, 1, 0, -1, 4294967297").value();
  ASSERT_TRUE(statement.step().value());
  const Row row = statement.row();
  // Each tuple is (column, by_value, by_truth). By value is on only for 1 here; 2 and -1 read as
  // off. By truth is on for every nonzero value (2, 1, -1) and off only for 0.
  const std::tuple<int, bool, bool> cases[] = {{0, false, true}, {1, true, true}, {2, false, false}, {3, false, true}};
  for (auto [col, by_value, by_truth] : cases) {
    EXPECT_EQ(row.switch_by_value(col).value(), by_value) << col;
    EXPECT_EQ(row.switch_by_truth(col).value(), by_truth) << col;
  }
  // Beyond 32 bits a by-value switch cannot be read; a by-truth one is on.
  EXPECT_FALSE(row.switch_by_value(4).has_value());
  // The value 4294967297 lies outside int32, so integer32 fails as well, which matches the
  // by-value switch failing.
  EXPECT_FALSE(row.integer32(4).has_value());
  EXPECT_TRUE(row.switch_by_truth(4).value());
}

TEST(Row, TextMustBeUtf8AndColumnsMustExist) {
  test_support::TempDir dir;
  auto db = Connection::open((dir.path() / "t.db").string(), vault::db::OpenMode::ReadWriteCreate).value();
  // Casting the blob 61 ff to TEXT keeps the byte 0xff, which is not valid UTF-8.
  auto statement = db.prepare("SELECT CAST(x'61ff' AS TEXT) AS name").value();
  ASSERT_TRUE(statement.step().value());
  // text rejects the invalid UTF-8, yet bytes on the same column returns both raw bytes unchanged.
  EXPECT_FALSE(statement.row().text("name").has_value());
  EXPECT_EQ(statement.row().bytes("name").value(), (std::vector<std::uint8_t>{0x61, 0xff}));
  EXPECT_EQ(statement.row().text("nope").error().message, "no column named \"nope\"");
  // The result has one column, so index 5 is out of range. The read fails instead of returning a
  // value.
  EXPECT_FALSE(statement.row().text(5).has_value());
}

// SQL names match in any ASCII letter case, as SQLite matches them; other letters match as they are.
TEST(Row, ColumnsAreFoundByNameInAnyLetterCase) {
  test_support::TempDir dir;
  auto db = Connection::open((dir.path() / "t.db").string(), vault::db::OpenMode::ReadWriteCreate).value();
  auto statement = db.prepare("SELECT 1 AS Agent_Auto_Revoke, 2 AS \"Ä\"").value();
  ASSERT_TRUE(statement.step().value());
  const Row row = statement.row();
  for (const char* name : {"agent_auto_revoke", "AGENT_AUTO_REVOKE", "Agent_Auto_Revoke"}) {
    EXPECT_TRUE(row.has_column(name)) << name;
    EXPECT_EQ(row.integer(name).value(), 1) << name;
  }
  // Names must match in full. A missing last letter or an extra trailing "_" finds nothing.
  EXPECT_FALSE(row.has_column("agent_auto_revok"));
  EXPECT_FALSE(row.has_column("agent_auto_revoke_"));
  EXPECT_TRUE(row.has_column("Ä"));
  // Only ASCII letters fold, so "Ä" does not match "ä".
  EXPECT_FALSE(row.has_column("ä"));
}

TEST(Connection, VaultFileMustExistAndStatementsReportErrors) {
  test_support::TempDir dir;
  // open without a mode does not create a missing file. Only ReadWriteCreate does.
  EXPECT_FALSE(Connection::open((dir.path() / "missing.db").string()).has_value());
  auto db = Connection::open((dir.path() / "t.db").string(), vault::db::OpenMode::ReadWriteCreate).value();
  auto missing = db.prepare("SELECT x FROM no_such_table");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "no such table: no_such_table");
  // An SQL error found at prepare time counts as final, because the same text would fail again.
  EXPECT_TRUE(vault::db::refused_for_good(missing.error()));
}

// What a write tried again later can expect: a refusal for good (a constraint, a trigger's RAISE)
// against one that waiting may change (a busy vault).
TEST(Connection, ErrorsCarryTheirResultCode) {
  test_support::TempDir dir;
  const std::string path = (dir.path() / "t.db").string();
  auto db = Connection::open(path, vault::db::OpenMode::ReadWriteCreate).value();
  ASSERT_TRUE(db.execute_script("CREATE TABLE t (x INTEGER NOT NULL); CREATE TRIGGER no_sevens BEFORE INSERT ON t "
                                "WHEN NEW.x = 7 BEGIN SELECT RAISE(ROLLBACK, 'no sevens'); END;"));
  // prepare must succeed here; only run() is expected to fail, and it returns the DbError that run
  // produced.
  const auto failure = [&](Connection& on, std::string_view sql) {
    auto statement = on.prepare(sql).value();
    return statement.run().error();
  };
  // The NOT NULL refusal keeps SQLite's extended result code rather than a plain
  // SQLITE_CONSTRAINT.
  const auto not_null = failure(db, "INSERT INTO t VALUES (NULL)");
  EXPECT_EQ(not_null.code, SQLITE_CONSTRAINT_NOTNULL);
  EXPECT_TRUE(vault::db::refused_for_good(not_null));
  const auto raised = failure(db, "INSERT INTO t VALUES (7)");
  // The message is the RAISE text itself, with nothing added.
  EXPECT_EQ(raised.message, "no sevens");
  EXPECT_TRUE(vault::db::refused_for_good(raised));

  auto other = Connection::open(path).value();
  // BEGIN IMMEDIATE makes other hold the write lock, so db's insert fails with SQLITE_BUSY.
  // Waiting could let that insert succeed.
  ASSERT_TRUE(other.execute_script("BEGIN IMMEDIATE"));
  const auto busy = failure(db, "INSERT INTO t VALUES (1)");
  EXPECT_EQ(busy.code, SQLITE_BUSY);
  EXPECT_FALSE(vault::db::refused_for_good(busy));
  // A DbError made from a message alone has no result code and is not treated as final.
  EXPECT_FALSE(vault::db::refused_for_good(vault::db::DbError{"ours"}));
}

TEST(Connection, BoundValuesKeepTheirStorageClass) {
  test_support::TempDir dir;
  auto db = Connection::open((dir.path() / "t.db").string(), vault::db::OpenMode::ReadWriteCreate).value();
  const std::vector<std::uint8_t> empty;
  auto statement = db.prepare("SELECT typeof(?), typeof(?), typeof(?), typeof(?), ?").value();
  statement.bind_all({nullptr, std::int64_t{5}, std::string_view("t"), std::span<const std::uint8_t>(empty),
                      std::string_view("x'); DROP TABLE y; --")})
      .value();
  ASSERT_TRUE(statement.step().value());
  const Row row = statement.row();
  EXPECT_EQ(row.text(0).value(), "null");
  EXPECT_EQ(row.text(1).value(), "integer");
  EXPECT_EQ(row.text(2).value(), "text");
  EXPECT_EQ(row.text(3).value(), "blob");
  // The SQL-looking text comes back verbatim as a value, because bound values never become part of
  // the statement's SQL.
  EXPECT_EQ(row.text(4).value(), "x'); DROP TABLE y; --");
}

// The reading rules of the vault's own rows.
TEST(VaultRows, NullsReadPerColumnForm) {
  vault_test::VaultFixture vault;
  vault.exec("INSERT INTO passwords (password_id, name, url, username, encrypted_data, folder_id) "
             "VALUES ('pw', NULL, NULL, NULL, NULL, 'f')");
  vault.exec("INSERT INTO secrets (id, project_id, key_name, encrypted_value) VALUES ('s', 'p', 'K', NULL)");

  auto password = vault.db().prepare("SELECT name, url, username, encrypted_data FROM passwords").value();
  ASSERT_TRUE(password.step().value());
  const Row p = password.row();
  // A NULL name read as plain text gives "", while url and username read through optional_text
  // give nullopt.
  EXPECT_EQ(p.text("name").value(), "");
  EXPECT_EQ(p.optional_text("url").value(), std::nullopt);
  EXPECT_EQ(p.optional_text("username").value(), std::nullopt);

  auto secret = vault.db().prepare("SELECT encrypted_value FROM secrets WHERE project_id = ? AND key_name = ?").value();
  secret.bind_all({std::string_view("p"), std::string_view("K")}).value();
  ASSERT_TRUE(secret.step().value());
  // A NULL encrypted_value read through bytes gives an empty vector. decrypt_value then rejects it
  // by its length.
  const auto stored = secret.row().bytes(0).value();
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(vault::crypto::decrypt_value(stored, vault.key()).error(), "Invalid data length");
}

TEST(VaultRows, SchemaTimeStoredAsTextInAColumnWithoutIntegerAffinity) {
  vault_test::VaultFixture vault;
  // The rebuilt table gives created_at and updated_at no declared type, so they have no affinity
  // and keep the text '1700000000' as TEXT.
  vault.exec("DROP TABLE schema_definitions; CREATE TABLE schema_definitions (id TEXT, project_id TEXT, name TEXT, "
             "schema_type TEXT, encrypted_content BLOB, hash TEXT, version INTEGER, created_at, updated_at);"
             "INSERT INTO schema_definitions (id, updated_at) VALUES ('d', '1700000000')");
  auto statement = vault.db().prepare("SELECT updated_at FROM schema_definitions").value();
  ASSERT_TRUE(statement.step().value());
  EXPECT_FALSE(statement.row().integer("updated_at").has_value());

  // With integer affinity (the fixture's own table) the same text is stored as an integer.
  vault_test::VaultFixture proper;
  // strftime returns text. In the fixture's own table, INTEGER affinity stores it as an integer,
  // so the integer read succeeds.
  proper.exec("INSERT INTO schema_definitions (id, updated_at) VALUES ('d', strftime('%s', 'now'))");
  auto ok = proper.db().prepare("SELECT updated_at FROM schema_definitions").value();
  ASSERT_TRUE(ok.step().value());
  EXPECT_GT(ok.row().integer("updated_at").value(), 1700000000);
}

}  // namespace
