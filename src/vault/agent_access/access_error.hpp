#pragma once
// What agent access control answers with, and the clock it reads.
//
// HOW THE MCP LAYER CALLS AGENT ACCESS CONTROL
//
// Every operation here works on one database connection that the caller has borrowed from the
// pool, plus plain values it copied out of `McpServerState`. Nothing here touches the state or
// its lock. The caller keeps this lock order: the state lock before the environment mutex, never
// the reverse, and it never waits for the state lock while it holds a pool connection. So a tool
// call is always: copy what it needs under the read lock and release it; borrow a connection;
// run the checks; give the connection back; only then take the write lock if it must.
//
// An `AccessError` becomes the tool call's JSON-RPC error unchanged (same code, same message,
// no data), and the tool stops. A missing pool is the caller's to report, before any call
// here: -32603 "Database not initialized" (for `write_audit_log`: write nothing, go on).
//
// Order per tool kind (T = the token text, P = the request's project id):
//
//  * secrets_get, secrets_list, env_inject, env_export  (kind Secrets, access Read)
//    secrets_set, generate_and_store_secret             (kind Secrets, access Write)
//    schemas_list, schemas_get, schemas_get_versions,
//    schemas_check_drift                                (kind Schemas, access Read)
//    schemas_create                                     (kind Schemas, access Write)
//      1. authenticate_agent_token(db, T) -> the permission list;
//      2. give the connection back, take the write lock, store the list as
//         `McpServerState::permissions`, release (a refusal leaves the old list in place);
//      3. borrow a connection; validate_resource_access(db, T, P, kind, access);
//         (the MCP layer runs 1 and the first half of 3, check_gate_and_resource_access, in
//         one transaction of the pool's commit group, and the second half, finish_resource_access,
//         after it has committed; the permissions are cached once no connection is held);
//      4. the three writing tools: enforce_write_policy(db, tool name, confirm);
//      5. the three writing tools and schemas_check_drift:
//         enforce_prompt_injection_guard(db, T, P, label, text, allow_untrusted_input), once per
//         screened field in the tool's own order, stopping at the first refusal;
//      6. the tool's own work.
//  * projects_list, detect_project
//      1.-2. as above (the gate takes no project);
//      3. for each candidate project row, in turn: validate_project_access(db, T, row id, Read);
//         false leaves the project out quietly; an error fails the whole call.
//  * get_totp, get_credential, search_vault, list_credentials, generate_password
//      1.-2. as above;
//      3. write_audit_log(db, tool name, resource id, client name) (never fails);
//      4. get_totp and get_credential only: check_rate_limit(tool name), after the audit row,
//         so a refused call still leaves its row.
//  * status: none of these.

#include <cstdint>
#include <functional>
#include <string>

namespace vault::agent_access {

// Every refusal of agent access control.
inline constexpr int kAccessRefused = -32001;
// Database and settings failures, with their fixed prefix and the library's text.
inline constexpr int kAccessInternal = -32603;

struct AccessError {
  int code = kAccessRefused;
  std::string message;
  bool operator==(const AccessError&) const = default;
};

inline AccessError refused(std::string message) { return {kAccessRefused, std::move(message)}; }
inline AccessError internal(std::string message) { return {kAccessInternal, std::move(message)}; }

// Whole Unix seconds, UTC. Tests pass a clock of their own.
using UnixClock = std::function<std::int64_t()>;
std::int64_t unix_now();

}  // namespace vault::agent_access
