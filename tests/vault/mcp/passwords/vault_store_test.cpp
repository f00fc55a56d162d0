/*
 * Tests the password-vault tool steps against a fixture vault, running each tool as its read
 * function followed by its reply function. Every successful reply passes through ok(), which also
 * scans it for the password and seed markers. TOTP replies are compared with the oathtool
 * program's codes at fixed clock instants. Credential injection is checked against the process
 * environment, listing and search against paging, limits and LIKE matching. Password generation is
 * driven by scripted, default and refusing random sources.
 */
#include "vault/mcp/passwords/vault_store.hpp"

#include <gtest/gtest.h>

#include <set>

#include "platform/environment.hpp"
#include "support/process.hpp"
#include "vault/fixture/vault_fixture.hpp"
#include "vault/generator/scripted_random.hpp"

namespace {

using vault::mcp::WorkResult;
using vault_test::PasswordRow;
using vault_test::VaultFixture;

// Markers that must never reach a reply: every password and seed of these tests holds one.
constexpr const char* kPasswordMark = "PWSENTINEL";
// Holds the SENTINELSEED marker that ok() looks for, so a reply echoing the seed fails; the code
// and oathtool both accept it as a seed in the tests below.
constexpr const char* kSeed = "JBSWY3DPEHPK3PXPSENTINELSEEDAAAA";

// Returns the reply text, or "" after flagging a failure, and fails the test if either marker
// appears, so each reply checked here is also a leak check.
std::string ok(const WorkResult& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  const std::string text = r.value_or("");
  EXPECT_EQ(text.find(kPasswordMark), std::string::npos) << text;
  EXPECT_EQ(text.find("SENTINELSEED"), std::string::npos) << text;
  return text;
}

// ASSERT_FALSE returns from this helper only, so on a success the calling test keeps running; the
// code and message checks are skipped for that call.
void expect_error(const WorkResult& r, int code, const std::string& message) {
  ASSERT_FALSE(r.has_value()) << *r;
  EXPECT_EQ(r.error().code, code);
  EXPECT_EQ(r.error().message, message);
}

// The seed goes in on stdin, named by the trailing "-" argument, and is read as base32 (-b).
// --now=@t fixes the instant, and only the first output line, the code, is kept.
std::string oathtool_at(const std::string& seed, std::uint64_t t) {
  test_support::RunOptions options;
  options.stdin_data = seed + "\n";
  auto result = test_support::run_program("/usr/bin/oathtool",
                                          {"--totp", "-b", "--now=@" + std::to_string(t), "-"}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out.substr(0, result.out.find('\n'));
}

// A clock that always reads t, so both the code and its remaining seconds are predictable.
vault::mcp::UnixClock fixed(std::int64_t t) {
  return [t] { return t; };
}

// Each tool's read and the reply made of it, as the tool runs them (the read in its call's
// transaction, the reply once that has committed).
template <typename Read, typename Reply>
WorkResult read_then(Read read, Reply reply) {
  auto rows = read();
  // A failed read is passed on unchanged and the reply is never built, so reply functions only
  // ever see rows that were read.
  if (!rows) return std::unexpected(rows.error());
  return reply(*rows);
}

WorkResult totp_for_credential(vault::db::Connection& db, std::string_view id, const vault::crypto::DataKey& key,
                               const vault::mcp::UnixClock& clock) {
  // Reads only the entry's seed, and the reply decrypts it with the key and reads the clock.
  return read_then([&] { return vault::mcp::read_credential_seed(db, id); },
                   [&](const auto& entry) { return vault::mcp::totp_reply(entry, id, key, clock); });
}

WorkResult inject_credential(vault::db::Connection& db, std::string_view id, const vault::crypto::DataKey& key) {
  return read_then([&] { return vault::mcp::read_credential(db, id); },
                   [&](const auto& entry) { return vault::mcp::credential_reply(entry, id, key); });
}

WorkResult credential_page(vault::db::Connection& db, const std::optional<std::string>& folder,
                           std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) {
  return read_then([&] { return vault::mcp::read_credential_page(db, folder, limit, offset); },
                   [&](const auto& rows) -> WorkResult { return vault::mcp::credential_page_reply(rows, offset); });
}

WorkResult search_credentials(vault::db::Connection& db, std::string_view query, std::optional<std::uint32_t> limit) {
  return read_then([&] { return vault::mcp::read_credential_matches(db, query, limit); },
                   [&](const auto& rows) -> WorkResult { return vault::mcp::search_reply(rows, query); });
}

// --- get_totp ----------------------------------------------------------------------------------

TEST(Totp, CodeAndSecondsLeftMatchOathtoolAtTheStepEdges) {
  VaultFixture v;
  v.password({.id = "t1", .name = "GitHub", .password = std::string(kPasswordMark) + "-1", .totp_secret = kSeed});
  const struct {
    std::uint64_t t;
    int left;
  } instants[] = {{1700000010, 30}, {1700000039, 1}, {1700000040, 30}, {1700000025, 15}, {59, 1}, {0, 30}};
  for (const auto& at : instants) {
    EXPECT_EQ(ok(totp_for_credential(v.db(), "t1", v.key(), fixed(at.t))),
              "TOTP for \"GitHub\":\nCode: " + oathtool_at(kSeed, at.t) + "\nExpires in: " + std::to_string(at.left) +
                  " seconds")
        << at.t;
  }
}

TEST(Totp, SeedSpellingsGiveTheCanonicalCode) {
  VaultFixture v;
  const std::string canonical = "JBSWY3DPEHPK3PXP";
  // Lower case, groups split by spaces or hyphens, '=' padding, and stray tabs and newlines must
  // all give the canonical seed's code. 1234567890 is a multiple of 30, hence 30 seconds left.
  const std::string spellings[] = {"jbswy3dpehpk3pxp", "JBSW Y3DP EHPK 3PXP", "JBSW-Y3DP-EHPK-3PXP", "JBSWY3DPEHPK3PXP====",
                                   " jbsw\ty3dp\nehpk 3pxp= "};
  int n = 0;
  for (const auto& seed : spellings) {
    // A fresh id per spelling, so each seed is stored in its own entry.
    const std::string id = "s" + std::to_string(n++);
    v.password({.id = id, .name = "e", .password = "p", .totp_secret = seed});
    EXPECT_EQ(ok(totp_for_credential(v.db(), id, v.key(), fixed(1234567890))),
              "TOTP for \"e\":\nCode: " + oathtool_at(canonical, 1234567890) + "\nExpires in: 30 seconds")
        << seed;
  }
}

TEST(Totp, EntriesWithoutAUsableSeed) {
  VaultFixture v;
  const struct {
    const char* id;
    std::string plaintext;
  } entries[] = {
      {"missing", R"({"password":"PWSENTINEL"})"},
      {"null", R"({"password":"PWSENTINEL","totp_secret":null})"},
      {"number", R"({"totp_secret":123456})"},
      {"empty", R"({"totp_secret":""})"},
      {"not-json", "PWSENTINEL is not JSON"},
      {"array", "[1,2]"},
      // Seeds that clean up to nothing name no key.
      {"blank", R"({"totp_secret":"   "})"},
      {"fillers", R"({"totp_secret":"- = -\t\n"})"},
      {"padding", R"({"totp_secret":"===="})"},
      {"unicode-space", "{\"totp_secret\":\"\\u3000\\u00a0\"}"},
  };
  // A missing, null, numeric or empty seed, a plaintext that is not a JSON object, and a seed that
  // cleans up to nothing all give the same "not configured" reply, not an error.
  for (const auto& e : entries) {
    v.password({.id = e.id, .name = "Entry", .password = "", .raw_plaintext = e.plaintext});
    EXPECT_EQ(ok(totp_for_credential(v.db(), e.id, v.key(), fixed(1))),
              "No TOTP configured for credential \"Entry\".")
        << e.id;
  }
}

TEST(Totp, Failures) {
  VaultFixture v;
  // The '1' is outside the base32 alphabet, so decoding fails and the error names that character.
  v.password({.id = "bad-seed", .name = "x", .password = "p", .totp_secret = "JBSW1Y3DP"});
  expect_error(totp_for_credential(v.db(), "bad-seed", v.key(), fixed(1)), -32603,
               "TOTP generation error: Invalid TOTP secret: Invalid base32 character: 1");
  // An unknown id is a normal reply, not an error, and the id is echoed with its quote unescaped.
  EXPECT_EQ(ok(totp_for_credential(v.db(), "nope\"x", v.key(), fixed(1))), "Credential \"nope\"x\" not found.");
  // Rows written straight into the table to reach read and decryption paths the fixture cannot
  // produce: NULL data, integer data, a one-byte blob, and a name stored as a blob.
  v.exec("INSERT INTO passwords (password_id, name, encrypted_data) VALUES ('null-data', 'n', NULL), "
         "('int-data', 'n', 5), ('short', 'n', x'00'), ('text-name', x'41', x'00')");
  // NULL data and a one-byte blob both fail at decryption with the same length error.
  expect_error(totp_for_credential(v.db(), "null-data", v.key(), fixed(1)), -32603,
               "Decryption error: Invalid data length");
  expect_error(totp_for_credential(v.db(), "short", v.key(), fixed(1)), -32603,
               "Decryption error: Invalid data length");
  // An integer data column or a blob name fails in the read with a database error, before
  // decryption is attempted. The text-name row's one-byte data would otherwise give the length
  // error.
  for (const char* id : {"int-data", "text-name"}) {
    auto r = totp_for_credential(v.db(), id, v.key(), fixed(1));
    ASSERT_FALSE(r.has_value()) << id;
    EXPECT_TRUE(r.error().message.starts_with("Database error: ")) << r.error().message;
  }
  // A NULL name is the empty name.
  v.password({.id = "anon", .name = std::nullopt, .password = "p", .totp_secret = kSeed});
  // The reply shows a NULL name as the empty string.
  EXPECT_TRUE(ok(totp_for_credential(v.db(), "anon", v.key(), fixed(1))).starts_with("TOTP for \"\":\n"));
}

TEST(Totp, ClockIsReadOnlyForAFoundSeed) {
  VaultFixture v;
  v.password({.id = "none", .name = "n", .password = "p"});
  int reads = 0;
  auto counting = [&reads] {
    ++reads;
    return std::uint64_t{30};
  };
  // No seed, and then no entry at all: both replies come back without the clock being read.
  ok(totp_for_credential(v.db(), "none", v.key(), counting));
  ok(totp_for_credential(v.db(), "missing", v.key(), counting));
  EXPECT_EQ(reads, 0);
}

// --- get_credential ----------------------------------------------------------------------------

TEST(CredentialVariable, NameTransform) {
  const struct {
    std::string name, variable;
  } cases[] = {
      {"my-github login", "KELDRIS_CRED_MY_GITHUB_LOGIN"},
      {reinterpret_cast<const char*>(u8"Straße"), "KELDRIS_CRED_STRASSE"},
      {"api.key", "KELDRIS_CRED_API.KEY"},
      {"", "KELDRIS_CRED_"},
      {"A B", "KELDRIS_CRED_A_B"},
      {"a-b", "KELDRIS_CRED_A_B"},
      {"tab\there_1", "KELDRIS_CRED_TAB\tHERE_1"},
      {reinterpret_cast<const char*>(u8"ﬁle 日本"), reinterpret_cast<const char*>(u8"KELDRIS_CRED_FILE_日本")},
  };
  // Letters are upper-cased, ß to SS and the ﬁ ligature to FI, and spaces and hyphens become
  // underscores. Dots, tabs, digits and non-Latin letters are kept, and an empty name leaves the
  // bare prefix.
  for (const auto& c : cases) EXPECT_EQ(vault::mcp::credential_variable_name(c.name), c.variable) << c.name;
}

TEST(Credential, SetsTheVariableAndRepliesWithoutThePassword) {
  VaultFixture v;
  // The non-ASCII ü checks that the password's bytes reach the environment unchanged.
  const std::string password = std::string(kPasswordMark) + "-gh-" + reinterpret_cast<const char*>(u8"ü");
  v.password({.id = "c1", .name = "my-github login", .url = "https://github.com", .username = "octo", .password = password,
              .totp_secret = kSeed});
  // Cleared first, so the value read afterwards can only have been set by this call.
  platform::unset_env("KELDRIS_CRED_MY_GITHUB_LOGIN");
  // The reply names the variable and carries the username and URL, but never the password.
  EXPECT_EQ(ok(inject_credential(v.db(), "c1", v.key())),
            "Credential: my-github login\nID: c1\nPassword injected to env: KELDRIS_CRED_MY_GITHUB_LOGIN\n"
            "Username: octo\nURL: https://github.com");
  EXPECT_EQ(platform::get_env("KELDRIS_CRED_MY_GITHUB_LOGIN"), password);
}

TEST(Credential, ReplyLinesFollowTheNullColumns) {
  VaultFixture v;
  // The four entries have: no username (the line is dropped), empty username and URL (their lines
  // are kept, empty), a NULL name (empty name, bare prefix), and a non-string password.
  v.password({.id = "url-only", .name = "a", .url = "u", .username = std::nullopt, .password = "PWSENTINEL1"})
      .password({.id = "empty", .name = "b", .url = "", .username = "", .password = "PWSENTINEL2"})
      .password({.id = "bare", .name = std::nullopt, .password = "PWSENTINEL3"})
      .password({.id = "no-pw", .name = "np", .password = "", .raw_plaintext = R"({"password":42})"});
  EXPECT_EQ(ok(inject_credential(v.db(), "url-only", v.key())),
            "Credential: a\nID: url-only\nPassword injected to env: KELDRIS_CRED_A\nURL: u");
  EXPECT_EQ(ok(inject_credential(v.db(), "empty", v.key())),
            "Credential: b\nID: empty\nPassword injected to env: KELDRIS_CRED_B\nUsername: \nURL: ");
  EXPECT_EQ(ok(inject_credential(v.db(), "bare", v.key())),
            "Credential: \nID: bare\nPassword injected to env: KELDRIS_CRED_");
  EXPECT_EQ(platform::get_env("KELDRIS_CRED_"), "PWSENTINEL3");
  // A prior value of "old" shows that a non-string password overwrites the variable with ""
  // instead of leaving it.
  platform::set_env("KELDRIS_CRED_NP", "old");
  ok(inject_credential(v.db(), "no-pw", v.key()));
  EXPECT_EQ(platform::get_env("KELDRIS_CRED_NP"), "");
  EXPECT_EQ(ok(inject_credential(v.db(), "gone", v.key())), "Credential \"gone\" not found.");
}

TEST(Credential, RefusedVariablesLeaveTheEnvironmentAlone) {
  VaultFixture v;
  // One name turns into a variable holding '=', and one password holds a NUL through the JSON
  // escape; both must be refused.
  v.password({.id = "eq", .name = "x=y", .password = "PWSENTINEL-eq"})
      .password({.id = "nul", .name = "nul", .password = "", .raw_plaintext = "{\"password\":\"PWSENTINEL\\u0000tail\"}"});
  platform::unset_env("KELDRIS_CRED_NUL");
  auto eq = inject_credential(v.db(), "eq", v.key());
  ASSERT_FALSE(eq.has_value());
  EXPECT_EQ(eq.error().code, -32603);
  EXPECT_NE(eq.error().message.find("KELDRIS_CRED_X=Y"), std::string::npos) << eq.error().message;
  auto nul = inject_credential(v.db(), "nul", v.key());
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().code, -32603);
  EXPECT_NE(nul.error().message.find("KELDRIS_CRED_NUL"), std::string::npos) << nul.error().message;
  // Both errors name the variable but contain neither part of the password, not even the text
  // after the NUL.
  for (const auto* message : {&eq.error().message, &nul.error().message}) {
    EXPECT_EQ(message->find("PWSENTINEL"), std::string::npos) << *message;
    EXPECT_EQ(message->find("tail"), std::string::npos) << *message;
  }
  // Refusal sets nothing: the NUL variable stays absent, and no variable anywhere holds the other
  // password.
  EXPECT_FALSE(platform::has_env("KELDRIS_CRED_NUL"));
  for (const auto& [name, value] : platform::env_snapshot()) EXPECT_EQ(value.find("PWSENTINEL-eq"), std::string::npos) << name;
}

TEST(Credential, DecryptionFailureSetsNothing) {
  VaultFixture v;
  v.exec("INSERT INTO passwords (password_id, name, encrypted_data) VALUES ('broken', 'broken', x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b')");
  platform::unset_env("KELDRIS_CRED_BROKEN");
  // Decryption fails before any variable is set, so the variable stays absent after the error.
  auto r = inject_credential(v.db(), "broken", v.key());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message.starts_with("Decryption error: ")) << r.error().message;
  EXPECT_FALSE(platform::has_env("KELDRIS_CRED_BROKEN"));
}

