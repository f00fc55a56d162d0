// Builds a fixture vault for the MCP end-to-end tests written in JavaScript.
//   mcp_fixture_vault <destination file>   with a JSON fixture on standard input:
// {"settings": {...} | "none", "projects": [...], "secrets": [...], "tokens": [...],
//  "passwords": [...], "schemas": [...], "schema_versions": [...], "env_files": [...], "sql": [...]}
// Each list entry names the members of the matching record of vault_fixture.hpp; a missing
// member keeps the record's default, null stores NULL. Prints nothing; fails with a message and status 1.

#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "vault/fixture/vault_fixture.hpp"

namespace {

using nlohmann::json;
using namespace vault_test;

// The record each VaultFixture method takes, by the method (whatever the record is called).
template <class Method>
struct RecordOf;
// Matches a pointer to a VaultFixture member function taking one const record reference and yields
// that record type, so each loop below builds the record its method expects without naming it; an
// overloaded method name could not be taken this way.
template <class Result, class Record>
struct RecordOf<Result (VaultFixture::*)(const Record&)> {
  using type = Record;
};
template <auto Method>
using Record = typename RecordOf<decltype(Method)>::type;

// An absent key leaves the field's default; a present value that is not a string, null included,
// makes get throw, which main reports with status 1.
void set(const json& from, const char* key, std::string& to) {
  if (from.contains(key)) to = from.at(key).get<std::string>();
}
void set(const json& from, const char* key, OptText& to) {
  if (!from.contains(key)) return;
  const auto& value = from.at(key);
  // Unlike the plain string overload, a null here empties the optional instead of throwing.
  to = value.is_null() ? OptText() : OptText(value.get<std::string>());
}
void set(const json& from, const char* key, OptInt& to) {
  if (!from.contains(key)) return;
  const auto& value = from.at(key);
  to = value.is_null() ? OptInt() : OptInt(value.get<std::int64_t>());
}
// As with the string overload, a null or non-integer value throws rather than keeping the default.
void set(const json& from, const char* key, std::int64_t& to) {
  if (from.contains(key)) to = from.at(key).get<std::int64_t>();
}

const json& list(const json& fixture, const char* key) {
  // A static empty array lets a missing key be returned by reference: a local would dangle once
  // the function returns. The loops over it then run zero times.
  static const json kEmpty = json::array();
  return fixture.contains(key) ? fixture.at(key) : kEmpty;
}

void build(VaultFixture& vault, const json& fixture) {
  if (fixture.contains("settings")) {
    const auto& s = fixture.at("settings");
    // Comparing with the literal is true only for the JSON string none; any object goes on to the
    // fields below.
    if (s == "none") {
      vault.remove_settings_row();
    } else {
      // The record starts from its defaults and takes only the members the fixture names.
      Record<&VaultFixture::settings> settings;
      set(s, "enabled", settings.enabled);
      set(s, "agent_tool_access_enabled", settings.agent_tool_access_enabled);
      set(s, "mcp_enabled", settings.mcp_enabled);
      set(s, "mcp_write_policy", settings.mcp_write_policy);
      set(s, "mcp_destructive_policy", settings.mcp_destructive_policy);
      set(s, "mcp_prompt_injection_guard_enabled", settings.mcp_prompt_injection_guard_enabled);
      set(s, "agent_anomaly_detection_enabled", settings.agent_anomaly_detection_enabled);
      set(s, "agent_auto_revoke_on_anomaly", settings.agent_auto_revoke_on_anomaly);
      set(s, "agent_anomaly_project_threshold", settings.agent_anomaly_project_threshold);
      vault.settings(settings);
    }
  }
  for (const auto& p : list(fixture, "projects")) {
    Record<&VaultFixture::project> project;
    set(p, "id", project.id);
    set(p, "name", project.name);
    set(p, "root_path", project.root_path);
    set(p, "agent_enabled", project.agent_enabled);
    vault.project(project);
  }
  for (const auto& s : list(fixture, "secrets")) {
    Record<&VaultFixture::secret> secret;
    set(s, "project_id", secret.project_id);
    set(s, "key_name", secret.key_name);
    set(s, "value", secret.value);
    set(s, "secret_type", secret.secret_type);
    set(s, "id", secret.id);
    set(s, "version", secret.version);
    vault.secret(secret);
  }
  for (const auto& t : list(fixture, "tokens")) {
    Record<&VaultFixture::agent_token> token;
    set(t, "token", token.token);
    set(t, "id", token.id);
    set(t, "project_id", token.project_id);
    set(t, "name", token.name);
    set(t, "permissions", token.permissions);
    set(t, "expires_at", token.expires_at);
    set(t, "scope_type", token.scope_type);
    set(t, "allowed_projects", token.allowed_projects);
    set(t, "resource_permissions", token.resource_permissions);
    set(t, "revoked", token.revoked);
    set(t, "use_count", token.use_count);
    set(t, "revoked_by", token.revoked_by);
    vault.agent_token(token);
  }
  for (const auto& p : list(fixture, "passwords")) {
    Record<&VaultFixture::password> password;
    set(p, "id", password.id);
    set(p, "name", password.name);
    set(p, "url", password.url);
    set(p, "username", password.username);
    set(p, "password", password.password);
    set(p, "totp_secret", password.totp_secret);
    set(p, "folder_id", password.folder_id);
    set(p, "raw_plaintext", password.raw_plaintext);
    vault.password(password);
  }
  for (const auto& s : list(fixture, "schemas")) {
    Record<&VaultFixture::schema> schema;
    set(s, "project_id", schema.project_id);
    set(s, "name", schema.name);
    set(s, "content", schema.content);
    set(s, "schema_type", schema.schema_type);
    set(s, "id", schema.id);
    set(s, "version", schema.version);
    set(s, "created_at", schema.created_at);
    set(s, "updated_at", schema.updated_at);
    vault.schema(schema);
  }
  for (const auto& v : list(fixture, "schema_versions")) {
    // schema_id, version and content have no default here: at throws when one is missing, so each
    // version entry must name all three.
    Record<&VaultFixture::schema_version> version{.schema_id = v.at("schema_id").get<std::string>(), .version = v.at("version").get<std::int64_t>(),
                              .content = v.at("content").get<std::string>()};
    set(v, "description", version.description);
    set(v, "id", version.id);
    set(v, "created_at", version.created_at);
    vault.schema_version(version);
  }
  for (const auto& e : list(fixture, "env_files")) {
    Record<&VaultFixture::env_file> env_file;
    set(e, "id", env_file.id);
    set(e, "project_id", env_file.project_id);
    set(e, "agent_access_enabled", env_file.agent_access_enabled);
    vault.env_file(env_file);
  }
  // The raw statements run last, after every record above, so they can change or delete those
  // rows; each entry must be a JSON string.
  for (const auto& statement : list(fixture, "sql")) vault.exec(statement.get<std::string>());
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong usage exits with status 2, apart from status 1 for a fixture that fails.
  if (argc != 2) {
    std::cerr << "usage: mcp_fixture_vault <destination file> < fixture.json\n";
    return 2;
  }
  try {
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    // Empty input counts as an empty object, so nothing in the vault is changed from its defaults.
    const json fixture = input.empty() ? json::object() : json::parse(input);
    VaultFixture vault;
    build(vault, fixture);
    // The copy runs only once build has succeeded, and overwrite_existing replaces any file
    // already at the destination.
    std::filesystem::copy_file(vault.path(), argv[1], std::filesystem::copy_options::overwrite_existing);
  } catch (const std::exception& error) {
    std::cerr << "mcp_fixture_vault: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
