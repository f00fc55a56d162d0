/*
 * Builds the router that `keld mcp` serves: it opens with the server's one-line description, adds
 * the three tool families, and closes with the usage tip and the security note.
 */
#include "vault/mcp/tools.hpp"

#include <string_view>

#include "vault/mcp/passwords/vault_tools.hpp"
#include "vault/mcp/schemas/schema_tools.hpp"
#include "vault/mcp/secrets/secret_tools.hpp"

namespace vault::mcp {
namespace {

constexpr std::string_view kOpening =
    "Keldris MCP Server - Securely access secrets and schemas from your local vault.";
constexpr std::string_view kClosing =
    "TIP: Use detect_project with your current working directory to find the associated project ID "
    "automatically.\n\n"
    "SECURITY: Credential passwords are injected to environment variables when possible. All vault "
    "accesses are "
    "audit-logged. Rate limit: 10 credential reads per minute.";

}  // namespace

ToolRouter build_tool_router() {
  ToolRouter router(kOpening, kClosing);
  router.add_tools(secret_tools());
  router.add_tools(schema_tools());
  // Families go in after the frame texts are set, in the order the instructions list them.
  router.add_tools(vault_tools());
  return router;
}

}  // namespace vault::mcp
