# generate jwt signs with HMAC-SHA256.
target_link_libraries(keldplus_commands PUBLIC OpenSSL::Crypto)
