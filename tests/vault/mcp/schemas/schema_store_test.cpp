/*
 * Checks the schema tools against a fixture vault database. Each read tool is rebuilt from two
 * steps: a read function that returns rows or an error, and a reply builder that turns those rows
 * into text. schemas_create is rebuilt from three steps: seal, then store inside its own
 * transaction, then reply. Rows are seeded through the fixture or through raw SQL, which plants
 * NULLs, wrong storage classes and bad blobs. Replies are compared as exact strings, and errors by
 * code and message. scalar_text and scalar_int then read back what a write left in the tables.
 */
#include "vault/mcp/schemas/schema_store.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "vault/crypto/cipher.hpp"
#include "vault/crypto/digest.hpp"
#include "vault/fixture/vault_fixture.hpp"

namespace {

using vault::mcp::WorkResult;
using vault_test::SchemaRow;
using vault_test::SchemaVersionRow;
using vault_test::VaultFixture;

// Two fixed project ids, so tests can show that one project's rows never surface under the other.
constexpr const char* kProject = "11111111-1111-4111-8111-111111111111";
constexpr const char* kOtherProject = "22222222-2222-4222-8222-222222222222";

// On an error this fails the test with the message, but still returns empty text so the caller's
// own comparison also runs and reports.
std::string ok(const WorkResult& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return r.value_or("");
}

// ASSERT in a void helper returns only from the helper, not from the calling test; an unexpected
// success prints the reply.
void expect_error(const WorkResult& r, int code, const std::string& message) {
  ASSERT_FALSE(r.has_value()) << *r;
  EXPECT_EQ(r.error().code, code);
  EXPECT_EQ(r.error().message, message);
}

// Every database failure comes back as -32603; only the "Database error: " prefix is pinned, not
// the rest of the message.
void expect_db_error(const WorkResult& r) {
  ASSERT_FALSE(r.has_value()) << *r;
  EXPECT_EQ(r.error().code, -32603);
  EXPECT_TRUE(r.error().message.starts_with("Database error: ")) << r.error().message;
}

// One text column of one row, by raw SQL.
std::string scalar_text(VaultFixture& v, const std::string& sql) {
  // Only the first row's first column is read; a query that yields no row is reported as a failed
  // expectation naming the SQL.
  auto s = v.db().prepare(sql).value();
  EXPECT_TRUE(s.step().value()) << sql;
  return s.row().text(0).value();
}

std::int64_t scalar_int(VaultFixture& v, const std::string& sql) {
  auto s = v.db().prepare(sql).value();
  EXPECT_TRUE(s.step().value()) << sql;
  return s.row().integer(0).value();
}

// Each tool's read and the reply made of it, as the tool runs them (the read in its call's
// transaction, the reply once that has committed).
template <typename Read, typename Reply>
WorkResult read_then(Read read, Reply reply) {
  // A failed read short-circuits: the reply builder is never called and the read's error is passed
  // on unchanged.
  auto rows = read();
  if (!rows) return std::unexpected(rows.error());
  return reply(*rows);
}

// nullopt lists every type; any present string, even an empty one, is used as a filter.
WorkResult list_schemas(vault::db::Connection& db, std::string_view project, const std::optional<std::string>& type) {
  return read_then([&] { return vault::mcp::read_schema_listings(db, project, type); },
                   [](const auto& rows) -> WorkResult { return vault::mcp::schemas_list_reply(rows); });
}

WorkResult get_schema(vault::db::Connection& db, std::string_view project, std::string_view id,
                      const vault::crypto::DataKey& key) {
  return read_then([&] { return vault::mcp::read_schema(db, project, id); },
                   [&](const auto& schema) { return vault::mcp::schema_content_reply(schema, key); });
}

// The live text is hashed in the reply step and compared with the stored hash text exactly as
// read.
WorkResult check_schema_drift(vault::db::Connection& db, std::string_view project, std::string_view id,
                              std::string_view live) {
  return read_then([&] { return vault::mcp::read_schema_hash(db, project, id); },
                   [&](const auto& stored) -> WorkResult {
                     return vault::mcp::schema_drift_reply(stored, vault::crypto::sha256_hex(live));
                   });
}

// The limit is passed through untouched; the tests below show how 0, negative and large values
// behave.
WorkResult schema_versions(vault::db::Connection& db, std::string_view project, std::string_view id,
                           std::int64_t limit) {
  return read_then([&] { return vault::mcp::read_schema_history(db, project, id, limit); },
                   [](const auto& history) -> WorkResult { return vault::mcp::schema_history_reply(history); });
}

// schemas_create's writes in a transaction of their own, as a tool call's savepoint holds them:
// all of them or none.
WorkResult create_schema(vault::db::Connection& db, std::string_view project, std::string_view name,
                         std::string_view type, std::string_view content, const vault::crypto::DataKey& key) {
  // A sealing failure returns before any transaction is opened, so it cannot leave the database
  // changed.
  auto sealed = vault::mcp::seal_schema(type, content, key);
  if (!sealed) return std::unexpected(sealed.error());
  // BEGIN IMMEDIATE takes the write lock before the store reads the existing row. EXPECT rather
  // than ASSERT lets the store and reply still run if it fails.
  EXPECT_TRUE(db.prepare("BEGIN IMMEDIATE").value().run());
  auto stored = vault::mcp::store_schema(db, project, name, type, *sealed);
  // A failed store is rolled back, so the archive copy and the definition update land together or
  // not at all. FailedArchiveCopyRollsBackAndFails relies on this to see version 1 survive.
  EXPECT_TRUE(db.prepare(stored ? "COMMIT" : "ROLLBACK").value().run());
  if (!stored) return std::unexpected(stored.error());
  return vault::mcp::schema_stored_reply(name, *stored);
}

// A u8 literal cannot initialise std::string directly; the cast reuses the same UTF-8 bytes as
// char.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Texts a byte-exact round trip must survive: non-ASCII, line endings, a NUL-free 1 MiB text.
std::vector<std::string> round_trip_contents() {
  // The 1 MiB text repeats statements and is then cut to exactly 1<<20 bytes. The cut may fall
  // mid-statement, which is harmless because all of it is ASCII.
  std::string big;
  big.reserve(1 << 20);
  for (std::size_t i = 0; big.size() < (1u << 20); ++i) big += "CREATE TABLE t" + std::to_string(i) + " (id INTEGER);\r\n";
  big.resize(1 << 20);
  return {"", utf8(u8"CREATE TABLE \"straße\" (name TEXT); -- 日本語 ✓ 😀\n"), "a\r\nb\rc\n\n\t  ", big};
}

// --- schemas_list ------------------------------------------------------------------------------

TEST(ListSchemas, ListsTheProjectsSchemasByName) {
  // The other project's row must not appear. Listing is sorted by name, so api_spec comes before
  // users_table even though it was added after it. Unset types show as database and unset versions
  // as v1.
  VaultFixture v;
  v.schema({.project_id = kProject, .name = "users_table", .content = "x", .id = "id-u", .version = 3})
      .schema({.project_id = kProject, .name = "api_spec", .content = "y", .schema_type = "api", .id = "id-a"})
      .schema({.project_id = kOtherProject, .name = "foreign", .content = "z", .id = "id-f"});
  EXPECT_EQ(ok(list_schemas(v.db(), kProject, std::nullopt)),
            "Found 2 schemas in project:\n- api_spec (api) v1 [ID: id-a]\n- users_table (database) v3 [ID: id-u]");
  EXPECT_EQ(ok(list_schemas(v.db(), kProject, std::string("api"))),
            "Found 1 schemas in project:\n- api_spec (api) v1 [ID: id-a]");
  // The filter is SQL equality: no trimming, no change of case.
  for (const char* filter : {"", "API", " api"}) {
    EXPECT_EQ(ok(list_schemas(v.db(), kProject, std::string(filter))), "No schemas found in this project.")
        << filter;
  }
  // An unknown project gets the same empty-list text as a filter with no matches, not an error.
  EXPECT_EQ(ok(list_schemas(v.db(), "no-such-project", std::nullopt)), "No schemas found in this project.");
}

TEST(ListSchemas, NullColumnsReadAsEmptyAndZeroButOtherClassesFail) {
  VaultFixture v;
  v.exec(std::string("INSERT INTO schema_definitions (id, project_id, name, schema_type, version) VALUES "
                     "('n1', '") + kProject + "', NULL, NULL, NULL)");
  // NULL name, type and version read as empty text, empty text and 0, which gives "-  () v0".
  EXPECT_EQ(ok(list_schemas(v.db(), kProject, std::nullopt)),
            "Found 1 schemas in project:\n-  () v0 [ID: n1]");
  // A text version is a different storage class, so the whole listing fails, not just that row.
  v.exec(std::string("INSERT INTO schema_definitions (id, project_id, name, schema_type, version) VALUES "
                     "('n2', '") + kProject + "', 'b', 'api', 'two')");
  expect_db_error(list_schemas(v.db(), kProject, std::nullopt));
  v.exec("UPDATE schema_definitions SET version = 2 WHERE id = 'n2'");
  // With the version fixed, a blob in the name column fails the listing the same way.
  v.exec("UPDATE schema_definitions SET name = x'35' WHERE id = 'n2'");
  expect_db_error(list_schemas(v.db(), kProject, std::nullopt));
}

// --- schemas_get -------------------------------------------------------------------------------

TEST(GetSchema, RepliesWithTheDecryptedCurrentContent) {
  VaultFixture v;
  v.schema({.project_id = kProject, .name = "users", .content = "CREATE TABLE u (id INT);", .id = "s1", .version = 3});
  // The reply is a header, then a "---" line, then the decrypted content verbatim.
  EXPECT_EQ(ok(get_schema(v.db(), kProject, "s1", v.key())),
            "Schema: users (database)\nVersion: 3\nID: s1\n\n---\nCREATE TABLE u (id INT);");
  // A wrong project and an unknown id both succeed with "Schema not found." rather than returning
  // an error.
  EXPECT_EQ(ok(get_schema(v.db(), kOtherProject, "s1", v.key())), "Schema not found.");
  EXPECT_EQ(ok(get_schema(v.db(), kProject, "nope", v.key())), "Schema not found.");
}

TEST(GetSchema, StoredValueFaultsAreDecryptionErrors) {
  VaultFixture v;
  const std::string p = kProject;
  // NULL content and a short blob fail the length check; the longer blob passes that check but is
  // refused by the cipher.
  v.exec("INSERT INTO schema_definitions (id, project_id, name, schema_type, encrypted_content, version) VALUES "
         "('null', '" + p + "', 'a', 'api', NULL, 1), ('short', '" + p + "', 'b', 'api', x'0102030405', 1), "
         "('notag', '" + p + "', 'c', 'api', x'000102030405060708090a0b0c0d', 1)");
  expect_error(get_schema(v.db(), kProject, "null", v.key()), -32603, "Decryption error: Invalid data length");
  expect_error(get_schema(v.db(), kProject, "short", v.key()), -32603, "Decryption error: Invalid data length");
  expect_error(get_schema(v.db(), kProject, "notag", v.key()), -32603,
               "Decryption error: " + std::string(vault::crypto::kCipherFailure));
  // Encrypted under another key.
  std::array<std::uint8_t, 32> other{};
  // Any key other than the fixture's; content sealed by the fixture then fails in the cipher.
  other.fill(7);
  const vault::crypto::DataKey other_key(other);
  v.schema({.project_id = kProject, .name = "d", .content = "secret schema", .id = "foreign-key"});
  expect_error(get_schema(v.db(), kProject, "foreign-key", other_key), -32603,
               "Decryption error: " + std::string(vault::crypto::kCipherFailure));
  // Even with the right key, a text version makes the row unreadable, so this is a database error
  // rather than a decryption error.
  v.exec("UPDATE schema_definitions SET version = 'three' WHERE id = 'foreign-key'");
  expect_db_error(get_schema(v.db(), kProject, "foreign-key", v.key()));
}

// --- schemas_check_drift -----------------------------------------------------------------------

TEST(CheckDrift, ComparesTheLiveHashExactly) {
  VaultFixture v;
  const std::string stored = "CREATE TABLE u (id INT);";
  v.schema({.project_id = kProject, .name = "users", .content = stored, .id = "s1"});
  const std::string hash = vault::crypto::sha256_hex(stored);
  EXPECT_EQ(ok(check_schema_drift(v.db(), kProject, "s1", stored)),
            "Schema \"users\" (database) - NO DRIFT DETECTED\n\nStored and live content match.\nHash: " + hash);
  // One added newline changes the hash, so drift is judged on exact bytes.
  const std::string live = stored + "\n";
  EXPECT_EQ(ok(check_schema_drift(v.db(), kProject, "s1", live)),
            "Schema \"users\" (database) - DRIFT DETECTED!\n\nStored hash: " + hash +
                "\nLive hash:   " + vault::crypto::sha256_hex(live) +
                "\n\nThe live content differs from the stored schema. Consider updating the stored schema or "
                "reverting the live changes.");
  // An upper-case stored hash never matches, and is shown as stored.
  std::string upper = hash;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // No WHERE is needed because the table holds a single row.
  v.exec("UPDATE schema_definitions SET hash = '" + upper + "'");
  const auto reply = ok(check_schema_drift(v.db(), kProject, "s1", stored));
  EXPECT_NE(reply.find("DRIFT DETECTED!\n\nStored hash: " + upper + "\n"), std::string::npos) << reply;
  EXPECT_EQ(ok(check_schema_drift(v.db(), kOtherProject, "s1", stored)), "Schema not found.");
  // A blob hash cannot be read as text, so this is a database error, unlike a mismatched text
  // hash, which only reports drift.
  v.exec("UPDATE schema_definitions SET hash = x'37'");
  expect_db_error(check_schema_drift(v.db(), kProject, "s1", stored));
}

TEST(CheckDrift, EmptyLiveTextMatchesEmptyContent) {
  VaultFixture v;
  v.schema({.project_id = kProject, .name = "e", .content = "", .id = "s1"});
  EXPECT_EQ(ok(check_schema_drift(v.db(), kProject, "s1", "")),
            "Schema \"e\" (database) - NO DRIFT DETECTED\n\nStored and live content match.\nHash: "
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// --- schemas_get_versions ----------------------------------------------------------------------

TEST(SchemaVersions, CurrentLineThenArchivedNewestFirst) {
  VaultFixture v;
  // updated_at dates the current line; each archived row shows its own created_at.
  v.schema({.project_id = kProject, .name = "users", .content = "v3", .id = "s1", .version = 3, .updated_at = 1700000000});
  v.schema_version({.schema_id = "s1", .version = 1, .content = "v1", .created_at = 1600000000})
      .schema_version({.schema_id = "s1", .version = 2, .content = "v2", .description = "added email",
                       .created_at = 1650000000});
  // Reproduces the abbreviated hash that each history line shows.
  auto h = [](const std::string& content) { return vault::mcp::abbreviate_hash(vault::crypto::sha256_hex(content)); };
  // The current line comes first, then archived versions newest first. A description follows in
  // parentheses; an archived line without one ends in a trailing space.
  EXPECT_EQ(ok(schema_versions(v.db(), kProject, "s1", 20)),
            "Schema: users (database)\n\nVersion History:\n"
            "v3 (current) - 2023-11-14 22:13 UTC [hash: " + h("v3") + "]\n"
            "v2 - 2022-04-15 05:20 UTC [hash: " + h("v2") + "] (added email)\n"
            "v1 - 2020-09-13 12:26 UTC [hash: " + h("v1") + "] ");
  // A limit of 0 leaves only the current line.
  EXPECT_EQ(ok(schema_versions(v.db(), kProject, "s1", 0)),
            "Schema: users (database)\n\nVersion History:\nv3 (current) - 2023-11-14 22:13 UTC [hash: " + h("v3") + "]");
  // A limit of 1 keeps only the newest archived version, v2, so the reply ends with its
  // description.
  const auto one = ok(schema_versions(v.db(), kProject, "s1", 1));
  EXPECT_TRUE(one.ends_with("(added email)")) << one;
  EXPECT_EQ(ok(schema_versions(v.db(), kOtherProject, "s1", 20)), "Schema not found.");
}

TEST(SchemaVersions, LimitIsUsedAsGivenAndNegativeListsAll) {
  VaultFixture v;
  v.schema({.project_id = kProject, .name = "n", .content = "c", .id = "s1", .version = 26});
  for (int i = 1; i <= 25; ++i) v.schema_version({.schema_id = "s1", .version = i, .content = "c" + std::to_string(i)});
  // Four lines are fixed: name, blank, "Version History:" and the current line. Each archived
  // version adds one more.
  auto lines = [&](std::int64_t limit) {
    const auto reply = ok(schema_versions(v.db(), kProject, "s1", limit));
    return std::count(reply.begin(), reply.end(), '\n') + 1;
  };
  // The default limit cuts 25 archived versions to 20; -1 and 1000 both list all 25.
  EXPECT_EQ(lines(vault::mcp::kDefaultVersionLimit), 4 + 20);
  EXPECT_EQ(lines(-1), 4 + 25);
  EXPECT_EQ(lines(1000), 4 + 25);
  // A limit of 2 keeps the two highest versions, v25 and v24.
  const auto reply = ok(schema_versions(v.db(), kProject, "s1", 2));
  EXPECT_NE(reply.find("\nv25 - "), std::string::npos);
  EXPECT_NE(reply.find("\nv24 - "), std::string::npos);
  EXPECT_EQ(reply.find("\nv23 - "), std::string::npos);
}

TEST(SchemaVersions, OddRowsReadByTheRules) {
  VaultFixture v;
  v.schema({.project_id = kProject, .name = "n", .content = "c", .id = "s1"});
  v.exec("INSERT INTO schema_versions (id, schema_id, version, hash, created_at, description) VALUES "
         "('a', 's1', NULL, 'abc', NULL, ''), ('b', 's1', -5, NULL, 0, NULL)");
  const auto reply = ok(schema_versions(v.db(), kProject, "s1", -1));
  // NULL sorts below every number, so the NULL version comes last.
  EXPECT_TRUE(reply.ends_with("\nv-5 - 1970-01-01 00:00 UTC [hash: ...] \nv0 - 1970-01-01 00:00 UTC [hash: abc...abc] "))
      << reply;
  // A real number is another storage class for created_at, so reading the history fails.
  v.exec("UPDATE schema_versions SET created_at = 20.5 WHERE id = 'b'");
  expect_db_error(schema_versions(v.db(), kProject, "s1", -1));
}

TEST(AbbreviateHash, HeadAndTailBytes) {
  // Each case shows the first 6 and last 4 bytes around "...", so short inputs overlap: "abcde"
  // gives "abcde" and "bcde". "é" is 2 bytes, so for "aéééé" the first 6 bytes end inside the
  // third "é", and that byte shows as U+FFFD.
  const struct {
    std::string hash, shown;
  } cases[] = {
      {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "e3b0c4...b855"},
      {"abc", "abc...abc"},
      {"abcde", "abcde...bcde"},
      {"", "..."},
      // A cut through a character shows U+FFFD, never broken UTF-8.
      {utf8(u8"ééééé"), utf8(u8"ééé...éé")},
      {utf8(u8"aéééé"), utf8(u8"aéé\uFFFD...éé")},
  };
  for (const auto& c : cases) EXPECT_EQ(vault::mcp::abbreviate_hash(c.hash), c.shown) << c.hash;
}

// --- schemas_create ----------------------------------------------------------------------------

TEST(CreateSchema, CreatesThenArchivesAndUpdates) {
  VaultFixture v;
  // The type is stored as given ("Database"), not folded to lower case.
  const auto first = ok(create_schema(v.db(), kProject, "users_table", "Database", "v1 text", v.key()));
  ASSERT_TRUE(first.starts_with("Schema \"users_table\" has been created successfully.\nID: ")) << first;
  // The id runs from "ID: " to the end of the reply; 36 characters with '4' at index 14 is the
  // form of a version-4 UUID.
  const std::string id = first.substr(first.find("ID: ") + 4);
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(scalar_text(v, "SELECT schema_type FROM schema_definitions"), "Database");
  EXPECT_EQ(scalar_int(v, "SELECT version FROM schema_definitions"), 1);
  EXPECT_EQ(scalar_text(v, "SELECT hash FROM schema_definitions"), vault::crypto::sha256_hex("v1 text"));
  // Content is stored as a blob and both timestamps as integers.
  EXPECT_EQ(scalar_text(v, "SELECT typeof(encrypted_content) || typeof(created_at) || typeof(updated_at) FROM schema_definitions"),
            "blobintegerinteger");

  // The same project and name updates the existing row: same id, version 2, type replaced, and the
  // old content archived.
  const auto second = ok(create_schema(v.db(), kProject, "users_table", "api", "v2 text", v.key()));
  EXPECT_EQ(second, "Schema \"users_table\" has been updated successfully.\nID: " + id);
  EXPECT_EQ(v.count("schema_definitions"), 1);
  EXPECT_EQ(scalar_int(v, "SELECT version FROM schema_definitions"), 2);
  EXPECT_EQ(scalar_text(v, "SELECT schema_type FROM schema_definitions"), "api");
  EXPECT_EQ(ok(get_schema(v.db(), kProject, id, v.key())),
            "Schema: users_table (api)\nVersion: 2\nID: " + id + "\n\n---\nv2 text");
  // The archive holds version 1 with its content and hash, and no description.
  EXPECT_EQ(v.count("schema_versions"), 1);
  EXPECT_EQ(scalar_text(v, "SELECT schema_id FROM schema_versions"), id);
  EXPECT_EQ(scalar_int(v, "SELECT version FROM schema_versions"), 1);
  EXPECT_EQ(scalar_text(v, "SELECT hash FROM schema_versions"), vault::crypto::sha256_hex("v1 text"));
  // The archived row has a NULL description and an integer created_at.
  EXPECT_EQ(scalar_text(v, "SELECT typeof(description) || typeof(created_at) FROM schema_versions"), "nullinteger");
  auto s = v.db().prepare("SELECT encrypted_content FROM schema_versions").value();
  ASSERT_TRUE(s.step().value());
  EXPECT_EQ(v.decrypt(s.row().bytes(0).value()), "v1 text");

  // Another project's schema of the same name is a schema of its own.
  const auto other = ok(create_schema(v.db(), kOtherProject, "users_table", "api", "x", v.key()));
  EXPECT_TRUE(other.starts_with("Schema \"users_table\" has been created successfully.")) << other;
}

TEST(CreateSchema, AdmitsTheFourTypesInAnyCaseOnly) {
  VaultFixture v;
  // The name doubles as the type, so each admitted call creates a distinct row; matching ignores
  // case.
  for (const char* type : {"database", "API", "Terraform", "JSON_SCHEMA", "Json_Schema"}) {
    EXPECT_TRUE(create_schema(v.db(), kProject, type, type, "c", v.key()).has_value()) << type;
  }
  // Surrounding spaces, a hyphen, unknown names and empty text are all refused with -32602, and
  // the message echoes the type as given.
  for (const char* type : {"yaml", " database", "database ", "", "json-schema", "sql"}) {
    expect_error(create_schema(v.db(), kProject, "refused", type, "c", v.key()), -32602,
                 "Invalid schema type '" + std::string(type) + "'. Valid types: database, api, terraform, json_schema");
  }
  // The refused calls wrote nothing, so only the five admitted rows remain.
  EXPECT_EQ(v.count("schema_definitions"), 5);
}

TEST(CreateSchema, NullVersionUpdatesToOneAndArchiveKeepsTheNull) {
  VaultFixture v;
  v.exec(std::string("INSERT INTO schema_definitions (id, project_id, name, schema_type, version) VALUES ('s1', '") +
         kProject + "', 'n', 'api', NULL)");
  // A NULL version counts as 0 when bumped, so the updated row gets version 1; the archive keeps
  // the NULL as read.
  EXPECT_EQ(ok(create_schema(v.db(), kProject, "n", "api", "c", v.key())),
            "Schema \"n\" has been updated successfully.\nID: s1");
  EXPECT_EQ(scalar_int(v, "SELECT version FROM schema_definitions"), 1);
  EXPECT_EQ(scalar_text(v, "SELECT typeof(version) FROM schema_versions"), "null");
}

TEST(CreateSchema, UnreadableExistingRowFailsWithoutWriting) {
  VaultFixture v;
  v.exec(std::string("INSERT INTO schema_definitions (id, project_id, name, schema_type, version) VALUES ('s1', '") +
         kProject + "', 'n', 'api', 'one')");
  // A text version makes the existing row unreadable, so the store fails before archiving
  // anything; the rollback then frees the connection for the next call.
  expect_db_error(create_schema(v.db(), kProject, "n", "api", "c", v.key()));
  EXPECT_EQ(v.count("schema_versions"), 0);
  // The transaction is over: the connection takes the next call.
  EXPECT_TRUE(create_schema(v.db(), kProject, "m", "api", "c", v.key()).has_value());
}

TEST(CreateSchema, FailedArchiveCopyRollsBackAndFails) {
  VaultFixture v;
  ok(create_schema(v.db(), kProject, "n", "api", "first", v.key()));
  // Dropping the archive table makes the second store fail at the archive copy; the rollback
  // leaves version 1 and the first hash in place.
  v.exec("DROP TABLE schema_versions");
  expect_db_error(create_schema(v.db(), kProject, "n", "api", "second", v.key()));
  EXPECT_EQ(scalar_int(v, "SELECT version FROM schema_definitions"), 1);
  EXPECT_EQ(scalar_text(v, "SELECT hash FROM schema_definitions"), vault::crypto::sha256_hex("first"));
}

TEST(CreateSchema, ContentRoundTripsByteForByte) {
  VaultFixture v;
  std::string id;
  // Every content goes to the same name, so each round after the first updates the row and
  // archives the previous content.
  for (const auto& content : round_trip_contents()) {
    const auto reply = ok(create_schema(v.db(), kProject, "rt", "json_schema", content, v.key()));
    id = reply.substr(reply.find("ID: ") + 4);
    const auto got = ok(get_schema(v.db(), kProject, id, v.key()));
    // The reply's length must equal the header through "---\n" plus the content, so nothing is
    // added or lost, even for the empty content.
    ASSERT_EQ(got.size(), got.find("---\n") + 4 + content.size());
    EXPECT_TRUE(got.ends_with("\n\n---\n" + content));
    EXPECT_NE(ok(check_schema_drift(v.db(), kProject, id, content)).find("NO DRIFT"), std::string::npos);
  }
  // Every archived version decrypts to what was sent, byte for byte.
  auto s = v.db().prepare("SELECT version, encrypted_content FROM schema_versions ORDER BY version").value();
  const auto contents = round_trip_contents();
  // Four contents leave three archived versions, numbered 1 to 3 and holding the first three
  // contents; the last content stays current.
  for (std::size_t i = 0; i + 1 < contents.size(); ++i) {
    ASSERT_TRUE(s.step().value());
    EXPECT_EQ(s.row().integer(0).value(), static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(v.decrypt(s.row().bytes(1).value()), contents[i]);
  }
}

}  // namespace
