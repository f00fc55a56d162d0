#pragma once
// Per-resource overrides of an agent token's permission text: the JSON text of the
// `resource_permissions` column of `agent_tokens`, read into eight optional texts.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vault::agent_permissions {

struct ResourcePermissions {
  // In this order; a field's position is the value of the resource kind it overrides.
  static constexpr std::array<std::string_view, 8> kFieldNames = {
      "secrets", "schemas", "passwords", "notes", "files", "cards", "identities", "autofill"};

  std::optional<std::string> secrets;
  std::optional<std::string> schemas;
  std::optional<std::string> passwords;
  std::optional<std::string> notes;
  std::optional<std::string> files;
  std::optional<std::string> cards;
  std::optional<std::string> identities;
  std::optional<std::string> autofill;

  // The field at `position` (0 to 7); anything beyond is absent.
  const std::optional<std::string>& field(std::size_t position) const;
  std::optional<std::string>& field(std::size_t position);

  bool operator==(const ResourcePermissions&) const = default;
};

// An object of optional string fields (unknown keys skipped, a repeated key refused) or an array
// of exactly eight strings or nulls. A JSON null value leaves a field absent; the empty string
// is present. The error is the reader's description, for logs only.
std::expected<ResourcePermissions, std::string> read_resource_permissions(std::string_view json_text);

}  // namespace vault::agent_permissions
