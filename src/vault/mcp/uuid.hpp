#pragma once

#include <string>

namespace vault::mcp {

// A random UUID version 4 (RFC 4122 variant) as 36 lower-case characters in the 8-4-4-4-12 form.
std::string new_uuid_v4();

}  // namespace vault::mcp
