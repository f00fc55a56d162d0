#include "vault/mcp/schemas/schema_tools.hpp"

#include "vault/mcp/frame/access_frame.hpp"
#include "vault/mcp/frame/state.hpp"
#include "vault/mcp/schemas/schema_store.hpp"

namespace vault::mcp {

using agent_access::RequiredAccess;

ToolOutcome schemas_list(McpHandler& handler, const ListSchemasRequest& request) {
  return run_schema_tool(handler, {.project_id = request.project_id, .access = RequiredAccess::Read},
                         [&](db::Connection& db, const crypto::DataKey*) {
                           return list_schemas(db, request.project_id, request.schema_type);
                         });
}

ToolOutcome schemas_get(McpHandler& handler, const GetSchemaRequest& request) {
  // `version` is read for its type only; the reply is always the current version.
  return run_schema_tool(handler,
                         {.project_id = request.project_id, .access = RequiredAccess::Read, .needs_data_key = true},
                         [&](db::Connection& db, const crypto::DataKey* key) {
                           return get_schema(db, request.project_id, request.schema_id, *key);
                         });
}

ToolOutcome schemas_check_drift(McpHandler& handler, const CheckDriftRequest& request) {
  return run_schema_tool(handler,
                         {.project_id = request.project_id,
                          .access = RequiredAccess::Read,
                          .guarded = GuardedText{"live schema content", request.live_content,
                                                 request.allow_untrusted_input.value_or(false)}},
                         [&](db::Connection& db, const crypto::DataKey*) {
                           return check_schema_drift(db, request.project_id, request.schema_id, request.live_content);
                         });
}

ToolOutcome schemas_get_versions(McpHandler& handler, const GetSchemaVersionsRequest& request) {
  return run_schema_tool(handler, {.project_id = request.project_id, .access = RequiredAccess::Read},
                         [&](db::Connection& db, const crypto::DataKey*) {
                           return schema_versions(db, request.project_id, request.schema_id,
                                                  request.limit.value_or(kDefaultVersionLimit));
                         });
}

ToolOutcome schemas_create(McpHandler& handler, const CreateSchemaRequest& request) {
  // `description` is accepted and stored nowhere.
  return run_schema_tool(handler,
                         {.project_id = request.project_id,
                          .access = RequiredAccess::Write,
                          .write_confirm = request.confirm.value_or(false),
                          .guarded = GuardedText{"schema content", request.content,
                                                 request.allow_untrusted_input.value_or(false)},
                          .needs_data_key = true},
                         [&](db::Connection& db, const crypto::DataKey* key) {
                           return create_schema(db, request.project_id, request.name, request.schema_type,
                                                request.content, *key);
                         });
}

}  // namespace vault::mcp