// --- list_credentials and search_vault ---------------------------------------------------------

// Entries e000 .. e<n-1> named "entry NNN" in folder "f" (odd ones in "g").
void fill(VaultFixture& v, int n) {
  // Names are zero-padded to three digits so name order matches index order; odd indices go to
  // folder g.
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "entry %03d", i);
    v.password({.id = "e" + std::to_string(i), .name = name, .password = std::string(kPasswordMark) + name,
                .folder_id = i % 2 ? "g" : "f"});
  }
}

// Replies end without a newline, so the line count is the newlines plus one.
int line_count(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1; }

TEST(ListCredentials, PagesByNameWithCaps) {
  VaultFixture v;
  fill(v, 120);
  // The default page is 20 entries, giving a header, a blank line and 20 entry lines: 22 in all.
  const auto first = ok(credential_page(v.db(), std::nullopt, std::nullopt, std::nullopt));
  EXPECT_TRUE(first.starts_with("Credentials (20 results, offset 0):\n\n- **entry 000** (e0)\n- **entry 001** (e1)\n"))
      << first;
  EXPECT_EQ(line_count(first), 22);
  // A limit of 500 is capped at 100.
  EXPECT_TRUE(ok(credential_page(v.db(), std::nullopt, 500, std::nullopt)).starts_with("Credentials (100 results"));
  // A limit of 0 gives the empty reply even though 120 entries exist.
  EXPECT_EQ(ok(credential_page(v.db(), std::nullopt, 0, std::nullopt)), "No credentials found.");
  // The largest offset past the end gives the empty reply, not an error.
  EXPECT_EQ(ok(credential_page(v.db(), std::nullopt, std::nullopt, 4294967295u)), "No credentials found.");
  // Offset 118 of 120 leaves exactly the last two entries.
  EXPECT_EQ(ok(credential_page(v.db(), std::nullopt, 2, 118)),
            "Credentials (2 results, offset 118):\n\n- **entry 118** (e118)\n- **entry 119** (e119)");
  // Folder g holds e1, e3, e5 and so on, so offset 1 skips e1 and the page is e3, e5.
  EXPECT_EQ(ok(credential_page(v.db(), std::string("g"), 2, 1)),
            "Credentials (2 results, offset 1):\n\n- **entry 003** (e3)\n- **entry 005** (e5)");
  // An empty folder string filters on that folder and matches none; it is not treated as "no
  // folder".
  EXPECT_EQ(ok(credential_page(v.db(), std::string(""), std::nullopt, std::nullopt)), "No credentials found.");
}

