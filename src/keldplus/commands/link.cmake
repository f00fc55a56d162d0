# The desktop application's messages and reply reader.
target_link_libraries(keldplus_commands PUBLIC app_link)
