#include "vault/mcp/protocol/dispatch.hpp"

#include "product/constants.hpp"
#include "vault/mcp/protocol/arguments.hpp"
#include "vault/mcp/protocol/router.hpp"

namespace vault::mcp {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kInstructions =
    "Keldris MCP Server - Securely access secrets and schemas from your local vault.\n\n"
    "Project Tools:\n"
    "- status: Check server connection and token validity\n"
    "- detect_project: Auto-detect project from current directory\n"
    "- projects_list: List available projects\n\n"
    "Secret Tools:\n"
    "- secrets_list: List secret keys in a project (no values)\n"
    "- secrets_get: Get a secret and inject it to environment\n"
    "- secrets_set: Create or update a secret\n"
    "- generate_and_store_secret: Generate+store a credential/JWT secret\n"
    "- env_inject: Inject all project secrets to environment\n"
    "- env_export: Export secrets in dotenv/json/shell format\n\n"
    "Schema Tools:\n"
    "- schemas_list: List schemas in a project\n"
    "- schemas_get: Get schema content\n"
    "- schemas_create: Create or update a schema\n"
    "- schemas_get_versions: Get schema version history\n"
    "- schemas_check_drift: Compare stored vs live schema\n\n"
    "Password Vault Tools:\n"
    "- search_vault: Search credentials by name, URL, or username\n"
    "- list_credentials: List credentials (metadata only, no passwords)\n"
    "- get_credential: Get a specific credential (username + password)\n"
    "- generate_password: Generate a cryptographically secure password\n"
    "- get_totp: Get current TOTP code for a credential\n\n"
    "TIP: Use detect_project with your current working directory to find the associated project ID "
    "automatically.\n\n"
    "SECURITY: Credential passwords are injected to environment variables when possible. All vault accesses are "
    "audit-logged. Rate limit: 10 credential reads per minute.";

ordered_json tool_result(const ToolReply& reply) {
  ordered_json item;
  item["type"] = "text";
  item["text"] = reply.text;
  ordered_json result;
  result["content"] = ordered_json::array({std::move(item)});
  result["isError"] = false;
  return result;
}

ordered_json list_result(const char* key, ordered_json list) {
  ordered_json result;
  result[key] = std::move(list);
  return result;
}

RequestResult call_tool(const ToolRouter& tools, McpHandler& handler, const json& params) {
  const auto deserialize_error = [](const std::string& message) {
    return rpc_error(kInvalidParams, kDeserializePrefix + message);
  };
  if (!params.is_object()) return deserialize_error("invalid type: " + describe_found(params) + ", expected a map");
  const auto name = params.find("name");
  if (name == params.end()) return deserialize_error("missing field `name`");
  if (!name->is_string()) return deserialize_error("invalid type: " + describe_found(*name) + ", expected a string");
  const RegisteredTool* tool = tools.find(name->get_ref<const std::string&>());
  if (!tool) return rpc_error(kInvalidParams, "tool not found");

  static const json kNoArguments = json::object();
  const auto arguments = params.find("arguments");
  const json* args = &kNoArguments;
  if (arguments != params.end() && !arguments->is_null()) {
    if (!arguments->is_object()) return deserialize_error("invalid type: " + describe_found(*arguments) + ", expected a map");
    args = &*arguments;
  }
  auto outcome = tool->call(handler, *args);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return tool_result(*outcome);
}

}  // namespace

ordered_json get_server_info() {
  ordered_json info;
  info["protocolVersion"] = kProtocolVersion;
  info["capabilities"] = {{"tools", ordered_json::object()}};
  info["serverInfo"] = {{"name", kServerName}, {"version", product::kVersion}};
  info["instructions"] = kInstructions;
  return info;
}

std::string negotiated_version(const json& initialize_params) {
  if (initialize_params.is_object()) {
    const auto asked = initialize_params.find("protocolVersion");
    if (asked != initialize_params.end() && asked->is_string()) {
      const auto& text = asked->get_ref<const std::string&>();
      if (text < kProtocolVersion) return text;
    }
  }
  return std::string(kProtocolVersion);
}

RequestResult handle_client_request(const ToolRouter& tools, McpHandler& handler, std::string_view method,
                                    const json& params) {
  if (method == "ping") return ordered_json::object();
  if (method == "initialize") return get_server_info();
  if (method == "prompts/list") return list_result("prompts", ordered_json::array());
  if (method == "resources/list") return list_result("resources", ordered_json::array());
  if (method == "resources/templates/list") return list_result("resourceTemplates", ordered_json::array());
  if (method == "tools/call") return call_tool(tools, handler, params);
  if (method == "tools/list") return list_result("tools", tools.tool_list());
  static constexpr std::string_view kRefused[] = {"completion/complete", "logging/setLevel",    "prompts/get",
                                                  "resources/read",      "resources/subscribe", "resources/unsubscribe"};
  for (const auto refused : kRefused) {
    if (method == refused) return rpc_error(kMethodNotFound, std::string(refused));
  }
  return rpc_error(kMethodNotFound, "Method not found");
}

}  // namespace vault::mcp
