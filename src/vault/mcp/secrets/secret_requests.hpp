/*
 * Declares the argument record of each secret, environment, project and status tool, and next to
 * each one a specialisation of Arguments giving its title, description and field table. The
 * handlers in secret_tools.cpp take these records by const reference. How each handler uses a
 * member fixes its meaning: which members feed the write policy, which are screened, and which get
 * defaults. Records with no arguments still carry an empty field table.
 */
#pragma once
// The argument records of the secret, environment and project tools, each with its field table
// (protocol/arguments.hpp): the route reads a call's arguments into the record, and the
// catalogue shows the table as the tool's input schema. What each member means, and the default
// of an empty one, is the tool's (secret_tools.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vault/mcp/protocol/arguments.hpp"
#include "vault/mcp/shared/argument_descriptions.hpp"

namespace vault::mcp {

// Shared by the get, list, set, inject and export records, so their branch field reads the same in
// each schema.
inline constexpr std::string_view kBranchDescription = "Optional branch or environment name";

// project_id and key pick the stored row that secrets_get reads; a key with no row is answered as
// not found, not as an error.
struct GetSecretRequest {
  std::string project_id;
  std::string key;
  OptText branch;
};

template <>
struct Arguments<GetSecretRequest> {
  using R = GetSecretRequest;
  static constexpr std::string_view title = "GetSecretRequest";
  static constexpr std::string_view description = "Request to get a single secret";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectIdDescription),
      KELD_FIELD(R, key, "Secret key name, e.g., DATABASE_URL"),
      KELD_FIELD(R, branch, kBranchDescription),
  };
};

struct ListSecretsRequest {
  std::string project_id;
  OptText branch;
};

template <>
struct Arguments<ListSecretsRequest> {
  using R = ListSecretsRequest;
  static constexpr std::string_view title = "ListSecretsRequest";
  static constexpr std::string_view description = "Request to list secrets in a project";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectIdDescription),
      KELD_FIELD(R, branch, kBranchDescription),
  };
};

// value is sealed before the transaction and screened under the label "secret value"; confirm
// feeds the write policy step and allow_untrusted_input the screening, each taken as false when
// absent.
struct SetSecretRequest {
  std::string project_id;
  std::string key;
  std::string value;
  OptText branch;
  OptBool confirm;
  OptBool allow_untrusted_input;
};

template <>
struct Arguments<SetSecretRequest> {
  using R = SetSecretRequest;
  static constexpr std::string_view title = "SetSecretRequest";
  static constexpr std::string_view description = "Request to set/update a secret";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectIdDescription),
      KELD_FIELD(R, key, "Secret key name, e.g., API_KEY"),
      KELD_FIELD(R, value, "The secret value to encrypt and store"),
      KELD_FIELD(R, branch, kBranchDescription),
      KELD_FIELD(R, confirm, kConfirmDescription),
      KELD_FIELD(R, allow_untrusted_input, kUntrustedDescription),
  };
};

// Most members matter only for some generator types; the handler checks only
// store_jwt_signing_secret against the type, rejecting it unless the normalised type is jwt.
struct GenerateAndStoreSecretRequest {
  std::string project_id;
  std::string key;
  std::string generator_type;
  // One byte wide, so a length, byte count or word count held here is at most 255.
  std::optional<std::uint8_t> length;
  std::optional<std::uint8_t> bytes;
  std::optional<std::uint8_t> word_count;
  OptText separator;
  OptBool include_number;
  OptText jwt_algorithm;
  OptText jwt_subject;
  OptText jwt_issuer;
  OptText jwt_audience;
  std::optional<std::int64_t> jwt_expires_in_minutes;
  // When present it is screened under "jwt signing secret", alongside subject, issuer, audience
  // and the custom claims when those are given.
  OptText jwt_signing_secret;
  std::optional<nlohmann::json> jwt_custom_claims;  // any JSON value but null
  OptBool store_jwt_signing_secret;
  // When absent and the signing secret is stored, the name becomes key plus _SIGNING_SECRET, e.g.
  // API_TOKEN_SIGNING_SECRET; a name equal to key is rejected as invalid params.
  OptText signing_secret_key;
  OptBool confirm;
  OptBool allow_untrusted_input;
};

