#include "vault/mcp/protocol/arguments.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "vault/mcp/protocol/requests.hpp"

namespace vault::mcp {
namespace {

using nlohmann::json;

enum class FieldKind { Text, Bool, U8, U32, I64, Any };

// One member of record R: its JSON key, its kind, whether it is required (only plain text members
// are), its schema description, and the reader that sets it from a non-missing JSON value
// (returning the reader's message on failure, "" on success).
template <class R>
struct Field {
  std::string_view name;
  FieldKind kind;
  bool required;
  std::string_view description;
  std::string (*read)(R& record, const json& value);
};

// --- reading ----------------------------------------------------------------------------------

std::string escape_debug(std::string_view text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// `value` in plain decimals or with an exponent, in the fewest digits that read back as the same
// value: ".0" added where the decimals would read as an integer, the exponent written without a
// plus sign or leading zeros (1e300, 1e-7).
std::string decimal_text(double value, std::chars_format format) {
  // Room for the longest plain form: a subnormal's 324 decimals.
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
  std::string text(buffer.data(), result.ptr);
  const auto e = text.find('e');
  if (e == std::string::npos) {
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  std::size_t digits = e + 1;
  if (text[digits] == '+') {
    text.erase(digits, 1);
  } else if (text[digits] == '-') {
    ++digits;
  }
  while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
  return text;
}

// The shortest text that reads back as `value`; plain decimals when both forms are as short.
std::string float_text(double value) {
  std::string plain = decimal_text(value, std::chars_format::fixed);
  std::string exponent = decimal_text(value, std::chars_format::scientific);
  return exponent.size() < plain.size() ? exponent : plain;
}

template <class T>
constexpr std::string_view expected_name() {
  if constexpr (std::is_same_v<T, std::string>) return "a string";
  if constexpr (std::is_same_v<T, bool>) return "a boolean";
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  return "any value";
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe_found(value) + ", expected " + std::string(expected);
}

// Reads one non-null value as T, or the reader's message.
template <class T>
std::expected<T, std::string> read_value(const json& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, expected_name<T>()));
    return value.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, expected_name<T>()));
    return value.get<bool>();
  } else if constexpr (std::is_same_v<T, json>) {
    return value;
  } else {
    const auto out_of_range = [&] {
      return std::unexpected("invalid value: " + describe_found(value) + ", expected " +
                             std::string(expected_name<T>()));
    };
    if (value.is_number_unsigned()) {
      const auto n = value.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return out_of_range();
      return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
      const auto n = value.get<std::int64_t>();
      if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return out_of_range();
      if (n >= 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return out_of_range();
      }
      return static_cast<T>(n);
    }
    return std::unexpected(invalid_type(value, expected_name<T>()));
  }
}

template <class T>
struct OptionalInner;
template <class T>
struct OptionalInner<std::optional<T>> {
  using type = T;
};

template <auto Member>
struct MemberOf;
template <class R, class T, T R::*Member>
struct MemberOf<Member> {
  using Record = R;
  using Type = T;
};

template <class T>
constexpr FieldKind kind_of() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return FieldKind::U8;
  if constexpr (std::is_same_v<T, std::uint32_t>) return FieldKind::U32;
  if constexpr (std::is_same_v<T, std::int64_t>) return FieldKind::I64;
  if constexpr (std::is_same_v<T, bool>) return FieldKind::Bool;
  if constexpr (std::is_same_v<T, json>) return FieldKind::Any;
  return FieldKind::Text;
}

template <auto Member>
std::string read_member(typename MemberOf<Member>::Record& record, const json& value) {
  using M = typename MemberOf<Member>::Type;
  if constexpr (std::is_same_v<M, std::string>) {
    auto read = read_value<std::string>(value);
    if (!read) return read.error();
    record.*Member = std::move(*read);
  } else {
    auto read = read_value<typename OptionalInner<M>::type>(value);
    if (!read) return read.error();
    record.*Member = std::move(*read);
  }
  return {};
}

