/*
 * Runs the checks a schema tool passes before its work. First comes the resource check on schemas.
 * A write then runs the write policy, with any guarded text as its only screened field; without a
 * write, guarded text gets the prompt-injection guard alone, on a connection borrowed from the
 * checked pool. Last comes the locked work. The first failing step returns its error, and nothing
 * after it runs.
 */
#include "vault/mcp/schema_tool_frame.hpp"

#include <vector>

#include "vault/agent_access/guard.hpp"
#include "vault/mcp/tool_frame.hpp"

namespace vault::mcp {

ToolOutcome run_schema_tool(const McpHandler& handler, const SchemaToolSteps& steps, const ToolWork& work) {
  auto passed = pass_resource_checks(handler, steps.project_id, agent_access::ResourceKind::Schemas, steps.access);
  if (!passed) return std::unexpected(std::move(passed.error()));
  if (steps.write_confirm) {
    // The write policy, then the guard on the screened text.
    std::vector<ScreenedField> fields;
    if (steps.guarded) fields.push_back({steps.guarded->label, steps.guarded->text});
    // With no guarded text the field list stays empty and untrusted input is not allowed.
    const bool allow = steps.guarded && steps.guarded->allow_untrusted_input;
    if (auto allowed = pass_write_checks(*passed, "schemas_create", steps.project_id, *steps.write_confirm, fields, allow);
        !allowed) {
      return std::unexpected(std::move(allowed.error()));
    }
  } else if (steps.guarded) {
    auto db = borrow_connection(passed->pool);
    if (!db) return std::unexpected(db.error());
    if (auto clean = agent_access::enforce_prompt_injection_guard(**db, passed->token, steps.project_id, steps.guarded->label,
                                                                  steps.guarded->text, steps.guarded->allow_untrusted_input);
        !clean) {
      return std::unexpected(to_rpc_error(clean.error()));
    }
  }
  return run_locked_work(handler, steps.needs_data_key, work);
}

}  // namespace vault::mcp
