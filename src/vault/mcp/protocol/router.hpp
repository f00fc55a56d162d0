#pragma once
// The tool router: the server's tools by name, each with its definition (name, description,
// input schema) and its route call, which reads the arguments into the tool's record and runs
// the tool's handler. Each tool family lists its tools as ToolEntry rows (tool<Record, Handler>);
// the server's router is filled from those lists once per server object (vault/mcp/tools.hpp)
// and never changed afterwards, so request tasks read it without a lock.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "vault/mcp/protocol/arguments.hpp"
#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

// The server object every handler runs on; the router only passes it through.
class McpHandler;

inline constexpr const char* kDeserializePrefix = "failed to deserialize parameters: ";

// Reads `arguments` (an object; an absent one is passed as the empty object) and runs the
// handler, or fails with -32602 "failed to deserialize parameters: ..." without running it.
using RouteCall = ToolOutcome (*)(McpHandler& handler, const nlohmann::json& arguments);

// A tool as its family declares it: its name, its description, the input schema of its record,
// its route call.
struct ToolEntry {
  std::string_view name;
  std::string_view description;
  nlohmann::json (*schema)();
  RouteCall call;
};

template <class Record, ToolOutcome (*Handler)(McpHandler&, const Record&)>
ToolOutcome route(McpHandler& handler, const nlohmann::json& arguments) {
  auto record = read_arguments<Record>(arguments);
  if (!record) return rpc_error(kInvalidParams, kDeserializePrefix + record.error());
  return Handler(handler, *record);
}

// The entry of the tool `name` whose handler takes a Record (described by Arguments<Record>).
template <class Record, ToolOutcome (*Handler)(McpHandler&, const Record&)>
constexpr ToolEntry tool(std::string_view name, std::string_view description) {
  return {name, description, &input_schema<Record>, &route<Record, Handler>};
}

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
  // Adds each entry in order, its input schema made once and shared by every tools/list reply.
  void add_tools(std::span<const ToolEntry> entries);
  // The tool of exactly this name (bytes compared), or null.
  const RegisteredTool* find(std::string_view name) const;
  std::size_t size() const { return tools_.size(); }
  // The "tools" array of a tools/list reply: each definition as "name", "description",
  // "inputSchema", in no order that callers may rely on (the tools are kept by name).
  nlohmann::ordered_json tool_list() const;

 private:
  std::unordered_map<std::string, RegisteredTool> tools_;
};

}  // namespace vault::mcp
