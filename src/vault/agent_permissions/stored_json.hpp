#pragma once
// The one reader of the JSON texts an agent token's row holds for access control
// (`allowed_projects`, `resource_permissions` and the restriction columns). The desktop
// application wrote them, but what they say decides what a token may reach, so they are read
// whole and by JSON's rules alone: a text that holds a NUL byte, or anything after its value, is
// no JSON text at all (the parser on its own would stop at the NUL and take what came before for
// the whole); only JSON's four white-space characters may surround the value, so a byte-order
// mark (which the parser on its own would skip) or any other white space makes the text
// malformed; and a nesting deeper than any real record is refused instead of walked.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vault::agent_permissions {

// JSON's white space: space, tab, line feed, carriage return.
inline constexpr std::string_view kJsonWhiteSpace = " \t\n\r";

// Asked for every member name as it is read, with the depth of its object (1: the top level);
// a text it returns refuses the whole text with that reason.
using MemberCheck = std::function<std::optional<std::string>(int depth, const std::string& name)>;

// The value of the whole text, or the reason it is not one (for logs only).
std::expected<nlohmann::json, std::string> read_stored_json(std::string_view text, const MemberCheck& check = {});

}  // namespace vault::agent_permissions
