#pragma once
// The argument records of the nineteen tools, one per tool. A member's name is its JSON key;
// a required argument is a plain member, an optional one a std::optional left empty when the key
// is missing or null. What each member means, and the default of an empty one, is the tool's.
// The route reads them (arguments.hpp); the catalogue (router.cpp) describes them.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vault::mcp {

using OptText = std::optional<std::string>;
using OptBool = std::optional<bool>;

// --- secrets, environments, projects ---

struct GetSecretRequest {
  std::string project_id;
  std::string key;
  OptText branch;
};

struct ListSecretsRequest {
  std::string project_id;
  OptText branch;
};

struct SetSecretRequest {
  std::string project_id;
  std::string key;
  std::string value;
  OptText branch;
  OptBool confirm;
  OptBool allow_untrusted_input;
};

struct GenerateAndStoreSecretRequest {
  std::string project_id;
  std::string key;
  std::string generator_type;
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
  OptText jwt_signing_secret;
  std::optional<nlohmann::json> jwt_custom_claims;  // any JSON value but null
  OptBool store_jwt_signing_secret;
  OptText signing_secret_key;
  OptBool confirm;
  OptBool allow_untrusted_input;
};

struct InjectSecretsRequest {
  std::string project_id;
  OptText branch;
};

struct ExportSecretsRequest {
  std::string project_id;
  std::string format;
  OptText branch;
};

struct ListProjectsRequest {};

struct StatusRequest {};

struct DetectProjectRequest {
  std::string path;
};

// --- schemas ---

struct ListSchemasRequest {
  std::string project_id;
  OptText schema_type;
};

struct GetSchemaRequest {
  std::string project_id;
  std::string schema_id;
  std::optional<std::int64_t> version;
};

struct CreateSchemaRequest {
  std::string project_id;
  std::string name;
  std::string schema_type;
  std::string content;
  OptText description;
  OptBool confirm;
  OptBool allow_untrusted_input;
};

struct GetSchemaVersionsRequest {
  std::string project_id;
  std::string schema_id;
  std::optional<std::int64_t> limit;
};

struct CheckDriftRequest {
  std::string project_id;
  std::string schema_id;
  std::string live_content;
  OptBool allow_untrusted_input;
};

// --- the password vault ---

struct SearchVaultRequest {
  std::string query;
  std::optional<std::uint32_t> limit;
};

struct GetCredentialRequest {
  std::string credential_id;
};

struct ListCredentialsRequest {
  OptText folder_id;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

struct GeneratePasswordRequest {
  std::optional<std::uint32_t> length;
  OptBool uppercase;
  OptBool lowercase;
  OptBool numbers;
  OptBool symbols;
};

struct GetTotpRequest {
  std::string credential_id;
};

}  // namespace vault::mcp
