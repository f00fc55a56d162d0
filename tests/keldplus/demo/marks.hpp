#pragma once
// Expected message lines of keldplus, spelled out byte for byte so a test reads like the output.

#include <string>

namespace demo_test {

inline std::string ok(const std::string& s) {
  return "\x1b[32m\u2713\x1b[0m " + s + "\n";
}
inline std::string bad(const std::string& s) {
  return "\x1b[31m\u2717\x1b[0m " + s + "\n";
}
inline std::string warn(const std::string& s) {
  return "\x1b[33m\u26a0\x1b[0m " + s + "\n";
}
inline std::string info(const std::string& s) {
  return "\x1b[36m\u2139\x1b[0m " + s + "\n";
}
inline std::string ask(const std::string& s) {
  return "\x1b[33m?\x1b[0m " + s + " [y/N] ";
}
inline std::string cyan(const std::string& s) {
  return "\x1b[36m" + s + "\x1b[0m\n";
}
inline std::string line(const std::string& s) {
  return s + "\n";
}

// Tokens of the agent-token form and near misses.
inline const std::string kGoodToken = "kldr_agt_" + std::string(23, 'Q');       // 32 bytes
inline const std::string kShortToken = "kldr_agt_" + std::string(22, 'Q');      // 31 bytes
inline const std::string kWrongCaseToken = "KLDR_AGT_" + std::string(31, 'Q');  // 40 bytes
inline const std::string kInvalidToken = bad("Invalid agent token");

// The Agent Share listing, which several commands show.
inline const std::string kShareListing =
    cyan("Agent Share Projects") + std::string(20, '=') +
    "\n\n"
    "ID                   Name                           Description\n" +
    std::string(80, '-') +
    "\n"
    "asp_001              My API                         Production API secrets\n";

}  // namespace demo_test
