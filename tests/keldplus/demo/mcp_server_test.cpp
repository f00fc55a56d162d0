// mcp-server shows its settings and then waits until it is stopped; it serves nothing.

#include <gtest/gtest.h>

#include "keldplus/demo/marks.hpp"
#include "keldplus/demo/on_terminal.hpp"
#include "keldplus/demo/run_case.hpp"

namespace demo_test {
namespace {

const std::string kStarting = info("Starting Keldris MCP Server...");
const std::string kRunning = ok("MCP Server running. Press Ctrl+C to stop.");

std::string without_carriage_returns(std::string s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

TEST(KeldplusMcpServer, ShowsItsSettingsAndRunsUntilStopped) {
  const std::string token = "kldr_agt_" + std::string(27, 'k') + "WXYZ";  // 40 bytes
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string settings;
  };
  const std::vector<Case> cases = {
      {{"mcp-server"},
       {},
       "  Token: (none - will use desktop app connection)\n  Transport: stdio\n"
       "  Bind: 127.0.0.1:8080\n  CORS: false\n"},
      {{"mcp", "--token", token},
       {},
       "  Token: kldr_agt****WXYZ\n  Transport: stdio\n  Bind: 127.0.0.1:8080\n  CORS: false\n"},
      {{"mcp-server"},
       {{"KELDRIS_TOKEN", token}},
       "  Token: kldr_agt****WXYZ\n  Transport: stdio\n  Bind: 127.0.0.1:8080\n  CORS: false\n"},
      // Nothing is checked: any transport and bind text is shown as given.
      {{"mcp-server", "--transport", "http", "--cors", "--client", "cursor", "--bind",
        "nowhere:99999"},
       {},
       "  Token: (none - will use desktop app connection)\n  Transport: http\n  Bind: "
       "nowhere:99999\n"
       "  Client: cursor\n  CORS: true\n"},
  };
  for (const auto& c : cases) {
    OnTerminal t(c.args, c.env);
    t.wait_for("Press Ctrl+C to stop.");
    t.signal(SIGTERM);
    const std::string screen = without_carriage_returns(t.finish());
    // Ended by the signal, so it was still running when the signal came.
    EXPECT_EQ(t.status(), 128 + SIGTERM) << c.settings;
    EXPECT_EQ(screen, kStarting + c.settings + "\n" + kRunning);
    EXPECT_EQ(screen.find("kkkk"), std::string::npos) << "the token is never shown whole";
  }
}

TEST(KeldplusMcpServer, MalformedTokensEndAfterTheStartLine) {
  const std::string other_prefix = "kldr_xyz_" + std::string(31, 'k');
  check({
      {{"mcp-server", "--token", kShortToken}, kStarting, kInvalidToken},
      {{"mcp-server", "-t", other_prefix}, kStarting, kInvalidToken},
      {{"mcp-server", "-t", kWrongCaseToken}, kStarting, kInvalidToken},
      {{"mcp-server"}, kStarting, kInvalidToken, 0, "", {{"KELDRIS_TOKEN", "short"}}},
  });
}

}  // namespace
}  // namespace demo_test
