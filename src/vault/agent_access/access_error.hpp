#pragma once
// What agent access control answers with, and the clock it reads.
//
// Every refusal and failure is the JSON-RPC error object the tool call answers with, unchanged
// (same code, same message, no data): the one error type of the vault's tools
// (crypto/rpc_error.hpp). The order of the checks per tool, and the one transaction they run
// in, are in access.hpp.

#include <cstdint>
#include <functional>
#include <string>

#include "vault/crypto/rpc_error.hpp"

namespace vault::agent_access {

// Every refusal of agent access control.
inline constexpr int kAccessRefused = -32001;
// Database and settings failures, with their fixed prefix and the library's text.
inline constexpr int kAccessInternal = -32603;

using AccessError = crypto::RpcErrorInfo;

inline AccessError refused(std::string message) { return {kAccessRefused, std::move(message)}; }
inline AccessError internal(std::string message) { return {kAccessInternal, std::move(message)}; }

// Whole Unix seconds, UTC. Tests pass a clock of their own.
using UnixClock = std::function<std::int64_t()>;
std::int64_t unix_now();

}  // namespace vault::agent_access
