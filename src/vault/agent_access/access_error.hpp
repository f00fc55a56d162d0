#pragma once
// What agent access control answers with, and the clock it reads.
//
// HOW THE MCP LAYER CALLS AGENT ACCESS CONTROL
//
// Every operation here works on one database connection that the caller has borrowed from the
// pool (the resource check: on the pool itself), plus the token it was started with. An
// `AccessError` becomes the tool call's JSON-RPC error unchanged (same code, same message, no
// data), and the tool stops. A missing pool is the caller's to report, before any call here:
// -32603 "Database not initialized". The MCP layer's access frame
// (vault/mcp/frame/access_frame) runs these steps; the order per tool kind (T = the token, P =
// the request's project id):
//
//  * secrets_get, secrets_list, env_inject, env_export  (kind Secrets, access Read)
//    secrets_set, generate_and_store_secret             (kind Secrets, access Write)
//    schemas_list, schemas_get, schemas_get_versions,
//    schemas_check_drift                                (kind Schemas, access Read)
//    schemas_create                                     (kind Schemas, access Write)
//      1-2. check_resource_access(pool, T, P, kind, access): the token gate, then the resource
//         check, in one transaction of the pool's commit group (a grant counts only once that
//         transaction has committed), then on a borrowed connection the anomaly of a scope
//         refusal or of an unusual project, and a revocation;
//      3. the three writing tools: enforce_write_policy(db, tool name, confirm);
//      4. the three writing tools and schemas_check_drift:
//         enforce_prompt_injection_guard(db, T, P, label, text, allow_untrusted_input), once per
//         screened field in the tool's own order, stopping at the first refusal;
//      5. the tool's own work.
//  * projects_list, detect_project
//      1. authenticate_agent_token(db, T) (the gate takes no project);
//      2. for each candidate project row, in turn: validate_project_access(db, T, row id, Read);
//         false leaves the project out quietly; an error fails the whole call.
//  * get_totp, get_credential, search_vault, list_credentials, generate_password
//      1. authenticate_agent_token(db, T) -> the permission list;
//      2. write_audit_log(db, tool name, resource id, client name) (never fails);
//      3. all but generate_password: validate_password_read(db, T, the list);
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
