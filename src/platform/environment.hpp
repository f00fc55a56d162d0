#pragma once
// The process environment. Every read and write goes through one mutex, because the MCP server
// sets variables from several threads while others read them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The value of `name`, or nothing when it is not set. A set-but-empty variable gives "".
std::optional<std::string> get_env(std::string_view name);

// True when `name` is set (with any value, also an empty one).
bool has_env(std::string_view name);

// Sets `name` to `value` in this process's environment. False when the name is not acceptable
// (empty, or holding '=' or a NUL byte) or the value holds a NUL byte. The string a later
// set_env or unset_env replaces is wiped and freed: values (secrets among them) do not pile up
// in memory.
bool set_env(std::string_view name, std::string_view value);

void unset_env(std::string_view name);

// The bytes of the variables set_env holds now (what the environment keeps alive for them).
std::size_t owned_env_bytes();

// A copy of the whole environment as (name, value) pairs, in the order the process holds them.
std::vector<std::pair<std::string, std::string>> env_snapshot();

}  // namespace platform
