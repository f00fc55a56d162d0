/*
 * Exposes the five schema tools and their catalogue group. Each handler passes `run_tool` three
 * things: an access request naming the project's Schemas resource with Read or Write access, a
 * work step run against a database connection with the granted access, and a reply step that
 * receives that step's result and a data-key pointer. Only `schemas_get` and `schemas_create` set
 * `needs_data_key`. Only `schemas_get` reads the key in its reply. `schemas_create` instead takes
 * the key from the handler's state before the call and seals the content with it. `schema_tools()`
 * hands the router the static `kGroups` table, whose one group is headed "Schema Tools".
 */
#include "vault/mcp/schemas/schema_tools.hpp"

#include "vault/crypto/digest.hpp"
#include "vault/mcp/frame/access_frame.hpp"
#include "vault/mcp/frame/state.hpp"
#include "vault/mcp/schemas/schema_store.hpp"

namespace vault::mcp {
namespace {

using agent_access::RequiredAccess;

// Builds the access target for every handler in this file. The resource is always the Schemas kind
// of one project, and only the required access varies: Read, or Write for `schemas_create`.
agent_access::ProjectResource schemas_of(std::string_view project_id, RequiredAccess access) {
  return {.project_id = project_id, .kind = agent_access::ResourceKind::Schemas, .access = access};
}

}  // namespace

// The work step reads the listings for the project, narrowed by the request's `schema_type`. The
// reply step needs no key, so the call does not ask for one.
ToolOutcome schemas_list(const ToolCall& call, const ListSchemasRequest& request) {
  return run_tool(
      call.handler, {.access = {.target = schemas_of(request.project_id, RequiredAccess::Read)}},
      [&](db::Connection& db, agent_access::GrantedAccess&) {
        return read_schema_listings(db, request.project_id, request.schema_type);
      },
      [](const std::vector<SchemaListing>& schemas, const crypto::DataKey*) -> WorkResult {
        return schemas_list_reply(schemas);
      });
}

// The call asks for the data key because the reply step decrypts the stored content. The reply
// dereferences `key` without a check, so it relies on `needs_data_key` being set on this call.
ToolOutcome schemas_get(const ToolCall& call, const GetSchemaRequest& request) {
  // `version` is read for its type only; the reply is always the current version.
  return run_tool(
      call.handler, {.access = {.target = schemas_of(request.project_id, RequiredAccess::Read)}, .needs_data_key = true},
      [&](db::Connection& db, agent_access::GrantedAccess&) {
        return read_schema(db, request.project_id, request.schema_id);
      },
      [](const std::optional<StoredSchema>& schema, const crypto::DataKey* key) {
        return schema_content_reply(schema, *key);
      });
}

// Compares the project's stored hash for `schema_id` with the SHA-256 hex digest of the caller's
// live content. The live content is screened under the label "live schema content". Untrusted
// input is refused unless the caller sets `allow_untrusted_input`.
ToolOutcome schemas_check_drift(const ToolCall& call, const CheckDriftRequest& request) {
  // The digest is taken once, before any access check or transaction. The reply step captures it
  // by reference, which is why that lambda uses `[&]`.
  const std::string live_hash = crypto::sha256_hex(request.live_content);
  return run_tool(
      call.handler,
      {.access = {.target = schemas_of(request.project_id, RequiredAccess::Read),
                  .screened = {{"live schema content", request.live_content}},
                  .allow_untrusted_input = request.allow_untrusted_input.value_or(false)}},
      [&](db::Connection& db, agent_access::GrantedAccess&) {
        return read_schema_hash(db, request.project_id, request.schema_id);
      },
      [&](const std::optional<SchemaHash>& stored, const crypto::DataKey*) -> WorkResult {
        return schema_drift_reply(stored, live_hash);
      });
}

// The history read is capped at the request's `limit`, or at `kDefaultVersionLimit` when the
// caller gives none.
ToolOutcome schemas_get_versions(const ToolCall& call, const GetSchemaVersionsRequest& request) {
  return run_tool(
      call.handler, {.access = {.target = schemas_of(request.project_id, RequiredAccess::Read)}},
      [&](db::Connection& db, agent_access::GrantedAccess&) {
        return read_schema_history(db, request.project_id, request.schema_id,
                                   request.limit.value_or(kDefaultVersionLimit));
      },
      [](const std::optional<SchemaHistory>& history, const crypto::DataKey*) -> WorkResult {
        return schema_history_reply(history);
      });
}

ToolOutcome schemas_create(const ToolCall& call, const CreateSchemaRequest& request) {
  // `description` is accepted and stored nowhere. Sealed before the call's transaction; a
  // refused type or a failed encryption is the call's answer once it is granted.
  const auto& data_key = call.handler.state().data_key;
  std::expected<SealedSchema, RpcError> sealed;  // without a key the call never stores
  // Sealing runs only when the handler's state holds a data key. Any error it produces is kept in
  // `sealed` and only surfaces inside the work step.
  if (data_key) sealed = seal_schema(request.schema_type, request.content, *data_key);
  return run_tool(
      call.handler,
      {.access = {.target = schemas_of(request.project_id, RequiredAccess::Write),
                  .write_policy = agent_access::WritePolicyStep{call.tool, request.confirm.value_or(false)},
                  .screened = {{"schema content", request.content}},
                  .allow_untrusted_input = request.allow_untrusted_input.value_or(false)},
       .needs_data_key = true},
      [&](db::Connection& db, agent_access::GrantedAccess&) -> std::expected<StoredSchemaWrite, RpcError> {
        if (!sealed) return std::unexpected(sealed.error());
        // Stores the sealed content under the request's name and type within the call's
        // transaction. The result feeds the reply step.
        return store_schema(db, request.project_id, request.name, request.schema_type, *sealed);
      },
      [&](const StoredSchemaWrite& stored, const crypto::DataKey*) -> WorkResult {
        // The reply names the schema by the request's `name`, together with whatever
        // `store_schema` reported.
        return schema_stored_reply(request.name, stored);
      });
}

namespace {

// The family's tools, under their heading of the server's instructions.
constexpr ToolEntry kSchemaTools[] = {
    tool<ListSchemasRequest, schemas_list>({
        .name = "schemas_list",
        .description = "List available schemas in a project. Returns schema names, types, and versions.",
        .summary = "List schemas in a project",
    }),
    tool<GetSchemaRequest, schemas_get>({
        .name = "schemas_get",
        .description = "Get the content of a schema. Returns the full schema definition.",
        .summary = "Get schema content",
    }),
    tool<CreateSchemaRequest, schemas_create>({
        .name = "schemas_create",
        .description = "Create or update a schema in the vault. The content will be encrypted.",
        .summary = "Create or update a schema",
    }),
    tool<GetSchemaVersionsRequest, schemas_get_versions>({
        .name = "schemas_get_versions",
        .description = "Get the version history of a schema. Shows version numbers and dates.",
        .summary = "Get schema version history",
    }),
    tool<CheckDriftRequest, schemas_check_drift>({
        .name = "schemas_check_drift",
        .description = "Compare stored schema against live content to detect drift.",
        .summary = "Compare stored vs live schema",
    }),
};

// The group table has static storage, so the span that `schema_tools()` returns stays valid for
// the whole program.
constexpr ToolGroup kGroups[] = {{"Schema Tools", kSchemaTools}};

}  // namespace

std::span<const ToolGroup> schema_tools() { return kGroups; }

}  // namespace vault::mcp