TEST(ListCredentials, LineShapes) {
  VaultFixture v;
  v.password({.id = "1", .name = "a", .url = std::nullopt, .username = "user", .password = "PWSENTINEL"})
      .password({.id = "2", .name = "b", .url = "https://b", .username = "bob", .password = "PWSENTINEL"})
      .password({.id = "3", .name = "c", .url = "", .username = "", .password = "PWSENTINEL"})
      .password({.id = "4", .name = "d", .url = "only-url", .password = "PWSENTINEL"});
  // A NULL column drops its field while an empty one is kept. Entry c therefore shows two empty
  // fields, and d, with no username, shows only its URL.
  EXPECT_EQ(ok(credential_page(v.db(), std::nullopt, std::nullopt, std::nullopt)),
            "Credentials (4 results, offset 0):\n\n- **a** (1) | user\n- **b** (2) | bob | https://b\n- **c** (3) |  | \n"
            "- **d** (4) | only-url");
  // A URL stored as a blob fails the whole listing with a database error, not just that line.
  v.exec("INSERT INTO passwords (password_id, name, url) VALUES ('bad', 'e', x'35')");
  auto r = credential_page(v.db(), std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message.starts_with("Database error: ")) << r.error().message;
}

TEST(SearchVault, LikeMatchingOverNameUrlAndUserName) {
  VaultFixture v;
  v.password({.id = "gh", .name = "github", .url = "https://github.com", .username = "octo", .password = "PWSENTINEL"})
      .password({.id = "pct", .name = "discount 50 off", .password = "PWSENTINEL"})
      .password({.id = "mail", .name = "mail", .url = std::nullopt, .username = "me@example.org", .password = "PWSENTINEL"})
      .password({.id = "umlaut", .name = reinterpret_cast<const char*>(u8"Über"), .password = "PWSENTINEL"});
  // An upper-case query matches the lower-case name. The Username and URL lines appear only for
  // non-NULL columns.
  EXPECT_EQ(ok(search_credentials(v.db(), "GITHUB", std::nullopt)),
            "Found 1 credentials matching \"GITHUB\":\n\n- **github** (ID: gh)\n  Username: octo\n  URL: https://github.com");
  // Matches on the username column alone; the NULL URL gives no URL line.
  EXPECT_EQ(ok(search_credentials(v.db(), "example", std::nullopt)),
            "Found 1 credentials matching \"example\":\n\n- **mail** (ID: mail)\n  Username: me@example.org");
  // "%" and "_" keep their LIKE meaning.
  EXPECT_EQ(ok(search_credentials(v.db(), "50%", std::nullopt)),
            "Found 1 credentials matching \"50%\":\n\n- **discount 50 off** (ID: pct)");
  // "_" matches any single character, so every entry with a non-empty field matches.
  EXPECT_TRUE(ok(search_credentials(v.db(), "_", std::nullopt)).starts_with("Found 4 credentials matching \"_\":"));
  // Case is ignored for ASCII letters only.
  EXPECT_EQ(ok(search_credentials(v.db(), reinterpret_cast<const char*>(u8"über"), std::nullopt)),
            reinterpret_cast<const char*>(u8"No credentials found matching \"über\"."));
  EXPECT_EQ(ok(search_credentials(v.db(), "zzz", std::nullopt)), "No credentials found matching \"zzz\".");
  // Limit 0 gives no results even though "" matches every entry.
  EXPECT_EQ(ok(search_credentials(v.db(), "", 0)), "No credentials found matching \"\".");
}

