/*
 * Implements the handlers of the secret, environment and project tools and the table that
 * registers them. Each handler but status describes its call in a frame: the target project and
 * kind, the access required, an optional write policy step, texts to screen, and whether the data
 * key is needed. It then hands run_tool two steps, a work step that gets the connection and
 * granted access inside the call's transaction, and a reply step that gets the work's value and
 * the data key. Work that needs no database, such as sealing values or canonicalising a path, runs
 * before run_tool, and its error is carried into the work step so it answers only a granted call.
 * status bypasses run_tool and reads server state and a pool connection directly.
 */
#include "vault/mcp/secrets/secret_tools.hpp"

#include <string>
#include <vector>

#include "vault/agent_access/policy.hpp"
#include "vault/mcp/frame/access_frame.hpp"
#include "vault/mcp/frame/state.hpp"
#include "vault/mcp/secrets/env_export_format.hpp"
#include "vault/mcp/secrets/generate_secret.hpp"
#include "vault/mcp/secrets/project_paths.hpp"
#include "vault/mcp/secrets/secret_queries.hpp"
#include "vault/mcp/secrets/secret_tool_replies.hpp"
#include "vault/mcp/secrets/secret_upsert.hpp"
#include "vault/mcp/shared/secret_environment.hpp"

namespace vault::mcp {
namespace {

using agent_access::RequiredAccess;
using agent_access::ResourceKind;


// Wraps text as a successful outcome; only status builds one itself, since the other handlers
// return run_tool's result.
ToolOutcome reply(std::string text) { return ToolReply{std::move(text)}; }

// The trailing return covers values outside the three named modes, which report as the strictest
// word.
std::string_view policy_word(agent_access::PolicyMode mode) {
  switch (mode) {
    case agent_access::PolicyMode::Allow: return "allow";
    case agent_access::PolicyMode::Confirm: return "confirm";
    case agent_access::PolicyMode::Deny: return "deny";
  }
  return "deny";
}

// Every secret tool targets the project's Secrets resource; only the required access varies.
agent_access::ProjectResource secrets_of(std::string_view project_id, RequiredAccess access) {
  return {.project_id = project_id, .kind = ResourceKind::Secrets, .access = access};
}

}  // namespace

// The work step only reads the stored value; decrypting and injecting happen in the reply step,
// which dereferences the data key pointer. Each reply step here that dereferences key belongs to a
// frame with needs_data_key set.
ToolOutcome secrets_get(const ToolCall& call, const GetSecretRequest& request) {
  return run_tool(
      call.handler, {.access = {.target = secrets_of(request.project_id, RequiredAccess::Read)}, .needs_data_key = true},
      [&](db::Connection& db, agent_access::GrantedAccess&) {
        return find_secret_value(db, request.project_id, request.key);
      },
      [&](const std::optional<StoredValue>& stored, const crypto::DataKey* key) -> WorkResult {
        // A missing key is a normal reply, so the agent learns the key is absent rather than
        // seeing a failure.
        if (!stored) return secret_not_found_reply(request.key);
        if (auto injected = inject_secret(request.key, *stored, *key); !injected) {
          return std::unexpected(injected.error());
        }
        return secret_injected_reply(request.key);
      });
}

// No data key is requested because only key names and types are read, never a value.
ToolOutcome secrets_list(const ToolCall& call, const ListSecretsRequest& request) {
  return run_tool(
      call.handler, {.access = {.target = secrets_of(request.project_id, RequiredAccess::Read)}},
      [&](db::Connection& db, agent_access::GrantedAccess&) { return list_secret_keys(db, request.project_id); },
      [](const SecretListRows& rows, const crypto::DataKey*) -> WorkResult { return secrets_list_reply(rows); });
}

// Values set through this tool are always written with the secret type env_var, and the value is
// screened before anything is stored.
ToolOutcome secrets_set(const ToolCall& call, const SetSecretRequest& request) {
  // Encrypted before the call's transaction; a failure is the call's answer once it is granted.
  const SecretWrite write{request.project_id, request.key, request.value, "env_var"};
  const auto& data_key = call.handler.state().data_key;
  std::expected<std::vector<SealedSecretWrite>, RpcError> sealed;  // without a key the call never stores
  // The single write is viewed as a one-element span, so this tool and generate_and_store_secret
  // share one sealing path.
  if (data_key) sealed = seal_secret_writes(*data_key, std::span<const SecretWrite>(&write, 1));
  return run_tool(
      call.handler,
      {.access = {.target = secrets_of(request.project_id, RequiredAccess::Write),
                  .write_policy = agent_access::WritePolicyStep{call.tool, request.confirm.value_or(false)},
                  .screened = {{"secret value", request.value}},
                  .allow_untrusted_input = request.allow_untrusted_input.value_or(false)},
       .needs_data_key = true},
      [&](db::Connection& db, agent_access::GrantedAccess&) -> std::expected<std::vector<UpsertAction>, RpcError> {
        // A sealing error is returned from inside the transaction, so it answers only a call that
        // was granted.
        if (!sealed) return std::unexpected(sealed.error());
        return store_secret_writes(db, *sealed);
      },
      [&](const std::vector<UpsertAction>& actions, const crypto::DataKey*) -> WorkResult {
        // Only one write was sealed, so its action is the first one.
        return secret_stored_reply(request.key, actions.front());
      });
}

namespace {

// What generate_and_store_secret makes before its transaction: the generated value (and the JWT's
// signing secret) and their sealed writes. An error is the call's answer once it is granted, in
// the order a call that cannot be right is told first: its arguments, the lock, the generator.
struct PreparedStore {
  // Kept for the reply step, which reads its summary.
  GeneratedForStore generated;
  // Sealed in write order: the primary secret, then the signing secret when it is stored.
  std::vector<SealedSecretWrite> sealed;
};

// Fails with invalid params when store_jwt_signing_secret is set with a type such as "hex", before
// the lock is even checked.
std::expected<PreparedStore, RpcError> prepare_store(const GenerateAndStoreSecretRequest& request,
                                                     std::string_view type, const std::string& signing_key,
                                                     const std::optional<crypto::DataKey>& data_key) {
  const bool store_signing_secret = request.store_jwt_signing_secret.value_or(false);
  if (type != "jwt" && store_signing_secret) {
    return rpc_error(kInvalidParams, "store_jwt_signing_secret is only valid when generator_type is 'jwt'");
  }
  if (!data_key) return rpc_error(kInternalError, kVaultLockedText);
  // Generation runs only after the argument and lock checks pass, so nothing is generated for a
  // call that cannot be stored.
  auto generated = generate_for_store(type, request);
  if (!generated) return std::unexpected(generated.error());
  // The primary write comes first; the reply step relies on this to read its action at index 0 and
  // the signing secret's at index 1.
  std::vector<SecretWrite> writes{{request.project_id, request.key, generated->value, generated->secret_type}};
  if (store_signing_secret) {
    // The flag is accepted only with jwt, so a missing signing secret here is an internal error,
    // not a bad argument.
    if (!generated->signing_secret) return rpc_error(kInternalError, "JWT signing secret was not generated");
    // Checked before anything is written: the token and its secret are stored together or not at all.
    if (signing_key == request.key) {
      return rpc_error(kInvalidParams, "signing_secret_key must differ from the primary JWT secret key");
    }
    // Stored in the same project under the derived or given key, with type jwt_signing_secret.
    writes.push_back({request.project_id, signing_key, *generated->signing_secret, "jwt_signing_secret"});
  }
  // Both values are sealed in one call, so either both sealed writes exist or the call fails.
  auto sealed = seal_secret_writes(*data_key, writes);
  if (!sealed) return std::unexpected(sealed.error());
  return PreparedStore{std::move(*generated), std::move(*sealed)};
}

}  // namespace

// dump is asked for no indentation, no ASCII escaping and replacement of invalid UTF-8, so claims
// with bytes that are not valid UTF-8 still give text to screen instead of throwing. The generated
// value is not among the screened texts.
ToolOutcome generate_and_store_secret(const ToolCall& call, const GenerateAndStoreSecretRequest& request) {
  // The custom claims are screened as compact JSON with their members in name order.
  const std::string claims_text =
      request.jwt_custom_claims
          ? request.jwt_custom_claims->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
          : std::string();
  // Only members present in the request are screened, each under its own label.
  std::vector<agent_access::ScreenedText> fields;
  if (request.jwt_subject) fields.push_back({"jwt subject", *request.jwt_subject});
  if (request.jwt_issuer) fields.push_back({"jwt issuer", *request.jwt_issuer});
  if (request.jwt_audience) fields.push_back({"jwt audience", *request.jwt_audience});
  if (request.jwt_signing_secret) fields.push_back({"jwt signing secret", *request.jwt_signing_secret});
  if (request.jwt_custom_claims) fields.push_back({"jwt custom claims", claims_text});
  const ToolFrame frame{
      .access = {.target = secrets_of(request.project_id, RequiredAccess::Write),
                 .write_policy = agent_access::WritePolicyStep{call.tool, request.confirm.value_or(false)},
                 .screened = std::move(fields),
                 .allow_untrusted_input = request.allow_untrusted_input.value_or(false)}};
  // The normalised type is the one prepare_store compares with "jwt" and the one the reply names.
  const std::string type = normalise_generator_type(request.generator_type);
  const bool store_signing_secret = request.store_jwt_signing_secret.value_or(false);
  // Without a given name the signing secret goes under key plus _SIGNING_SECRET, e.g. API_TOKEN
  // becomes API_TOKEN_SIGNING_SECRET; when not storing, the name stays empty.
  const std::string signing_key =
      store_signing_secret ? request.signing_secret_key.value_or(request.key + "_SIGNING_SECRET") : std::string();
  // Prepared for every call before access is known; its error is held until the work step.
  const auto prepared = prepare_store(request, type, signing_key, call.handler.state().data_key);
  return run_tool(
      call.handler, frame,
      [&](db::Connection& db, agent_access::GrantedAccess&) -> std::expected<std::vector<UpsertAction>, RpcError> {
        if (!prepared) return std::unexpected(prepared.error());
        return store_secret_writes(db, prepared->sealed);
      },
      [&](const std::vector<UpsertAction>& actions, const crypto::DataKey*) -> WorkResult {
        std::optional<SigningSecretStore> signing;
        // Two writes were sealed exactly when store_signing_secret is set, so actions[1] is read
        // only on this branch.
        if (store_signing_secret) signing = SigningSecretStore{signing_key, actions[1]};
        // prepared holds a value here, because otherwise the work step would have returned its
        // error.
        return generated_stored_reply({request.key, actions[0], type, prepared->generated.summary}, signing);
      });
}

// Rows are read in stored order and decrypted in the reply step; keys that fail to decrypt are
// listed in the reply rather than failing the call, while an error from inject_secrets fails it.
ToolOutcome env_inject(const ToolCall& call, const InjectSecretsRequest& request) {
  return run_tool(
      call.handler, {.access = {.target = secrets_of(request.project_id, RequiredAccess::Read)}, .needs_data_key = true},
      [&](db::Connection& db, agent_access::GrantedAccess&) {
        return project_secrets(db, request.project_id, RowOrder::AsStored);
      },
      [](const std::vector<StoredSecretRow>& rows, const crypto::DataKey* key) -> WorkResult {
        auto outcome = inject_secrets(rows, *key);
        if (!outcome) return std::unexpected(outcome.error());
        return env_inject_reply(outcome->injected, outcome->failed_keys);
      });
}

// Rows come sorted by key name, so the exported text lists keys in that order whatever the format.
ToolOutcome env_export(const ToolCall& call, const ExportSecretsRequest& request) {
  return run_tool(
      call.handler, {.access = {.target = secrets_of(request.project_id, RequiredAccess::Read)}, .needs_data_key = true},
      [&](db::Connection& db, agent_access::GrantedAccess&) {
        return project_secrets(db, request.project_id, RowOrder::ByKeyName);
      },
      [&](const std::vector<StoredSecretRow>& rows, const crypto::DataKey* key) -> WorkResult {
        // decrypt_pairs returns its pairs directly, with no error path at this call.
        const SecretPairs pairs = decrypt_pairs(rows, *key);
        const auto format = parse_export_format(request.format);
        // An unrecognised format is answered with invalid params only after the rows were read and
        // decrypted.
        if (!format) return rpc_error(kInvalidParams, std::string(kInvalidExportFormat));
        return format_env_export(*format, pairs);
      });
}

namespace {

// The rows of a project tool that the token may use, each use counted: read in the call's
// transaction, every row checked.
template <typename RowT, typename IdOf>
std::expected<std::vector<RowT>, RpcError> usable_rows(std::expected<std::vector<RowT>, RpcError> all,
                                                       agent_access::GrantedAccess& granted, IdOf id_of) {
  // A failed query passes its error through unchanged.
  if (!all) return std::unexpected(std::move(all.error()));
  std::vector<RowT> kept;
  for (auto& row : *all) {
    // may_use_project answers per project id: an error aborts the whole list, false drops just
    // that row. For example, three projects with one refused leave two, in their original order.
    auto usable = granted.may_use_project(id_of(row));
    if (!usable) return std::unexpected(access_error(std::move(usable.error())));
    if (*usable) kept.push_back(std::move(row));
  }
  return kept;
}

}  // namespace

ToolOutcome projects_list(const ToolCall& call, const ListProjectsRequest&) {
  return run_tool(
      call.handler, {.access = {.target = agent_access::ProjectsInScope{}}},
      [](db::Connection& db, agent_access::GrantedAccess& granted) {
        // Sorted by name in SQL and filtered here, so the reply keeps name order over only the
        // usable projects.
        return usable_rows(projects_by_name(db), granted,
                           [](const ProjectRows::value_type& row) -> const std::string& { return row.first; });
      },
      [](const ProjectRows& projects, const crypto::DataKey*) -> WorkResult { return projects_list_reply(projects); });
}

ToolOutcome detect_project(const ToolCall& call, const DetectProjectRequest& request) {
  // Resolved before the call's transaction (looking a path up may take the file system a while)
  // and reported only after it.
  const auto path = canonical_path(request.path);
  return run_tool(
      call.handler, {.access = {.target = agent_access::ProjectsInScope{}}},
      [&](db::Connection& db, agent_access::GrantedAccess& granted) -> std::expected<std::vector<ProjectRoot>, RpcError> {
        if (!path) return std::vector<ProjectRoot>();  // a path that names nothing considers no project
        // Only roots of projects the token may use are considered.
        return usable_rows(project_roots(db), granted, [](const ProjectRoot& row) -> const std::string& { return row.id; });
      },
      [&](const std::vector<ProjectRoot>& roots, const crypto::DataKey*) -> WorkResult {
        // An unresolved path is reported with the resolver's error text, after a transaction that
        // considered no project.
        if (!path) return unresolved_path_reply(request.path, path.error());
        ProjectMatch match(*path);
        for (const auto& row : roots) {
          // The query already left out NULL roots, so this only guards the optional type.
          if (!row.root_path) continue;
          // Each root is canonicalised like the request path so both compare in one form; a root
          // that no longer resolves is skipped without a message.
          if (auto root = canonical_path(*row.root_path)) match.consider(row.id, row.name, *root);
        }
        // ProjectMatch picks among the considered roots; when it picks none, the reply tells the
        // user how to link the directory.
        if (const auto& best = match.best()) return project_detected_reply(best->id, best->name);
        return no_project_for_path_reply(request.path);
      });
}

// status never fails: every lookup problem becomes a line of the report.
ToolOutcome status(const ToolCall& call, const StatusRequest&) {
  const McpServerState& state = call.handler.state();
  StatusFacts facts;
  // The vault counts as unlocked exactly when the server holds a data key.
  facts.vault_unlocked = state.data_key.has_value();
  facts.token_configured = !state.token.empty();
  facts.now = agent_access::unix_now();
  // Without a pool the database stays NotInitialized and no token or policy part is filled in.
  if (const auto& pool = state.pool) {
    auto connection = pool->acquire();
    // ConnectionError covers both a failed acquire and a connection that does not answer SELECT 1.
    facts.database = connection && database_answers(**connection) ? StatusFacts::Database::Connected
                                                                  : StatusFacts::Database::ConnectionError;
    if (facts.token_configured) {
      // A failed acquire still fills token_lookup, with an empty row, so the report says the token
      // is invalid or not found.
      facts.token_lookup = connection ? status_token_row(**connection, state.token.hash())
                                      : std::optional<StatusFacts::TokenRow>();
    }
    // A policy that cannot be read is shown as what it counts as: nothing loosened.
    auto read = connection ? agent_access::read_mcp_policy(**connection) : std::unexpected(connection.error());
    const auto policy = read.value_or(agent_access::kUnreadablePolicy);
    facts.policy = StatusFacts::Policy{policy_word(policy.write_policy), policy_word(policy.destructive_policy),
                                       policy.prompt_injection_guard_enabled};
  }
  return reply(status_report(facts));
}

namespace {

// The family's tools, under their headings of the server's instructions.
constexpr ToolEntry kProjectTools[] = {
    tool<StatusRequest, status>({
        .name = "status",
        .description = "Check MCP server status, database connection, and token validity.",
        .summary = "Check server connection and token validity",
    }),
    tool<DetectProjectRequest, detect_project>({
        .name = "detect_project",
        .description =
            "Detect which project is associated with a directory path. Returns project ID and name if found.",
        .summary = "Auto-detect project from current directory",
    }),
    tool<ListProjectsRequest, projects_list>({
        .name = "projects_list",
        .description = "List all projects accessible with the current token. Returns project names and IDs.",
        .summary = "List available projects",
    }),
};

// The order here is the order of the tools within the Secret Tools group.
constexpr ToolEntry kSecretTools[] = {
    tool<ListSecretsRequest, secrets_list>({
        .name = "secrets_list",
        .description = "List available secret keys in a project. Returns key names only, never values.",
        .summary = "List secret keys in a project (no values)",
    }),
    tool<GetSecretRequest, secrets_get>({
        .name = "secrets_get",
        .description =
            "Get a secret and inject it to the environment. Returns confirmation only, never the secret value.",
        .summary = "Get a secret and inject it to environment",
    }),
    tool<SetSecretRequest, secrets_set>({
        .name = "secrets_set",
        .description = "Create or update a secret in the vault. The value will be encrypted.",
        .summary = "Create or update a secret",
    }),
    tool<GenerateAndStoreSecretRequest, generate_and_store_secret>({
        .name = "generate_and_store_secret",
        .description = "Generate a new secret (password, passphrase, pin, hex, base64, uuid, jwt) and store it in the "
                       "vault without exposing the value in the response.",
        .summary = "Generate+store a credential/JWT secret",
    }),
    tool<InjectSecretsRequest, env_inject>({
        .name = "env_inject",
        .description = "Inject all secrets from a project into environment variables.",
        .summary = "Inject all project secrets to environment",
    }),
    tool<ExportSecretsRequest, env_export>({
        .name = "env_export",
        .description = "Export secrets in dotenv, json, yaml, or shell format. Returns the formatted output.",
        .summary = "Export secrets in dotenv/json/shell format",
    }),
};

// Project tools come before secret tools.
constexpr ToolGroup kGroups[] = {
    {"Project Tools", kProjectTools},
    {"Secret Tools", kSecretTools},
};

}  // namespace

// The groups are a static array, so the span stays valid for the program's lifetime.
std::span<const ToolGroup> secret_tools() { return kGroups; }

}  // namespace vault::mcp
