#include "vault/mcp/protocol/router.hpp"

#include "vault/mcp/frame/state.hpp"
#include "vault/mcp/passwords/vault_tools.hpp"
#include "vault/mcp/protocol/arguments.hpp"
#include "vault/mcp/schemas/schema_tools.hpp"
#include "vault/mcp/secrets/secret_tools.hpp"

namespace vault::mcp {
namespace {

template <class Record, ToolOutcome (*Handler)(McpHandler&, const Record&)>
ToolOutcome route(McpHandler& handler, const nlohmann::json& arguments) {
  auto record = read_arguments<Record>(arguments);
  if (!record) return rpc_error(kInvalidParams, kDeserializePrefix + record.error());
  return Handler(handler, *record);
}

struct CatalogueEntry {
  std::string_view name;
  std::string_view description;
  nlohmann::json (*schema)();
  RouteCall call;
};

template <class Record, ToolOutcome (*Handler)(McpHandler&, const Record&)>
constexpr CatalogueEntry tool(std::string_view name, std::string_view description) {
  return {name, description, &input_schema<Record>, &route<Record, Handler>};
}

// The catalogue, in registration order.
constexpr CatalogueEntry kCatalogue[] = {
    tool<GetSecretRequest, secrets_get>(
        "secrets_get", "Get a secret and inject it to the environment. Returns confirmation only, never the secret value."),
    tool<ListSecretsRequest, secrets_list>(
        "secrets_list", "List available secret keys in a project. Returns key names only, never values."),
    tool<SetSecretRequest, secrets_set>("secrets_set",
                                        "Create or update a secret in the vault. The value will be encrypted."),
    tool<GenerateAndStoreSecretRequest, generate_and_store_secret>(
        "generate_and_store_secret",
        "Generate a new secret (password, passphrase, pin, hex, base64, uuid, jwt) and store it in the vault "
        "without exposing the value in the response."),
    tool<InjectSecretsRequest, env_inject>("env_inject", "Inject all secrets from a project into environment variables."),
    tool<ExportSecretsRequest, env_export>(
        "env_export", "Export secrets in dotenv, json, yaml, or shell format. Returns the formatted output."),
    tool<ListProjectsRequest, projects_list>(
        "projects_list", "List all projects accessible with the current token. Returns project names and IDs."),
    tool<StatusRequest, status>("status", "Check MCP server status, database connection, and token validity."),
    tool<DetectProjectRequest, detect_project>(
        "detect_project",
        "Detect which project is associated with a directory path. Returns project ID and name if found."),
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
    tool<SearchVaultRequest, search_vault>(
        "search_vault",
        "Search the password vault for credentials matching a query. Returns metadata only (name, URL, username), "
        "never passwords. Use get_credential to retrieve a specific credential."),
    tool<GetCredentialRequest, get_credential>(
        "get_credential",
        "Get a credential's username and password by ID. SECURITY: This returns sensitive data. All accesses are "
        "logged to the audit trail. Requires vault-read permission."),
    tool<ListCredentialsRequest, list_credentials>(
        "list_credentials",
        "List credentials in the vault. Returns names, URLs, and usernames only - never passwords. Use "
        "get_credential to retrieve a specific entry."),
    tool<GeneratePasswordRequest, generate_password>(
        "generate_password",
        "Generate a cryptographically secure random password. The generated password is returned directly - use it "
        "immediately for account creation or rotation."),
    tool<GetTotpRequest, get_totp>(
        "get_totp",
        "Get the current TOTP (Time-based One-Time Password) code for a credential. Returns the 6-digit code and "
        "seconds remaining. Requires vault-read permission."),
};

}  // namespace

void ToolRouter::add_tool_route(RegisteredTool tool) {
  std::string name(tool.definition.name);
  tools_.insert_or_assign(std::move(name), std::move(tool));
}

const RegisteredTool* ToolRouter::find(std::string_view name) const {
  const auto it = tools_.find(std::string(name));
  return it == tools_.end() ? nullptr : &it->second;
}

nlohmann::ordered_json ToolRouter::tool_list() const {
  auto list = nlohmann::ordered_json::array();
  for (const auto& [name, tool] : tools_) {
    nlohmann::ordered_json entry;
    entry["name"] = tool.definition.name;
    entry["description"] = tool.definition.description;
    // The schema's members are in byte order already (nlohmann::json keeps them so).
    entry["inputSchema"] = nlohmann::ordered_json(*tool.definition.input_schema);
    list.push_back(std::move(entry));
  }
  return list;
}

std::shared_ptr<const ToolRouter> build_tool_router() {
  auto router = std::make_shared<ToolRouter>();
  for (const auto& entry : kCatalogue) {
    router->add_tool_route(RegisteredTool{
        ToolDefinition{entry.name, entry.description, std::make_shared<const nlohmann::json>(entry.schema())},
        entry.call});
  }
  return router;
}

}  // namespace vault::mcp
