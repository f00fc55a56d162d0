/*
 * Table-driven tests that build a small vault database for each case and run check_access against
 * it at the fixed time kNow. Each answer is rendered as text ("ok", "visible" or "hidden", or
 * "code message") and compared with the expected text. The Vault fixture seeds projects p1 and p2
 * and one agent token row, and each case's setup then changes settings or rows before the first
 * check opens the pool. resource_outcome drives a ProjectResource target, and project_outcome
 * drives the ProjectsInScope filter through a may_use_project callback. Several tests also read
 * back use counts, revocation flags, anomaly rows and tracked projects to check what a call wrote,
 * and the last test calls password_read_refusal directly on a row held in memory.
 */
#include "vault/agent_access/validators.hpp"

#include "vault/agent_access/access.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "vault/agent_access/access_fixture.hpp"
#include "vault/agent_permissions/permission.hpp"

namespace {

using namespace access_test;
using vault::agent_access::check_access;
using vault::agent_access::GrantedAccess;
using vault::agent_access::ProjectResource;
using vault::agent_access::ProjectsInScope;
using vault::agent_access::RequiredAccess;
using vault::agent_access::ResourceKind;
using vault_test::VaultFixture;

// The token text that every Vault stores and every check presents. The Vault constructor
// overwrites row.token with it, so a case's TokenRow never changes the text, and cases that need
// an unknown token delete the row instead.
constexpr const char* kToken = "kld_agent_validator_token";

// The defaults make an empty {} a read of secrets in the token's home project p1, which the
// default token row grants ("own project" answers "ok"). Cases name only the field they change.
struct Call {
  std::string project = "p1";
  ResourceKind kind = ResourceKind::Secrets;
  RequiredAccess access = RequiredAccess::Read;
};

// A vault with projects p1 and p2 and the token as given (its text is kToken, its id "t1" and
// its home project p1 unless the record says otherwise).
struct Vault : VaultFixture {
  // project returns the fixture, so the two calls chain. id and project_id are filled only when
  // the case left them unset, so a case may name another home project. A case that needs a NULL
  // column must update the row in its setup, as "home project NULL" does.
  explicit Vault(TokenRow row = {}) {
    project({.id = "p1"}).project({.id = "p2"});
    row.token = kToken;
    if (!row.id) row.id = "t1";
    if (!row.project_id) row.project_id = "p1";
    agent_token(row);
  }
  // Both helpers read only row t1 and return the column as text. Tests that add more rows or drop
  // the id query the table directly instead.
  std::string use_count() { return value(db(), "SELECT use_count FROM agent_tokens WHERE id = 't1'"); }
  std::string revoked() { return value(db(), "SELECT revoked FROM agent_tokens WHERE id = 't1'"); }
  // The pool the checks run on, opened at the first check (after the case's own setup).
  const vault::db::Pool& pool() {
    // The pool is opened lazily so that a setup which drops, renames or rebuilds tables runs
    // before any connection exists. A failed open surfaces through value() rather than as a check
    // answer.
    if (!pool_) pool_ = vault::db::Pool::open(path().string()).value();
    return *pool_;
  }

