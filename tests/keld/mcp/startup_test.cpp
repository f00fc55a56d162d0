// The start-up of the stdio server: the agent switches, the database, the data key, the banner.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "mcp_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace mcp_test;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// The three switch messages. The cases below show the switches are checked in a fixed order:
// bridge, then tool access, then MCP. With the bridge and MCP both off, only the bridge is
// reported; with tool access and MCP both off, only tool access is.
const std::string kBridgeOff = "Agent bridge is disabled in settings";
const std::string kToolsOff = "Agentic tool access is disabled in settings";
const std::string kMcpOff = "MCP server is disabled in settings";
// What a start-up that passed every check ends with when the input is empty.
const std::string kNoHandshake = "connection closed before the initialize request";

// Returns the last line of stderr, or an empty string when stderr has no lines. Each test compares
// its expected failure message against this line.
std::string last_line(const std::string& err) {
  auto lines = lines_of(err);
  return lines.empty() ? "" : lines.back();
}

// The three columns are read by different rules. enabled is on only at 1 and rejects a value that
// is not an integer or does not fit 32 bits. agent_tool_access_enabled is off for anything but 1.
// mcp_enabled is on for any non-zero integer.
TEST(McpStartup, AgentSwitchesEachValue) {
  struct Case {
    std::string sql;  // run on the fixture vault (every switch on) before the start
    std::string outcome;
  };
  // An empty SQL string leaves the fixture as it is, with every switch on. That start-up passes
  // every check and then fails on the empty input with kNoHandshake.
  const std::vector<Case> cases = {
      {"", kNoHandshake},
      {"UPDATE agent_settings SET enabled = 0", kBridgeOff},
      {"UPDATE agent_settings SET enabled = 2", kBridgeOff},
      {"UPDATE agent_settings SET enabled = NULL", kBridgeOff},
      // (Integer affinity stores '1' and 0.0 as integers; these values stay what they are.)
      {"UPDATE agent_settings SET enabled = 'yes'",
       "mismatched types; column \"enabled\" holds TEXT, expected INTEGER"},
      {"UPDATE agent_settings SET enabled = 4294967297",
       "column \"enabled\" value 4294967297 is out of range for a 32-bit integer"},
      {"UPDATE agent_settings SET agent_tool_access_enabled = 0", kToolsOff},
      {"UPDATE agent_settings SET agent_tool_access_enabled = 2", kToolsOff},
      {"UPDATE agent_settings SET agent_tool_access_enabled = NULL", kToolsOff},
      // Read as every tool call reads it: a value that is no 32-bit integer is off.
      {"UPDATE agent_settings SET agent_tool_access_enabled = 'off'", kToolsOff},
      {"UPDATE agent_settings SET agent_tool_access_enabled = 'on'", kToolsOff},
      {"UPDATE agent_settings SET agent_tool_access_enabled = 0.5", kToolsOff},
      {"UPDATE agent_settings SET agent_tool_access_enabled = x'01'", kToolsOff},
      {"UPDATE agent_settings SET agent_tool_access_enabled = 4294967297", kToolsOff},
      {"UPDATE agent_settings SET mcp_enabled = 0", kMcpOff},
      {"UPDATE agent_settings SET mcp_enabled = NULL", kMcpOff},
      {"UPDATE agent_settings SET mcp_enabled = 2", kNoHandshake},  // on for any non-zero integer
      {"UPDATE agent_settings SET mcp_enabled = 5", kNoHandshake},
      {"UPDATE agent_settings SET mcp_enabled = 0.5", kMcpOff},
      {"UPDATE agent_settings SET mcp_enabled = 'on'", kMcpOff},
      {"DELETE FROM agent_settings", kMcpOff},  // no row: the first two pass, the third does not
      {"UPDATE agent_settings SET enabled = 0, mcp_enabled = 0", kBridgeOff},
      {"UPDATE agent_settings SET agent_tool_access_enabled = 0, mcp_enabled = 0", kToolsOff},
      {"DROP TABLE agent_settings", "no such table: agent_settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // A fresh vault for each case, so an updated, deleted or dropped table never reaches the next
    // case.
    vault_test::VaultFixture vault;
    if (!c.sql.empty()) vault.exec(c.sql);
    const auto r = mcp(vault);
    // Even a start-up that passes every check exits 1 with nothing on stdout, because mcp gets no
    // input and so no initialize request.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(last_line(r.err), red("MCP server error: " + c.outcome));
    // The banner comes only after every check passed.
    EXPECT_EQ(r.err.find("╔") != std::string::npos, c.outcome == kNoHandshake);
  }
}

// A file full of 'x' has no SQLite header, so opening it fails with SQLite's own message. The
// failure comes before the banner.
TEST(McpStartup, AFileThatIsNoDatabase) {
  test_support::TempDir dir;
  const auto path = dir.write("secrets.db", std::string(4096, 'x'));
  const auto r = keld({"mcp", "--token", kToken, "--db-path", path.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(last_line(r.err), red("MCP server error: file is not a database"));
  EXPECT_THAT(r.err, Not(HasSubstr("╔")));
}

TEST(McpStartup, AMalformedDataKeyEndsTheStartAfterTheChecks) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string text;
  };
  // The cases cover each way a key can be malformed: a hex key of the wrong length, 64 characters
  // that are not hex, text that is not base64, and base64 that decodes to the wrong length ("AAAA"
  // decodes to 3 bytes).
  const std::vector<Case> cases = {
      {{{"KELDRIS_DATA_KEY_HEX", "abcd"}}, "KELDRIS_DATA_KEY_HEX must be exactly 64 hex characters"},
      {{{"KELDRIS_DATA_KEY_HEX", std::string(64, 'g')}}, "KELDRIS_DATA_KEY_HEX contains non-hex characters"},
      {{{"KELDRIS_DATA_KEY_B64", "!!!"}}, "KELDRIS_DATA_KEY_B64 is not valid base64"},
      {{{"KELDRIS_DATA_KEY_B64", "AAAA"}}, "KELDRIS_DATA_KEY_B64 must decode to exactly 32 bytes"},
  };
  // One vault serves every case, since only the environment changes between them.
  vault_test::VaultFixture vault;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto env = test_support::base_env();
    env.insert(c.env.begin(), c.env.end());
    const auto r = mcp(vault, "", env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.err), red("MCP server error: " + c.text));
    EXPECT_THAT(r.err, Not(HasSubstr("╔")));
  }
  // A switch that is off is reported before the key is looked at.
  vault.exec("UPDATE agent_settings SET enabled = 0");
  auto env = test_support::base_env();
  // This is the same short key as the first case, so the switch is the only difference from it.
  env["KELDRIS_DATA_KEY_HEX"] = "abcd";
  EXPECT_EQ(last_line(mcp(vault, "", env).err), red("MCP server error: " + kBridgeOff));
}