template <auto Member>
auto make_field(std::string_view name, std::string_view description) {
  using R = typename MemberOf<Member>::Record;
  using M = typename MemberOf<Member>::Type;
  constexpr bool required = std::is_same_v<M, std::string>;
  if constexpr (required) {
    return Field<R>{name, FieldKind::Text, true, description, &read_member<Member>};
  } else {
    return Field<R>{name, kind_of<typename OptionalInner<M>::type>(), false, description, &read_member<Member>};
  }
}


// One table per record: its title, its description and its fields in declaration order.
template <class R>
struct Spec;

#define KELD_FIELD(R, member, description) make_field<&R::member>(#member, description)

constexpr std::string_view kProjectId = "Project ID in UUID format";
constexpr std::string_view kBranch = "Optional branch or environment name";
constexpr std::string_view kConfirm = "Set true to confirm write operations when policy requires confirmation";
constexpr std::string_view kUntrusted = "Set true to bypass prompt-injection guard for trusted input";
constexpr std::string_view kSchemaId = "Schema ID in UUID format";

template <>
struct Spec<GetSecretRequest> {
  using R = GetSecretRequest;
  static constexpr std::string_view title = "GetSecretRequest";
  static constexpr std::string_view description = "Request to get a single secret";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectId),
      KELD_FIELD(R, key, "Secret key name, e.g., DATABASE_URL"),
      KELD_FIELD(R, branch, kBranch),
  };
};

template <>
struct Spec<ListSecretsRequest> {
  using R = ListSecretsRequest;
  static constexpr std::string_view title = "ListSecretsRequest";
  static constexpr std::string_view description = "Request to list secrets in a project";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectId),
      KELD_FIELD(R, branch, kBranch),
  };
};

template <>
struct Spec<SetSecretRequest> {
  using R = SetSecretRequest;
  static constexpr std::string_view title = "SetSecretRequest";
  static constexpr std::string_view description = "Request to set/update a secret";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectId),
      KELD_FIELD(R, key, "Secret key name, e.g., API_KEY"),
      KELD_FIELD(R, value, "The secret value to encrypt and store"),
      KELD_FIELD(R, branch, kBranch),
      KELD_FIELD(R, confirm, kConfirm),
      KELD_FIELD(R, allow_untrusted_input, kUntrusted),
  };
};

template <>
struct Spec<GenerateAndStoreSecretRequest> {
  using R = GenerateAndStoreSecretRequest;
  static constexpr std::string_view title = "GenerateAndStoreSecretRequest";
  static constexpr std::string_view description =
      "Request to generate a secret/JWT and store it directly in the vault.";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectId),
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
      KELD_FIELD(R, confirm, kConfirm),
      KELD_FIELD(R, allow_untrusted_input, kUntrusted),
  };
};

template <>
struct Spec<InjectSecretsRequest> {
  using R = InjectSecretsRequest;
  static constexpr std::string_view title = "InjectSecretsRequest";
  static constexpr std::string_view description = "Request to inject all secrets to environment";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectId),
      KELD_FIELD(R, branch, kBranch),
  };
};

template <>
struct Spec<ExportSecretsRequest> {
  using R = ExportSecretsRequest;
  static constexpr std::string_view title = "ExportSecretsRequest";
  static constexpr std::string_view description = "Request to export secrets in a specific format";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectId),
      KELD_FIELD(R, format, "Export format: dotenv, json, yaml, or shell"),
      KELD_FIELD(R, branch, kBranch),
  };
};

template <>
struct Spec<ListProjectsRequest> {
  static constexpr std::string_view title = "ListProjectsRequest";
  static constexpr std::string_view description = "Request to list available projects (no parameters needed)";
  static inline const std::vector<Field<ListProjectsRequest>> fields = {};
};

template <>
struct Spec<StatusRequest> {
  static constexpr std::string_view title = "StatusRequest";
  static constexpr std::string_view description = "Request to check server status (no parameters needed)";
  static inline const std::vector<Field<StatusRequest>> fields = {};
};

