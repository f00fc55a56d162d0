// The failures of the layers below the tools as a tool call answers them: each with its code and
// its fixed prefix, the text of the layer unchanged, a success passed through untouched.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/mcp/frame/errors.hpp"

namespace {

using vault::mcp::RpcError;

TEST(ToolErrors, EachLayersFailureWithItsCodeAndPrefix) {
  using vault::agent_access::internal;
  using vault::agent_access::refused;
  const std::string cipher_failure(vault::crypto::kCipherFailure);
  struct Case {
    RpcError answered;
    RpcError expected;
  };
  const Case cases[] = {
      {vault::mcp::database_error({"database is locked"}), {-32603, "Database error: database is locked"}},
      {vault::mcp::decryption_error(cipher_failure), {-32603, "Decryption error: " + cipher_failure}},
      {vault::mcp::access_error(refused("Invalid token")), {-32001, "Invalid token"}},
      {vault::mcp::access_error(internal("Agent settings error: x")), {-32603, "Agent settings error: x"}},
      {vault::mcp::map_encryption_error(std::unexpected(cipher_failure)).error(),
       {-32603, "Encryption error: " + cipher_failure}},
      {vault::mcp::map_totp_error(vault::crypto::generate_totp_code("1", 0)).error(),
       {-32603, "TOTP generation error: Invalid TOTP secret: Invalid base32 character: 1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answered, c.expected) << c.expected.message;
}

TEST(ToolErrors, ASuccessPassesThroughUnchanged) {
  EXPECT_EQ(vault::mcp::map_encryption_error(std::vector<std::uint8_t>{1, 2, 3}).value(),
            (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(vault::mcp::map_totp_error(std::string("123456")).value(), "123456");
}

}  // namespace