 private:
  // Empty until the first pool() call. After that, every check made on the same Vault reuses it.
  std::optional<vault::db::Pool> pool_;
};

// The gate and resource check's answer: "ok", or the error.
std::string resource_outcome(Vault& v, const Call& call) {
  // A single-step call: no write policy and no screened input, with at(kNow) as the clock, so
  // expiry and tracking times compare against kNow.
  auto checked = check_access(v.pool(), kToken,
                              {.target = ProjectResource{.project_id = call.project, .kind = call.kind, .access = call.access}},
                              at(kNow));
  // show renders an error as its code followed by its message, for example "-32001 Token has
  // expired".
  return checked ? "ok" : show(checked.error());
}

// The project filter's answer for one project: "visible", "hidden", or the error of the call.
std::string project_outcome(Vault& v, const std::string& project) {
  // With a callback, check_access returns a nested result. The outer error is the gate's refusal
  // or failure for the whole call. The inner result is the callback's own: a bool for visible or
  // hidden, or an error such as an unreadable project switch.
  auto usable = check_access(
      v.pool(), kToken, {.target = ProjectsInScope{}},
      [&](vault::db::Connection&, GrantedAccess& granted) { return granted.may_use_project(project); }, at(kNow));
  // Gate errors, such as the switch being off, a revoked token or a missing table.
  if (!usable) return show(usable.error());
  // Callback errors, for example "-32603 Access check failed" when agent_enabled holds text.
  if (!*usable) return show(usable->error());
  return **usable ? "visible" : "hidden";
}

// token seeds the Vault constructor, and setup runs after it but before the pool opens. call
// describes the request, and expected is the whole rendered answer.
struct ValidatorCase {
  const char* name;
  TokenRow token;
  std::function<void(Vault&)> setup;
  Call call;
  std::string expected;
};

// A setup that changes nothing.
const auto none = [](Vault&) {};

// Cases for the switches, the token row and the scope. Expiry is inclusive: expires_at == kNow
// passes, while kNow - 1 answers "Token has expired". A project switch passes only as shown by
// "ok": NULL and 2 both refuse, while a project with no row at all passes. Scope names match
// exactly, so "Global", "PROJECT" and "" refuse. A NULL scope behaves like "project", and "branch"
// behaves like it too, allowing only the home project. A NULL home project refuses even the
// default call.
std::vector<ValidatorCase> switch_token_and_scope_cases() {
  // For a global token, allowed_projects restricts only when it is a JSON array of strings,
  // matched case-sensitively. A missing, empty, blank or "[]" text lifts the restriction. Any
  // other text, including JSON null, numbers, an object, trailing text or a NUL byte, answers the
  // generic "Access denied for this project/resource" rather than the scope message. A
  // project-scope token ignores the list entirely, even "oops".
  return {
      {"own project", {}, none, {}, "ok"},
      {"agent switch off", {}, [](Vault& v) { v.settings({.enabled = 0}); }, {}, "-32001 Agent bridge is disabled in settings"},
      {"agent switch unreadable", {}, [](Vault& v) { v.exec("UPDATE agent_settings SET enabled = 'on'"); }, {},
       "-32603 Agent settings error: mismatched types; column \"enabled\" holds TEXT, expected INTEGER"},
      {"tool access off", {}, [](Vault& v) { v.settings({.agent_tool_access_enabled = 0}); }, {},
       "-32001 Agentic tool access is disabled in settings"},
      {"project switch NULL", {}, [](Vault& v) { v.exec("UPDATE projects SET agent_enabled = NULL WHERE id = 'p1'"); },
       {}, "-32001 Agent access is disabled for this project"},
      {"project switch 2", {}, [](Vault& v) { v.exec("UPDATE projects SET agent_enabled = 2 WHERE id = 'p1'"); }, {},
       "-32001 Agent access is disabled for this project"},
      // The gate comes first: a token it does not find is refused before the project's switch.
      {"token gone, project switch off", {.token = ""},
       [](Vault& v) { v.exec("UPDATE projects SET agent_enabled = 0; DELETE FROM agent_tokens"); }, {},
       "-32001 Invalid or expired token"},
      {"project switch unreadable", {}, [](Vault& v) { v.exec("UPDATE projects SET agent_enabled = 'x' WHERE id = 'p1'"); },
       {}, "-32603 Access check failed: mismatched types; column \"agent_enabled\" holds TEXT, expected INTEGER"},
      {"project without a row passes its switch", {.scope_type = "global"}, none, {.project = "unlisted"}, "ok"},
      {"unknown token", {}, [](Vault& v) { v.exec("DELETE FROM agent_tokens"); }, {}, "-32001 Invalid or expired token"},
      {"revoked token", {.revoked = 1}, none, {}, "-32001 Invalid or expired token"},
      {"expires now", {.expires_at = kNow}, none, {}, "ok"},
      {"expired a second ago", {.expires_at = kNow - 1}, none, {}, "-32001 Token has expired"},
      {"permissions stored as a number", {}, [](Vault& v) { v.exec("UPDATE agent_tokens SET permissions = x'7277'"); }, {},
       "-32603 Database error: mismatched types; column \"permissions\" holds BLOB, expected TEXT"},
      {"scope NULL is project", {.scope_type = std::nullopt}, none, {}, "ok"},
      {"scope NULL, foreign project", {.scope_type = std::nullopt}, none, {.project = "p2"},
       "-32001 Token does not have access to this project"},
      {"branch scope, own project", {.scope_type = "branch"}, none, {}, "ok"},
      {"branch scope, foreign project", {.scope_type = "branch"}, none, {.project = "p2"},
       "-32001 Token does not have access to this project"},
      {"scope Global", {.scope_type = "Global"}, none, {}, "-32001 Token does not have access to this project"},
      {"scope PROJECT", {.scope_type = "PROJECT"}, none, {}, "-32001 Token does not have access to this project"},
      {"scope empty", {.scope_type = ""}, none, {}, "-32001 Token does not have access to this project"},
      {"home project NULL", {}, [](Vault& v) { v.exec("UPDATE agent_tokens SET project_id = NULL"); }, {},
       "-32001 Token does not have access to this project"},
      {"global, no list", {.scope_type = "global"}, none, {.project = "p2"}, "ok"},
      {"global, empty text", {.scope_type = "global", .allowed_projects = ""}, none, {.project = "p2"}, "ok"},
      {"global, empty list", {.scope_type = "global", .allowed_projects = "[]"}, none, {.project = "p2"}, "ok"},
      {"global, listed", {.scope_type = "global", .allowed_projects = R"(["a","p2"])"}, none, {.project = "p2"}, "ok"},
      {"global, not listed", {.scope_type = "global", .allowed_projects = R"(["p1"])"}, none, {.project = "p2"},
       "-32001 Token does not have access to this project"},
      {"global, listed in another case", {.scope_type = "global", .allowed_projects = R"(["P2"])"}, none,
       {.project = "p2"}, "-32001 Token does not have access to this project"},
      // A present but malformed list refuses instead of lifting the restriction.
      {"global, malformed list", {.scope_type = "global", .allowed_projects = "[\"p2\""}, none, {.project = "p2"},
       "-32001 Access denied for this project/resource"},
      {"global, JSON null", {.scope_type = "global", .allowed_projects = "null"}, none, {.project = "p2"},
       "-32001 Access denied for this project/resource"},
      {"global, list of numbers", {.scope_type = "global", .allowed_projects = "[1,2]"}, none, {.project = "p2"},
       "-32001 Access denied for this project/resource"},
      {"global, list with a non-text", {.scope_type = "global", .allowed_projects = R"(["p2",3])"}, none,
       {.project = "p2"}, "-32001 Access denied for this project/resource"},
      {"global, an object", {.scope_type = "global", .allowed_projects = R"({"p2":true})"}, none, {.project = "p2"},
       "-32001 Access denied for this project/resource"},
      {"global, blank text", {.scope_type = "global", .allowed_projects = " \t "}, none, {.project = "p2"}, "ok"},
      // The list is read whole: what follows a NUL byte is not cut off, and the text is no list.
      {"global, empty list, NUL, a list", {.scope_type = "global", .allowed_projects = std::string("[]\0[\"p3\"]", 9)},
       none, {.project = "p2"}, "-32001 Access denied for this project/resource"},
      {"global, listed, NUL", {.scope_type = "global", .allowed_projects = std::string("[\"p2\"]\0", 7)}, none,
       {.project = "p2"}, "-32001 Access denied for this project/resource"},
      {"global, listed, then more", {.scope_type = "global", .allowed_projects = R"(["p2"] ["p3"])"}, none,
       {.project = "p3"}, "-32001 Access denied for this project/resource"},
      // allowed_projects limits global tokens only.
      {"project scope ignores a malformed list", {.allowed_projects = "oops"}, none, {}, "ok"},
  };
}

// Each case gets a fresh Vault, so writes from one case never reach the next. The case name is
// streamed on failure.
TEST(ValidateResourceAccess, SwitchesTokenRowAndScope) {
  for (const auto& c : switch_token_and_scope_cases()) {
    Vault vault(c.token);
    c.setup(vault);
    EXPECT_EQ(resource_outcome(vault, c.call), c.expected) << c.name;
  }
}

// The gate and the check read the switches and the token's row once, in one transaction: each
// still answers, and writes, as it does on its own. What a call answered (the number of
// permissions the gate parsed, or the error), then the token's use count and revocation, the
// anomalies and the tracked projects.
TEST(CheckResourceAccess, TheGateAndTheCheckAnswerAndWriteInOnePass) {
  // Renders "answer | use_count,revoked for each row, joined by ';' | anomalies N | tracked M".
  // COALESCE makes a NULL column visible as the text NULL instead of dropping the row from
  // group_concat.
  const auto answered_and_written = [](Vault& v, const Call& call) {
    const std::string answered = resource_outcome(v, call);  // before anything is read back
    return answered + " | " +
           value(v.db(), "SELECT group_concat(COALESCE(use_count, 'NULL') || ',' || COALESCE(revoked, 'NULL'), ';') "
                         "FROM agent_tokens") +
           " | anomalies " + std::to_string(v.count("agent_anomalies")) + " | tracked " +
           std::to_string(v.count("agent_project_access"));
  };
  // The suffix every refusal in this table shows on the single-row vault: use count 0, not
  // revoked, no anomaly row, no tracked project.
  const std::string nothing_written = " | 0,0 | anomalies 0 | tracked 0";
  // A grant for the default project-scope token counts one use ("1,0") but tracks no project. The
  // "(has: ...)" text quotes whatever text was decided on, which is the raw permissions or, for
  // "override narrows", the override's 'r'. A malformed or NUL-bearing override refuses outright
  // instead of falling back to the token's letters.
  const ValidatorCase cases[] = {
      {"MCP switch off", {}, [](Vault& v) { v.settings({.mcp_enabled = 0}); }, {},
       "-32001 MCP server is disabled in settings" + nothing_written},
      {"legacy letters", {.permissions = "rw"}, none, {}, "ok | 1,0 | anomalies 0 | tracked 0"},
      {"scoped grant", {.permissions = "keldris:secrets:read"}, none, {}, "ok | 1,0 | anomalies 0 | tracked 0"},
      {"scoped, wrong letter", {.permissions = "keldris:secrets:read"}, none, {.access = RequiredAccess::Write},
       "-32001 Token does not have 'w' permission for secrets (has: 'keldris:secrets:read')" + nothing_written},
      {"override narrows", {.permissions = "keldris:secrets:readwrite", .resource_permissions = R"({"secrets":"r"})"},
       none, {.access = RequiredAccess::Write},
       "-32001 Token does not have 'w' permission for secrets (has: 'r')" + nothing_written},
      {"malformed override", {.permissions = "keldris:secrets:read", .resource_permissions = "{"}, none, {},
       "-32001 Access denied for this project/resource" + nothing_written},
      // An override text holding a NUL byte grants nothing: not the token's own letters either.
      {"override after a NUL byte", {.permissions = "rw", .resource_permissions = std::string("[]\0{\"secrets\":\"r\"}", 18)},
       none, {.access = RequiredAccess::Write}, "-32001 Access denied for this project/resource" + nothing_written},
      {"override with a NUL byte inside", {.permissions = "rw", .resource_permissions = std::string("{\"secrets\":\"rw\"}\0", 17)},
       none, {}, "-32001 Access denied for this project/resource" + nothing_written},
      {"scope refusal revokes", {.permissions = "keldris:secrets:read"},
       [](Vault& v) { v.settings({.agent_auto_revoke_on_anomaly = 1}); }, {.project = "p2"},
       "-32001 Token does not have access to this project | 0,1 | anomalies 1 | tracked 0"},
      // A threshold below 2 counts as 1: the second project within the hour is unusual.
      {"unusual project revokes", {.permissions = "keldris:secrets:read", .scope_type = "global"},
       [](Vault& v) {
         // A threshold of 0 acts as 1 (see the comment above), so the call for p2 is the second
         // distinct project and is unusual.
         v.settings({.agent_auto_revoke_on_anomaly = 1, .agent_anomaly_project_threshold = 0});
         // Seeds one tracked-project row for t1 and p1, with values in the table's own column
         // order. The "tracked 1" expected below is this seeded row, since the revoking call adds
         // none.
         v.exec("INSERT INTO agent_project_access VALUES ('t1', 'p1', 0, " + std::to_string(kNow) + ", 1)");
       },
       // The call that revokes is neither counted nor tracked.
       {.project = "p2"}, "-32001 Invalid token | 0,1 | anomalies 1 | tracked 1"},
      {"restriction of another type", {.permissions = "keldris:secrets:read"},
       [](Vault& v) { v.exec("UPDATE agent_tokens SET allowed_projects = x'00'"); }, {},
       "-32603 Database error: mismatched types; column \"allowed_projects\" holds BLOB, expected TEXT" +
           nothing_written},
      {"address restriction of another type", {.permissions = "keldris:secrets:read"},
       [](Vault& v) { v.exec("UPDATE agent_tokens SET ip_whitelist = 7"); }, {},
       "-32001 Token restriction 'ip_whitelist' cannot be enforced by this server; remove it in the desktop "
       "application to use this token" + nothing_written},
  };
  // Same fresh-vault loop as the switch cases, with the rendered writes appended to the answer.
  for (const auto& c : cases) {
    Vault vault(c.token);
    c.setup(vault);
    EXPECT_EQ(answered_and_written(vault, c.call), c.expected) << c.name;
  }
}

TEST(ValidateResourceAccess, PermissionLettersCountOnlyInsidePermissionCodes) {
  using K = ResourceKind;
  using A = RequiredAccess;
  // nullopt stores NULL in the column, and for permissions it renders as "(has: '')", the same as
  // an empty text.
  struct LetterCase {
    std::optional<std::string> permissions;
    std::optional<std::string> overrides;
    Call call;
    std::string expected;
  };
  // Overrides are JSON keyed by the exact kind name: "Secrets" is ignored, a null value falls back
  // to the token's text, and "" replaces it with nothing. An eight-entry array whose first entry
  // is "r" narrows secrets, while a two-entry array, a non-text value or broken JSON refuses. ""
  // and "[]" change nothing.
  const LetterCase cases[] = {
      {"rw", {}, {.access = A::Read}, "ok"},
      {"rw", {}, {.access = A::Write}, "ok"},
      {"rw", {}, {.access = A::Delete}, "-32001 Token does not have 'd' permission for secrets (has: 'rw')"},
      {"r", {}, {.access = A::Write}, "-32001 Token does not have 'w' permission for secrets (has: 'r')"},
      {"rwd", {}, {.access = A::Delete}, "ok"},
      {"wd", {}, {.access = A::Delete}, "ok"},
      {"wd", {}, {.access = A::Read}, "-32001 Token does not have 'r' permission for secrets (has: 'wd')"},
      {"read", {}, {.access = A::Read}, "ok"},
      {"read", {}, {.access = A::Delete}, "-32001 Token does not have 'd' permission for secrets (has: 'read')"},
      {"readwrite", {}, {.access = A::Write}, "ok"},
      {"read_write_delete", {}, {.access = A::Delete}, "ok"},
      {"passwords", {}, {.access = A::Write}, "-32001 Token does not have 'w' permission for secrets (has: 'passwords')"},
      {"passwords", {}, {.access = A::Read}, "-32001 Token does not have 'r' permission for secrets (has: 'passwords')"},
      {"read,write", {}, {.access = A::Write}, "-32001 Token does not have 'w' permission for secrets (has: 'read,write')"},
      {"r, tooling", {}, {.access = A::Read}, "ok"},
      {"r, tooling", {}, {.access = A::Write}, "-32001 Token does not have 'w' permission for secrets (has: 'r, tooling')"},
      {"tooling", {}, {.kind = K::Schemas}, "-32001 Token does not have 'r' permission for schemas (has: 'tooling')"},
      {"r w", {}, {.access = A::Write}, "ok"},
      {"R", {}, {.access = A::Read}, "-32001 Token does not have 'r' permission for secrets (has: 'R')"},
      {"rwx", {}, {.access = A::Read}, "-32001 Token does not have 'r' permission for secrets (has: 'rwx')"},
      {"write", {}, {.access = A::Read}, "-32001 Token does not have 'r' permission for secrets (has: 'write')"},
      {"drawer", {}, {.access = A::Delete}, "-32001 Token does not have 'd' permission for secrets (has: 'drawer')"},
      {",, ,", {}, {.access = A::Read}, "-32001 Token does not have 'r' permission for secrets (has: ',, ,')"},
      {"r,\u3000w", {}, {.access = A::Write}, "ok"},
      {std::nullopt, {}, {.access = A::Read}, "-32001 Token does not have 'r' permission for secrets (has: '')"},
      {"", {}, {.access = A::Read}, "-32001 Token does not have 'r' permission for secrets (has: '')"},
      // Scoped text is decided from its entries for the kind of the call.
      {"keldris:secrets:rw", {}, {.access = A::Write}, "ok"},
      {"keldris:secrets:rw", {}, {.access = A::Delete},
       "-32001 Token does not have 'd' permission for secrets (has: 'keldris:secrets:rw')"},
      {"keldris:secrets:rw", {}, {.kind = K::Schemas},
       "-32001 Token does not have 'r' permission for schemas (has: 'keldris:secrets:rw')"},
      {"keldris:schemas:read", {}, {.kind = K::Schemas, .access = A::Delete},
       "-32001 Token does not have 'd' permission for schemas (has: 'keldris:schemas:read')"},
      {"keldris:secrets:r keldris:schemas:rwd", {}, {.kind = K::Schemas, .access = A::Delete}, "ok"},
      {"keldris:passwords:rwd", {}, {.kind = K::Notes, .access = A::Read},
       "-32001 Token does not have 'r' permission for notes (has: 'keldris:passwords:rwd')"},
      // Overrides replace the text for their kind only.
      {"rw", R"({"secrets":"r"})", {.access = A::Write}, "-32001 Token does not have 'w' permission for secrets (has: 'r')"},
      {"rw", R"({"secrets":"r"})", {.kind = K::Schemas, .access = A::Write}, "ok"},
      {"rw", R"({"secrets":""})", {.access = A::Read}, "-32001 Token does not have 'r' permission for secrets (has: '')"},
      {"r", R"({"secrets":"rwd"})", {.access = A::Delete}, "ok"},
      {"rw", R"({"secrets":null})", {.access = A::Write}, "ok"},
      {"rw", R"({"Secrets":"r"})", {.access = A::Write}, "ok"},
      {"rw", R"(["r",null,null,null,null,null,null,null])", {.access = A::Write},
       "-32001 Token does not have 'w' permission for secrets (has: 'r')"},
      {"rw", "", {.access = A::Write}, "ok"},
      {"rw", "[]", {.access = A::Write}, "ok"},
      // A present but malformed override record refuses.
      {"rw", R"({"secrets":"r")", {.access = A::Read}, "-32001 Access denied for this project/resource"},
      {"rw", R"({"secrets":7})", {.kind = K::Schemas}, "-32001 Access denied for this project/resource"},
      {"rw", R"(["r","rw"])", {.access = A::Read}, "-32001 Access denied for this project/resource"},
  };
  // Only permissions and overrides vary, so each case keeps project scope and home project p1. The
  // failure message shows NULL for nullopt and the access enum as its integer.
  for (const auto& c : cases) {
    Vault vault({.permissions = c.permissions, .resource_permissions = c.overrides});
    EXPECT_EQ(resource_outcome(vault, c.call), c.expected)
        << "permissions '" << c.permissions.value_or("NULL") << "', overrides '" << c.overrides.value_or("NULL")
        << "', access " << static_cast<int>(c.call.access);
  }
}

// use_count starts NULL and the first grant makes it 1, so NULL counts as 0. The two refusals
// below, one by a missing letter and one by a foreign project, leave it at 1, and the next grant
// makes it 2.
TEST(ValidateResourceAccess, AGrantCountsTheUseARefusalDoesNot) {
  Vault vault({.use_count = std::nullopt});
  ASSERT_EQ(resource_outcome(vault, {}), "ok");
  EXPECT_EQ(vault.use_count(), "1");
  // A grant also stamps last_used_at with the call's time, kNow.
  EXPECT_EQ(value(vault.db(), "SELECT last_used_at FROM agent_tokens"), std::to_string(kNow));
  // Only the six-character code is compared, so the refusal wording is not pinned here.
  ASSERT_EQ(resource_outcome(vault, {.access = RequiredAccess::Delete}).substr(0, 6), "-32001");
  ASSERT_EQ(resource_outcome(vault, {.project = "p2"}).substr(0, 6), "-32001");
  EXPECT_EQ(vault.use_count(), "1");
  ASSERT_EQ(resource_outcome(vault, {}), "ok");
  EXPECT_EQ(vault.use_count(), "2");
}

// A grant is the whole list of a call's steps: a write the policy refuses, or the guard blocks,
// is counted no more than one the letters refuse.
TEST(ValidateResourceAccess, ACallRefusedByALaterStepCountsNothing) {
  // A write of secrets in p1 with a write-policy step named "secrets_set" whose flag is false, and
  // one screened input labelled "secret value".
  const auto write = [](Vault& v, std::string_view value) {
    auto checked = check_access(v.pool(), kToken,
                                {.target = ProjectResource{.project_id = "p1", .access = RequiredAccess::Write},
                                 .write_policy = vault::agent_access::WritePolicyStep{"secrets_set", false},
                                 .screened = {{"secret value", value}}},
                                at(kNow));
    return checked ? "ok" : show(checked.error());
  };
  Vault vault({.permissions = "rw"});
  vault.settings({.mcp_write_policy = "confirm"});
  // Under the "confirm" policy the unconfirmed write is refused before any use is counted.
  EXPECT_EQ(write(vault, "v"), "-32001 Write policy requires confirmation for secrets_set. Retry with confirm=true.");
  vault.settings({.mcp_write_policy = "allow"});
  // Under the "allow" policy the policy passes, but the screened text "jailbreak" is blocked by
  // the guard.
  EXPECT_TRUE(write(vault, "jailbreak").starts_with("-32001 Input blocked by prompt-injection guard for "));
  // Neither refusal counted a use, although the token's letters allowed the write both times.
  EXPECT_EQ(vault.use_count(), "0");
  EXPECT_EQ(write(vault, "v"), "ok");
  EXPECT_EQ(vault.use_count(), "1");
}

// Without automatic revocation, a scope refusal still writes one high-severity anomaly naming p2
// and kNow, with action_taken NULL, and leaves the token active. With revocation on, the same
// refusal revokes the token, and even a call in its own project then fails at the gate.
TEST(ValidateResourceAccess, AScopeRefusalRecordsAnAnomalyAndMayRevoke) {
  Vault vault;
  ASSERT_EQ(resource_outcome(vault, {.project = "p2"}), "-32001 Token does not have access to this project");
  EXPECT_EQ(value(vault.db(),
                  "SELECT token_id || '|' || anomaly_type || '|' || severity || '|' || project_id || '|' || details "
                  "|| '|' || detected_at || '|' || COALESCE(action_taken, 'NULL') FROM agent_anomalies"),
            "t1|unauthorized_project_access_attempt|high|p2|Token attempted resource access to a project outside "
            "its scope.|" + std::to_string(kNow) + "|NULL");
  EXPECT_EQ(vault.revoked(), "0");

  vault.settings({.agent_auto_revoke_on_anomaly = 1});
  ASSERT_EQ(resource_outcome(vault, {.project = "p2"}), "-32001 Token does not have access to this project");
  EXPECT_EQ(vault.revoked(), "1");
  EXPECT_EQ(resource_outcome(vault, {}), "-32001 Invalid or expired token");
}

// A vault whose settings columns are named in another letter case reads the same settings: the
// call that leaves the token's scope still revokes it, and the guard and write policy still hold.
TEST(ValidateResourceAccess, SettingsColumnsNamedInAnyCaseStillRevokeAndRefuse) {
  // Runs once with the settings columns in their usual case and once with them renamed by
  // settings_columns_in_case, after the settings are written.
  for (const bool mixed : {false, true}) {
    Vault vault({.permissions = "rw"});
    vault.settings({.mcp_write_policy = "confirm", .agent_auto_revoke_on_anomaly = 1});
    settings_columns_in_case(vault, mixed);
    // The write runs before the out-of-scope call because that call revokes the token, and a
    // revoked token would be refused at the gate instead of by the write policy.
    auto written = check_access(vault.pool(), kToken,
                                {.target = ProjectResource{.project_id = "p1", .access = RequiredAccess::Write},
                                 .write_policy = vault::agent_access::WritePolicyStep{"secrets_set", false}},
                                at(kNow));
    EXPECT_EQ(written ? "ok" : show(written.error()),
              "-32001 Write policy requires confirmation for secrets_set. Retry with confirm=true.")
        << mixed;
    EXPECT_EQ(resource_outcome(vault, {.project = "p2"}), "-32001 Token does not have access to this project");
    EXPECT_EQ(vault.revoked(), "1") << mixed;
    EXPECT_EQ(value(vault.db(), "SELECT action_taken FROM agent_anomalies"), "token_revoked") << mixed;
  }
}

// The transaction that held a refusal's anomaly is lost (its commit fails): the refusal stands,
// and the revocation the anomaly asked for is written again on its own. The vault here refuses
// the commit of any transaction that added an anomaly row (a deferred foreign key the row's
// trigger breaks), and any anomaly row written on its own.
TEST(ValidateResourceAccess, ARevocationWhoseTransactionIsLostIsWrittenAgain) {
  Vault vault;
  vault.settings({.agent_auto_revoke_on_anomaly = 1});
  // The foreign key is deferred, so the trigger's insert succeeds and only the commit fails. Zero
  // anomaly rows shows that both the lost transaction and the separate anomaly write were refused,
  // while the revocation still landed.
  vault.exec("CREATE TABLE broken (project_id TEXT REFERENCES projects(id) DEFERRABLE INITIALLY DEFERRED); "
             "CREATE TRIGGER anomaly_breaks AFTER INSERT ON agent_anomalies BEGIN "
             "INSERT INTO broken VALUES ('no such project'); END");
  EXPECT_EQ(resource_outcome(vault, {.project = "p2"}), "-32001 Token does not have access to this project");
  EXPECT_EQ(vault.revoked(), "1");
  EXPECT_EQ(vault.count("agent_anomalies"), 0);
  EXPECT_EQ(resource_outcome(vault, {}), "-32001 Invalid or expired token");
}

// Two unrevoked rows hold the token's hash (a vault whose table does not keep the hash unique):
// the automatic revocation takes the token out of service, not the one row the gate happened to
// find, and closes the sessions of both rows.
TEST(ValidateResourceAccess, ARevocationRevokesEveryRowOfTheToken) {
  Vault vault;
  // The table is rebuilt with CREATE TABLE ... AS SELECT, which copies the rows but not the
  // constraints, so a second row with the same token can be inserted.
  vault.exec("ALTER TABLE agent_tokens RENAME TO unique_tokens; CREATE TABLE agent_tokens AS SELECT * FROM unique_tokens; "
             "DROP TABLE unique_tokens");
  // t2 holds the same token as t1, while t3 holds a different token and must stay untouched along
  // with its session s3.
  vault.agent_token({.token = kToken, .id = "t2", .project_id = "p1"});
  vault.agent_token({.token = "another token", .id = "t3", .project_id = "p1"});
  vault.exec("INSERT INTO extension_sessions (id, token_id, is_active) VALUES ('s1', 't1', 1), ('s2', 't2', 1), "
             "('s3', 't3', 1)");
  vault.settings({.agent_auto_revoke_on_anomaly = 1});
  ASSERT_EQ(resource_outcome(vault, {.project = "p2"}), "-32001 Token does not have access to this project");
  EXPECT_EQ(value(vault.db(), "SELECT group_concat(id || ':' || revoked, ' ') FROM (SELECT * FROM agent_tokens ORDER BY id)"),
            "t1:1 t2:1 t3:0");
  EXPECT_EQ(value(vault.db(),
                  "SELECT group_concat(id || ':' || is_active, ' ') FROM (SELECT * FROM extension_sessions ORDER BY id)"),
            "s1:0 s2:0 s3:1");
  EXPECT_EQ(resource_outcome(vault, {}), "-32001 Invalid or expired token");
}

TEST(ValidateResourceAccess, MalformedRestrictionsRecordNoAnomaly) {
  // allowed_projects cannot be parsed, so the call is refused with the generic denial. Unlike a
  // scope refusal, it writes no anomaly and does not revoke, even with automatic revocation on.
  Vault vault({.scope_type = "global", .allowed_projects = "not json"});
  vault.settings({.agent_auto_revoke_on_anomaly = 1});
  ASSERT_EQ(resource_outcome(vault, {}), "-32001 Access denied for this project/resource");
  EXPECT_EQ(vault.count("agent_anomalies"), 0);
  EXPECT_EQ(vault.revoked(), "0");
}

// A global token, threshold 3, automatic revocation on: the fourth new project within the hour
// revokes the token, and that very call is refused so nothing of the project is handed out.
TEST(ValidateResourceAccess, ACallWhoseOwnTrackingRevokesTheTokenIsRefused) {
  // Tracing the calls: p1, p2 and p3 are three distinct projects, and the second p1 is a repeat
  // that adds nothing. p4 is then a new project after 3 distinct ones within the hour, so it is
  // refused as "Invalid token", the token is revoked by "anomaly_engine", and later calls fail at
  // the gate.
  Vault vault({.scope_type = "global"});
  vault.project({.id = "p3"}).project({.id = "p4"});
  vault.settings({.agent_auto_revoke_on_anomaly = 1, .agent_anomaly_project_threshold = 3});
  for (const char* p : {"p1", "p2", "p3", "p1"}) EXPECT_EQ(resource_outcome(vault, {.project = p}), "ok") << p;
  EXPECT_EQ(resource_outcome(vault, {.project = "p4"}), "-32001 Invalid token");
  EXPECT_EQ(vault.revoked(), "1");
  EXPECT_EQ(value(vault.db(), "SELECT revoked_by FROM agent_tokens"), "anomaly_engine");
  EXPECT_EQ(value(vault.db(), "SELECT anomaly_type || '|' || action_taken || '|' || details FROM agent_anomalies"),
            "unusual_project_access|token_revoked|Token accessed a new project 'p4' after touching 3 distinct "
            "projects in the last hour.");
  EXPECT_EQ(resource_outcome(vault, {.project = "p1"}), "-32001 Invalid or expired token");
}

// With revocation left off, the fourth distinct project still passes. The unusual access is
// recorded as a single anomaly and the token stays active.
TEST(ValidateResourceAccess, WithoutAutomaticRevocationTheUnusualCallStillPasses) {
  Vault vault({.scope_type = "global"});
  vault.project({.id = "p3"}).project({.id = "p4"});
  for (const char* p : {"p1", "p2", "p3", "p4"}) EXPECT_EQ(resource_outcome(vault, {.project = p}), "ok") << p;
  EXPECT_EQ(vault.count("agent_anomalies"), 1);
  EXPECT_EQ(vault.revoked(), "0");
}

// Three out-of-scope attempts by a row without an identity: refused at the gate, so nothing is
// written that names no token, and nothing keeps such a token working.
TEST(ValidateResourceAccess, ATokenRowWithoutIdIsRefusedAtTheGate) {
  // With a NULL id, every call answers "Invalid token", even in the token's own project, and
  // nothing is counted. Three out-of-scope attempts write no anomaly, so no anomaly can name a
  // missing id.
  Vault vault({.scope_type = "project"});
  vault.exec("UPDATE agent_tokens SET id = NULL");
  vault.settings({.agent_auto_revoke_on_anomaly = 1});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(resource_outcome(vault, {.project = "p2"}), "-32001 Invalid token");
  EXPECT_EQ(resource_outcome(vault, {}), "-32001 Invalid token");
  EXPECT_EQ(vault.count("agent_anomalies"), 0);
  EXPECT_EQ(value(vault.db(), "SELECT use_count FROM agent_tokens"), "0");
}

// The filter answers hidden for p2 without writing an anomaly or revoking, even with automatic
// revocation on. Of the three calls, only the visible answer counted a use.
TEST(ValidateProjectAccess, AQuietFilterThatNeverRevokes) {
  Vault vault;
  vault.settings({.agent_auto_revoke_on_anomaly = 1});
  EXPECT_EQ(project_outcome(vault, "p2"), "hidden");
  EXPECT_EQ(project_outcome(vault, "p1"), "visible");
  EXPECT_EQ(project_outcome(vault, "p2"), "hidden");
  EXPECT_EQ(vault.count("agent_anomalies"), 0);
  EXPECT_EQ(vault.revoked(), "0");
  EXPECT_EQ(vault.use_count(), "1");
}

// Ten filter calls over five projects each count a use but track no project, so the threshold of 3
// is never reached. The resource call for p3 afterwards is the first tracked project, and it
// passes.
TEST(ValidateProjectAccess, ListingProjectsTracksNothingForAGlobalToken) {
  Vault vault({.scope_type = "global"});
  for (const char* p : {"p3", "p4", "p5"}) vault.project({.id = p});
  vault.settings({.agent_auto_revoke_on_anomaly = 1, .agent_anomaly_project_threshold = 3});
  for (int pass = 0; pass < 2; ++pass) {
    for (const char* p : {"p1", "p2", "p3", "p4", "p5"}) EXPECT_EQ(project_outcome(vault, p), "visible") << p;
  }
  EXPECT_EQ(vault.use_count(), "10");
  EXPECT_EQ(vault.count("agent_project_access"), 0);
  EXPECT_EQ(vault.count("agent_anomalies"), 0);
  EXPECT_EQ(resource_outcome(vault, {.project = "p3"}), "ok");
}

TEST(ValidateProjectAccess, RefusalsAreFalseFailuresAreErrors) {
  struct Case {
    const char* name;
    TokenRow token;
    std::function<void(Vault&)> setup;
    std::string expected;
  };
  // Gate refusals come back as errors, the project filter's own refusals as "hidden", and failures
  // to read data as -32603 errors. The filter ignores overrides, even malformed ones, while a
  // malformed allowed list hides the project. A permissions text holding only scoped entries from
  // a foreign namespace refuses at the gate with "Token has no valid permissions".
  const Case cases[] = {
      {"granted", {}, none, "visible"},
      // The gate refuses the whole call.
      {"switch off", {}, [](Vault& v) { v.settings({.enabled = 0}); }, "-32001 Agent bridge is disabled in settings"},
      {"revoked", {.revoked = 1}, none, "-32001 Invalid or expired token"},
      {"expired", {.expires_at = kNow - 1}, none, "-32001 Token has expired"},
      {"scoped entries that parse to nothing", {.permissions = "other:secrets:rw"}, none,
       "-32001 Token has no valid permissions"},
      {"project switch off", {}, [](Vault& v) { v.exec("UPDATE projects SET agent_enabled = 0"); }, "hidden"},
      {"tooling holds no r", {.permissions = "tooling"}, none, "hidden"},
      {"empty permissions", {.permissions = ""}, none, "hidden"},
      {"scoped projects entry", {.permissions = "keldris:projects:read"}, none, "visible"},
      {"scoped entry of another resource", {.permissions = "keldris:secrets:read"}, none, "visible"},
      {"overrides are not consulted", {.permissions = "r", .resource_permissions = R"({"secrets":""})"}, none, "visible"},
      {"malformed overrides are not consulted", {.permissions = "r", .resource_permissions = "{"}, none, "visible"},
      {"malformed allowed list", {.scope_type = "global", .allowed_projects = "{"}, none, "hidden"},
      {"settings unreadable", {}, [](Vault& v) { v.exec("UPDATE agent_settings SET enabled = x'01'"); },
       "-32603 Agent settings error: mismatched types; column \"enabled\" holds BLOB, expected INTEGER"},
      {"token table missing", {}, [](Vault& v) { v.exec("DROP TABLE agent_tokens"); },
       "-32603 Database error: no such table: agent_tokens"},
      {"project switch unreadable", {}, [](Vault& v) { v.exec("UPDATE projects SET agent_enabled = 'x'"); },
       "-32603 Access check failed: mismatched types; column \"agent_enabled\" holds TEXT, expected INTEGER"},
  };
  // Each case asks about p1, the token's home project, so a hidden answer comes from the switches,
  // the letters or the allowed list rather than from scope.
  for (const auto& c : cases) {
    Vault vault(c.token);
    c.setup(vault);
    EXPECT_EQ(project_outcome(vault, "p1"), c.expected) << c.name;
  }
}

// The read right on passwords, decided on the token's row and the permissions the gate parsed.
TEST(PasswordReadRight, OverrideDecidesThenTheParsedList) {
  using vault::agent_permissions::parse_permissions;
  // The expected text is refusal->message alone, without the numeric code that show adds in the
  // other tests.
  const struct {
    const char* permissions;
    std::optional<std::string> overrides;
    const char* outcome;  // "" for a grant
  } cases[] = {
      {"keldris:passwords:read", std::nullopt, ""},
      {"", std::nullopt, "Token does not have 'r' permission for passwords (has: '')"},  // not by default
      {"none", std::nullopt, "Token does not have 'r' permission for passwords (has: 'none')"},
      {"", R"({"passwords":"r"})", ""},
      {"r", std::nullopt, "Token does not have 'r' permission for passwords (has: 'r')"},
      {"r", R"({"passwords":"rw"})", ""},
      {"r", R"(["r",null,"read",null,null,null,null,null])", ""},
      {"keldris:passwords:rwd", R"({"passwords":"w"})", "Token does not have 'r' permission for passwords (has: 'w')"},
      {"r", R"({"schemas":"r"})", "Token does not have 'r' permission for passwords (has: 'r')"},
      {"keldris:passwords:read", "", ""},
      {"keldris:passwords:read", "[]", ""},
      {"keldris:passwords:read", "{", "Access denied for this project/resource"},
  };
  // An override naming passwords decides first: "w" refuses read even over
  // "keldris:passwords:rwd". Otherwise the parsed list decides, and the bare letter "r" or an
  // override for another kind grants nothing. The eight-entry array with "read" in its third entry
  // grants the read, and "{" refuses.
  for (const auto& c : cases) {
    vault::agent_access::TokenRow row{.permissions = c.permissions, .resource_permissions = c.overrides};
    // read_restrictions runs on the row first, and password_read_refusal is then given the list
    // that parse_permissions builds from the same permissions text.
    vault::agent_access::read_restrictions(row);
    auto refusal = vault::agent_access::password_read_refusal(row, parse_permissions(c.permissions));
    EXPECT_EQ(refusal ? refusal->message : "", c.outcome) << c.permissions << " / " << c.overrides.value_or("NULL");
    // Every refusal in these cases, including the malformed "{", is checked to be of kind Refused.
    if (refusal) {
      EXPECT_EQ(refusal->kind, vault::agent_access::AccessError::Kind::Refused);
    }
  }
}

}  // namespace
