#pragma once
// What agent access control answers with, and the clock it reads.
//
// A refusal says no: the token may not do what the call asks. A failure says the question could
// not be answered (a database or settings error), which is no as well. Each carries its fixed
// text; the MCP tools answer a refusal with -32001 and a failure with -32603, the text unchanged
// (mcp/frame/errors.hpp). The order of the checks per tool, and the one transaction they run in,
// are in access.hpp.

#include <string>

#include "platform/clock.hpp"

namespace vault::agent_access {

struct AccessError {
  enum class Kind { Refused, Failed };
  Kind kind = Kind::Failed;
  std::string message;
  bool operator==(const AccessError&) const = default;
};

inline AccessError refused(std::string message) { return {AccessError::Kind::Refused, std::move(message)}; }
inline AccessError internal(std::string message) { return {AccessError::Kind::Failed, std::move(message)}; }

// The clock the checks read (platform/clock.hpp).
using platform::UnixClock;
using platform::unix_now;

}  // namespace vault::agent_access
