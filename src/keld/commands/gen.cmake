# keld generate draws, signs and estimates through the vault's generator and reads claims as JSON;
# health and doctor write their reports as JSON.
target_link_libraries(keld_commands PUBLIC app_link vault_generator vault_crypto nlohmann_json::nlohmann_json fmt::fmt)
