#pragma once
// How secrets are written into the formats other tools read back: environment files, YAML,
// JSON, Terraform variables, Kubernetes manifests.

#include <string>
#include <string_view>

#include "app_link/messages.hpp"

namespace keld::commands {

// KEY=value, or KEY="value" with only its double quotes escaped when the value holds a blank,
// '=', '#' or a line feed. Ends with a line feed.
std::string env_line(std::string_view key, std::string_view value);

// A YAML double-quoted scalar that every YAML reader reads back as exactly `text`: backslash,
// double quote, control characters and Unicode line breaks are escaped.
std::string yaml_quoted(std::string_view text);

// `text` bare when a YAML reader would read it back unchanged as a string, else yaml_quoted().
std::string yaml_scalar(std::string_view text);

// key: "value" and a line feed (the export format; the key is written as it is).
std::string yaml_line(std::string_view key, std::string_view value);

// The pairs as one JSON object (a later pair replaces an earlier one of the same key), indented
// by two blanks, without a final line feed; "{}" when empty.
std::string pretty_json_object(const app_link::TextPairs& pairs);

// A Terraform string literal that is never interpolated: backslash, double quote and line
// breaks escaped, "${" and "%{" written as "$${" and "%%{".
std::string terraform_quoted(std::string_view text);

// The key in lower case (full Unicode mapping) with every '-' turned into '_'.
std::string terraform_name(std::string_view key);

// Standard base64 with padding.
std::string base64(std::string_view bytes);

}  // namespace keld::commands
