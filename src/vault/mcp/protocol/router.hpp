#pragma once
// The tool router: the server's tools by name, each with its definition (name, description,
// input schema) and its route call, which reads the arguments into the tool's record and runs
// the tool's handler, and the server's instructions that list them. A tool family declares each
// tool once, as a ToolEntry (tool<Record, Handler>) that carries everything said about it, and
// lists its entries in groups under the headings of the instructions; the server's router is
// filled from those groups once per server object (vault/mcp/tools.hpp) and never changed
// afterwards, so request tasks read it without a lock.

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

// One tools/call as the tool's handler sees it: the server object it runs on, and the tool's
// name as its catalogue entry gives it (the name the write policy and the audit row use).
struct ToolCall {
  const McpHandler& handler;
  std::string_view tool;
};

// Reads `arguments` (an object; an absent one is passed as the empty object) and runs the
// handler, or fails with -32602 "failed to deserialize parameters: ..." without running it.
using RouteCall = ToolOutcome (*)(const ToolCall& call, const nlohmann::json& arguments);

// What is said of a tool: its name, the description tools/list shows, and its line of the
// server's instructions ("- <name>: <summary>").
struct ToolText {
  std::string_view name;
  std::string_view description;
  std::string_view summary;
};

// A tool as its family declares it: its texts, the input schema of its record, its route call.
struct ToolEntry {
  ToolText text;
  nlohmann::json (*schema)();
  RouteCall call;
};

template <class Record, ToolOutcome (*Handler)(const ToolCall&, const Record&)>
ToolOutcome route(const ToolCall& call, const nlohmann::json& arguments) {
  auto record = read_arguments<Record>(arguments);
  if (!record) return rpc_error(kInvalidParams, kDeserializePrefix + record.error());
  return Handler(call, *record);
}

// The entry of the tool whose handler takes a Record (described by Arguments<Record>).
template <class Record, ToolOutcome (*Handler)(const ToolCall&, const Record&)>
constexpr ToolEntry tool(ToolText text) {
  return {text, &input_schema<Record>, &route<Record, Handler>};
}

// The tools a family lists under one heading of the server's instructions, in the order listed
// there.
struct ToolGroup {
  std::string_view heading;
  std::span<const ToolEntry> tools;
};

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
  // A router without tools whose instructions begin with `opening` and end with `closing`, texts
  // that outlive it (as the catalogue's own texts do).
  ToolRouter(std::string_view opening, std::string_view closing) : opening_(opening), closing_(closing) {}

  // Inserts the tool under its name; an entry of the same name is replaced.
  void add_tool_route(RegisteredTool tool);
  // Adds each group's tools in order, their input schemas made once and shared by every
  // tools/list reply, and the group's heading and lines to the instructions.
  void add_tools(std::span<const ToolGroup> groups);
  // The tool of exactly this name (bytes compared), or null.
  const RegisteredTool* find(std::string_view name) const;
  std::size_t size() const { return tools_.size(); }
  // The "tools" array of a tools/list reply: each definition as "name", "description",
  // "inputSchema", in no order that callers may rely on (the tools are kept by name).
  nlohmann::ordered_json tool_list() const;
  // The instructions of the initialize result: the opening, then for each group added a blank
  // line, "<heading>:" and a line "- <name>: <summary>" per tool, then a blank line and the
  // closing. No line feed at the end.
  std::string instructions() const;

 private:
  std::unordered_map<std::string, RegisteredTool> tools_;
  std::string_view opening_;
  std::string_view closing_;
  std::string listed_;  // the groups' part of the instructions
};

}  // namespace vault::mcp
