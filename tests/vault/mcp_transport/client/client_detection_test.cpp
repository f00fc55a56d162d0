// Naming the MCP client from its host's environment marks.

#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "vault/mcp_transport/client_detection.hpp"

namespace {

using vault::mcp_transport::detect_client;

// Every mark the cases use. They are all cleared before each case, so one left by an earlier case
// or by the host's own environment cannot decide the result.
const char* const kMarks[] = {"CLAUDE_CODE",      "CLAWDE_CODE", "_CLAWDE_CODE_VERSION", "CURSOR_MCP",
                              "CURSOR_TRACE_ID",  "WINDSURF_MCP", "CODEIUM_TRACE_ID",    "VSCODE_PID",
                              "VSCODE_CWD",       "VSCODE_CLI",   "OPENCLAW_MCP",        "OPENCLAW_SESSION",
                              "PPID"};

TEST(DetectClient, FirstMatchingRuleWins) {
  struct Case {
    std::vector<std::pair<const char*, std::string>> set;
    std::optional<std::string> client;
  };
  // Order matters: the first case's trace id outranks its editor pid. The parent path is matched
  // case-sensitively, so a capitalised name gives nothing. A path naming two clients resolves to
  // the first rule. An editor mark outranks the path. An empty value still counts. A value that is
  // not valid UTF-8 counts as absent.
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{{"CLAUDE_CODE", ""}}, "claude-code"},
      {{{"_CLAWDE_CODE_VERSION", "1"}}, "claude-code"},
      {{{"CURSOR_TRACE_ID", "x"}, {"VSCODE_PID", "1"}}, "cursor"},
      {{{"CODEIUM_TRACE_ID", "x"}}, "windsurf"},
      {{{"VSCODE_CLI", "1"}}, "vscode"},
      {{{"OPENCLAW_SESSION", "s"}}, "openclaw"},
      {{{"OPENCLAW_MCP", "\xff"}}, std::nullopt},  // not valid UTF-8: absent
      {{{"PPID", "/usr/bin/claude"}}, "claude-code"},
      {{{"PPID", "/usr/bin/Claude"}}, std::nullopt},
      {{{"PPID", "cursor and claude"}}, "claude-code"},
      {{{"PPID", "my-cursor"}}, "cursor"},
      {{{"PPID", "4242"}}, std::nullopt},
      {{{"PPID", "claude"}, {"VSCODE_CWD", "/"}}, "vscode"},
  };
  for (const auto& c : cases) {
    for (const char* mark : kMarks) platform::unset_env(mark);
    for (const auto& [name, value] : c.set) platform::set_env(name, value);
    EXPECT_EQ(detect_client(), c.client);
  }
  // Cleared once more so later tests in the process see none of the marks.
  for (const char* mark : kMarks) platform::unset_env(mark);
}

}  // namespace
