#include "vault/agent_permissions/resource_permissions.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <utility>

namespace vault::agent_permissions {
namespace {

using nlohmann::json;

// The text comes from a database row that the desktop application wrote; a deeper nesting than
// any real override record is refused instead of being walked.
constexpr int kMaxDepth = 64;

struct ReadFailure {
  std::string message;
};

// A field's value: a string is present, null is absent, anything else refuses the record.
std::expected<std::optional<std::string>, std::string> field_value(const json& value, std::string_view name) {
  if (value.is_null()) return std::optional<std::string>();
  if (value.is_string()) return std::optional<std::string>(value.get<std::string>());
  return std::unexpected("invalid type: " + std::string(value.type_name()) + " for field `" + std::string(name) +
                         "`, expected a string");
}

}  // namespace

const std::optional<std::string>& ResourcePermissions::field(std::size_t position) const {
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
  const auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth > kMaxDepth) throw ReadFailure{"nesting too deep"};
    if (event == json::parse_event_t::key && depth == 1) {
      const auto key = parsed.get<std::string>();
      const bool is_field = std::find(ResourcePermissions::kFieldNames.begin(),
                                      ResourcePermissions::kFieldNames.end(), key) != ResourcePermissions::kFieldNames.end();
      if (is_field && !top_keys.insert(key).second) throw ReadFailure{"duplicate field `" + key + "`"};
    }
    return true;
  };
  json value;
  try {
    value = json::parse(json_text.begin(), json_text.end(), watch);
  } catch (const ReadFailure& failure) {
    return std::unexpected(failure.message);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }

  ResourcePermissions record;
  const auto& names = ResourcePermissions::kFieldNames;
  if (value.is_object()) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto member = value.find(std::string(names[i]));
      if (member == value.end()) continue;
      auto field = field_value(*member, names[i]);
      if (!field) return std::unexpected(field.error());
      record.field(i) = std::move(*field);
    }
    return record;
  }
  if (value.is_array()) {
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
  return std::unexpected("invalid type: " + std::string(value.type_name()) + ", expected struct ResourcePermissions");
}

}  // namespace vault::agent_permissions
