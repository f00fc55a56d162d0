/*
 * Answers each client request by its method name, with an ordered_json result or an RpcError.
 * Ordered_json keeps keys in the order they are set, so replies list them as written here.
 * tools/call checks the params, finds the tool in the router, runs it on the handler, and wraps
 * its reply text as a single text content item.
 */
#include "vault/mcp/protocol/dispatch.hpp"

#include "product/constants.hpp"
#include "vault/mcp/protocol/arguments.hpp"
#include "vault/mcp/protocol/router.hpp"

namespace vault::mcp {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// isError is always false here; a failing tool comes back as an RpcError instead.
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

// The checks run in order (params, then name, then the tool, then arguments), and the first
// failure is reported. Their messages use the wording of the argument reader. An unknown tool gets
// -32602 "tool not found" without the deserialize prefix.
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

  // This is static so that `args` can point to it after the block. Missing or null arguments read
  // as {}, and a required member then gives "missing field".
  static const json kNoArguments = json::object();
  const auto arguments = params.find("arguments");
  const json* args = &kNoArguments;
  if (arguments != params.end() && !arguments->is_null()) {
    if (!arguments->is_object()) return deserialize_error("invalid type: " + describe_found(*arguments) + ", expected a map");
    args = &*arguments;
  }
  auto outcome = tool->call(ToolCall{handler, tool->definition.name}, *args);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return tool_result(*outcome);
}

}  // namespace

ordered_json get_server_info(const ToolRouter& tools) {
  ordered_json info;
  info["protocolVersion"] = kProtocolVersion;
  info["capabilities"] = {{"tools", ordered_json::object()}};
  info["serverInfo"] = {{"name", kServerName}, {"version", product::kVersion}};
  info["instructions"] = tools.instructions();
  return info;
}

// The comparison is byte by byte: any string that sorts before kProtocolVersion is echoed back,
// even one that names no version. A missing, non-string or later value gets ours.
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
  // ping gets an empty object.
  if (method == "ping") return ordered_json::object();
  if (method == "initialize") return get_server_info(tools);
  // These lists are always empty; only tools are offered.
  if (method == "prompts/list") return list_result("prompts", ordered_json::array());
  if (method == "resources/list") return list_result("resources", ordered_json::array());
  if (method == "resources/templates/list") return list_result("resourceTemplates", ordered_json::array());
  if (method == "tools/call") return call_tool(tools, handler, params);
  if (method == "tools/list") return list_result("tools", tools.tool_list());
  // These methods get -32601 with the method's own name as the message, and every other unknown
  // method gets "Method not found".
  static constexpr std::string_view kRefused[] = {"completion/complete", "logging/setLevel",    "prompts/get",
                                                  "resources/read",      "resources/subscribe", "resources/unsubscribe"};
  for (const auto refused : kRefused) {
    if (method == refused) return rpc_error(kMethodNotFound, std::string(refused));
  }
  return rpc_error(kMethodNotFound, "Method not found");
}

}  // namespace vault::mcp
