/*
 * Registers tools by name and builds the server's instructions from their groups. The name map
 * serves both find and the tools/list reply, while add_tools also appends each group's heading and
 * summary lines to listed_, which instructions() places between the opening and closing texts.
 */
#include "vault/mcp/protocol/router.hpp"

namespace vault::mcp {

void ToolRouter::add_tool_route(RegisteredTool tool) {
  // The map key is an owned copy, taken before the tool is moved, because the definition only
  // holds a view of the name.
  std::string name(tool.definition.name);
  tools_.insert_or_assign(std::move(name), std::move(tool));
}

void ToolRouter::add_tools(std::span<const ToolGroup> groups) {
  for (const auto& group : groups) {
    listed_.append("\n\n").append(group.heading).append(":");
    for (const auto& entry : group.tools) {
      const ToolText& text = entry.text;
      add_tool_route(RegisteredTool{
          ToolDefinition{text.name, text.description, std::make_shared<const nlohmann::json>(entry.schema())},
          entry.call});
      listed_.append("\n- ").append(text.name).append(": ").append(text.summary);
    }
  }
}

const RegisteredTool* ToolRouter::find(std::string_view name) const {
  // The map's default hash takes std::string, so the view is copied to look it up.
  const auto it = tools_.find(std::string(name));
  return it == tools_.end() ? nullptr : &it->second;
}

std::string ToolRouter::instructions() const {
  std::string text(opening_);
  text.append(listed_).append("\n\n").append(closing_);
  return text;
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

}  // namespace vault::mcp
