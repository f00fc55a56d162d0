// Statements a connection keeps for the next prepare of the same text: each use starts clean,
// and a dropped statement holds no lock on the file.

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.hpp"
#include "vault/db/connection.hpp"

namespace {

using vault::db::Connection;
using vault::db::OpenMode;

struct TwoConnections {
  test_support::TempDir dir;
  Connection first = open();
  Connection second = open();

  Connection open() const { return Connection::open((dir.path() / "t.db").string(), OpenMode::ReadWriteCreate).value(); }
};

std::string first_text(Connection& db, std::string_view sql, std::initializer_list<vault::db::Bound> values = {}) {
  auto statement = db.prepare(sql);
  EXPECT_TRUE(statement);
  EXPECT_TRUE(statement->bind_all(values));
  auto has_row = statement->step();
  EXPECT_TRUE(has_row && *has_row);
  return statement->row().optional_text(0).value().value_or("NULL");
}

TEST(StatementReuse, AReusedStatementStartsWithoutTheLastBindings) {
  TwoConnections t;
  EXPECT_EQ(first_text(t.first, "SELECT ?", {std::string_view("one")}), "one");
  EXPECT_EQ(first_text(t.first, "SELECT ?"), "NULL");
  EXPECT_EQ(first_text(t.first, "SELECT ?", {std::string_view("two")}), "two");
}

TEST(StatementReuse, TheSameTextTwiceAtOnceGivesTwoStatements) {
  TwoConnections t;
  ASSERT_TRUE(t.first.execute_script("CREATE TABLE v (x INTEGER); INSERT INTO v VALUES (1), (2)"));
  auto outer = t.first.prepare("SELECT x FROM v ORDER BY x");
  ASSERT_TRUE(outer);
  ASSERT_TRUE(outer->step().value());
  {
    auto inner = t.first.prepare("SELECT x FROM v ORDER BY x");
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->step().value());
    EXPECT_TRUE(inner->step().value());
    EXPECT_EQ(inner->row().integer(0).value(), 2);
  }
  EXPECT_EQ(outer->row().integer(0).value(), 1);
  EXPECT_TRUE(outer->step().value());
  EXPECT_EQ(outer->row().integer(0).value(), 2);
}

// A SELECT dropped on its first row must not keep the file's read lock: the other connection,
// which does not wait at all, can still write.
TEST(StatementReuse, ADroppedStatementLetsOthersWrite) {
  TwoConnections t;
  ASSERT_TRUE(t.first.execute_script("CREATE TABLE v (x INTEGER); INSERT INTO v VALUES (1), (2)"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      auto reading = t.first.prepare("SELECT x FROM v");
      ASSERT_TRUE(reading);
      ASSERT_TRUE(reading->step().value());
    }
    EXPECT_TRUE(t.second.execute_script("UPDATE v SET x = x + 10"));
  }
  EXPECT_EQ(first_text(t.first, "SELECT CAST(SUM(x) AS TEXT) FROM v"), "43");
}

// A statement may outlive its connection object; the connection closes when it goes.
TEST(StatementReuse, AStatementOutlivingItsConnectionStillReads) {
  auto statement = [] {
    TwoConnections t;
    return t.first.prepare("SELECT 'kept'").value();
  }();
  ASSERT_TRUE(statement.step().value());
  EXPECT_EQ(statement.row().text(0).value(), "kept");
}

}  // namespace
