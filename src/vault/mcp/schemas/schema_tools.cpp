#include "vault/mcp/schemas/schema_tools.hpp"

#include "vault/mcp/frame/access_frame.hpp"
#include "vault/mcp/frame/state.hpp"
#include "vault/mcp/schemas/schema_store.hpp"

namespace vault::mcp {
namespace {

using agent_access::RequiredAccess;

agent_access::ProjectResource schemas_of(std::string_view project_id, RequiredAccess access) {
  return {.project_id = project_id, .kind = agent_access::ResourceKind::Schemas, .access = access};
}

}  // namespace

ToolOutcome schemas_list(McpHandler& handler, const ListSchemasRequest& request) {
  return run_tool(handler, {.access = {.target = schemas_of(request.project_id, RequiredAccess::Read)}},
                  [&](db::Connection& db, const crypto::DataKey*) {
                    return list_schemas(db, request.project_id, request.schema_type);
                  });
}

ToolOutcome schemas_get(McpHandler& handler, const GetSchemaRequest& request) {
  // `version` is read for its type only; the reply is always the current version.
  return run_tool(handler,
                  {.access = {.target = schemas_of(request.project_id, RequiredAccess::Read)}, .needs_data_key = true},
                  [&](db::Connection& db, const crypto::DataKey* key) {
                    return get_schema(db, request.project_id, request.schema_id, *key);
                  });
}

ToolOutcome schemas_check_drift(McpHandler& handler, const CheckDriftRequest& request) {
  return run_tool(handler,
                  {.access = {.target = schemas_of(request.project_id, RequiredAccess::Read),
                              .screened = {{"live schema content", request.live_content}},
                              .allow_untrusted_input = request.allow_untrusted_input.value_or(false)}},
                  [&](db::Connection& db, const crypto::DataKey*) {
                    return check_schema_drift(db, request.project_id, request.schema_id, request.live_content);
                  });
}

ToolOutcome schemas_get_versions(McpHandler& handler, const GetSchemaVersionsRequest& request) {
  return run_tool(handler, {.access = {.target = schemas_of(request.project_id, RequiredAccess::Read)}},
                  [&](db::Connection& db, const crypto::DataKey*) {
                    return schema_versions(db, request.project_id, request.schema_id,
                                           request.limit.value_or(kDefaultVersionLimit));
                  });
}

ToolOutcome schemas_create(McpHandler& handler, const CreateSchemaRequest& request) {
  // `description` is accepted and stored nowhere.
  return run_tool(handler,
                  {.access = {.target = schemas_of(request.project_id, RequiredAccess::Write),
                              .write_policy = agent_access::WritePolicyStep{"schemas_create", request.confirm.value_or(false)},
                              .screened = {{"schema content", request.content}},
                              .allow_untrusted_input = request.allow_untrusted_input.value_or(false)},
                   .needs_data_key = true},
                  [&](db::Connection& db, const crypto::DataKey* key) {
                    return create_schema(db, request.project_id, request.name, request.schema_type, request.content,
                                         *key);
                  });
}

namespace {

// The family's tools, in catalogue order.
constexpr ToolEntry kSchemaTools[] = {
    tool<ListSchemasRequest, schemas_list>(
        "schemas_list", "List available schemas in a project. Returns schema names, types, and versions."),
    tool<GetSchemaRequest, schemas_get>("schemas_get",
                                        "Get the content of a schema. Returns the full schema definition."),
    tool<CreateSchemaRequest, schemas_create>(
        "schemas_create", "Create or update a schema in the vault. The content will be encrypted."),
    tool<GetSchemaVersionsRequest, schemas_get_versions>(
        "schemas_get_versions", "Get the version history of a schema. Shows version numbers and dates."),
    tool<CheckDriftRequest, schemas_check_drift>("schemas_check_drift",
                                                 "Compare stored schema against live content to detect drift."),
};

}  // namespace

std::span<const ToolEntry> schema_tools() { return kSchemaTools; }

}  // namespace vault::mcp
