# keld generate signs its test tokens with HMAC-SHA256 and reads claims as JSON; health and doctor
# write their reports as JSON.
target_link_libraries(keld_commands PUBLIC app_link OpenSSL::Crypto nlohmann_json::nlohmann_json fmt::fmt)
