#include "vault/mcp/tools.hpp"

#include "vault/mcp/passwords/vault_tools.hpp"
#include "vault/mcp/schemas/schema_tools.hpp"
#include "vault/mcp/secrets/secret_tools.hpp"

namespace vault::mcp {

ToolRouter build_tool_router() {
  ToolRouter router;
  router.add_tools(secret_tools());
  router.add_tools(schema_tools());
  router.add_tools(vault_tools());
  return router;
}

}  // namespace vault::mcp
