// keld mcp's own checks, in their order, and its start-up summary.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "mcp_child.hpp"
#include "mcp_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace mcp_test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The whole of standard error expected when no token comes from --token or KELDRIS_TOKEN, compared
// byte for byte, so any change to this help text must be made here as well.
const std::string kNoToken = red("No agent token provided.") +
                             "\n\nUse one of these methods:\n"
                             "1. Pass --token flag: keld mcp --token kldr_agt_xxx\n"
                             "2. Set environment variable: KELDRIS_TOKEN=kldr_agt_xxx keld mcp\n\n"
                             "Generate a token in the Keldris desktop app:\n"
                             "Settings > Agent Access > Generate Token\n";

// Expected for any token that does not start with the exact, case-sensitive prefix; like the
// others it is compared as a whole.
const std::string kBadToken = red("Invalid token format.") +
                              "\n\nAgent tokens should start with 'kldr_agt_'\n"
                              "Example: kldr_agt_Hb3wZe8LsQ1aVn6TgJc0YuR5oPx2mWd7FkE4iNz9\n";

std::string missing_db(const std::string& path) {
  return red("Database not found: " + path) +
         "\n\nMake sure the Keldris desktop app has been run at least once\nto initialize the database.\n";
}

TEST(McpCommand, RefusesTheFirstBadOptionInOrder) {
  vault_test::VaultFixture vault;
  const std::string db = vault.path().string();
  test_support::TempDir dir;
  const std::string missing = (dir.path() / "nothing.db").string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The cases fix the order of the checks: token presence, then token format, then database
  // presence, then transport name, then bind address. For example, with no token, a missing
  // database and a bogus transport still give only the no-token message. The capitalised and
  // space-padded tokens show that the prefix is neither folded nor trimmed.
  const std::vector<Case> cases = {
      {{"mcp"}, kNoToken},
      {{"mcp", "--db-path", missing, "--transport", "bogus"}, kNoToken},
      {{"mcp", "--token", "kldr_agt"}, kBadToken},  // 8 bytes, the start of the prefix
      {{"mcp", "--token", "Kldr_agt_abc", "--db-path", db}, kBadToken},
      {{"mcp", "--token", " kldr_agt_abc", "--db-path", db}, kBadToken},
      {{"mcp", "--token", "kldr_agtXabc", "--db-path", missing}, kBadToken},
      {{"mcp", "--token", kToken, "--db-path", missing, "--transport", "bogus"}, missing_db(missing)},
      {{"mcp", "--token", kToken, "--db-path", "sqlite://" + db}, missing_db("sqlite://" + db)},
      {{"mcp", "--token", kToken, "--db-path", db, "--transport", "STDIO"},
       red("Invalid transport: STDIO. Use 'stdio' or 'http'.") + "\n"},
      {{"mcp", "--token", kToken, "--db-path", db, "--transport", "http "},
       red("Invalid transport: http . Use 'stdio' or 'http'.") + "\n"},
      {{"mcp", "--token", kToken, "--db-path", db, "--transport", "http", "--bind", "localhost:8080"},
       red("Invalid bind address: localhost:8080") + "\n"},
      {{"mcp", "--token", kToken, "--db-path", db, "--transport", "http", "--bind", "127.0.0.1"},
       red("Invalid bind address: 127.0.0.1") + "\n"},
  };
  // Every refusal exits with status 1, writes nothing to standard output and exactly the expected
  // message to standard error.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto r = keld(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// The bare prefix with nothing after it passes the format check, so the check looks only at the
// prefix.
TEST(McpCommand, TakesTheTokenFromTheEnvironmentAndAcceptsTheBarePrefix) {
  vault_test::VaultFixture vault;
  auto env = test_support::base_env();
  env["KELDRIS_TOKEN"] = "kldr_agt_";
  // The checks pass; the server then finds no handshake on the empty input.
  const auto r = keld({"mcp", "--db-path", vault.path().string()}, "", env);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("\x1b[32m✓\x1b[0m Starting Keldris MCP Server...\n"));
  EXPECT_THAT(r.err, HasSubstr("  Token: [redacted]\n"));
  // The summary redacts the token: not even its prefix reaches standard error.
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("kldr_agt_")));
}

TEST(McpCommand, WithoutADatabasePathUsesTheApplicationFolder) {
  test_support::TempDir home;
  auto env = test_support::base_env();
  env["XDG_CONFIG_HOME"] = home.path().string();
  // With no --db-path the path is built under XDG_CONFIG_HOME as com.keldris.app/secrets.db.
  const std::string expected = (home.path() / "com.keldris.app" / "secrets.db").string();
  const auto r = keld({"mcp", "--token", kToken}, "", env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, missing_db(expected));

  // With neither XDG_CONFIG_HOME nor HOME set there is no folder to build from, and the command
  // stops with status 101 instead of the status 1 of the other checks.
  env.erase("XDG_CONFIG_HOME");
  env.erase("HOME");
  const auto none = keld({"mcp", "--token", kToken}, "", env);
  EXPECT_EQ(none.status, 101);
  EXPECT_THAT(none.err, HasSubstr("Could not find config directory"));
}

