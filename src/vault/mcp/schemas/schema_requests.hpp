/*
 * Declares one request record per schema tool, each with a full specialisation of Arguments that
 * names it, describes it and lists its members through KELD_FIELD with the text shown for each.
 * Members typed std::optional keep an absent number apart from zero. The shared description
 * constants keep the project, confirm and untrusted-input texts the same across the tools.
 */
#pragma once
// The argument records of the schema tools, each with its field table (protocol/arguments.hpp):
// the route reads a call's arguments into the record, and the catalogue shows the table as the
// tool's input schema. What each member means, and the default of an empty one, is the tool's
// (schema_tools.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/mcp/protocol/arguments.hpp"
#include "vault/mcp/shared/argument_descriptions.hpp"

namespace vault::mcp {

// Shared by the get, versions and drift records, so their three schema_id descriptions stay the
// same.
inline constexpr std::string_view kSchemaIdDescription = "Schema ID in UUID format";

struct ListSchemasRequest {
  std::string project_id;
  // The four types named in its description are the four that seal_schema admits.
  OptText schema_type;
};

// A full specialisation per record; its title repeats the record's type name.
template <>
struct Arguments<ListSchemasRequest> {
  using R = ListSchemasRequest;
  static constexpr std::string_view title = "ListSchemasRequest";
  static constexpr std::string_view description = "Request to list schemas in a project";
  // Built once and shared by every use; entries are listed in the record's member order.
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectIdDescription),
      KELD_FIELD(R, schema_type, "Optional filter by schema type: database, api, terraform, json_schema"),
  };
};

struct GetSchemaRequest {
  std::string project_id;
  std::string schema_id;
  // A 64-bit number, the same width as the version column read_schema reads; by its description,
  // absent means the latest.
  std::optional<std::int64_t> version;
};

template <>
struct Arguments<GetSchemaRequest> {
  using R = GetSchemaRequest;
  static constexpr std::string_view title = "GetSchemaRequest";
  static constexpr std::string_view description = "Request to get a single schema";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectIdDescription),
      KELD_FIELD(R, schema_id, kSchemaIdDescription),
      KELD_FIELD(R, version, "Optional version number (default: latest)"),
  };
};

struct CreateSchemaRequest {
  std::string project_id;
  std::string name;
  std::string schema_type;
  // The plain text that seal_schema encrypts and hashes; a name already used in the project makes
  // store_schema archive and replace that schema instead of adding one.
  std::string content;
  OptText description;
  OptBool confirm;
  OptBool allow_untrusted_input;
};

template <>
struct Arguments<CreateSchemaRequest> {
  using R = CreateSchemaRequest;
  static constexpr std::string_view title = "CreateSchemaRequest";
  static constexpr std::string_view description = "Request to create/update a schema";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectIdDescription),
      KELD_FIELD(R, name, "Schema name, e.g., users_table or api_spec"),
      KELD_FIELD(R, schema_type, "Schema type: database, api, terraform, json_schema"),
      KELD_FIELD(R, content, "Schema content - SQL DDL, OpenAPI spec, Terraform config, etc."),
      KELD_FIELD(R, description, "Optional description of the schema"),
      KELD_FIELD(R, confirm, kConfirmDescription),
      KELD_FIELD(R, allow_untrusted_input, kUntrustedDescription),
  };
};

struct GetSchemaVersionsRequest {
  std::string project_id;
  std::string schema_id;
  // The default of 20 that its description promises is kDefaultVersionLimit in schema_store.hpp.
  std::optional<std::int64_t> limit;
};

template <>
struct Arguments<GetSchemaVersionsRequest> {
  using R = GetSchemaVersionsRequest;
  static constexpr std::string_view title = "GetSchemaVersionsRequest";
  static constexpr std::string_view description = "Request to get schema version history";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectIdDescription),
      KELD_FIELD(R, schema_id, kSchemaIdDescription),
      KELD_FIELD(R, limit, "Maximum versions to return (default: 20)"),
  };
};

struct CheckDriftRequest {
  std::string project_id;
  std::string schema_id;
  // Compared by hash only: schema_drift_reply takes the SHA-256 of this text, never the text
  // itself.
  std::string live_content;
  OptBool allow_untrusted_input;
};

template <>
struct Arguments<CheckDriftRequest> {
  using R = CheckDriftRequest;
  static constexpr std::string_view title = "CheckDriftRequest";
  static constexpr std::string_view description = "Request to check schema drift";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, project_id, kProjectIdDescription),
      KELD_FIELD(R, schema_id, kSchemaIdDescription),
      KELD_FIELD(R, live_content, "Live schema content to compare against stored version"),
      KELD_FIELD(R, allow_untrusted_input, kUntrustedDescription),
  };
};

}  // namespace vault::mcp
