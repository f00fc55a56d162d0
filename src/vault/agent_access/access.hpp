#pragma once
// Every access decision of an MCP tool call, through one entry.
//
// A tool declares its access steps once (AccessSteps); check_access runs them, in this order,
// in one write transaction of the pool's commit group (shared with the checks of calls made at
// the same time, and begun before the first read), so that a call's grant and every write it
// rests on commit together, and every call checked after it, in the same group or later, reads
// what it wrote:
//
//  1. the token gate (token_gate.hpp): the call's one read of the agent settings row
//     (settings.hpp), whose switches it checks and whose policy and anomaly settings every later
//     step uses; then the token's row, its identity, expiry, restrictions and permissions;
//  2. by target:
//     * ProjectResource (the secret, environment and schema tools): the project's own agent
//       switch, the scope (a project outside it records an "unauthorized_project_access_attempt"
//       anomaly, which may revoke the token), the permission letters;
//     * PasswordVault (the five password-vault tools): the audit row, then the read right on
//       passwords when asked, then the rate limit when asked; a refusal of the last two keeps the
//       row;
//     * ProjectsInScope (projects_list, detect_project): nothing more here; the call's reads ask
//       GrantedAccess::may_use_project for each project they consider;
//  3. the write policy, when the tool writes;
//  4. the prompt-injection guard on each screened field in order (a hit records a
//     "prompt_injection_input" anomaly, which may revoke the token);
//  5. the grant: for a ProjectResource, the project tracking of a global token (a new project
//     after too many records an "unusual_project_access" anomaly; when that revokes the token,
//     the call is refused with "Invalid token" and nothing of it is counted), then the use count
//     and the tracking row, together or not at all;
//  6. the call's own work: its reads and writes of the vault, in the same transaction, in a
//     savepoint of its own (db/savepoint.hpp). A work that fails has its writes rolled back; its
//     grant stays.
//
// Every write of a step runs in a savepoint of its own too (step_write.hpp): the audit row, an
// anomaly's revocation and row, the use count with its tracking. Writes that leave a deferred
// constraint outstanding (a foreign key COMMIT would refuse) are rolled back, and the call fails
// with the constraint's text ("Database error: ..." for the audit row and the work, "Access check
// failed: ..." for the grant; an anomaly's write is skipped), instead of failing every call of its
// group at COMMIT.
//
// A call is answered only once that transaction has committed: otherwise it fails with
// "Database error: <the library's text>", and nothing the work read is handed out and nothing it
// wrote stays. So a revocation, a changed value or a stricter policy committed by anyone else
// either comes before the call's checks, which then see it, or after the call's reads and
// writes. Once SQLite has rolled the transaction back in the middle of a call (a full disk, an
// I/O error), no statement of any call of the group runs again (db/connection.hpp). Every call
// of a group whose transaction did not commit (lost, or never begun), a refused one included, is
// answered "Database error: <the failure>". The work holds the write lock: whatever needs no
// vault (encrypting, decrypting, generating, formatting) belongs before or after it.
//
// The anomalies a call recorded before its transaction was lost (and their revocations) are
// written again on their own, statement by statement. Once a call has decided to revoke the
// token, every later call of that token (AgentToken, and its copies) is refused with "Invalid or
// expired token": in the deciding call's group by its steps, after it at once, before any
// transaction (no vault is needed to refuse it). A revocation that did not reach the vault is
// written again on its own (revocation_retry.hpp), at each such call and by itself, until it
// does.
// Use is counted exactly for the calls granted: a refused call is not counted, a granted call
// whose own work fails stays counted. The password-vault tools count no use.

#include <concepts>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "vault/agent_access/access_error.hpp"
#include "vault/agent_access/guard.hpp"
#include "vault/agent_access/token_gate.hpp"
#include "vault/agent_access/validators.hpp"
#include "vault/db/pool.hpp"

namespace vault::agent_access {

struct ProjectResource {
  std::string_view project_id;
  ResourceKind kind = ResourceKind::Secrets;
  RequiredAccess access = RequiredAccess::Read;
};

struct ProjectsInScope {};

struct PasswordVault {
  std::string_view tool;         // the audit row's action and, when rate limited, the limiter's key
  std::string_view resource;     // the audit row's resource text
  std::string_view client_name;  // the audit row's details
  bool needs_password_read = true;
  bool rate_limited = false;
};

struct WritePolicyStep {
  std::string_view tool;
  bool confirm = false;
};

struct AccessSteps {
  std::variant<ProjectResource, ProjectsInScope, PasswordVault> target;
  std::optional<WritePolicyStep> write_policy;
  std::vector<ScreenedText> screened;
  bool allow_untrusted_input = false;
};

// What the call's own work may ask once its steps have passed, inside the same transaction.
class GrantedAccess {
 public:
  GrantedAccess(db::Connection& db, const GatedToken& token, const UnixClock& clock)
      : db_(db), token_(token), clock_(clock) {}

  // The quiet filter of the project tools: true when the token may use the project (its agent
  // switch, the scope, a permission of any resource at read level), and that use is counted;
  // false for every refusal, which records nothing. The failure "Access check failed: <text>" when
  // the database fails.
  std::expected<bool, AccessError> may_use_project(std::string_view project_id);

 private:
  db::Connection& db_;
  const GatedToken& token_;
  const UnixClock& clock_;
};

namespace detail {
// A granted call's work; true when it succeeded, so that its writes stand.
using GrantedWork = std::function<bool(db::Connection&, GrantedAccess&)>;
std::expected<void, AccessError> run_checks(const db::Pool& pool, const AgentToken& token, const AccessSteps& steps,
                                            const GrantedWork& work, const UnixClock& clock);
}  // namespace detail

// Runs `steps` for the configured token (see above); success once the grant has committed.
inline std::expected<void, AccessError> check_access(const db::Pool& pool, const AgentToken& token,
                                                     const AccessSteps& steps, const UnixClock& clock = unix_now) {
  return detail::run_checks(pool, token, steps, {}, clock);
}

// Runs `steps`, then `work` (returning a std::expected of its own) on the transaction's
// connection; what the work produced, its own failure included, once the transaction has
// committed. The checks' refusal or failure, or "Database error: <text>" when the transaction was
// lost.
template <typename Work>
  requires std::invocable<Work&, db::Connection&, GrantedAccess&>
auto check_access(const db::Pool& pool, const AgentToken& token, const AccessSteps& steps, Work&& work,
                  const UnixClock& clock = unix_now)
    -> std::expected<std::invoke_result_t<Work&, db::Connection&, GrantedAccess&>, AccessError> {
  using Result = std::invoke_result_t<Work&, db::Connection&, GrantedAccess&>;
  std::optional<Result> produced;
  auto checked = detail::run_checks(
      pool, token, steps,
      [&](db::Connection& db, GrantedAccess& granted) {
        produced.emplace(work(db, granted));
        return produced->has_value();
      },
      clock);
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (!produced) return std::unexpected(internal("Access check failed: the call's work did not run"));
  return std::move(*produced);
}

}  // namespace vault::agent_access