TEST(SearchVault, LimitDefaultAndCap) {
  VaultFixture v;
  fill(v, 60);
  auto entries = [&](std::optional<std::uint32_t> limit) {
    const auto reply = ok(search_credentials(v.db(), "", limit));
    // Each entry's name is wrapped in "**" twice, so four asterisks per entry. The names here hold
    // no '*'.
    return static_cast<int>(std::count(reply.begin(), reply.end(), '*')) / 4;
  };
  // The default is 10 entries, a limit of 500 is capped at 50, and 3 is taken as asked.
  EXPECT_EQ(entries(std::nullopt), 10);
  EXPECT_EQ(entries(500), 50);
  EXPECT_EQ(entries(3), 3);
  EXPECT_TRUE(ok(search_credentials(v.db(), "", std::nullopt)).starts_with("Found 10 credentials matching \"\":\n\n- **entry 000** (ID: e0)"));
}

// --- generate_password -------------------------------------------------------------------------

// The draw for index i of n: the middle of i's share of the 32-bit range.
std::uint32_t draw_for(std::uint32_t i, std::uint32_t n) {
  // The draw is floor((2i+1)·2^32 / 2n), the midpoint of i's share, which keeps it away from both
  // share edges. For n = 10 and i = 9 it is floor(19·2^32/20) = 4080218931.
  return static_cast<std::uint32_t>(((2 * std::uint64_t{i} + 1) << 32) / (2 * std::uint64_t{n}));
}

