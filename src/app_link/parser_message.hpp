#pragma once
// The JSON library's parse-error text without the text it was reading. Header-only, so that the
// HTTP server module, which links no library of ours, uses the same rule.

#include <array>
#include <string>
#include <string_view>

namespace app_link {

// The library quotes the text it was reading when it failed ("; last read: '...'"): inside a
// reply, the connection file or a request body that is a secret value or a token, which must not
// reach an error message. What follows the quote ("; expected <kind>") names a kind of token and
// is kept.
inline std::string without_last_read(const std::string& what) {
  static constexpr std::string_view kLastRead = "; last read: '";
  static constexpr std::array<std::string_view, 13> kExpected = {"true literal",
                                                                 "false literal",
                                                                 "null literal",
                                                                 "string literal",
                                                                 "number literal",
                                                                 "'['",
                                                                 "'{'",
                                                                 "']'",
                                                                 "'}'",
                                                                 "':'",
                                                                 "','",
                                                                 "end of input",
                                                                 "'[', '{', or a literal"};
  auto start = what.find(kLastRead);
  if (start == std::string::npos) return what;
  std::string kept = what.substr(0, start);
  for (auto expected : kExpected) {
    std::string tail = "'; expected " + std::string(expected);
    if (what.size() >= start + kLastRead.size() + tail.size() && what.ends_with(tail)) {
      return kept + tail.substr(1);
    }
  }
  return kept;
}

}  // namespace app_link
