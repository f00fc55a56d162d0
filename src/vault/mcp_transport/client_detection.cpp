/*
 * Names the MCP client by testing, in rule order, whether any of a rule's environment variables is
 * set, and falls back to searching the text of PPID.
 */
#include "vault/mcp_transport/client_detection.hpp"

#include <string_view>

#include "platform/environment.hpp"
#include "text/utf8.hpp"

namespace vault::mcp_transport {
namespace {

struct Rule {
  // Rules with fewer than three variables leave the rest empty, and the loop skips empty names.
  std::string_view variables[3];  // unused places stay empty
  std::string_view client;
};

std::optional<std::string> present(std::string_view name) {
  auto value = platform::get_env(name);
  // A set value that is not valid UTF-8 counts as unset.
  if (value && !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> detect_client() {
  static constexpr Rule kRules[] = {
      {{"CLAUDE_CODE", "CLAWDE_CODE", "_CLAWDE_CODE_VERSION"}, "claude-code"},
      {{"CURSOR_MCP", "CURSOR_TRACE_ID"}, "cursor"},
      {{"WINDSURF_MCP", "CODEIUM_TRACE_ID"}, "windsurf"},
      {{"VSCODE_PID", "VSCODE_CWD", "VSCODE_CLI"}, "vscode"},
      {{"OPENCLAW_MCP", "OPENCLAW_SESSION"}, "openclaw"},
  };
  // The first matching rule wins: with both CURSOR_TRACE_ID and VSCODE_PID set, the answer is
  // "cursor".
  for (const auto& rule : kRules) {
    for (const auto variable : rule.variables) {
      if (!variable.empty() && present(variable)) return std::string(rule.client);
    }
  }
  const auto parent = present("PPID");
  if (!parent) return std::nullopt;
  // A substring match, with "claude" tested before "cursor".
  if (parent->find("claude") != std::string::npos) return std::string("claude-code");
  if (parent->find("cursor") != std::string::npos) return std::string("cursor");
  return std::nullopt;
}

}  // namespace vault::mcp_transport