TEST(GeneratePassword, DrawsUniformlyFromTheClassesInOrder) {
  const std::string all = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*()-_=+[]{}|;:,.<>?";
  ASSERT_EQ(all.size(), 88u);
  vault_test::ScriptedRandom rng;
  // One 32-bit draw per character, in class order: upper, lower, digits, symbols. The check that
  // none remain shows that no draw beyond one per character is made.
  for (std::uint32_t i = 0; i < 88; ++i) rng.u32(draw_for(i, 88));
  EXPECT_EQ(*vault::mcp::generate_password_reply({.length = 88}, rng),
            "Generated password (88 characters, uppercase=true, lowercase=true, numbers=true, symbols=true):\n\n" + all);
  EXPECT_EQ(rng.remaining(), 0u);

  vault_test::ScriptedRandom digits;
  // Draws for 9 down to 0 pick the digits in reverse, and numbers left unset counts as enabled.
  for (std::uint32_t i = 0; i < 10; ++i) digits.u32(draw_for(9 - i, 10));
  EXPECT_EQ(*vault::mcp::generate_password_reply(
                {.length = 10, .uppercase = false, .lowercase = false, .numbers = std::nullopt, .symbols = false}, digits),
            "Generated password (10 characters, uppercase=false, lowercase=false, numbers=true, symbols=false):\n\n9876543210");
}