template <>
struct Arguments<GenerateAndStoreSecretRequest> {
  using R = GenerateAndStoreSecretRequest;
  static constexpr std::string_view title = "GenerateAndStoreSecretRequest";
  static constexpr std::string_view description =
      "Request to generate a secret/JWT and store it directly in the vault.";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectIdDescription),
      KELD_FIELD(R, key, "Secret key name, e.g., API_TOKEN"),
      KELD_FIELD(R, generator_type, "Generator type: password, passphrase, pin, hex, base64, uuid, jwt"),
      KELD_FIELD(R, length, "Optional length for password/pin generation"),
      KELD_FIELD(R, bytes, "Optional byte count for hex/base64 generation"),
      KELD_FIELD(R, word_count, "Optional passphrase word count"),
      KELD_FIELD(R, separator, "Optional passphrase separator"),
      KELD_FIELD(R, include_number, "Include number suffix for passphrase"),
      KELD_FIELD(R, jwt_algorithm, "JWT algorithm (HS256/HS384/HS512)"),
      KELD_FIELD(R, jwt_subject, "JWT subject (sub)"),
      KELD_FIELD(R, jwt_issuer, "JWT issuer (iss)"),
      KELD_FIELD(R, jwt_audience, "JWT audience (aud)"),
      KELD_FIELD(R, jwt_expires_in_minutes, "JWT expiration in minutes"),
      KELD_FIELD(R, jwt_signing_secret, "JWT signing secret (auto-generated when omitted)"),
      KELD_FIELD(R, jwt_custom_claims, "JWT custom claims JSON object"),
      KELD_FIELD(R, store_jwt_signing_secret, "Also store JWT signing secret in vault"),
      KELD_FIELD(R, signing_secret_key, "Optional key name for storing JWT signing secret"),
      KELD_FIELD(R, confirm, kConfirmDescription),
      KELD_FIELD(R, allow_untrusted_input, kUntrustedDescription),
  };
};

// env_inject reads every secret of the project in stored order; no member narrows it to some keys.
struct InjectSecretsRequest {
  std::string project_id;
  OptText branch;
};

template <>
struct Arguments<InjectSecretsRequest> {
  using R = InjectSecretsRequest;
  static constexpr std::string_view title = "InjectSecretsRequest";
  static constexpr std::string_view description = "Request to inject all secrets to environment";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectIdDescription),
      KELD_FIELD(R, branch, kBranchDescription),
  };
};

// format is matched by parse_export_format only after the rows are decrypted; text it does not
// accept gives invalid params.
struct ExportSecretsRequest {
  std::string project_id;
  std::string format;
  OptText branch;
};

template <>
struct Arguments<ExportSecretsRequest> {
  using R = ExportSecretsRequest;
  static constexpr std::string_view title = "ExportSecretsRequest";
  static constexpr std::string_view description = "Request to export secrets in a specific format";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectIdDescription),
      KELD_FIELD(R, format, "Export format: dotenv, json, yaml, or shell"),
      KELD_FIELD(R, branch, kBranchDescription),
  };
};

// Empty: projects_list works from the token's scope alone, and its field table is empty too.
struct ListProjectsRequest {};

// No alias R is declared here because the empty table names no member.
template <>
struct Arguments<ListProjectsRequest> {
  static constexpr std::string_view title = "ListProjectsRequest";
  static constexpr std::string_view description = "Request to list available projects (no parameters needed)";
  static inline const std::vector<Field<ListProjectsRequest>> fields = {};
};

// status reads only the server's state and its own connection, so it takes no arguments.
struct StatusRequest {};

template <>
struct Arguments<StatusRequest> {
  static constexpr std::string_view title = "StatusRequest";
  static constexpr std::string_view description = "Request to check server status (no parameters needed)";
  static inline const std::vector<Field<StatusRequest>> fields = {};
};

// path is canonicalised before the call's transaction; one that cannot be resolved is answered
// with the resolver's error text rather than a failure.
struct DetectProjectRequest {
  std::string path;
};

template <>
struct Arguments<DetectProjectRequest> {
  using R = DetectProjectRequest;
  static constexpr std::string_view title = "DetectProjectRequest";
  static constexpr std::string_view description = "Request to detect project from a path";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, path, "Directory path to detect project from"),
  };
};

}  // namespace vault::mcp
