# keld mcp runs the MCP server of the vault library.
target_link_libraries(keld_commands PUBLIC vault_mcp_transport)
