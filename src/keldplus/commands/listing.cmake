# The JSON forms of the listings and reports.
target_link_libraries(keldplus_commands PUBLIC nlohmann_json::nlohmann_json)
