# run, export, inject, diff and status talk to the desktop application.
target_link_libraries(keld_commands PUBLIC app_link nlohmann_json::nlohmann_json)
