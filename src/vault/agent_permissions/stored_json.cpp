/*
 * Reads a stored JSON text as one whole value. NUL bytes and a leading byte-order mark are refused
 * before parsing. During parsing, a callback throws ReadFailure for nesting deeper than 64 or for
 * any member name the caller's check refuses. That failure and the parser's own exceptions both
 * come back as the error text.
 */
#include "vault/agent_permissions/stored_json.hpp"

namespace vault::agent_permissions {
namespace {

using nlohmann::json;

constexpr int kMaxDepth = 64;

struct ReadFailure {
  std::string message;
};

}  // namespace

std::expected<json, std::string> read_stored_json(std::string_view text, const MemberCheck& check) {
  if (text.find('\0') != std::string_view::npos) return std::unexpected("the text holds a NUL byte");
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("the text begins with a byte-order mark");
  const auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth > kMaxDepth) throw ReadFailure{"nesting too deep"};
    if (check && event == json::parse_event_t::key) {
      // For a key event, the parsed value is the member name just read.
      if (auto refusal = check(depth, parsed.get_ref<const std::string&>())) throw ReadFailure{std::move(*refusal)};
    }
    // Returning true keeps every value in the result.
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), watch);
  } catch (const ReadFailure& failure) {
    return std::unexpected(failure.message);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace vault::agent_permissions
