#pragma once
// Runs the built keld mcp over a fixture vault, with the whole of its standard input given at
// once (the input ends after it).

#include <map>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "vault/fixture/vault_fixture.hpp"

namespace mcp_test {

inline const std::string kToken = "kldr_agt_test-token-0123456789";

inline std::string red(const std::string& message) { return "\x1b[31m✗\x1b[0m " + message; }

inline std::string initialize_line(const std::string& version = "2024-11-05") {
  return R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")" + version +
         R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
         "\n";
}

inline std::string handshake() { return initialize_line() + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"; }

inline test_support::RunResult keld(const std::vector<std::string>& args, const std::string& input = "",
                                    std::map<std::string, std::string> env = test_support::base_env()) {
  return test_support::run_program(KELD_BIN, args, {.env = std::move(env), .stdin_data = input});
}

// keld mcp --token <kToken> --db-path <vault> [more], locked unless `env` says otherwise.
inline test_support::RunResult mcp(const vault_test::VaultFixture& vault, const std::string& input = "",
                                   std::map<std::string, std::string> env = test_support::base_env(),
                                   const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"mcp", "--token", kToken, "--db-path", vault.path().string()};
  args.insert(args.end(), more.begin(), more.end());
  return keld(args, input, std::move(env));
}

// The lines of `text`, without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace mcp_test