template <>
struct Spec<DetectProjectRequest> {
  using R = DetectProjectRequest;
  static constexpr std::string_view title = "DetectProjectRequest";
  static constexpr std::string_view description = "Request to detect project from a path";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, path, "Directory path to detect project from"),
  };
};

template <>
struct Spec<ListSchemasRequest> {
  using R = ListSchemasRequest;
  static constexpr std::string_view title = "ListSchemasRequest";
  static constexpr std::string_view description = "Request to list schemas in a project";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectId),
      KELD_FIELD(R, schema_type, "Optional filter by schema type: database, api, terraform, json_schema"),
  };
};

template <>
struct Spec<GetSchemaRequest> {
  using R = GetSchemaRequest;
  static constexpr std::string_view title = "GetSchemaRequest";
  static constexpr std::string_view description = "Request to get a single schema";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectId),
      KELD_FIELD(R, schema_id, kSchemaId),
      KELD_FIELD(R, version, "Optional version number (default: latest)"),
  };
};

template <>
struct Spec<CreateSchemaRequest> {
  using R = CreateSchemaRequest;
  static constexpr std::string_view title = "CreateSchemaRequest";
  static constexpr std::string_view description = "Request to create/update a schema";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectId),
      KELD_FIELD(R, name, "Schema name, e.g., users_table or api_spec"),
      KELD_FIELD(R, schema_type, "Schema type: database, api, terraform, json_schema"),
      KELD_FIELD(R, content, "Schema content - SQL DDL, OpenAPI spec, Terraform config, etc."),
      KELD_FIELD(R, description, "Optional description of the schema"),
      KELD_FIELD(R, confirm, kConfirm),
      KELD_FIELD(R, allow_untrusted_input, kUntrusted),
  };
};

template <>
struct Spec<GetSchemaVersionsRequest> {
  using R = GetSchemaVersionsRequest;
  static constexpr std::string_view title = "GetSchemaVersionsRequest";
  static constexpr std::string_view description = "Request to get schema version history";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectId),
      KELD_FIELD(R, schema_id, kSchemaId),
      KELD_FIELD(R, limit, "Maximum versions to return (default: 20)"),
  };
};

template <>
struct Spec<CheckDriftRequest> {
  using R = CheckDriftRequest;
  static constexpr std::string_view title = "CheckDriftRequest";
  static constexpr std::string_view description = "Request to check schema drift";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectId),
      KELD_FIELD(R, schema_id, kSchemaId),
      KELD_FIELD(R, live_content, "Live schema content to compare against stored version"),
      KELD_FIELD(R, allow_untrusted_input, kUntrusted),
  };
};

template <>
struct Spec<SearchVaultRequest> {
  using R = SearchVaultRequest;
  static constexpr std::string_view title = "SearchVaultRequest";
  static constexpr std::string_view description = "Request to search the vault for credentials by query";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, query, "Search query to match against credential names, URLs, or usernames"),
      KELD_FIELD(R, limit, "Maximum results to return (default: 10, max: 50)"),
  };
};

template <>
struct Spec<GetCredentialRequest> {
  using R = GetCredentialRequest;
  static constexpr std::string_view title = "GetCredentialRequest";
  static constexpr std::string_view description = "Request to get a credential by ID";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, credential_id, "Password entry ID in UUID format"),
  };
};

template <>
struct Spec<ListCredentialsRequest> {
  using R = ListCredentialsRequest;
  static constexpr std::string_view title = "ListCredentialsRequest";
  static constexpr std::string_view description = "Request to list credentials (paginated)";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, folder_id, "Optional folder ID to filter credentials"),
      KELD_FIELD(R, limit, "Maximum results (default: 20, max: 100)"),
      KELD_FIELD(R, offset, "Offset for pagination (default: 0)"),
  };
};