// Pads content to 58 columns between the two bars. width is the number of characters shown, given
// apart from content's byte size. For example, " Client:    äöü" is 15 characters but 18 bytes.
// Content wider than 58 gets no padding, so the closing bar follows it directly.
std::string bar_line(const std::string& content, std::size_t width) {
  return "║" + content + std::string(width < 58 ? 58 - width : 0, ' ') + "║\n";
}

TEST(McpStartup, BannerByteForByte) {
  vault_test::VaultFixture vault;
  const std::string db = vault.path().string();
  std::string rule;
  // Each '═' is one column but several bytes, so the rule is built by repetition rather than with
  // std::string(58, c).
  for (int i = 0; i < 58; ++i) rule += "═";
  // client_line is empty when no client is named or detected. In that case the banner goes
  // straight from Transport to Database.
  const auto banner = [&](const std::string& client_line, const std::string& database_line, const std::string& mode) {
    return "╔" + rule + "╗\n" + "║          Keldris MCP Server                              ║\n" + "╠" + rule + "╣\n" +
           "║ Transport: stdio                                         ║\n" + client_line + database_line + mode +
           "╚" + rule + "╝\n\n";
  };
  // Without a data key the mode line is "locked". The key environment from with_key_env turns it
  // into "unlocked".
  const std::string locked = "║ Mode:      locked (set KELDRIS_DATA_KEY_HEX to unlock)   ║\n";
  const std::string unlocked = "║ Mode:      unlocked                                      ║\n";
  const std::string database = bar_line(" Database:  " + db, 12 + db.size());
  const std::string summary_end = "  Data key: optional via KELDRIS_DATA_KEY_HEX or KELDRIS_DATA_KEY_B64\n\n";
  const std::string failure = red("MCP server error: " + kNoHandshake) + "\n";

  const auto r = mcp(vault);
  // EndsWith pins the whole tail byte for byte: the key summary, a blank line, the banner, another
  // blank line, then the failure line.
  EXPECT_THAT(r.err, EndsWith(summary_end + banner("", database, locked) + failure));

  const auto u = mcp(vault, "", vault_test::VaultFixture::with_key_env(test_support::base_env()), {"--client", "cursor"});
  const std::string client = "║ Client:    cursor                                        ║\n";
  EXPECT_THAT(u.err, EndsWith(summary_end + banner(client, database, unlocked) + failure));

  // A detected client is shown too; a name with wide characters is padded by characters.
  auto env = test_support::base_env();
  // CLAUDE_CODE set to an empty value is enough for the client to be detected as claude-code.
  env["CLAUDE_CODE"] = "";
  EXPECT_THAT(mcp(vault, "", env).err, HasSubstr("║ Client:    claude-code                                   ║\n"));
  EXPECT_THAT(mcp(vault, "", test_support::base_env(), {"--client", "äöü"}).err,
              HasSubstr(bar_line(" Client:    äöü", 15)));
}

// The 60-character directory alone makes the path wider than the bar. The name's spaces and ?, #
// and % check that the path is opened and shown exactly as given.
TEST(McpStartup, ALongDatabasePathPushesTheBarRight) {
  test_support::TempDir dir;
  vault_test::VaultFixture vault;
  const std::string name = std::string(60, 'd') + "/vault with spaces?#%.db";
  const auto copy = dir.path() / name;
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file(vault.path(), copy);
  const auto r = keld({"mcp", "--token", kToken, "--db-path", copy.string()});
  EXPECT_EQ(r.status, 1);
  // The file of exactly this name was opened: the checks passed and the banner shows it whole.
  EXPECT_THAT(r.err, HasSubstr("║ Database:  " + copy.string() + "║\n"));
  EXPECT_EQ(last_line(r.err), red("MCP server error: " + kNoHandshake));
}

}  // namespace
