/*
 * Lists, for each vault table, its columns and the form each one is read in, and gathers them into
 * kTables by table name. vault_tables hands out the whole list and find_table looks up one table
 * in it. read_password_secret_data turns a JSON text into PasswordSecretData, keeping only the
 * fields that have the expected type.
 */
#include "vault/db/contract.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vault::db {
namespace {

using F = ColumnForm;

// Switches NULL in `enabled`, `agent_tool_access_enabled` and `projects.agent_enabled` read as
// off: the statements that read them own that rule. A missing row is each reader's own case.
constexpr ColumnContract kAgentSettings[] = {
    {"id", F::Integer},
    {"enabled", F::SwitchByValue},
    {"agent_tool_access_enabled", F::SwitchByValue},
    {"mcp_enabled", F::SwitchByTruth},
    {"mcp_write_policy", F::OptionalText},                     // NULL: 'allow'
    {"mcp_destructive_policy", F::OptionalText},               // NULL: 'confirm'
    {"mcp_prompt_injection_guard_enabled", F::SwitchByValue},  // COALESCE(..., 1)
    {"agent_anomaly_detection_enabled", F::SwitchByValue},     // COALESCE(..., 1)
    {"agent_auto_revoke_on_anomaly", F::SwitchByValue},        // COALESCE(..., 0)
    {"agent_anomaly_project_threshold", F::Integer32},         // COALESCE(..., 3)
};

// ip_whitelist, secret_key_filter and schema_type_filter are listed as columns of the table but
// marked NotRead.
constexpr ColumnContract kAgentTokens[] = {
    {"id", F::Text},
    {"project_id", F::Text},
    {"name", F::OptionalText},
    {"token_hash", F::Text},  // SHA-256 of the whole token, 64 lower-case hex digits
    {"permissions", F::Text},
    {"expires_at", F::OptionalInteger},
    {"scope_type", F::OptionalText},  // NULL counts as "project"
    {"allowed_projects", F::OptionalText},
    {"resource_permissions", F::OptionalText},
    {"ip_whitelist", F::NotRead},
    {"secret_key_filter", F::NotRead},
    {"schema_type_filter", F::NotRead},
    {"revoked", F::OptionalInteger32},
    {"revoked_at", F::Integer},
    {"revoked_by", F::OptionalText},
    {"use_count", F::OptionalInteger},
    {"last_used_at", F::Integer},
};

constexpr ColumnContract kAgentAnomalies[] = {
    {"id", F::Text},         {"token_id", F::OptionalText},  {"anomaly_type", F::Text},
    {"severity", F::Text},   {"project_id", F::OptionalText}, {"details", F::Text},
    {"detected_at", F::Integer}, {"action_taken", F::OptionalText},
};

constexpr ColumnContract kAgentProjectAccess[] = {
    {"token_id", F::Text},      {"project_id", F::Text},    {"first_seen_at", F::Integer},
    {"last_seen_at", F::Integer}, {"access_count", F::Integer},
};

constexpr ColumnContract kExtensionSessions[] = {
    {"token_id", F::Text},
    {"is_active", F::SwitchByTruth},
    {"disconnected_at", F::Integer},
    {"disconnect_reason", F::Text},
};

// created_at here is Text, as updated_at is in secrets, while the schema tables keep their
// timestamps as Integer; a reader must use the form given per table.
constexpr ColumnContract kAuditLog[] = {
    {"id", F::Text},          {"action", F::Text},  {"resource_type", F::Text},
    {"resource_id", F::Text}, {"details", F::Text}, {"created_at", F::Text},
};

constexpr ColumnContract kProjects[] = {
    {"id", F::Text},
    {"name", F::Text},
    {"root_path", F::OptionalText},
    {"agent_enabled", F::SwitchByValue},
};

constexpr ColumnContract kEnvFiles[] = {
    {"id", F::Text},
    {"agent_access_enabled", F::SwitchByTruth},
};

constexpr ColumnContract kSecrets[] = {
    {"id", F::Text},
    {"project_id", F::Text},
    {"key_name", F::Text},
    {"encrypted_value", F::Bytes},
    {"secret_type", F::OptionalText},
    {"version", F::Integer},
    {"updated_at", F::Text},
};

constexpr ColumnContract kSecretVersions[] = {
    {"id", F::Text},
    {"secret_id", F::Text},
    {"encrypted_value", F::Bytes},
    {"version", F::Integer},
};

constexpr ColumnContract kPasswords[] = {
    {"password_id", F::Text}, {"name", F::Text},          {"url", F::OptionalText},
    {"username", F::OptionalText}, {"encrypted_data", F::Bytes}, {"folder_id", F::Text},
};

constexpr ColumnContract kSchemaDefinitions[] = {
    {"id", F::Text},      {"project_id", F::Text},     {"name", F::Text},
    {"schema_type", F::Text}, {"encrypted_content", F::Bytes}, {"hash", F::Text},
    {"version", F::Integer},  {"created_at", F::Integer},  {"updated_at", F::Integer},
};

constexpr ColumnContract kSchemaVersions[] = {
    {"id", F::Text},      {"schema_id", F::Text},  {"version", F::Integer},
    {"encrypted_content", F::Bytes}, {"hash", F::Text}, {"created_at", F::Integer},
    {"description", F::OptionalText},
};

// The 13 table contracts, looked up by name. find_table returns the first match, so each name must
// appear only once.
constexpr TableContract kTables[] = {
    {"agent_settings", kAgentSettings},
    {"agent_tokens", kAgentTokens},
    {"agent_anomalies", kAgentAnomalies},
    {"agent_project_access", kAgentProjectAccess},
    {"extension_sessions", kExtensionSessions},
    {"audit_log", kAuditLog},
    {"projects", kProjects},
    {"env_files", kEnvFiles},
    {"secrets", kSecrets},
    {"secret_versions", kSecretVersions},
    {"passwords", kPasswords},
    {"schema_definitions", kSchemaDefinitions},
    {"schema_versions", kSchemaVersions},
};

}  // namespace

// A view over the static array, so it stays valid for the whole program.
std::span<const TableContract> vault_tables() { return kTables; }

const TableContract* find_table(std::string_view name) {
  // A linear scan that compares `name` with each entry's name through the projection.
  auto it = std::ranges::find(kTables, name, &TableContract::name);
  // An unknown name gives nullptr. A found one gives a pointer into the static array, never to a
  // copy.
  return it == std::end(kTables) ? nullptr : &*it;
}

PasswordSecretData read_password_secret_data(std::string_view plaintext) {
  PasswordSecretData data;
  // Anything but a JSON object reads as {}.
  auto parsed = nlohmann::json::parse(plaintext, nullptr, false);
  // With exceptions turned off, malformed JSON gives a discarded value instead of throwing. Valid
  // JSON that is not an object, such as "[1]", also returns the default data.
  if (parsed.is_discarded() || !parsed.is_object()) return data;
  // A password that is present but not a string, such as 42, is ignored and stays at its default.
  if (auto it = parsed.find("password"); it != parsed.end() && it->is_string()) data.password = it->get<std::string>();
  // An empty totp_secret counts as missing, so {"totp_secret":""} leaves the field at its default,
  // just as a non-string value would.
  if (auto it = parsed.find("totp_secret"); it != parsed.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
    data.totp_secret = it->get<std::string>();
  }
  return data;
}

}  // namespace vault::db