template <>
struct Spec<GeneratePasswordRequest> {
  using R = GeneratePasswordRequest;
  static constexpr std::string_view title = "GeneratePasswordRequest";
  static constexpr std::string_view description = "Request to generate a password";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, length, "Password length (default: 20, min: 8, max: 128)"),
      KELD_FIELD(R, uppercase, "Include uppercase letters (default: true)"),
      KELD_FIELD(R, lowercase, "Include lowercase letters (default: true)"),
      KELD_FIELD(R, numbers, "Include numbers (default: true)"),
      KELD_FIELD(R, symbols, "Include symbols (default: true)"),
  };
};

template <>
struct Spec<GetTotpRequest> {
  using R = GetTotpRequest;
  static constexpr std::string_view title = "GetTotpRequest";
  static constexpr std::string_view description = "Request to get TOTP code for a credential";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, credential_id, "Password entry ID with TOTP configured"),
  };
};

#undef KELD_FIELD

}  // namespace

std::string describe_found(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string: return "string " + escape_debug(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "byte array";
  }
}

template <class R>
std::expected<R, std::string> read_arguments(const json& arguments) {
  const auto& fields = Spec<R>::fields;
  R record{};
  std::vector<bool> given(fields.size(), false);
  if (arguments.is_object()) {
    // nlohmann::json keeps object members in byte order of their keys.
    for (const auto& [key, value] : arguments.items()) {
      std::size_t i = 0;
      while (i < fields.size() && fields[i].name != key) ++i;
      if (i == fields.size()) continue;
      if (value.is_null() && !fields[i].required) continue;
      if (std::string failure = fields[i].read(record, value); !failure.empty()) return std::unexpected(failure);
      given[i] = true;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !given[i]) return std::unexpected("missing field `" + std::string(fields[i].name) + "`");
  }
  return record;
}

template <class R>
json input_schema() {
  json schema = {
      {"$schema", "http://json-schema.org/draft-07/schema#"},
      {"title", Spec<R>::title},
      {"type", "object"},
      {"description", Spec<R>::description},
  };
  json properties = json::object();
  json required = json::array();
  for (const auto& field : Spec<R>::fields) {
    json property = {{"description", field.description}};
    switch (field.kind) {
      case FieldKind::Text: property["type"] = "string"; break;
      case FieldKind::Bool: property["type"] = "boolean"; break;
      case FieldKind::U8:
        property.update({{"type", "integer"}, {"format", "uint8"}, {"minimum", 0}, {"maximum", 255}});
        break;
      case FieldKind::U32: property.update({{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}}); break;
      case FieldKind::I64: property.update({{"type", "integer"}, {"format", "int64"}}); break;
      case FieldKind::Any: break;  // any value: the description only
    }
    if (field.required) {
      required.push_back(field.name);
    } else if (field.kind != FieldKind::Any) {
      property["nullable"] = true;
    }
    properties[std::string(field.name)] = std::move(property);
  }
  if (!properties.empty()) schema["properties"] = std::move(properties);
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

#define KELD_RECORD(R)                                                            \
  template std::expected<R, std::string> read_arguments<R>(const json& arguments); \
  template json input_schema<R>();

KELD_RECORD(GetSecretRequest)
KELD_RECORD(ListSecretsRequest)
KELD_RECORD(SetSecretRequest)
KELD_RECORD(GenerateAndStoreSecretRequest)
KELD_RECORD(InjectSecretsRequest)
KELD_RECORD(ExportSecretsRequest)
KELD_RECORD(ListProjectsRequest)
KELD_RECORD(StatusRequest)
KELD_RECORD(DetectProjectRequest)
KELD_RECORD(ListSchemasRequest)
KELD_RECORD(GetSchemaRequest)
KELD_RECORD(CreateSchemaRequest)
KELD_RECORD(GetSchemaVersionsRequest)
KELD_RECORD(CheckDriftRequest)
KELD_RECORD(SearchVaultRequest)
KELD_RECORD(GetCredentialRequest)
KELD_RECORD(ListCredentialsRequest)
KELD_RECORD(GeneratePasswordRequest)
KELD_RECORD(GetTotpRequest)

#undef KELD_RECORD

}  // namespace vault::mcp
