#pragma once
// The tool router: the nineteen tools by name, each with its definition (name, description,
// input schema) and its route call, which reads the arguments into the tool's record and runs
// the tool's handler. Built once per server object from the catalogue in router.cpp and never
// changed afterwards, so request tasks read it without a lock.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

class McpHandler;

// Reads `arguments` (an object; an absent one is passed as the empty object) and runs the
// handler, or fails with -32602 "failed to deserialize parameters: ..." without running it.
using RouteCall = ToolOutcome (*)(McpHandler& handler, const nlohmann::json& arguments);

struct ToolDefinition {
  std::string_view name;
  std::string_view description;
  std::shared_ptr<const nlohmann::json> input_schema;
};

struct RegisteredTool {
  ToolDefinition definition;
  RouteCall call = nullptr;
};

class ToolRouter {
 public:
  // Inserts the tool under its name; an entry of the same name is replaced.
  void add_tool_route(RegisteredTool tool);
  // The tool of exactly this name (bytes compared), or null.
  const RegisteredTool* find(std::string_view name) const;
  std::size_t size() const { return tools_.size(); }
  // The "tools" array of a tools/list reply: each definition as "name", "description",
  // "inputSchema".
  nlohmann::ordered_json tool_list() const;

 private:
  std::unordered_map<std::string, RegisteredTool> tools_;
};

// A router holding the nineteen tools of the catalogue.
std::shared_ptr<const ToolRouter> build_tool_router();

inline constexpr const char* kDeserializePrefix = "failed to deserialize parameters: ";

}  // namespace vault::mcp
