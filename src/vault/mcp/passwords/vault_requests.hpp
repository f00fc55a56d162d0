/*
 * Pairs each request struct with an Arguments specialization that gives its schema title, its
 * description and a field table built by KELD_FIELD from the struct's members. A call may leave
 * out optional members. The defaults and maxima quoted in the field descriptions are only text
 * here; vault_store.cpp applies the search and list limits.
 */
#pragma once
// The argument records of the password-vault tools, each with its field table
// (protocol/arguments.hpp): the route reads a call's arguments into the record, and the
// catalogue shows the table as the tool's input schema. What each member means, and the default
// of an empty one, is the tool's (vault_tools.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/mcp/protocol/arguments.hpp"

namespace vault::mcp {

struct SearchVaultRequest {
  std::string query;
  // An absent limit means 10, and read_credential_matches cuts anything above 50 down to 50.
  std::optional<std::uint32_t> limit;
};

template <>
struct Arguments<SearchVaultRequest> {
  using R = SearchVaultRequest;
  static constexpr std::string_view title = "SearchVaultRequest";
  static constexpr std::string_view description = "Request to search the vault for credentials by query";
  // A static table shared by every call, with one entry for each member of the struct.
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, query, "Search query to match against credential names, URLs, or usernames"),
      KELD_FIELD(R, limit, "Maximum results to return (default: 10, max: 50)"),
  };
};

struct GetCredentialRequest {
  // Used unchanged as the password_id of the lookup and as the resource of the access check.
  std::string credential_id;
};

template <>
struct Arguments<GetCredentialRequest> {
  using R = GetCredentialRequest;
  static constexpr std::string_view title = "GetCredentialRequest";
  static constexpr std::string_view description = "Request to get a credential by ID";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, credential_id, "Password entry ID in UUID format"),
  };
};

struct ListCredentialsRequest {
  // When absent, entries of every folder are listed.
  OptText folder_id;
  std::optional<std::uint32_t> limit;
  // An absent offset means 0; the reply's header echoes it.
  std::optional<std::uint32_t> offset;
};

template <>
struct Arguments<ListCredentialsRequest> {
  using R = ListCredentialsRequest;
  static constexpr std::string_view title = "ListCredentialsRequest";
  static constexpr std::string_view description = "Request to list credentials (paginated)";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, folder_id, "Optional folder ID to filter credentials"),
      KELD_FIELD(R, limit, "Maximum results (default: 20, max: 100)"),
      KELD_FIELD(R, offset, "Offset for pagination (default: 0)"),
  };
};

struct GeneratePasswordRequest {
  // Passed to tool_password_length, which fixes the length actually used.
  std::optional<std::uint32_t> length;
  // Each absent flag counts as true; turning all four off is refused as invalid params.
  OptBool uppercase;
  OptBool lowercase;
  OptBool numbers;
  OptBool symbols;
};

template <>
struct Arguments<GeneratePasswordRequest> {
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

struct GetTotpRequest {
  // Same lookup as GetCredentialRequest, but only the name and the secret data are read.
  std::string credential_id;
};

template <>
struct Arguments<GetTotpRequest> {
  using R = GetTotpRequest;
  static constexpr std::string_view title = "GetTotpRequest";
  static constexpr std::string_view description = "Request to get TOTP code for a credential";
  static inline const std::vector<Field<R>> fields = {
      KELD_FIELD(R, credential_id, "Password entry ID with TOTP configured"),
  };
};

}  // namespace vault::mcp