TEST(GeneratePassword, LengthIsClampedAndDefaults) {
  const struct {
    std::optional<std::uint32_t> asked;
    std::uint32_t got;
  } cases[] = {{std::nullopt, 20}, {0, 8}, {4, 8}, {8, 8}, {128, 128}, {1000, 128}, {4294967295u, 128}};
  for (const auto& c : cases) {
    // Uses the overload without a source argument; every character must come from the 88-character
    // set.
    const auto reply = *vault::mcp::generate_password_reply({.length = c.asked});
    const std::string head = "Generated password (" + std::to_string(c.got) +
                             " characters, uppercase=true, lowercase=true, numbers=true, symbols=true):\n\n";
    ASSERT_TRUE(reply.starts_with(head)) << reply;
    const std::string password = reply.substr(head.size());
    EXPECT_EQ(password.size(), c.got);
    EXPECT_EQ(password.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*()-_=+[]{}|;:,.<>?"),
              std::string::npos);
  }
}

TEST(GeneratePassword, NoClassIsAnInvalidRequest) {
  // Turning off every class is rejected as invalid parameters (-32602) before any draw.
  expect_error(vault::mcp::generate_password_reply({.uppercase = false, .lowercase = false, .numbers = false, .symbols = false}),
               -32602, "At least one character type must be enabled");
}

}  // namespace

namespace {

// A source the system refuses: zeros, and the refusal for whoever collects it.
class RefusedRandom final : public vault::generator::RandomSource {
 public:
  // Every draw yields zero, and take_failure reports the system's refusal.
  std::uint32_t next_u32() override { return 0; }
  std::uint64_t next_u64() override { return 0; }
  void fill_random_bytes(std::span<std::uint8_t> out) override { std::ranges::fill(out, 0); }
  std::error_code take_failure() override { return std::make_error_code(std::errc::resource_unavailable_try_again); }
};

TEST(GeneratePassword, ARefusedRandomSourceGivesNoPassword) {
  RefusedRandom rng;
  // The zeros are drawn, but the reply consults take_failure and answers with an internal error
  // instead of a password.
  auto r = vault::mcp::generate_password_reply({}, rng);
  ASSERT_FALSE(r.has_value()) << *r;
  EXPECT_EQ(r.error().code, -32603);
  EXPECT_TRUE(r.error().message.starts_with("Random source error: ")) << r.error().message;
}

}  // namespace
