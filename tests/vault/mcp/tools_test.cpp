// The server's router as the three tool families fill it: the tools/list text of every tool, held
// against a golden file whatever the order, the initialize instructions that list them, held
// against a golden file byte for byte, and the lookup by exact name.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vault/mcp/protocol/dispatch.hpp"
#include "vault/mcp/tools.hpp"

namespace {

using nlohmann::ordered_json;
using vault::mcp::build_tool_router;

std::string golden(const char* name) {
  std::ifstream in(std::string(KELD_SOURCE_DIR "/tests/vault/mcp/golden/") + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ordered_json golden_tools() { return ordered_json::parse(golden("tools_list.json")); }

// Each tool's "name", "description" and "inputSchema", byte for byte as a tools/list reply
// writes them; every tool listed once. The reply's order of the tools is the router's own.
TEST(Tools, ListShowsEveryToolAsTheGoldenFile) {
  const ordered_json golden = golden_tools();
  ASSERT_EQ(golden.size(), 19u);
  const ordered_json list = build_tool_router().tool_list();
  std::map<std::string, std::string> listed;
  for (const auto& tool : list) listed[tool.at("name").get<std::string>()] = tool.dump();
  EXPECT_EQ(listed.size(), list.size()) << "a tool is listed twice";
  EXPECT_EQ(list.size(), golden.size());
  for (const auto& tool : golden) {
    const auto name = tool.at("name").get<std::string>();
    ASSERT_TRUE(listed.contains(name)) << name;
    EXPECT_EQ(listed[name], tool.dump()) << name;
  }
}

// The instructions of the initialize result name every tool under its heading, in a fixed order;
// the golden file holds them without a line feed at the end.
TEST(Tools, InstructionsAreTheGoldenText) {
  const auto info = vault::mcp::get_server_info(build_tool_router());
  EXPECT_EQ(info.at("instructions").get<std::string>(), golden("instructions.txt"));
}

TEST(Tools, RouterHoldsTheNineteenToolsByExactName) {
  const auto router = build_tool_router();
  EXPECT_EQ(router.size(), 19u);
  EXPECT_TRUE(router.find("secrets_get"));
  EXPECT_TRUE(router.find("schemas_check_drift"));
  EXPECT_TRUE(router.find("get_totp"));
  EXPECT_FALSE(router.find("Secrets_get"));
  EXPECT_FALSE(router.find("secrets_get "));
}

}  // namespace
