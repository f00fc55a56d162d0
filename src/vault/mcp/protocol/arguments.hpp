#pragma once
// Reading a tools/call "arguments" object into a tool's argument record, and the JSON Schema of
// each record, both made from one field table per record. A tool family declares its records'
// tables beside the records (a specialisation of Arguments), with KELD_FIELD for each member.
//
// A member's name is its JSON key; a required argument is a plain std::string member, an optional
// one a std::optional left empty when the key is missing or null. Member kinds: text, bool,
// std::uint8_t, std::uint32_t, std::int64_t and any JSON value (nlohmann::json).
//
// Reading visits the object's keys in ascending byte order: a key that names no member is
// skipped; null leaves an optional member empty; a value of the wrong kind, or an integer out of
// the member's range, stops the reading with its message; after the last key the first missing
// required member (in declaration order) is reported. Messages:
//   missing field `<name>`
//   invalid type: <found>, expected <expected>
//   invalid value: <found>, expected <expected>
// The route puts "failed to deserialize parameters: " in front and answers -32602.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace vault::mcp {

using OptText = std::optional<std::string>;
using OptBool = std::optional<bool>;

enum class FieldKind { Text, Bool, U8, U32, I64, Any };

// What the schema shows of one member: its JSON key, its kind, whether it is required (only
// plain text members are) and its description.
struct FieldFacts {
  std::string_view name;
  FieldKind kind;
  bool required;
  std::string_view description;
};

// One member of record R: its facts, and the reader that sets it from a non-missing JSON value
// (returning the reader's message on failure, "" on success).
template <class R>
struct Field : FieldFacts {
  std::string (*read)(R& record, const nlohmann::json& value);
};

// The table of record R, specialised by the record's tool family:
//   static constexpr std::string_view title;        the schema's "title" (the record's name)
//   static constexpr std::string_view description;  the schema's "description"
//   static inline const std::vector<Field<R>> fields; in declaration order
template <class R>
struct Arguments;

// `arguments` must be a JSON object (an absent one is read as the empty object).
template <class R>
std::expected<R, std::string> read_arguments(const nlohmann::json& arguments);

// The record's input schema (draft-07): "$schema", "description", "properties", "required",
// "title", "type", keys in byte order.
template <class R>
nlohmann::json input_schema();

// How a JSON value is named in the reader's messages ("integer `5`", "string \"a\"", "map", ...).
std::string describe_found(const nlohmann::json& value);

// --- the machinery behind the tables ------------------------------------------------------------

// Reads one non-null value as T (one of the member kinds above), or the reader's message.
template <class T>
std::expected<T, std::string> read_value(const nlohmann::json& value);

// The input schema of a record with these fields.
nlohmann::json object_schema(std::string_view title, std::string_view description,
                             const std::vector<FieldFacts>& fields);

namespace detail {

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
  if constexpr (std::is_same_v<T, nlohmann::json>) return FieldKind::Any;
  return FieldKind::Text;
}

template <auto Member>
std::string read_member(typename MemberOf<Member>::Record& record, const nlohmann::json& value) {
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

}  // namespace detail

template <auto Member>
Field<typename detail::MemberOf<Member>::Record> make_field(std::string_view name, std::string_view description) {
  using M = typename detail::MemberOf<Member>::Type;
  if constexpr (std::is_same_v<M, std::string>) {
    return {{name, FieldKind::Text, true, description}, &detail::read_member<Member>};
  } else {
    return {{name, detail::kind_of<typename detail::OptionalInner<M>::type>(), false, description},
            &detail::read_member<Member>};
  }
}

// One row of a field table: the member of R, named by its JSON key, and its description.
#define KELD_FIELD(R, member, description) ::vault::mcp::make_field<&R::member>(#member, description)

template <class R>
std::expected<R, std::string> read_arguments(const nlohmann::json& arguments) {
  const auto& fields = Arguments<R>::fields;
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
nlohmann::json input_schema() {
  const auto& fields = Arguments<R>::fields;
  return object_schema(Arguments<R>::title, Arguments<R>::description,
                       std::vector<FieldFacts>(fields.begin(), fields.end()));
}

}  // namespace vault::mcp
