# run, export, inject, diff and status talk to the desktop application; inject encodes base64
# and lower-cases Terraform names.
target_link_libraries(keld_commands PUBLIC app_link OpenSSL::Crypto ICU::uc nlohmann_json::nlohmann_json)
