/*
 * Reads a resource_permissions JSON text into a ResourcePermissions record. It accepts either an
 * object keyed by the field names or an array of exactly eight values in field order.
 * read_stored_json parses with a key watcher that refuses a field name repeated at the top level.
 * Each value then goes through field_value, and field(i) maps a position to the member with the
 * same numbering. Errors are returned as text.
 */
#include "vault/agent_permissions/resource_permissions.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "vault/agent_permissions/stored_json.hpp"

namespace vault::agent_permissions {
namespace {

using nlohmann::json;

// A field's value: a string is present, null is absent, anything else refuses the record.
std::expected<std::optional<std::string>, std::string> field_value(const json& value, std::string_view name) {
  if (value.is_null()) return std::optional<std::string>();
  if (value.is_string()) return std::optional<std::string>(value.get<std::string>());
  return std::unexpected("invalid type: " + std::string(value.type_name()) + " for field `" + std::string(name) +
                         "`, expected a string");
}

}  // namespace

const std::optional<std::string>& ResourcePermissions::field(std::size_t position) const {
  // Positions past the eighth field return this shared empty value.
  static const std::optional<std::string> kAbsent;
  switch (position) {
    case 0: return secrets;
    case 1: return schemas;
    case 2: return passwords;
    case 3: return notes;
    case 4: return files;
    case 5: return cards;
    case 6: return identities;
    case 7: return autofill;
    default: return kAbsent;
  }
}

std::optional<std::string>& ResourcePermissions::field(std::size_t position) {
  return const_cast<std::optional<std::string>&>(std::as_const(*this).field(position));
}

std::expected<ResourcePermissions, std::string> read_resource_permissions(std::string_view json_text) {
  // The parser keeps the last of two equal keys; a repeated field is refused here instead.
  std::set<std::string> top_keys;
  const auto watch = [&](int depth, const std::string& key) -> std::optional<std::string> {
    // Only top-level keys are counted, so nested objects may repeat keys.
    if (depth != 1) return std::nullopt;
    const bool is_field = std::find(ResourcePermissions::kFieldNames.begin(), ResourcePermissions::kFieldNames.end(),
                                    key) != ResourcePermissions::kFieldNames.end();
    // Keys that are not field names are not recorded, so repeating them is not refused. They are
    // also never looked up.
    if (is_field && !top_keys.insert(key).second) return "duplicate field `" + key + "`";
    return std::nullopt;
  };
  auto read = read_stored_json(json_text, watch);
  if (!read) return std::unexpected(std::move(read.error()));
  const json& value = *read;

  ResourcePermissions record;
  const auto& names = ResourcePermissions::kFieldNames;
  if (value.is_object()) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto member = value.find(std::string(names[i]));
      // A missing field stays absent, just like null.
      if (member == value.end()) continue;
      auto field = field_value(*member, names[i]);
      if (!field) return std::unexpected(field.error());
      record.field(i) = std::move(*field);
    }
    return record;
  }
  if (value.is_array()) {
    // For example, an array of seven values is refused with "invalid length 7".
    if (value.size() != names.size()) {
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected struct ResourcePermissions with 8 elements");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      auto field = field_value(value[i], names[i]);
      if (!field) return std::unexpected(field.error());
      record.field(i) = std::move(*field);
    }
    return record;
  }
  // Strings, numbers, booleans and null at the top level are refused.
  return std::unexpected("invalid type: " + std::string(value.type_name()) + ", expected struct ResourcePermissions");
}

}  // namespace vault::agent_permissions