// The database check only tests that the path exists: a directory passes it, and the failure shows
// up later as a server error printed after the start-up summary.
TEST(McpCommand, ADirectoryPassesThePresenceCheck) {
  test_support::TempDir dir;
  const auto r = keld({"mcp", "--token", kToken, "--db-path", dir.path().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("\x1b[32m✓\x1b[0m Starting Keldris MCP Server...\n"));
  EXPECT_THAT(r.err, HasSubstr(" MCP server error: "));
}

TEST(McpCommand, SummaryNamesTheClient) {
  vault_test::VaultFixture vault;
  const std::string db = vault.path().string();
  const std::string head = "\x1b[32m✓\x1b[0m Starting Keldris MCP Server...\n  Transport: stdio\n";
  const std::string tail = "  Database: " + db +
                           "\n  Token: [redacted]\n"
                           "  Data key: optional via KELDRIS_DATA_KEY_HEX or KELDRIS_DATA_KEY_B64\n\n";
  struct Case {
    std::vector<std::string> more;
    std::map<std::string, std::string> env;
    std::string client_line;
  };
  // The Client line takes --client over the environment hint and is left out when neither is
  // present. The last case shows that under stdio --bind and --cors are ignored, so even an
  // unparseable bind passes.
  const std::vector<Case> cases = {
      {{}, {}, ""},
      {{"--client", "my agent"}, {{"CURSOR_TRACE_ID", "x"}}, "  Client: my agent\n"},
      {{}, {{"CURSOR_TRACE_ID", "x"}}, "  Client: cursor (auto-detected)\n"},
      {{"--bind", "not an address", "--cors"}, {}, ""},  // stdio: neither parsed nor shown
  };
  for (const auto& c : cases) {
    auto env = test_support::base_env();
    env.insert(c.env.begin(), c.env.end());
    const auto r = mcp(vault, "", env, c.more);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The summary ends with a blank line, and the output after it starts with ╔.
    EXPECT_THAT(r.err, StartsWith(head + c.client_line + tail + "╔"));
  }
}

// A loopback port that something already listens on, so the http transport cannot serve there.
class BusyPort {
 public:
  // Port 0 in the zero-initialised address lets the kernel pick a free loopback port; getsockname
  // then reads back which one it chose. Listening keeps the port occupied for as long as the
  // object lives.
  BusyPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("no loopback port");
    }
    port_ = ntohs(address.sin_port);
  }
  ~BusyPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// With http the database is not opened before serving: a file that is not a database passes, and
// its contents never appear. Failing to bind the busy port makes "MCP HTTP server error" the last
// line, and no ╔ output appears.
TEST(McpCommand, HttpPassesTheChecksWithoutOpeningTheDatabaseAndReportsTheTransportFailure) {
  test_support::TempDir dir;
  const auto not_a_vault = dir.write("secrets.db", "not a database");
  BusyPort busy;
  const std::string bind = "127.0.0.1:" + std::to_string(busy.port());
  const auto r = keld({"mcp", "--token", kToken, "--db-path", not_a_vault.string(), "--transport", "http", "--bind",
                       bind, "--cors", "--client", "web"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith("\x1b[32m✓\x1b[0m Starting Keldris MCP Server...\n  Transport: http\n  Bind: " + bind +
                                "\n  CORS: enabled\n  Client: web\n  Database: " + not_a_vault.string() +
                                "\n  Token: [redacted]\n"
                                "  Data key: optional via KELDRIS_DATA_KEY_HEX or KELDRIS_DATA_KEY_B64\n\n"));
  const auto lines = lines_of(r.err);
  EXPECT_THAT(lines.back(), StartsWith(red("MCP HTTP server error: ")));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("not a database")));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("╔")));
}

}  // namespace

namespace {

// The command line of a running process as the kernel shows it to every user, arguments
// separated by spaces.
std::string shown_command_line(pid_t pid) {
  // The file holds the arguments separated by NUL bytes; turning those into spaces lets one
  // substring search span two arguments, e.g. "--token xxxx".
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

// A token given with --token is gone from the command line other users can read, in both forms.
TEST(McpCommand, TheTokenLeavesTheVisibleCommandLine) {
  vault_test::VaultFixture vault;
  // Both spellings, the value as its own argument and "--token=value", must be hidden.
  for (const bool joined : {false, true}) {
    std::vector<std::string> args = {"mcp", "--db-path", vault.path().string()};
    if (joined) {
      args.push_back("--token=" + kToken);
    } else {
      args.insert(args.end(), {"--token", kToken});
    }
    // Its standard input stays open: it waits in the handshake while the test looks.
    McpChild server(args, test_support::base_env());
    std::string shown;
    // The rewrite happens only after the process has started, so the loop polls every 5 ms, for
    // about 10 seconds of sleeps in all, until the database path is visible and the token is gone.
    for (int tries = 0; tries < 2000; ++tries) {
      shown = shown_command_line(server.pid());
      if (shown.find("--db-path") != std::string::npos && shown.find(kToken) == std::string::npos) break;
      usleep(5000);
    }
    EXPECT_THAT(shown, HasSubstr(vault.path().string()));
    // Everything after the 9-byte prefix "kldr_agt_" must be gone. The flag itself stays, in the
    // same form as given, with xxxx in place of the value.
    EXPECT_THAT(shown, ::testing::Not(HasSubstr(kToken.substr(9))));
    EXPECT_THAT(shown, HasSubstr(joined ? "--token=xxxx" : "--token xxxx"));
  }
}

}  // namespace
