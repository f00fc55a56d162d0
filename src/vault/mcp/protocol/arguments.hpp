#pragma once
// Reading a tools/call "arguments" object into a tool's argument record, and the JSON Schema of
// each record, both made from one field table per record (arguments.cpp).
//
// Reading visits the object's keys in ascending byte order: a key that names no member is
// skipped; null leaves an optional member empty; a value of the wrong kind, or an integer out of
// the member's range, stops the reading with its message; after the last key the first missing
// required member (in declaration order) is reported. Messages:
//   missing field `<name>`
//   invalid type: <found>, expected <expected>
//   invalid value: <found>, expected <expected>
// The route puts "failed to deserialize parameters: " in front and answers -32602.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace vault::mcp {

// `arguments` must be a JSON object (an absent one is read as the empty object).
template <class Record>
std::expected<Record, std::string> read_arguments(const nlohmann::json& arguments);

// The record's input schema (draft-07): "$schema", "description", "properties", "required",
// "title", "type", keys in byte order.
template <class Record>
nlohmann::json input_schema();

// How a JSON value is named in the reader's messages ("integer `5`", "string \"a\"", "map", ...).
std::string describe_found(const nlohmann::json& value);

}  // namespace vault::mcp
