#pragma once
// The steps the five schema tools share: the token gate (which caches the token's permissions),
// the resource check on schemas, for schemas_create the write policy, the prompt-injection guard
// on the tool's free text, then the read lock, the pool and data-key tests and the work.

#include <optional>
#include <string_view>

#include "vault/agent_access/validators.hpp"
#include "vault/mcp/locked_work.hpp"
#include "vault/mcp/rpc.hpp"

namespace vault::mcp {

class McpHandler;

// Free text screened by the prompt-injection guard.
struct GuardedText {
  std::string_view label;
  std::string_view text;
  bool allow_untrusted_input = false;
};

struct SchemaToolSteps {
  std::string_view project_id;
  agent_access::RequiredAccess access = agent_access::RequiredAccess::Read;
  std::optional<bool> write_confirm;  // present: the write policy of schemas_create runs with it
  std::optional<GuardedText> guarded;
  bool needs_data_key = false;
};

ToolOutcome run_schema_tool(const McpHandler& handler, const SchemaToolSteps& steps, const ToolWork& work);

}  // namespace vault::mcp
