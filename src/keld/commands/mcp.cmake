# keld mcp runs the MCP server of the vault library. The stdio transport (in mcp_transport) serves
# the server of vault/mcp; the link is declared here so the transport's own CMakeLists.txt stays
# the HTTP server's.
target_link_libraries(vault_mcp_transport PUBLIC vault_mcp)
target_link_libraries(keld_commands PUBLIC vault_mcp_transport)
