/*
 * Writes requests as compact, externally tagged JSON by visiting the request variant. Reads a
 * reply by parsing it with parse_json, resolving the variant name to an index through
 * kVariantNames, and checking the payload's shape for that index. Error texts share one wording,
 * "invalid type: <kind>, expected <shape>". The order of kVariantNames must match AppResponse's
 * alternatives, because from_member's case numbers rely on it.
 */
#include "app_link/messages.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "app_link/json_reader.hpp"

namespace app_link {
namespace {

using nlohmann::json;

// Index order is load-bearing: 0 to 2 carry pairs, 3 is Pong and 4 is Error, as from_member and
// from_json assume.
constexpr std::array<std::string_view, 5> kVariantNames = {"Secrets", "Projects", "Branches",
                                                           "Pong", "Error"};

std::string quoted(std::string_view text) {
  // `replace` only matters for text that is not UTF-8, which callers never pass.
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Gives "name":"value" with no blanks, e.g. "project_id":"my-api".
std::string field(std::string_view name, std::string_view value) {
  return quoted(name) + ":" + quoted(value);
}

// Variants with fields become {"Name":{fields}} with the fields in a fixed order; those without
// fields become a bare quoted name.
struct RequestWriter {
  std::string operator()(const request::GetSecrets& r) const {
    return "{\"GetSecrets\":{" + field("project_id", r.project_id) + "}}";
  }
  std::string operator()(const request::GetSecretsByBranch& r) const {
    return "{\"GetSecretsByBranch\":{" + field("project_id", r.project_id) + "," +
           field("branch_name", r.branch_name) + "}}";
  }
  std::string operator()(const request::ListProjects&) const { return "\"ListProjects\""; }
  std::string operator()(const request::ListBranches& r) const {
    return "{\"ListBranches\":{" + field("project_id", r.project_id) + "}}";
  }
  std::string operator()(const request::Ping&) const { return "\"Ping\""; }
};

// The kind words used in error texts; signed and unsigned integers both read as "integer".
std::string type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::string: return "string";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::number_float: return "floating point";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer";
    default: return "value";
  }
}

// Stops at the first element of the wrong shape. For example, [["a","b"],["c"]] gives "invalid
// length 1, expected a tuple of size 2". Pairs keep the service's order, and a repeated key is
// kept as a second pair.
std::expected<TextPairs, std::string> read_pairs(const json& payload) {
  if (!payload.is_array()) {
    return std::unexpected("invalid type: " + type_name(payload) + ", expected a sequence");
  }
  TextPairs pairs;
  pairs.reserve(payload.size());
  for (const auto& element : payload) {
    if (!element.is_array()) {
      return std::unexpected("invalid type: " + type_name(element) +
                             ", expected a tuple of size 2");
    }
    if (element.size() != 2) {
      return std::unexpected("invalid length " + std::to_string(element.size()) +
                             ", expected a tuple of size 2");
    }
    for (const auto& item : element) {
      if (!item.is_string()) {
        return std::unexpected("invalid type: " + type_name(item) + ", expected a string");
      }
    }
    pairs.emplace_back(element[0].get<std::string>(), element[1].get<std::string>());
  }
  return pairs;
}

// `variant` comes from variant_from_name and so lies in 0 to 4; the default branch is Error.
std::expected<AppResponse, std::string> from_member(std::size_t variant, const json& payload) {
  switch (variant) {
    case 0:
    case 1:
    case 2: {
      auto pairs = read_pairs(payload);
      if (!pairs) return std::unexpected(pairs.error());
      if (variant == 0) return AppResponse{response::Secrets{std::move(*pairs)}};
      if (variant == 1) return AppResponse{response::Projects{std::move(*pairs)}};
      return AppResponse{response::Branches{std::move(*pairs)}};
    }
    case 3:
      // Only {"Pong":null} is accepted; {"Pong":{}} is reported as a map.
      if (!payload.is_null()) {
        return std::unexpected("invalid type: " + type_name(payload) + ", expected unit");
      }
      return AppResponse{response::Pong{}};
    default:
      if (!payload.is_string()) {
        return std::unexpected("invalid type: " + type_name(payload) + ", expected a string");
      }
      return AppResponse{response::Error{payload.get<std::string>()}};
  }
}

}  // namespace

std::string AppRequest::to_json() const { return std::visit(RequestWriter{}, message); }

// The comparison is case-sensitive, so "pong" is an unknown variant.
std::expected<std::size_t, std::string> AppResponse::variant_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kVariantNames.size(); ++i) {
    if (kVariantNames[i] == name) return i;
  }
  return std::unexpected("unknown variant `" + std::string(name) +
                         "`, expected one of `Secrets`, `Projects`, `Branches`, `Pong`, `Error`");
}

std::expected<AppResponse, std::string> AppResponse::from_json(std::string_view text) {
  auto doc = parse_json(text);
  if (!doc) return std::unexpected(doc.error().text());
  const json& value = doc->value;
  // A bare string is valid only for Pong; a bare "Error" or "Secrets" is refused because those
  // variants need a payload.
  if (value.is_string()) {
    auto variant = variant_from_name(value.get<std::string>());
    if (!variant) return std::unexpected(variant.error());
    if (*variant != 3) return std::unexpected("invalid type: unit variant, expected newtype variant");
    return AppResponse{response::Pong{}};
  }
  if (!value.is_object()) {
    return std::unexpected("invalid type: " + type_name(value) +
                           ", expected value of an externally tagged enum");
  }
  // Uses the members counted in the text, not value.size(), because equal names collapse in the
  // value. {"Pong":null,"Pong":null} leaves one member in the value but counts 2, so it is refused
  // as several.
  if (doc->top_level_members != 1) {
    return std::unexpected(doc->top_level_members == 0
                               ? std::string("expected a variant name, found an empty map")
                               : std::string("expected exactly one variant, found several"));
  }
  // The check above guarantees that the object has exactly one member here.
  auto member = value.begin();
  auto variant = variant_from_name(member.key());
  if (!variant) return std::unexpected(variant.error());
  return from_member(*variant, member.value());
}

}  // namespace app_link
