#include "vault/mcp/secrets/secret_tools.hpp"

#include <string>
#include <vector>

#include "vault/agent_access/policy.hpp"
#include "vault/agent_access/token_gate.hpp"
#include "vault/agent_access/validators.hpp"
#include "vault/mcp/frame/access_frame.hpp"
#include "vault/mcp/frame/state.hpp"
#include "vault/mcp/secrets/env_export_format.hpp"
#include "vault/mcp/secrets/generate_secret.hpp"
#include "vault/mcp/secrets/project_paths.hpp"
#include "vault/mcp/secrets/secret_queries.hpp"
#include "vault/mcp/secrets/secret_tool_replies.hpp"
#include "vault/mcp/secrets/secret_upsert.hpp"

namespace vault::mcp {
namespace {

using agent_access::RequiredAccess;
using agent_access::ResourceKind;


ToolOutcome reply(std::string text) { return ToolReply{std::move(text)}; }

std::string_view policy_word(agent_access::PolicyMode mode) {
  switch (mode) {
    case agent_access::PolicyMode::Allow: return "allow";
    case agent_access::PolicyMode::Confirm: return "confirm";
    case agent_access::PolicyMode::Deny: return "deny";
  }
  return "deny";
}

// Stores the writes, all in one transaction, encrypted with the state's data key.
std::expected<std::vector<UpsertAction>, RpcError> store(const McpHandler& handler, std::span<const SecretWrite> writes) {
  const McpServerState& state = handler.state();
  if (!state.pool) return rpc_error(kInternalError, kNoDatabaseText);
  if (!state.data_key) return rpc_error(kInternalError, kVaultLockedText);
  auto connection = borrow_connection(*state.pool);
  if (!connection) return std::unexpected(connection.error());
  return upsert_secrets(**connection, *state.data_key, writes);
}

}  // namespace

ToolOutcome secrets_get(McpHandler& handler, const GetSecretRequest& request) {
  // The stored value is read in the checks' own transaction, once they have granted, and used
  // only when they pass.
  std::optional<std::expected<std::optional<StoredValue>, RpcError>> stored;
  const auto read_value = [&](db::Connection& connection) {
    stored = find_secret_value(connection, request.project_id, request.key);
  };
  if (auto checked =
          pass_resource_checks(handler, request.project_id, ResourceKind::Secrets, RequiredAccess::Read, read_value);
      !checked) {
    return std::unexpected(checked.error());
  }
  const McpServerState& state = handler.state();
  if (!state.data_key) return rpc_error(kInternalError, kVaultLockedText);
  if (!stored) return rpc_error(kInternalError, "Internal error");  // a grant always reads
  if (!*stored) return std::unexpected(stored->error());
  if (!**stored) return reply(secret_not_found_reply(request.key));
  if (auto injected = inject_secret(request.key, ***stored, *state.data_key); !injected) {
    return std::unexpected(injected.error());
  }
  return reply(secret_injected_reply(request.key));
}

ToolOutcome secrets_list(McpHandler& handler, const ListSecretsRequest& request) {
  auto checked = pass_resource_checks(handler, request.project_id, ResourceKind::Secrets, RequiredAccess::Read);
  if (!checked) return std::unexpected(checked.error());
  auto connection = borrow_connection(checked->pool);
  if (!connection) return std::unexpected(connection.error());
  auto rows = list_secret_keys(**connection, request.project_id);
  if (!rows) return std::unexpected(rows.error());
  return reply(secrets_list_reply(*rows));
}

ToolOutcome secrets_set(McpHandler& handler, const SetSecretRequest& request) {
  auto checked = pass_resource_checks(handler, request.project_id, ResourceKind::Secrets, RequiredAccess::Write);
  if (!checked) return std::unexpected(checked.error());
  const ScreenedField fields[] = {{"secret value", request.value}};
  if (auto allowed = pass_write_checks(handler, "secrets_set", request.project_id, request.confirm.value_or(false),
                                       fields, request.allow_untrusted_input.value_or(false));
      !allowed) {
    return std::unexpected(allowed.error());
  }
  const SecretWrite write{request.project_id, request.key, request.value, "env_var"};
  auto actions = store(handler, std::span<const SecretWrite>(&write, 1));
  if (!actions) return std::unexpected(actions.error());
  return reply(secret_stored_reply(request.key, actions->front()));
}

ToolOutcome generate_and_store_secret(McpHandler& handler, const GenerateAndStoreSecretRequest& request) {
  auto checked = pass_resource_checks(handler, request.project_id, ResourceKind::Secrets, RequiredAccess::Write);
  if (!checked) return std::unexpected(checked.error());

  // The custom claims are screened as compact JSON with their members in name order.
  const std::string claims_text =
      request.jwt_custom_claims
          ? request.jwt_custom_claims->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
          : std::string();
  std::vector<ScreenedField> fields;
  if (request.jwt_subject) fields.push_back({"jwt subject", *request.jwt_subject});
  if (request.jwt_issuer) fields.push_back({"jwt issuer", *request.jwt_issuer});
  if (request.jwt_audience) fields.push_back({"jwt audience", *request.jwt_audience});
  if (request.jwt_signing_secret) fields.push_back({"jwt signing secret", *request.jwt_signing_secret});
  if (request.jwt_custom_claims) fields.push_back({"jwt custom claims", claims_text});
  if (auto allowed = pass_write_checks(handler, "generate_and_store_secret", request.project_id,
                                       request.confirm.value_or(false), fields,
                                       request.allow_untrusted_input.value_or(false));
      !allowed) {
    return std::unexpected(allowed.error());
  }

  const std::string type = normalise_generator_type(request.generator_type);
  const bool store_signing_secret = request.store_jwt_signing_secret.value_or(false);
  if (type != "jwt" && store_signing_secret) {
    return rpc_error(kInvalidParams, "store_jwt_signing_secret is only valid when generator_type is 'jwt'");
  }
  if (!handler.state().data_key) return rpc_error(kInternalError, kVaultLockedText);
  auto generated = generate_for_store(type, request);
  if (!generated) return std::unexpected(generated.error());

  std::vector<SecretWrite> writes{{request.project_id, request.key, generated->value, generated->secret_type}};
  std::string signing_key;
  if (store_signing_secret) {
    if (!generated->signing_secret) return rpc_error(kInternalError, "JWT signing secret was not generated");
    signing_key = request.signing_secret_key.value_or(request.key + "_SIGNING_SECRET");
    // Checked before anything is written: the token and its secret are stored together or not at all.
    if (signing_key == request.key) {
      return rpc_error(kInvalidParams, "signing_secret_key must differ from the primary JWT secret key");
    }
    writes.push_back({request.project_id, signing_key, *generated->signing_secret, "jwt_signing_secret"});
  }

  auto actions = store(handler, writes);
  if (!actions) return std::unexpected(actions.error());

  std::optional<SigningSecretStore> signing;
  if (store_signing_secret) signing = SigningSecretStore{signing_key, (*actions)[1]};
  return reply(generated_stored_reply({request.key, (*actions)[0], type, generated->summary}, signing));
}

ToolOutcome env_inject(McpHandler& handler, const InjectSecretsRequest& request) {
  if (auto checked = pass_resource_checks(handler, request.project_id, ResourceKind::Secrets, RequiredAccess::Read);
      !checked) {
    return std::unexpected(checked.error());
  }
  return run_work(handler, true, [&](db::Connection& connection, const crypto::DataKey* key) -> WorkResult {
    auto rows = project_secrets(connection, request.project_id, RowOrder::AsStored);
    if (!rows) return std::unexpected(rows.error());
    auto outcome = inject_secrets(*rows, *key);
    if (!outcome) return std::unexpected(outcome.error());
    return env_inject_reply(outcome->injected, outcome->failed_keys);
  });
}

ToolOutcome env_export(McpHandler& handler, const ExportSecretsRequest& request) {
  if (auto checked = pass_resource_checks(handler, request.project_id, ResourceKind::Secrets, RequiredAccess::Read);
      !checked) {
    return std::unexpected(checked.error());
  }
  return run_work(handler, true, [&](db::Connection& connection, const crypto::DataKey* key) -> WorkResult {
    auto rows = project_secrets(connection, request.project_id, RowOrder::ByKeyName);
    if (!rows) return std::unexpected(rows.error());
    const SecretPairs pairs = decrypt_pairs(*rows, *key);
    const auto format = parse_export_format(request.format);
    if (!format) return rpc_error(kInvalidParams, std::string(kInvalidExportFormat));
    return format_env_export(*format, pairs);
  });
}

ToolOutcome projects_list(McpHandler& handler, const ListProjectsRequest&) {
  auto checked = pass_token_gate(handler);
  if (!checked) return std::unexpected(checked.error());
  auto connection = borrow_connection(checked->pool);
  if (!connection) return std::unexpected(connection.error());
  auto rows = projects_by_name(**connection);
  if (!rows) return std::unexpected(rows.error());
  ProjectRows accessible;
  for (auto& [id, name] : *rows) {
    auto usable = agent_access::validate_project_access(**connection, handler.state().token, id, RequiredAccess::Read);
    if (!usable) return std::unexpected(to_rpc_error(usable.error()));
    if (*usable) accessible.emplace_back(std::move(id), std::move(name));
  }
  return reply(projects_list_reply(accessible));
}

ToolOutcome detect_project(McpHandler& handler, const DetectProjectRequest& request) {
  auto checked = pass_token_gate(handler);
  if (!checked) return std::unexpected(checked.error());
  // Resolved before a connection is borrowed: looking a path up may take the file system a while.
  const auto path = canonical_path(request.path);
  if (!path) return reply(unresolved_path_reply(request.path, path.error()));
  auto connection = borrow_connection(checked->pool);
  if (!connection) return std::unexpected(connection.error());
  auto rows = project_roots(**connection);
  if (!rows) return std::unexpected(rows.error());
  ProjectMatch match(*path);
  for (const auto& row : *rows) {
    // Every project with a root is checked, whether or not its root holds the path.
    auto usable = agent_access::validate_project_access(**connection, handler.state().token, row.id, RequiredAccess::Read);
    if (!usable) return std::unexpected(to_rpc_error(usable.error()));
    if (!*usable || !row.root_path) continue;
    if (auto root = canonical_path(*row.root_path)) match.consider(row.id, row.name, *root);
  }
  if (const auto& best = match.best()) return reply(project_detected_reply(best->id, best->name));
  return reply(no_project_for_path_reply(request.path));
}

ToolOutcome status(McpHandler& handler, const StatusRequest&) {
  const McpServerState& state = handler.state();
  StatusFacts facts;
  facts.vault_unlocked = state.data_key.has_value();
  facts.token_configured = !state.token.empty();
  facts.now = agent_access::unix_now();
  if (const auto& pool = state.pool) {
    auto connection = pool->acquire();
    facts.database = connection && database_answers(**connection) ? StatusFacts::Database::Connected
                                                                  : StatusFacts::Database::ConnectionError;
    if (facts.token_configured) {
      facts.token_lookup = connection ? status_token_row(**connection, state.token.hash())
                                      : std::optional<StatusFacts::TokenRow>();
    }
    const auto policy = connection ? agent_access::read_mcp_policy(**connection) : agent_access::McpPolicy{};
    facts.policy = StatusFacts::Policy{policy_word(policy.write_policy), policy_word(policy.destructive_policy),
                                       policy.prompt_injection_guard_enabled};
  }
  return reply(status_report(facts));
}

}  // namespace vault::mcp
